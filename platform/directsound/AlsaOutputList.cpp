/*
 * Turns the PCM names in ALSA's hint list into the outputs to show a user. The hints are copied
 * into plain strings, then chooseAlsaOutputs sorts them: names bound to a card shrink to one
 * plughw name per device, and the rest are classified by the role function passed in. alsaPcmRole
 * can serve as that function; it follows aliases and slaves through ALSA's configuration. The
 * choosing step reaches ALSA solely through its two function arguments, so it can run on made-up
 * hints.
 */
#include "platform/directsound/AlsaOutputList.h"

#include "platform/directsound/AlsaQuietOpen.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

namespace platform {
namespace {

// Aliases and slaves are followed this deep at most: a configuration that loops ends here.
constexpr int kMaxDefinitionDepth = 8;

// ALSA allocates the text and leaves it to the caller to free. A field the hint lacks comes back
// null and becomes an empty string here.
std::string hintField(void* hint, const char* field) {
    char* value = snd_device_name_get_hint(hint, field);
    std::string text = value != nullptr ? value : "";
    std::free(value);
    return text;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string joinLines(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') {
            result += " - ";
        } else {
            result += c;
        }
    }
    return result;
}

// A card's device, as its hint names it ("hw:CARD=PCH,DEV=0"): nothing for a PCM not bound to a
// card.
struct CardDevice {
    std::string prefix;  // "hw", "plughw", "dmix", ...
    std::string card;
    std::string device;
};

std::optional<CardDevice> cardDevice(const std::string& name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos) return std::nullopt;
    CardDevice result{name.substr(0, colon), {}, "0"};
    std::size_t start = colon + 1;
    while (start <= name.size()) {
        // With no further comma, min turns npos into the name's end. For "hw:CARD=PCH,DEV=0" the
        // passes cover 3 to 11 ("CARD=PCH") and 12 to 17 ("DEV=0"); start then becomes 18, past
        // the size of 17, which ends the loop.
        const std::size_t end = std::min(name.find(',', start), name.size());
        const std::string argument = name.substr(start, end - start);
        if (argument.rfind("CARD=", 0) == 0) result.card = argument.substr(5);
        if (argument.rfind("DEV=", 0) == 0) result.device = argument.substr(4);
        start = end + 1;
    }
    // Positional arguments are not read, so a name like "hw:0,0" counts as not bound to a card.
    if (result.card.empty()) return std::nullopt;
    return result;
}

bool isHardware(const CardDevice& device) { return device.prefix == "hw" || device.prefix == "plughw"; }

std::string plugHardwareName(const CardDevice& device) {
    // The plug layer converts the 16-bit stereo at 44100 Hz to whatever the card takes.
    return "plughw:CARD=" + device.card + ",DEV=" + device.device;
}

std::optional<std::string> stringValue(snd_config_t* node) {
    const char* text = nullptr;
    if (snd_config_get_type(node) != SND_CONFIG_TYPE_STRING || snd_config_get_string(node, &text) < 0 ||
        text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::string> stringAt(snd_config_t* node, const char* key) {
    snd_config_t* child = nullptr;
    if (snd_config_search(node, key, &child) < 0) return std::nullopt;
    return stringValue(child);
}

AlsaPcmRole roleOfDefinition(snd_config_t* pcms, snd_config_t* definition, int depth);

// Alternates with roleOfDefinition, and depth grows with each definition entered. An alias that
// names itself enters definitions at depths 1 to 9, then ends here as Output.
AlsaPcmRole roleOfName(snd_config_t* pcms, const std::string& name, int depth) {
    if (depth > kMaxDefinitionDepth) return AlsaPcmRole::Output;
    // Arguments choose among a definition's variants but not what kind of PCM it is.
    const std::string base = name.substr(0, name.find(':'));
    snd_config_t* definition = nullptr;
    if (base.empty() || snd_config_search(pcms, base.c_str(), &definition) < 0) return AlsaPcmRole::Output;
    return roleOfDefinition(pcms, definition, depth + 1);
}

AlsaPcmRole roleOfDefinition(snd_config_t* pcms, snd_config_t* definition, int depth) {
    // An alias takes over its target's full role, PipeWire included, whereas a slave further down
    // can pass on nothing but NotAnOutput.
    if (const auto alias = stringValue(definition)) return roleOfName(pcms, *alias, depth);
    if (snd_config_get_type(definition) != SND_CONFIG_TYPE_COMPOUND) return AlsaPcmRole::Output;
    const std::string type = stringAt(definition, "type").value_or("");
    if (type == "null") return AlsaPcmRole::NotAnOutput;
    if (type == "pipewire") return AlsaPcmRole::PipeWire;
    if (type == "pulse") return AlsaPcmRole::PulseAudio;
    if (type == "jack") return AlsaPcmRole::Jack;
    if (type == "oss") return AlsaPcmRole::OtherSoundSystem;

    snd_config_t* slave = nullptr;
    if (snd_config_search(definition, "slave.pcm", &slave) < 0) return AlsaPcmRole::Output;
    AlsaPcmRole slaveRole = AlsaPcmRole::Output;
    if (const auto slaveName = stringValue(slave)) {
        // A slave left to an argument ("$SLAVE") makes a filter for whatever output the caller
        // names, not an output of its own.
        if (!slaveName->empty() && slaveName->front() == '$') return AlsaPcmRole::NotAnOutput;
        slaveRole = roleOfName(pcms, *slaveName, depth);
    } else if (depth <= kMaxDefinitionDepth) {
        slaveRole = roleOfDefinition(pcms, slave, depth + 1);
    }
    // What plays through another PCM is an output of its own unless that one discards the sound.
    return slaveRole == AlsaPcmRole::NotAnOutput ? AlsaPcmRole::NotAnOutput : AlsaPcmRole::Output;
}

}  // namespace

std::vector<AlsaPcmHint> readAlsaPcmHints() {
    std::vector<AlsaPcmHint> hints;
    void** list = nullptr;
    // Card -1 asks for the hints of all cards. The list ends with a null pointer and goes back to
    // ALSA below, which is why the fields are copied out first.
    if (snd_device_name_hint(-1, "pcm", &list) < 0 || list == nullptr) return hints;
    for (void** hint = list; *hint != nullptr; ++hint) {
        AlsaPcmHint entry{hintField(*hint, "NAME"), hintField(*hint, "DESC"), hintField(*hint, "IOID")};
        if (!entry.name.empty()) hints.push_back(std::move(entry));
    }
    snd_device_name_free_hint(list);
    return hints;
}

bool alsaConfigHasDefault() {
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0 || top == nullptr) return false;
    snd_config_t* definition = nullptr;
    const bool found = snd_config_search(top, "pcm.default", &definition) >= 0;
    // The nodes found belong to the referenced tree, so the answer is reduced to a bool before the
    // reference is given up.
    snd_config_unref(top);
    return found;
}

