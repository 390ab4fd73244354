/*
 * Holds the one driver the process has loaded and forwards the host's calls to it. Loading gets a
 * new object from the registry by name and publishes its pointer; each ASIO call fetches that
 * pointer afresh and mostly answers ASE_NotPresent when it is null. The forwarding calls also
 * shield drivers from null arguments. A host loads a driver first, then calls ASIOInit; loading
 * another, removeCurrentDriver or ASIOExit destroys the current one.
 */
#include "platform/asio/AsioHost.h"

#include "platform/asio/AsioDriver.h"
#include "platform/asio/AsioDriverRegistry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace platform {
namespace {

// Owned by the control thread; published atomically because ASIOOutputReady reads it on the
// driver's thread while a buffer switch runs.
std::unique_ptr<AsioDriver> loadedDriver;
std::atomic<AsioDriver*> currentDriver{nullptr};

void releaseDriver() {
    // Cleared before the object is destroyed, so that later calls find null and not a pointer to a
    // dead driver.
    currentDriver.store(nullptr, std::memory_order_release);
    loadedDriver.reset();
}

// The acquire pairs with the release store in loadDriver: a thread that sees the pointer also sees
// the driver fully constructed.
AsioDriver* driver() { return currentDriver.load(std::memory_order_acquire); }

void copyName(char* destination, const std::string& name) {
    // One byte is kept for the terminator: a 40-byte name gives n = 31, and the zero goes to index
    // 31.
    const std::size_t n = std::min(name.size(), static_cast<std::size_t>(kAsioNameBytes - 1));
    std::memcpy(destination, name.data(), n);
    destination[n] = '\0';
}

}  // namespace

// Destroying the list does not unload the driver, which lives in this file's static state and not
// in the list object.
AsioDriverList::~AsioDriverList() = default;

std::int32_t AsioDriverList::getDriverNames(char** names, std::int32_t maxDrivers) {
    if (names == nullptr || maxDrivers <= 0) return 0;
    const auto all = AsioDriverRegistry::instance().names();
    std::int32_t count = 0;
    for (const auto& name : all) {
        if (count >= maxDrivers) break;
        // A null slot ends the copying, so the returned count covers an unbroken run of filled
        // buffers from index 0.
        if (names[count] == nullptr) break;
        copyName(names[count], name);
        ++count;
    }
    return count;
}

bool AsioDriverList::loadDriver(const char* name) {
    // The old driver goes before the new one is made, so the two never hold the device together. A
    // failed load, even with a null name, therefore leaves no driver loaded.
    releaseDriver();
    if (name == nullptr) return false;
    loadedDriver = AsioDriverRegistry::instance().create(name);
    currentDriver.store(loadedDriver.get(), std::memory_order_release);
    return loadedDriver != nullptr;
}

void AsioDriverList::removeCurrentDriver() { releaseDriver(); }

ASIOError ASIOInit(ASIODriverInfo* info) {
    AsioDriver* d = driver();
    if (d == nullptr) {
        if (info != nullptr) std::strcpy(info->errorMessage, "No ASIO Driver loaded");
        return ASE_NotPresent;
    }
    // The driver is still initialised without a record; only the names and the error text are
    // lost.
    if (info == nullptr) return d->init(nullptr) ? ASE_OK : ASE_NotPresent;
    // Emptied first, so that after a failed init the name reads as an empty string. The version is
    // written only on success.
    info->name[0] = '\0';
    info->errorMessage[0] = '\0';
    if (!d->init(info->sysRef)) {
        d->getErrorMessage(info->errorMessage);
        // The last byte is forced to zero here and for the name below, so the host gets terminated
        // text however much the driver wrote.
        info->errorMessage[kAsioErrorMessageBytes - 1] = '\0';
        return ASE_NotPresent;
    }
    d->getDriverName(info->name);
    info->name[kAsioNameBytes - 1] = '\0';
    info->driverVersion = d->getDriverVersion();
    std::strcpy(info->errorMessage, "No ASIO Driver Error");
    return ASE_OK;
}

ASIOError ASIOExit() {
    releaseDriver();
    return ASE_OK;
}

