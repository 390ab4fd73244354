#pragma once
// Which of the PCMs ALSA names (what `aplay -L` prints) are outputs a user can play through, and
// in which order a user looks for them: "default" first, then the sound servers that answer
// (PipeWire, PulseAudio, JACK), then each card's playback device once, then the outputs the
// user's own configuration describes. Left out: null sinks, plug-ins that process sound for an
// output the caller has to name (rate converters, up- and down-mixers, speex), the card's other
// views of the same device (plughw beside hw, dmix, front, sysdefault...), capture-only PCMs and
// PCMs without a description of their own.

#include <functional>
#include <string>
#include <vector>

namespace platform {

// One name hint as ALSA gives it: NAME, DESC (lines joined by '\n') and IOID (empty for both
// directions).
struct AlsaPcmHint {
    std::string name;
    std::string description;
    std::string direction;
};

// What a PCM's definition makes of it, in the order its entries are listed.
enum class AlsaPcmRole {
    PipeWire,
    PulseAudio,
    Jack,
    OtherSoundSystem,  // hands the sound to a system outside ALSA (OSS)
    Output,
    NotAnOutput,
};

struct AlsaOutput {
    std::string name;  // the PCM to open
    std::string description;
};

constexpr const char* kAlsaDefaultName = "default";
constexpr const char* kAlsaDefaultDescription = "Default ALSA Output";

std::vector<AlsaPcmHint> readAlsaPcmHints();
// Whether the configuration defines a "default" PCM at all.
bool alsaConfigHasDefault();
// The role of a PCM by its definition in ALSA's configuration; a name the configuration does
// not define (or defines in a way not followed here) counts as an output.
AlsaPcmRole alsaPcmRole(const std::string& name);
// Whether the PCM opens for playback now: a sound server's PCM opens only while it runs.
bool alsaPcmOpens(const std::string& name);

using AlsaRoleOf = std::function<AlsaPcmRole(const std::string& name)>;
using AlsaAnswers = std::function<bool(const std::string& name)>;

// The listing rules above, over hints already read; `answers` is asked only about sound
// systems.
std::vector<AlsaOutput> chooseAlsaOutputs(const std::vector<AlsaPcmHint>& hints, bool hasDefault,
                                          const AlsaRoleOf& roleOf, const AlsaAnswers& answers);

// Every PCM name a listed device can carry, whether or not it is listed now.
std::vector<std::string> alsaOpenableNames(const std::vector<AlsaPcmHint>& hints);

}  // namespace platform
