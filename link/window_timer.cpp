#include "link/window_timer.h"

namespace relay::link {

SystemWindowTimer::SystemWindowTimer(QObject* parent) : WindowTimer(parent), deadline_(this) {
    connect(&deadline_, &platform::DeadlineTimer::expired, this, &WindowTimer::OnTimer);
}

}  // namespace relay::link
