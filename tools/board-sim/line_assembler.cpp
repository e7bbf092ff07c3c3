/*
 * Splits a byte stream into lines, keeping its state between calls, so a line may arrive over
 * several feeds.
 */
#include "tools/board-sim/line_assembler.h"

namespace relay::sim {
namespace {

constexpr char kEnd = '\r';
constexpr char kLineFeed = '\n';

}  // namespace

std::vector<ReceivedLine> LineAssembler::feed(QByteArrayView bytes) {
    std::vector<ReceivedLine> lines;
    for (char byte : bytes) {
        take(byte, lines);
    }
    return lines;
}

void LineAssembler::take(char byte, std::vector<ReceivedLine>& lines) {
    if (byte == kLineFeed) {
        return;
    }
    if (byte == kEnd) {
        if (!discarding_) {
            lines.push_back({pending_, false});
        }
        pending_.clear();
        discarding_ = false;
        return;
    }
    if (discarding_) {
        return;
    }
    // Tested before the append: 4096 bytes still fit, and the 4097th, itself dropped, triggers the
    // report before any CR is seen.
    if (pending_.size() == kLongestLine) {
        lines.push_back({{}, true});
        pending_.clear();
        discarding_ = true;
        return;
    }
    pending_.append(byte);
}

}  // namespace relay::sim