AlsaPcmRole alsaPcmRole(const std::string& name) {
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0 || top == nullptr) return AlsaPcmRole::Output;
    snd_config_t* pcms = nullptr;
    const AlsaPcmRole role =
        snd_config_search(top, "pcm", &pcms) >= 0 ? roleOfName(pcms, name, 0) : AlsaPcmRole::Output;
    snd_config_unref(top);
    return role;
}

bool alsaPcmOpens(const std::string& name) {
    snd_pcm_t* handle = nullptr;
    // The open is non-blocking, so a busy PCM fails at once instead of holding up the caller.
    // Closing straight away leaves the PCM free for real playback.
    if (tarvessa_alsa_open_quietly(&handle, name.c_str()) < 0) return false;
    snd_pcm_close(handle);
    return true;
}

std::vector<AlsaOutput> chooseAlsaOutputs(const std::vector<AlsaPcmHint>& hints, bool hasDefault,
                                          const AlsaRoleOf& roleOf, const AlsaAnswers& answers) {
    std::vector<AlsaOutput> outputs;
    if (hasDefault) outputs.push_back({kAlsaDefaultName, kAlsaDefaultDescription});

    // The multimap sorts by enum value, so the order of AlsaPcmRole's members decides the order of
    // the list; moving a member moves its entries.
    std::multimap<AlsaPcmRole, AlsaOutput> systems;  // kept in ALSA's order within a role
    std::vector<AlsaOutput> cards;
    std::vector<AlsaOutput> others;
    // Seeded with the default name so that ALSA's own "default" hint does not add a second entry.
    std::set<std::string> listed{kAlsaDefaultName};
    for (const AlsaPcmHint& hint : hints) {
        if (hint.direction == "Input" || hint.description.empty()) continue;
        if (const auto device = cardDevice(hint.name)) {
            const std::string name = plugHardwareName(*device);
            // The hw and plughw hints of one device both become "plughw:CARD=PCH,DEV=0"; the
            // second insert fails, so the description that came first stays. Names with other
            // prefixes, such as dmix, are dropped here.
            if (isHardware(*device) && listed.insert(name).second) cards.push_back({name, firstLine(hint.description)});
            continue;
        }
        if (listed.count(hint.name) != 0) continue;
        const AlsaPcmRole role = roleOf(hint.name);
        if (role == AlsaPcmRole::NotAnOutput) continue;
        const AlsaOutput output{hint.name, joinLines(hint.description)};
        if (role == AlsaPcmRole::Output) {
            others.push_back(output);
        } else if (answers(hint.name)) {
            systems.emplace(role, output);
        } else {
            continue;
        }
        listed.insert(hint.name);
    }
    for (const auto& entry : systems) outputs.push_back(entry.second);
    outputs.insert(outputs.end(), cards.begin(), cards.end());
    outputs.insert(outputs.end(), others.begin(), others.end());
    return outputs;
}

// Applies none of the listing's filters, so a server's name is included even while it does not
// answer. Names can repeat, since the hw and plughw hints of one device give the same string.
std::vector<std::string> alsaOpenableNames(const std::vector<AlsaPcmHint>& hints) {
    std::vector<std::string> names{kAlsaDefaultName};
    for (const AlsaPcmHint& hint : hints) {
        const auto device = cardDevice(hint.name);
        names.push_back(device ? plugHardwareName(*device) : hint.name);
    }
    return names;
}

}  // namespace platform
