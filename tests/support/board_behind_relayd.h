#pragma once
// One board played on a pseudo-terminal behind one relayd, in a folder of their own: the
// fixture of the relayd tests. The test sets how the board answers and what relayd's file
// says; serve() writes that file and starts relayd (false, with relayd's words in a
// warning, when it did not start).
//
// SharedFixture keeps one fixture for every row of a test's tables, so that the rows do not
// each start a relayd: get() starts it on the first row that needs it (through the
// fixture's start()) and gives it to the rows after; it is null when it did not start, and
// the next row tries again. reset() ends it, as the test's cleanupTestCase() does.

#include <QByteArray>
#include <QTemporaryDir>
#include <memory>

#include "support/relayd_process.h"
#include "tools/pty/pty_board.h"

namespace relay::testing {

struct BoardBehindRelayd {
    QTemporaryDir dir;
    relay::pty::PtyBoard board;
    RelaydProcess relayd{dir};

    bool serve(const QByteArray& config) { return relayd.writeConfig(config) && relayd.start(); }
};

template <typename Fixture>
class SharedFixture {
public:
    Fixture* get() {
        if (!fixture_) {
            fixture_ = std::make_unique<Fixture>();
            if (!fixture_->start()) {
                fixture_.reset();
            }
        }
        return fixture_.get();
    }
    void reset() { fixture_.reset(); }

private:
    std::unique_ptr<Fixture> fixture_;
};

}  // namespace relay::testing
