# What the simulated board, the tests that play a board on a pseudo-terminal and the
# measuring programs need from the system: pseudo-terminals (openpty in <pty.h>), signalfd,
# and the Linux termios2 header <asm/termbits.h> for custom line rates. Where any is
# missing these are not built; the programs and the tests of pure logic still are.

include(CheckIncludeFileCXX)
include(CheckSymbolExists)

check_include_file_cxx(pty.h RELAY_HAVE_PTY_H)
check_include_file_cxx(sys/signalfd.h RELAY_HAVE_SIGNALFD_H)
check_include_file_cxx(asm/termbits.h RELAY_HAVE_TERMBITS_H)
set(CMAKE_REQUIRED_LIBRARIES util)
check_symbol_exists(openpty pty.h RELAY_HAVE_OPENPTY)
unset(CMAKE_REQUIRED_LIBRARIES)

if(RELAY_HAVE_PTY_H AND RELAY_HAVE_SIGNALFD_H AND RELAY_HAVE_TERMBITS_H AND RELAY_HAVE_OPENPTY)
    set(RELAY_PANEL_PTY_TOOLS ON)
else()
    set(RELAY_PANEL_PTY_TOOLS OFF)
    message(STATUS "No pseudo-terminals, signalfd or termios2 here: the simulated board, "
                   "the tests on pseudo-terminals and the measuring programs are left out")
endif()
