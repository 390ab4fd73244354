#pragma once
// What the preferences dialog asks of the engine: the audio protocol and driver, the latency,
// the sample rate and the knob mode. The program's dialog talks to the Application through
// ApplicationPrefsEngine; tests can put a driver in front of it that the machine does not have
// (one that refuses a latency, a protocol that fails to start).

#include <memory>
#include <string>

class Application;

class PrefsEngine {
public:
    virtual ~PrefsEngine() = default;
    virtual int getProtocolCount() = 0;
    virtual std::string getProtocolName(int protocol) = 0;
    virtual int getProtocol() = 0;
    virtual int setProtocol(int protocol) = 0;
    virtual int getDriverCount() = 0;
    virtual std::string getDriverName(int driver) = 0;
    virtual int getDriver() = 0;
    virtual int setDriver(int driver) = 0;
    virtual bool hasControlPanel() = 0;
    virtual void openControlPanel() = 0;
    virtual void getLatencyRange(int& minimum, int& maximum, int& granularity) = 0;
    virtual int getLatency() = 0;
    virtual int setLatency(int frames) = 0;
    virtual float getSampleRate() = 0;
    virtual int isSampleRateSupported(float rate) = 0;
    virtual int setSampleRate(float rate) = 0;
    virtual int setInstrumentSampleRate(float rate) = 0;
    virtual int getKnobMode() = 0;
    virtual int setKnobMode(int mode) = 0;
};

// The engine's own operations, unchanged.
std::unique_ptr<PrefsEngine> makeApplicationPrefsEngine(Application& engine);
