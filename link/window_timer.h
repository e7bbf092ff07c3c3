#pragma once
// A periodic timer with the semantics of a window timer's Enabled switch:
// - enabling a stopped timer starts a full period;
// - enabling a running timer changes nothing (QTimer::start would restart it);
// - disabling stops it at once;
// - while enabled it ticks every period, again and again.
// A restart is therefore a disable followed by an enable. The underlying timer is precise:
// a 100 ms period ends 100 ms after it started, not up to 5 % later.

#include <QObject>
#include <QTimer>
#include <chrono>

namespace relay::link {

class WindowTimer : public QObject {
    Q_OBJECT

public:
    explicit WindowTimer(std::chrono::milliseconds interval, QObject* parent = nullptr);

    void setEnabled(bool enabled);
    bool enabled() const { return timer_.isActive(); }
    std::chrono::milliseconds interval() const { return timer_.intervalAsDuration(); }

signals:
    void OnTimer();

private:
    QTimer timer_;
};

}  // namespace relay::link
