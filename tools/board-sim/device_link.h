#pragma once
// A fixed name for the board's port. The pseudo-terminal's own name changes from run to
// run; a symlink at a path of the user's choosing (say the device a panel setting points
// at) lets the panel find the board without being told anew each time.
//
// An existing symlink at that path is replaced, since it is most likely left from an
// earlier run; anything else there is refused, so no real file or device is lost. The link
// is removed again on destruction, unless it no longer points at this board's port (another
// run took the name over).

#include <QString>

namespace relay::sim {

class DeviceLink {
public:
    // Throws std::system_error (or std::runtime_error when the path holds something that is
    // not a symlink).
    DeviceLink(const QString& linkPath, const QString& target);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

private:
    QByteArray linkPath_;
    QByteArray target_;
};

}  // namespace relay::sim
