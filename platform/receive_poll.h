#pragma once
// Looking for received bytes on a short poll, where the system may not announce them.
// Qt's serial port on Windows waits for the port's comm events (EV_RXCHAR) before it reads;
// a system that never signals them (wine) leaves readyRead silent, and bytes are read only
// when the program asks for them. While the port is open, the poll asks every kPeriod: on
// Windows a read of QSerialPort (readAll()) starts the system's read of what the device
// holds, and its completion comes back as readyRead, through Qt's own path; where the comm
// events do come, the ask finds a read already under way and costs nothing more.
//
// A byte is then seen at most about one period (plus the read's completion) after it came,
// and the silence that frames a reply is counted from when it is seen, as on every line.
//
// Built where platform::kPollsForBytes says so (Windows, and the portable seams, so that the
// poll runs in the tests of this system too); elsewhere start() does nothing.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace relay::platform {

class ReceivePoll {
public:
    static constexpr std::chrono::milliseconds kPeriod{10};

    explicit ReceivePoll(std::function<void()> ask);

    void start();
    void stop();
    bool running() const { return timer_.isActive(); }

private:
    QTimer timer_;
};

}  // namespace relay::platform
