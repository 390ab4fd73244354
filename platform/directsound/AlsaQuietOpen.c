/* In C because ALSA's header declares the thread's own error handler without C linkage for C++. */
#include "platform/directsound/AlsaQuietOpen.h"

#include <stdarg.h>

static void quiet(const char* file, int line, const char* function, int error, const char* format, va_list arguments) {
    (void)file;
    (void)line;
    (void)function;
    (void)error;
    (void)format;
    (void)arguments;
}

int tarvessa_alsa_open_quietly(snd_pcm_t** pcm, const char* name) {
    const snd_local_error_handler_t previous = snd_lib_error_set_local(&quiet);
    const int result = snd_pcm_open(pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    snd_lib_error_set_local(previous);
    return result;
}