ASIOError ASIOStart() {
    AsioDriver* d = driver();
    return d != nullptr ? d->start() : ASE_NotPresent;
}

ASIOError ASIOStop() {
    AsioDriver* d = driver();
    return d != nullptr ? d->stop() : ASE_NotPresent;
}

ASIOError ASIOGetChannels(std::int32_t* inputs, std::int32_t* outputs) {
    AsioDriver* d = driver();
    if (d == nullptr) {
        if (inputs != nullptr) *inputs = 0;
        if (outputs != nullptr) *outputs = 0;
        return ASE_NotPresent;
    }
    // The driver writes through its pointers unchecked, so it gets locals and the host may pass
    // null for a value it does not want. The locals are copied out even on an error, as zero if
    // the driver wrote nothing.
    std::int32_t in = 0;
    std::int32_t out = 0;
    const ASIOError e = d->getChannels(&in, &out);
    if (inputs != nullptr) *inputs = in;
    if (outputs != nullptr) *outputs = out;
    return e;
}

ASIOError ASIOGetLatencies(std::int32_t* input, std::int32_t* output) {
    AsioDriver* d = driver();
    if (d == nullptr) return ASE_NotPresent;
    std::int32_t in = 0;
    std::int32_t out = 0;
    const ASIOError e = d->getLatencies(&in, &out);
    if (input != nullptr) *input = in;
    if (output != nullptr) *output = out;
    return e;
}

ASIOError ASIOGetBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                            std::int32_t* granularity) {
    AsioDriver* d = driver();
    if (d == nullptr) return ASE_NotPresent;
    std::int32_t values[4] = {0, 0, 0, 0};
    const ASIOError e = d->getBufferSize(&values[0], &values[1], &values[2], &values[3]);
    if (minimum != nullptr) *minimum = values[0];
    if (maximum != nullptr) *maximum = values[1];
    if (preferred != nullptr) *preferred = values[2];
    if (granularity != nullptr) *granularity = values[3];
    return e;
}

ASIOError ASIOCanSampleRate(ASIOSampleRate rate) {
    AsioDriver* d = driver();
    return d != nullptr ? d->canSampleRate(rate) : ASE_NotPresent;
}

ASIOError ASIOGetSampleRate(ASIOSampleRate* rate) {
    AsioDriver* d = driver();
    // A missing argument gives the same answer as a missing driver.
    if (d == nullptr || rate == nullptr) return ASE_NotPresent;
    return d->getSampleRate(rate);
}

ASIOError ASIOSetSampleRate(ASIOSampleRate rate) {
    AsioDriver* d = driver();
    return d != nullptr ? d->setSampleRate(rate) : ASE_NotPresent;
}

ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info) {
    AsioDriver* d = driver();
    if (d == nullptr || info == nullptr) return ASE_NotPresent;
    return d->getChannelInfo(info);
}

ASIOError ASIOCreateBuffers(ASIOBufferInfo* infos, std::int32_t channelCount, std::int32_t bufferSize,
                            const ASIOCallbacks* callbacks) {
    AsioDriver* d = driver();
    if (d == nullptr) return ASE_NotPresent;
    // The JACK driver dereferences both pointers and converts the count to an unsigned size, where
    // -1 would become a huge allocation. A count of zero passes.
    if (infos == nullptr || callbacks == nullptr || channelCount < 0) return ASE_InvalidParameter;
    return d->createBuffers(infos, channelCount, bufferSize, callbacks);
}

ASIOError ASIODisposeBuffers() {
    AsioDriver* d = driver();
    return d != nullptr ? d->disposeBuffers() : ASE_NotPresent;
}

ASIOError ASIOControlPanel() {
    AsioDriver* d = driver();
    return d != nullptr ? d->controlPanel() : ASE_NotPresent;
}

// Runs inside a buffer switch, so this layer adds only an atomic load and takes no lock.
ASIOError ASIOOutputReady() {
    AsioDriver* d = driver();
    return d != nullptr ? d->outputReady() : ASE_NotPresent;
}

}  // namespace platform
