#pragma once
// Marks a function that runs on an audio or MIDI thread: it allocates nothing, takes no lock,
// never blocks and calls only functions marked the same way (or the plug-in, which we cannot
// mark). With a Clang that knows it, the mark is the compiler's `nonblocking` attribute: the
// RealtimeSanitizer build (TARVESSA_SANITIZER=realtime) then stops the program when a marked
// function, or anything it calls, allocates, frees, locks a mutex, sleeps or makes a blocking
// system call. Elsewhere it changes no code and is for the reader and for a search of the tree
// (`grep -rn TV_REALTIME`). Every marked function is driven by an allocation-counting test
// (tests/*/…AllocationTest.cpp), which the realtime build runs under the sanitizer.
//
// Written in front of the declaration, like the other marks; Clang lets the GNU spelling of a
// function-type attribute stand there. The definition needs no mark of its own.

#if defined(__clang__) && defined(__has_attribute)
#if __has_attribute(nonblocking)
#define TV_REALTIME __attribute__((nonblocking))
#endif
#endif
#ifndef TV_REALTIME
#define TV_REALTIME
#endif

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#define TV_REALTIME_SANITIZER 1
#include <sanitizer/rtsan_interface.h>
#endif
#endif

namespace platform {

// Turns the RealtimeSanitizer's check off for the scope when `unchecked` holds, and does nothing
// in other builds. Only for a call into a plug-in that is not ours: we cannot mend what it does,
// and what it does is its author's to answer for. Everything of ours stays checked.
class UncheckedPluginCall {
public:
    explicit UncheckedPluginCall([[maybe_unused]] bool unchecked) {
#ifdef TV_REALTIME_SANITIZER
        if (unchecked) {
            __rtsan_disable();
            disabled_ = true;
        }
#endif
    }
    ~UncheckedPluginCall() {
#ifdef TV_REALTIME_SANITIZER
        if (disabled_) __rtsan_enable();
#endif
    }
    UncheckedPluginCall(const UncheckedPluginCall&) = delete;
    UncheckedPluginCall& operator=(const UncheckedPluginCall&) = delete;

private:
#ifdef TV_REALTIME_SANITIZER
    bool disabled_ = false;
#endif
};

}  // namespace platform
