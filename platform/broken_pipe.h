#pragma once
// A write to a pipe whose reader is gone raises SIGPIPE on Unix, and its default action ends
// the program at once, with no word and the shell's status 141, before the program can tell
// its caller that the output was lost. A program that reports such a loss itself (relayctl,
// with its own exit status) turns the signal off first: the write then fails with EPIPE,
// which the program sees and handles like any other failed write.
//
// On Unix the signal is ignored through sigaction(); elsewhere (and with the portable seams)
// through the C library's signal(), where the system has SIGPIPE at all (Windows has none: a
// write to a closed pipe fails there already).

namespace relay::platform {

void ignoreBrokenPipeSignal();

}  // namespace relay::platform
