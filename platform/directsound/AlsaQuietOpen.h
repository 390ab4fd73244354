#pragma once
// Opens an ALSA PCM for playback without ALSA printing why it cannot: for a probe, a server that
// is not running is an answer, not an error worth a line on stderr.

#include <alsa/asoundlib.h>

#ifdef __cplusplus
extern "C" {
#endif

// snd_pcm_open's result; the quiet error handler is the calling thread's only, for this call.
int tarvessa_alsa_open_quietly(snd_pcm_t** pcm, const char* name);

#ifdef __cplusplus
}
#endif
