#pragma once
// The exact output speed of a tty, custom rates included (Linux termios2). Kept apart from
// <termios.h>, whose struct termios clashes with the kernel's.

namespace relay::testing {

// Bits per second, or -1 when the speed cannot be read.
long lineSpeed(int fd);

}  // namespace relay::testing
