/*
 * Keeps a line's received bytes in one byte array: they join at the back, leave from the front,
 * and are trimmed from the front after each growth.
 */
#include "port/port_line.h"

#include "link/error.h"

#include <algorithm>
#include <cstring>

namespace relay::port {

void PortLine::BeginOpen() {
    try {
        Open();
    } catch (const link::Error& error) {
        // The return keeps the success signal below from following a failure.
        emit OpenEnded(error.message());
        return;
    }
    emit OpenEnded({});
}
namespace {

// Moves up to `count` bytes from the front of `queue` into `buffer`; how many it moved.
int takeFront(QByteArray& queue, char* buffer, int count) {
    const int taken = std::min(count, int(queue.size()));
    if (taken <= 0) {
        return 0;
    }
    std::memcpy(buffer, queue.constData(), size_t(taken));
    queue.remove(0, taken);
    return taken;
}

}  // namespace

int PortLine::ReadBufUsed() const {
    return int(received_.size());
}

void PortLine::hold(const QByteArray& bytes) {
    received_ += bytes;
    keepWithinBound();
}

void PortLine::keepWithinBound() {
    if (received_.size() > kHeldBytes) {
        received_.remove(0, received_.size() - kHeldBytes);
    }
}

void PortLine::takeOver(PortLine& previous) {
    // The older bytes go in front, so when both queues together pass the bound, what is dropped is
    // the oldest of what `previous` had.
    received_.prepend(previous.received_);
    previous.received_.clear();
    keepWithinBound();
}

int PortLine::ReadBuf(char* buffer, int count) {
    return takeFront(received_, buffer, count);
}

}  // namespace relay::port
