/*
 * Judges a state reply by its third byte alone, after a length check that keeps at(2) within
 * bounds.
 */
#include "link/state_reading.h"

namespace relay::link {

std::optional<bool> stateReading(const QByteArray& stateReply) {
    if (stateReply.size() < 3) {
        return std::nullopt;
    }
    switch (stateReply.at(2)) {
        case '1':
            return true;
        case '0':
            return false;
        default:
            return std::nullopt;
    }
}

}  // namespace relay::link
