/*
 * Passes the audio and knob settings calls of the PrefsEngine interface on to an Application, one
 * call for one call, with arguments and results untouched. The adapter class is local to this
 * file, so callers get it through the factory and depend on the interface alone. It caches
 * nothing, so every getter reports what the engine answers at that moment.
 */
#include "ui/PrefsEngine.h"

#include "engine/Application.h"

namespace {

class ApplicationPrefsEngine final : public PrefsEngine {
public:
    explicit ApplicationPrefsEngine(Application& engine) : engine_(engine) {}
    int getProtocolCount() override { return engine_.getProtocolCount(); }
    std::string getProtocolName(int protocol) override { return engine_.getProtocolName(protocol); }
    int getProtocol() override { return engine_.getProtocol(); }
    int setProtocol(int protocol) override { return engine_.setProtocol(protocol); }
    int getDriverCount() override { return engine_.getDriverCount(); }
    std::string getDriverName(int driver) override { return engine_.getDriverName(driver); }
    int getDriver() override { return engine_.getDriver(); }
    int setDriver(int driver) override { return engine_.setDriver(driver); }
    bool hasControlPanel() override { return engine_.hasControlPanel(); }
    void openControlPanel() override { engine_.openControlPanel(); }
    void getLatencyRange(int& minimum, int& maximum, int& granularity) override {
        engine_.getLatencyRange(minimum, maximum, granularity);
    }
    int getLatency() override { return engine_.getLatency(); }
    int setLatency(int frames) override { return engine_.setLatency(frames); }
    float getSampleRate() override { return engine_.getSampleRate(); }
    int isSampleRateSupported(float rate) override { return engine_.isSampleRateSupported(rate); }
    int setSampleRate(float rate) override { return engine_.setSampleRate(rate); }
    int setInstrumentSampleRate(float rate) override { return engine_.setInstrumentSampleRate(rate); }
    int getKnobMode() override { return engine_.getKnobMode(); }
    int setKnobMode(int mode) override { return engine_.setKnobMode(mode); }

private:
    // Borrowed, not owned: the Application has to outlive the adapter, since each call goes
    // through this reference.
    Application& engine_;
};

}  // namespace

// The caller owns the adapter. Destroying it through the interface pointer is correct because
// PrefsEngine has a virtual destructor.
std::unique_ptr<PrefsEngine> makeApplicationPrefsEngine(Application& engine) {
    return std::make_unique<ApplicationPrefsEngine>(engine);
}
