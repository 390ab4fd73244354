/*
 * Gives the instrument tests a private catalogue, access to the fixture plug-in's record and
 * controls, and channel buffers to render into. A TemporaryCatalogue redirects the XDG variables,
 * writes its keys and rebuilds the process-wide catalogue; its destructor restores the variables
 * and empties the catalogue. Environment and catalogue are shared by the whole process, so nested
 * instances must end in reverse order. Fixture looks up its functions once, and its other methods
 * call through those pointers.
 */
#include "tests/instrument/InstrumentTestSupport.h"

#include "instrument/InstrumentCatalogue.h"
#include "platform/RegistryStore.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace instrumenttest {

TemporaryCatalogue::TemporaryCatalogue(std::initializer_list<Registration> instruments) {
    // The old value is copied before setenv below, which may invalidate the pointer getenv
    // returned. The flag tells a variable that was unset from one that was set but empty.
    if (const char* previous = std::getenv("XDG_CONFIG_DIRS")) {
        hadPrevious_ = true;
        previous_ = previous;
    }
    ::setenv("XDG_CONFIG_DIRS", directory_.path().c_str(), 1);
    // A home set by the test or by an enclosing TemporaryCatalogue is left alone, and the
    // destructor then does not unset it either.
    if (std::getenv("XDG_CONFIG_HOME") == nullptr) {
        ownsConfigHome_ = true;
        ::setenv("XDG_CONFIG_HOME", directory_.file("home").c_str(), 1);
    }
    // Opened only after the variables are set, so that the keys go into the temporary folder.
    const auto store = platform::openInstrumentCatalogueStore();
    for (const auto& [name, dir] : instruments) store->writeText(name, InstrumentCatalogue::kInstallDirValue, dir);
    rebuild();
}

TemporaryCatalogue::~TemporaryCatalogue() {
    if (hadPrevious_) {
        ::setenv("XDG_CONFIG_DIRS", previous_.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_DIRS");
    }
    if (ownsConfigHome_) ::unsetenv("XDG_CONFIG_HOME");
    // Builds from a file in the temporary folder that these helpers do not write, which leaves the
    // catalogue without entries. An enclosing TemporaryCatalogue gets its entries back only
    // through its own rebuild().
    InstrumentCatalogue::build(*platform::openIniRegistryStore(directory_.file("none.conf")));
}

void TemporaryCatalogue::add(const std::string& key, const std::string& installDir) {
    platform::openInstrumentCatalogueStore()->writeText(key, InstrumentCatalogue::kInstallDirValue, installDir);
    rebuild();
}

void TemporaryCatalogue::addWithoutInstallDir(const std::string& key) {
    platform::openInstrumentCatalogueStore()->writeText(key, "publisher", "somebody");
    rebuild();
}

void TemporaryCatalogue::rebuild() { InstrumentCatalogue::build(); }

namespace {

template <typename Proc>
Proc resolve(void* handle, const char* name) {
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("fixture lacks ") + name);
    Proc proc = nullptr;
    std::memcpy(&proc, &symbol, sizeof(proc));
    return proc;
}

}  // namespace

Fixture::Fixture() {
    const std::string path = kPluginDir + "/" + kFixtureName + ".so";
    // Opening a file that is already loaded gives the same library, so these functions see the
    // state of the plug-in the host loads. The handle is not closed, which keeps the function
    // pointers valid.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error("cannot open " + path);
    reset_ = resolve<FixtureResetProc>(handle, "fixtureReset");
    config_ = resolve<FixtureConfigProc>(handle, "fixtureConfig");
    callCount_ = resolve<FixtureCallCountProc>(handle, "fixtureCallCount");
    calls_ = resolve<FixtureCallsProc>(handle, "fixtureCalls");
    effectCount_ = resolve<FixtureEffectCountProc>(handle, "fixtureEffectCount");
    effect_ = resolve<FixtureEffectProc>(handle, "fixtureEffect");
    callHost_ = resolve<FixtureCallHostProc>(handle, "fixtureCallHost");
    violations_ = resolve<FixtureViolationsProc>(handle, "fixtureViolations");
    insideProcess_ = resolve<FixtureInsideProcessProc>(handle, "fixtureInsideProcess");
}

// Start and length are fetched in two calls, so take this copy when no other thread is adding to
// the record.
std::vector<FixtureCall> Fixture::calls() const {
    const FixtureCall* first = calls_();
    return std::vector<FixtureCall>(first, first + callCount_());
}

std::vector<FixtureCall> Fixture::callsOf(std::int32_t effectId) const {
    std::vector<FixtureCall> result;
    for (const FixtureCall& call : calls()) {
        if (call.effectId == effectId && call.kind != FixtureCallHostAnswer) result.push_back(call);
    }
    return result;
}

DriverBuffers::DriverBuffers(int channels, int frames, float initial)
    : frames_(frames), data_(static_cast<std::size_t>(channels * frames), initial) {
    // Channels lie one after another: with 512 frames, channel 1 starts at sample 512. The
    // pointers refer to data_, which must not be resized, and a copy's table would still point
    // into the original.
    for (int c = 0; c < channels; ++c) table_.push_back(data_.data() + static_cast<std::size_t>(c * frames));
}

void DriverBuffers::fill(float value) { std::fill(data_.begin(), data_.end(), value); }

}  // namespace instrumenttest
