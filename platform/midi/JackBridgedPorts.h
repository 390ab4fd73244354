#pragma once
// Spots the ALSA sequencer ports that a JACK bridge already offers as JACK MIDI ports, so the
// device list names each hardware port once. Known bridges: the JACK server's own sequencer
// bridge (jackd -X seq: ports "system:midi_capture_N" with aliases
// "alsa_pcm:<client>/midi_capture_<port+1>" and "<client>:midi/capture_<port+1>", odd characters
// turned into '-'), a2jmidid (ports "a2j:<client> [<client id>] (capture): <port>", the id
// left out when it runs without unique names) and PipeWire's MIDI bridge (ports
// "Midi-Bridge:<client>:(capture_<port>) <port name>", aliases "alsa_pcm:...<client>:(capture_<port>)
// <port name>").

#include "platform/midi/AlsaSeqMidiInDevices.h"

#include <string>
#include <vector>

namespace platform {

// `jackNames`: every JACK MIDI source's full port name and aliases.
bool isBridgedByJack(const AlsaSeqPort& port, const std::vector<std::string>& jackNames);

}  // namespace platform
