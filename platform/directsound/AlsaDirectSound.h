#pragma once
// The DirectSound-like layer over ALSA: every output ALSA names that a user can play through
// (AlsaOutputList.h) is one device; the default entry opens "default", which on a desktop
// reaches PulseAudio or PipeWire through ALSA's own plug-ins. The looping buffer lives in memory; a
// feeding thread per buffer hands it to the PCM, and the play cursor is what ALSA has taken.

#include "platform/directsound/DirectSound.h"

#include <string>
#include <vector>

namespace platform {

struct AlsaPlaybackDevice {
    DeviceGuid guid;
    std::string description;
    std::string name;  // the ALSA PCM name, e.g. "default", "jack" or "plughw:CARD=PCH,DEV=0"
};

// The outputs a user can play through, "default" first.
std::vector<AlsaPlaybackDevice> listAlsaPlaybackDevices();

// A stable identifier for an ALSA PCM name: the same name gives the same identifier on every run.
DeviceGuid guidForAlsaName(const std::string& name);

DirectSoundSystem& alsaDirectSoundSystem();

}  // namespace platform
