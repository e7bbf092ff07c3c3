#pragma once
// Exclusive use of an open serial device, the way Linux serial tools (picocom, tio) agree
// on: an advisory lock flock(LOCK_EX|LOCK_NB) on the device itself, so that two programs
// that both ask never share a port, whatever path (a symlink, a /dev/serial/by-id name)
// each opened it by; and TIOCEXCL, which makes the kernel refuse further opens to users
// without CAP_SYS_ADMIN. The lock lasts until the descriptor is closed; TIOCEXCL is lifted
// with releaseExclusiveUse() before closing, so that a later open of our own succeeds while
// someone still holds a descriptor on the device. Elsewhere (and with the portable seams)
// the use is always granted here: the port is then kept only by what the system and Qt's
// serial port do themselves (Windows opens a COM port for one program at a time; Qt's lock
// file keeps out programs that honour it).

class QSerialPort;

namespace relay::platform {

enum class ExclusiveUse {
    Granted,
    HeldByAnother,  // another open descriptor holds the device's lock
};

ExclusiveUse takeExclusiveUse(QSerialPort& serial);
void releaseExclusiveUse(QSerialPort& serial);

}  // namespace relay::platform
