#pragma once
// Gathers the bytes from the line into command lines. The board reads up to a CR; an LF
// carries no meaning for it and is dropped wherever it stands, so a terminal that sends
// CR LF works too.
//
// The board's line buffer is bounded: once a line passes kLongestLine bytes without a CR it
// is reported as overlong (the board answers it with an error) and the rest of it, up to
// and including its CR, is thrown away, so one overlong line gets one answer and memory
// never grows with what the line sends.

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

namespace relay::sim {

struct ReceivedLine {
    QByteArray text;  // without its CR; empty for an overlong line
    bool overlong = false;
};

class LineAssembler {
public:
    static constexpr qsizetype kLongestLine = 4096;

    // The lines that `bytes` completes, oldest first.
    std::vector<ReceivedLine> feed(QByteArrayView bytes);

private:
    void take(char byte, std::vector<ReceivedLine>& lines);

    QByteArray pending_;
    bool discarding_ = false;  // inside the tail of an overlong line
};

}  // namespace relay::sim
