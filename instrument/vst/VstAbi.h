/*
 * Declares the structures, function types and numbers that pass between a host and a plug-in
 * loaded into it. The entry point takes the host's callback and returns an AEffect, through whose
 * function pointers the host then calls the plug-in; the plug-in calls back through the callback
 * it was given. Both directions share one call shape, in which the opcode decides what index,
 * value, ptr and opt mean. Field order, field widths and opcode values are therefore fixed, and
 * the assertions at the end check the layouts.
 */
#pragma once
// The VST 2.x plug-in binary interface as this host and its plug-ins speak it, written from the
// published x86-64 layouts. Only what the host and our own plug-ins use is declared. Every size
// and the offsets a plug-in reads are pinned below, so a layout slip fails the build instead of
// corrupting a plug-in's view of the host.

#include <cstddef>
#include <cstdint>

extern "C" {

// Declared ahead because the function types below take a pointer to it, while the structure itself
// holds pointers of those types.
struct AEffect;

using audioMasterCallback = std::intptr_t (*)(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                              std::intptr_t value, void* ptr, float opt);
using AEffectDispatcherProc = std::intptr_t (*)(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                                std::intptr_t value, void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, std::int32_t sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          std::int32_t sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, std::int32_t index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, std::int32_t index);

// The plug-in's entry point, exported as "main" (and by newer plug-ins as "VSTPluginMain").
using VstPluginEntryProc = AEffect* (*)(audioMasterCallback host);

// Natural alignment gives the layout, so no packing may be applied: `magic` takes 4 bytes and 4 of
// padding follow, which puts `dispatcher` at 8. The same happens after `flags`, at 56 to 59, so
// `resvd1` starts at 64.
struct AEffect {
    std::int32_t magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // deprecated accumulating process
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    std::int32_t flags;
    std::intptr_t resvd1;
    std::intptr_t resvd2;
    std::int32_t initialDelay;
    std::int32_t realQualities;
    std::int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    std::int32_t uniqueID;
    std::int32_t version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Fills the structure up to its fixed size: it starts at 136, and 136 + 56 = 192.
    char future[56];
};

// The general form of an event. `type` tells which structure the pointer really leads to, so it is
// read before anything past the four leading fields.
struct VstEvent {
    std::int32_t type;
    std::int32_t byteSize;
    std::int32_t deltaFrames;
    std::int32_t flags;
    char data[16];
};

// Starts with the same four fields as VstEvent and has the same 32 bytes, so a pointer to it can
// stand in a VstEvents list once `type` is kVstMidiType.
struct VstMidiEvent {
    std::int32_t type;
    std::int32_t byteSize;
    std::int32_t deltaFrames;
    std::int32_t flags;
    std::int32_t noteLength;
    std::int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// The published structure declares room for two event pointers; a longer list is allocated with
// more entries after it.
struct VstEvents {
    // The number of pointers that really follow, which may exceed the declared two. A list of n
    // events needs 16 + 8 * n bytes, so three need 40, more than sizeof(VstEvents).
    std::int32_t numEvents;
    std::intptr_t reserved;
    VstEvent* events[2];
};

struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    std::int32_t smpteOffset;
    std::int32_t smpteFrameRate;
    std::int32_t samplesToNextClock;
    // Says which of the fields above hold usable values, through the kVst...Valid bits below, and
    // whether the transport is playing.
    std::int32_t flags;
};

// Holds edges, not a size: the width is right - left and the height is bottom - top. Note that
// `top` comes before `left`.
struct ERect {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};

}  // extern "C"

namespace vst {

constexpr std::int32_t kEffectMagic = 0x56737450;  // "VstP"

// Dispatcher opcodes (host to plug-in).
enum DispatcherOpcode : std::int32_t {
    // Values are written out because the numbering has gaps: without its own value,
    // effSetSampleRate would follow effGetParamName as 9 instead of 10.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetProgramNameIndexed = 29,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
};

// Host opcodes (plug-in to host).
enum HostOpcode : std::int32_t {
    // Numbered independently of the dispatcher opcodes: 3 is audioMasterIdle here but
    // effGetProgram in the other direction, so a number means nothing without its direction.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Bits of AEffect::flags, combined with or: a synth with an editor that can replace has 256 + 16 +
// 1 = 273.
enum EffectFlags : std::int32_t {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// The value of VstEvent::type that marks a VstMidiEvent.
constexpr std::int32_t kVstMidiType = 1;
constexpr std::int32_t kVstTempoValid = 1 << 10;
// VstTimeInfo flags for a song position.
constexpr std::int32_t kVstTransportPlaying = 1 << 1;
// These bits add up in VstTimeInfo::flags: playing with a valid position and tempo is 2 + 512 +
// 1024 = 1538.
constexpr std::int32_t kVstPpqPosValid = 1 << 9;
constexpr std::int32_t kVstBarsValid = 1 << 11;
constexpr std::int32_t kVstTimeSigValid = 1 << 13;

// Knob modes of effSetEditKnobMode.
enum KnobMode : std::int32_t { kCircularMode = 0, kRelativeCircularMode = 1, kLinearMode = 2 };

// The mouse-wheel call this host sends through effVendorSpecific: index "stCA", value "Whee".
constexpr std::int32_t kWheelVendorIndex = 0x73744341;
// Wider than the index constant because it travels in the dispatcher's pointer-sized `value`
// argument.
constexpr std::intptr_t kWheelVendorValue = 0x57686565;

}  // namespace vst

// The offsets below rest on 8-byte pointers; with 4-byte ones `dispatcher` would sit at 4.
static_assert(sizeof(void*) == 8, "these layouts are the x86-64 ones");
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
// Also covers the two reserved fields, which have no check of their own: 64 + 2 * 8 = 80.
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
// Holds for the two declared pointers only: 16 + 2 * 8.
static_assert(sizeof(VstEvents) == 32);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
// Eight doubles take 64 bytes and five 4-byte integers come before it: 64 + 20 = 84.
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(ERect) == 8);
static_assert(offsetof(ERect, right) == 6);
