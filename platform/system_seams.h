#pragma once
// Which calls of the system this build makes. Every call that only some systems offer sits
// in one small file with a portable path beside it, built from Qt and the C++ library
// alone, so the program builds and runs wherever Qt does:
// - RELAY_USE_LINUX_CALLS: calls of Linux itself (timerfd, flock and TIOCEXCL on a tty,
//   the serial devices' /dev/serial/by-id names, the C library's malloc_trim);
// - RELAY_USE_POSIX_CALLS: calls every Unix offers (termios, poll, a pipe that a signal
//   handler writes to, stat, access, kill);
// - RELAY_USE_WINDOWS_CALLS: calls of Windows itself (a high-resolution waitable timer, the
//   COM port's modem status, the console's control handler and its UTF-16 output).
// The build option RELAY_PANEL_PORTABLE_SEAMS sets both to 0 even where the calls exist,
// so that the portable paths run, and are tested, on this system too.
//
// Whatever the system, Qt's serial port on Windows announces received bytes only where the
// system signals its comm events (wine never does): the line then also looks for bytes on a
// short poll (RELAY_POLLS_FOR_BYTES), as it does with the portable seams, so that the poll
// is tested on this system too.

#include <QtGlobal>

#if defined(RELAY_PANEL_PORTABLE_SEAMS)
#define RELAY_USE_LINUX_CALLS 0
#define RELAY_USE_POSIX_CALLS 0
#define RELAY_USE_WINDOWS_CALLS 0
#elif defined(Q_OS_LINUX)
#define RELAY_USE_LINUX_CALLS 1
#define RELAY_USE_POSIX_CALLS 1
#define RELAY_USE_WINDOWS_CALLS 0
#elif defined(Q_OS_UNIX)
#define RELAY_USE_LINUX_CALLS 0
#define RELAY_USE_POSIX_CALLS 1
#define RELAY_USE_WINDOWS_CALLS 0
#elif defined(Q_OS_WIN)
#define RELAY_USE_LINUX_CALLS 0
#define RELAY_USE_POSIX_CALLS 0
#define RELAY_USE_WINDOWS_CALLS 1
#else
#define RELAY_USE_LINUX_CALLS 0
#define RELAY_USE_POSIX_CALLS 0
#define RELAY_USE_WINDOWS_CALLS 0
#endif

#if defined(RELAY_PANEL_PORTABLE_SEAMS) || defined(Q_OS_WIN)
#define RELAY_POLLS_FOR_BYTES 1
#else
#define RELAY_POLLS_FOR_BYTES 0
#endif

namespace relay::platform {

// The same, for code that can ask at compile time without the preprocessor.
inline constexpr bool kLinuxCalls = RELAY_USE_LINUX_CALLS != 0;
inline constexpr bool kPosixCalls = RELAY_USE_POSIX_CALLS != 0;
inline constexpr bool kWindowsCalls = RELAY_USE_WINDOWS_CALLS != 0;
inline constexpr bool kPollsForBytes = RELAY_POLLS_FOR_BYTES != 0;

}  // namespace relay::platform
