#pragma once
// The limit of files (descriptors: devices, sockets, pipes, timers, event notifiers) that
// the process may hold open at once. A service is started with a small soft limit (1024
// under systemd) and may raise it up to the hard one itself; running out of descriptors is
// fatal inside the libraries (a thread's event loop that cannot make its notifier aborts
// the program), so the program sizes what it opens from this limit beforehand.
//
// openFileLimit() is the soft limit now; raiseOpenFileLimit() raises the soft limit to the
// hard one where the system allows it and returns the soft limit afterwards. Both give none
// where the system sets no such limit or does not tell it (the portable path): then
// nothing is sized from it.

#include <QtGlobal>
#include <optional>

namespace relay::platform {

std::optional<qint64> openFileLimit();
std::optional<qint64> raiseOpenFileLimit();

}  // namespace relay::platform
