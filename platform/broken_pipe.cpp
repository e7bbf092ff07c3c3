/*
 * Sets SIGPIPE to be ignored for the whole process, not just the calling thread, by whichever call
 * the build provides.
 */
#include "platform/broken_pipe.h"

#include <csignal>

#include "platform/system_seams.h"

namespace relay::platform {

#if RELAY_USE_POSIX_CALLS

void ignoreBrokenPipeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

#else

void ignoreBrokenPipeSignal() {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

#endif

}  // namespace relay::platform
