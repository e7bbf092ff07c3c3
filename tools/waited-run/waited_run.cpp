/*
 * Turns the exchange's two callbacks into a blocking call: they fill local variables, and how the
 * run ended decides between returning and throwing.
 */
#include "tools/waited-run/waited_run.h"

#include <QEventLoop>
#include <optional>

#include "link/error.h"

namespace relay::testing {

link::Transaction transactWaiting(link::Exchange& exchange, const QByteArray& command) {
    QEventLoop loop;
    link::Transaction transaction;
    std::optional<link::RunEnd> ended;
    exchange.run(
        command, [&transaction](const link::Transaction& done) { transaction = done; },
        [&ended, &loop](const link::RunEnd& how) {
            ended = how;
            loop.quit();
        });
    // If the run ends inside run() itself, quit() comes before exec() and has no effect; testing
    // `ended` first avoids waiting forever.
    while (!ended) {
        loop.exec();
    }
    if (ended->shutDown) {
        throw link::ShutDown();
    }
    if (!ended->ok()) {
        throw link::Error(ended->failure);
    }
    return transaction;
}

}  // namespace relay::testing
