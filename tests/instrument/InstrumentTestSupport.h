#pragma once
// What the instrument tests share: a catalogue in a temporary XDG system configuration folder,
// the fixture plug-in's control functions, and driver-style buffer tables.

#include "plugins/fixture/FixtureControl.h"
#include "tests/support/TempDirectory.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace instrumenttest {

inline const std::string kFixtureName = "TarvessaFixture";
inline const std::string kFixtureNoEntryName = "TarvessaFixtureNoEntry";
inline const std::string kPluginDir = TARVESSA_PLUGIN_OUTPUT_DIR;

// A machine-wide catalogue of our own: XDG_CONFIG_DIRS points into a temporary folder while it
// lives (and XDG_CONFIG_HOME into its "home" folder, when the test has not set one). The instruments given are
// registered and the process-wide catalogue is built from them.
using Registration = std::pair<std::string, std::string>;  // instrument name, install directory

class TemporaryCatalogue {
public:
    TemporaryCatalogue() : TemporaryCatalogue(std::initializer_list<Registration>{}) {}
    explicit TemporaryCatalogue(std::initializer_list<Registration> instruments);
    ~TemporaryCatalogue();
    TemporaryCatalogue(const TemporaryCatalogue&) = delete;
    TemporaryCatalogue& operator=(const TemporaryCatalogue&) = delete;

    const std::string& configDir() const { return directory_.path(); }
    // Writes one more key with an "installdir" value (or none) and rebuilds.
    void add(const std::string& key, const std::string& installDir);
    void addWithoutInstallDir(const std::string& key);
    void rebuild();

private:
    testsupport::TempDirectory directory_;
    std::string previous_;
    bool hadPrevious_ = false;
    // The user's own catalogue is kept apart too, unless the test chose a configuration home.
    bool ownsConfigHome_ = false;
};

// The fixture library as the tests see it: the same file the host loads through the catalogue.
class Fixture {
public:
    Fixture();
    // Default configuration and an empty record.
    void reset() const { reset_(); }
    FixtureConfig& config() const { return *config_(); }
    std::vector<FixtureCall> calls() const;
    // The record's length; safe to read while other threads call the fixture.
    std::size_t callCount() const { return callCount_(); }
    // The record of one effect, without the answers the host gave during "main".
    std::vector<FixtureCall> callsOf(std::int32_t effectId) const;
    std::int32_t effectCount() const { return effectCount_(); }
    AEffect* effect(std::int32_t id) const { return effect_(id); }
    std::intptr_t callHost(std::int32_t id, std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f) const {
        return callHost_(id, opcode, index, value, ptr, opt);
    }
    std::int32_t violations() const { return violations_(); }
    std::int32_t insideProcess(std::int32_t id) const { return insideProcess_(id); }

private:
    FixtureResetProc reset_ = nullptr;
    FixtureConfigProc config_ = nullptr;
    FixtureCallCountProc callCount_ = nullptr;
    FixtureCallsProc calls_ = nullptr;
    FixtureEffectCountProc effectCount_ = nullptr;
    FixtureEffectProc effect_ = nullptr;
    FixtureCallHostProc callHost_ = nullptr;
    FixtureViolationsProc violations_ = nullptr;
    FixtureInsideProcessProc insideProcess_ = nullptr;
};

// Buffers in the shape the driver layer hands to render: a table of channel pointers.
class DriverBuffers {
public:
    DriverBuffers(int channels, int frames, float initial = 0.0f);
    float* const* table() { return table_.data(); }
    int channels() const { return static_cast<int>(table_.size()); }
    int frames() const { return frames_; }
    float* channel(int c) { return table_[static_cast<std::size_t>(c)]; }
    float sample(int c, int n) const { return data_[static_cast<std::size_t>(c * frames_ + n)]; }
    void fill(float value);

private:
    int frames_;
    std::vector<float> data_;
    std::vector<float*> table_;
};

// Packed short MIDI messages.
constexpr std::uint32_t packMidi(std::uint32_t status, std::uint32_t data1 = 0, std::uint32_t data2 = 0) {
    return status | (data1 << 8) | (data2 << 16);
}

}  // namespace instrumenttest
