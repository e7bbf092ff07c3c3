/*
 * Plays the board through a Line object living on a second thread: a notifier on the master feeds
 * took(), which splits the input into commands, asks the answer function about each, and hands the
 * pieces back to Line for timed writing. Buffers, stamps and the master's closing are shared under
 * one mutex. Work on the notifier is passed to the board's thread, because Qt ties a socket
 * notifier to the thread it lives in.
 */
#include "tools/pty/pty_board.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>

namespace relay::pty {

bool ptyKeeps(tcflag_t flags, tcflag_t mask) {
    // Reads the settings back because tcsetattr() reports success even when only part of the
    // request was taken. Bits of `flags` outside `mask` make the result false.
    PtyBoard probe;
    termios line = probe.attributes();
    line.c_cflag = (line.c_cflag & ~mask) | flags;
    tcsetattr(probe.slaveFd(), TCSANOW, &line);
    return (probe.attributes().c_cflag & mask) == flags;
}

// The board's side on its own thread: watches the master, and plays each answer's pieces
// by precise single-shot timers, each chained after the one before it.
class PtyBoard::Line : public QObject {
public:
    Line(PtyBoard& board, int master) : board_(board), master_(master) {}

    void start() {
        // The board stands for a device outside this machine, whose timing does not suffer
        // from the machine's load: where the system allows it (root, CAP_SYS_NICE), its
        // thread runs ahead of the process's others. Elsewhere it keeps the process's share.
        setpriority(PRIO_PROCESS, id_t(gettid()), -10);
        notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });
    }
    void stop() { notifier_.reset(); }
    void setReading(bool reading) {
        if (notifier_) {
            notifier_->setEnabled(reading);
        }
    }

    void play(Answer answer) {
        if (answer.isEmpty()) {
            return;
        }
        // Each delay starts once the piece before it was written: delays of 10 and 5 ms send at
        // about 10 and 15 ms. An empty rest ends the chain.
        const Piece first = answer.takeFirst();
        QTimer::singleShot(first.delay, Qt::PreciseTimer, this, [this, first, answer] {
            board_.write(first.bytes);
            const qint64 sentNs = monotonicNs();
            board_.lastPieceSentNs_ = sentNs;
            {
                std::lock_guard lock(board_.mutex_);
                board_.piecesSentNs_.append(sentNs);
            }
            play(answer);
        });
    }

private:
    void onReadable() {
        char chunk[4096];
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                notifier_.reset();  // hung up, or the slave was closed for good
            }
            return;
        }
        board_.took(QByteArray(chunk, n));
    }

    PtyBoard& board_;
    int master_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

PtyBoard::PtyBoard() {
    thread_ = std::make_unique<QThread>();
    line_ = new Line(*this, pty_.master());
    line_->moveToThread(thread_.get());
    thread_->start();
    // Blocks until the notifier exists, so the board is already listening when the constructor
    // returns.
    QMetaObject::invokeMethod(
        line_, [this] { line_->start(); }, Qt::BlockingQueuedConnection);
}

PtyBoard::~PtyBoard() {
    // The notifier goes on its own thread while the event loop still runs; line_ is deleted only
    // after that thread has ended, when no timer can call into it.
    QMetaObject::invokeMethod(
        line_, [this] { line_->stop(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete line_;
}

void PtyBoard::answerWith(std::function<Answer(const QByteArray&)> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

void PtyBoard::send(const QByteArray& bytes) {
    write(bytes);
    // Unsolicited bytes move this stamp too, but add nothing to piecesSentNs_.
    lastPieceSentNs_ = monotonicNs();
}

void PtyBoard::write(const QByteArray& bytes) {
    // Held for the whole text, so that pieces and send() calls do not mix their bytes and hangUp()
    // cannot close the descriptor midway.
    std::lock_guard lock(mutex_);
    qsizetype done = 0;
    while (done < bytes.size() && pty_.master() >= 0) {
        const ssize_t n =
            ::write(pty_.master(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (errno != EAGAIN && errno != EINTR) {
            return;
        }
    }
}

QByteArray PtyBoard::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

QList<QByteArray> PtyBoard::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

QList<qint64> PtyBoard::piecesSentNs() const {
    std::lock_guard lock(mutex_);
    return piecesSentNs_;
}

bool PtyBoard::waitForCommands(qsizetype count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // `count` is a total since the board began, so commands that came before the call satisfy it
    // at once.
    return commandCame_.wait_for(lock, limit, [&] { return commands_.size() >= count; });
}

termios PtyBoard::attributes() const {
    termios attributes{};
    tcgetattr(pty_.slave(), &attributes);
    return attributes;
}

void PtyBoard::setReading(bool reading) {
    QMetaObject::invokeMethod(
        line_, [this, reading] { line_->setReading(reading); }, Qt::BlockingQueuedConnection);
}

void PtyBoard::hangUp() {
    const auto close = [this] {
        line_->stop();
        std::lock_guard lock(mutex_);
        pty_.hangUp();
    };
    // A blocking queued call from the board's own thread would wait for itself, so a hang-up from
    // the answer function runs directly.
    if (QThread::currentThread() == thread_.get()) {
        close();
    } else {
        QMetaObject::invokeMethod(line_, close, Qt::BlockingQueuedConnection);
    }
}

// On the board's thread: what the code under test wrote, and an answer for each whole line.
void PtyBoard::took(const QByteArray& bytes) {
    QList<QByteArray> lines;
    std::function<Answer(const QByteArray&)> answer;
    {
        std::lock_guard lock(mutex_);
        received_ += bytes;
        partial_ += bytes;
        qsizetype end = 0;
        // A read may end inside a command: "A\rB" yields the line "A\r" and keeps "B" for the next
        // read.
        while ((end = partial_.indexOf('\r')) >= 0) {
            lines.append(partial_.left(end + 1));
            partial_.remove(0, end + 1);
        }
        commands_ += lines;
        answer = answer_;
    }
    if (!lines.isEmpty()) {
        commandCame_.notify_all();
    }
    // The answer function is called through a copy with the mutex released, so it may itself call
    // send() or commands(), which lock it.
    for (const QByteArray& command : lines) {
        if (answer) {
            line_->play(answer(command));
        }
    }
}

}  // namespace relay::pty
