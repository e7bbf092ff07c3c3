#include "ui/traffic_log.h"

namespace relay::ui {

const QString TrafficLog::kCutMarker =
    QStringLiteral("\u2026 linhas mais antigas descartadas (o registro guarda as mais recentes)");

void TrafficLog::append(const QByteArray& bytes, qint64 loggedAtMs) {
    lines_.push_back({QByteArray(bytes.constData(), bytes.size()), loggedAtMs});
    bytes_ += bytes.size();
    while (lines_.size() > 1 && (size() > bound_.lines || bytes_ > bound_.bytes)) {
        dropOldest();
    }
}

void TrafficLog::dropOldest() {
    bytes_ -= lines_.front().bytes.size();
    lines_.pop_front();
    ++dropped_;
}

void TrafficLog::clear() {
    // Swapped out rather than cleared, so the memory goes back with it.
    std::deque<LoggedLine>().swap(lines_);
    bytes_ = 0;
    dropped_ = 0;
}

}  // namespace relay::ui
