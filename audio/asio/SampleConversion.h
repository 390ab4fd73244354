#pragma once
// Conversion between the engine's 32-bit float samples (full scale ±1.0) and the sample formats
// an ASIO-style driver hands out. Both run for every channel in every buffer switch on the
// driver's real-time thread: they allocate nothing, take no lock and make no call into the system.
//
// A sample type they do not know (the one-bit DSD formats included) converts nothing: the driver
// buffer or the destinations keep what they held.

#include "platform/RealTime.h"
#include "platform/asio/AsioSampleTypes.h"

// Writes `count` samples into the driver buffer starting at sample index `frameOffset` (byte
// `frameOffset` × the type's size). Integer types scale, truncate toward zero and store only their
// own bytes: the bytes a 32-bit container does not use keep their previous contents.
TV_REALTIME void convertToDriver(const float* source, int frameOffset, platform::ASIOSampleType sampleType,
                                 void* driverBuffer, int count);

// Reads `firstCount` samples from the start of the driver buffer into `first`, then the next
// `secondCount` samples into `second` (the two segments of a ring region).
TV_REALTIME void convertFromDriver(const void* driverBuffer, platform::ASIOSampleType sampleType, float* first,
                                   int firstCount, float* second, int secondCount);

// Bytes one sample of this type takes in a driver buffer; 0 for a type that is not converted.
int sampleTypeSize(platform::ASIOSampleType sampleType);
