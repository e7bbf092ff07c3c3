/*
 * Opens a pseudo-terminal pair, holds both ends and plays the board from the event loop. The
 * notifier calls onReadable(), which records the bytes, cuts them into commands at CR and passes
 * them to the test's script; play() sends the resulting pieces on timers. Commands are read and
 * answered only while an event loop runs, whereas send() writes at once.
 */
#include "support/pty_board.h"

#include <fcntl.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>
#include <QTimer>
#include <QtTest>

namespace relay::testing {

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool ptyKeeps(tcflag_t flags, tcflag_t mask) {
    // Tries the flags on a pair of its own and reads them back, because tcsetattr() reports
    // success even if just part of the request took effect. Asking for PARENB where the kernel
    // drops it reads back 0, so the result is false.
    PtyBoard probe;
    termios line = probe.attributes();
    line.c_cflag = (line.c_cflag & ~mask) | flags;
    tcsetattr(probe.slaveFd(), TCSANOW, &line);
    return (probe.attributes().c_cflag & mask) == flags;
}

PtyBoard::PtyBoard() {
    char name[256] = {};
    int slave = -1;
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
        qFatal("openpty failed");
    }
    // Raw from the start: no echo and no CR translation, whatever opens the slave later.
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // Holding a slave descriptor keeps the master readable while the code under test closes
    // and reopens the port.
    slaveKeeper_ = slave;
    slavePath_ = QString::fromLocal8Bit(name);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &PtyBoard::onReadable);
}

PtyBoard::~PtyBoard() {
    // The notifier goes before its descriptor is closed, so it does not watch a number that is no
    // longer the board's.
    notifier_.reset();
    if (master_ >= 0) {
        ::close(master_);
    }
    if (slaveKeeper_ >= 0) {
        ::close(slaveKeeper_);
    }
}

void PtyBoard::answerWith(std::function<Answer(const QByteArray&)> answer) {
    answer_ = std::move(answer);
}

void PtyBoard::send(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            // A full terminal buffer or an interrupted call is tried again; another error drops
            // the rest and leaves lastPieceSentNs_ as it was.
            done += n;
        } else if (errno != EAGAIN && errno != EINTR) {
            return;
        }
    }
    lastPieceSentNs_ = monotonicNs();
}

termios PtyBoard::attributes() const {
    termios attributes{};
    tcgetattr(slaveKeeper_, &attributes);
    return attributes;
}

void PtyBoard::setReading(bool reading) {
    notifier_->setEnabled(reading);
}

void PtyBoard::hangUp() {
    notifier_.reset();
    ::close(master_);
    master_ = -1;
    ::close(slaveKeeper_);
    // With both descriptors at -1 the destructor closes nothing twice. notifier_ is null from here
    // on, so setReading() must not follow.
    slaveKeeper_ = -1;
}

void PtyBoard::onReadable() {
    char chunk[4096];
    const ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n <= 0) {
        return;
    }
    received_.append(chunk, n);
    partial_.append(chunk, n);
    qsizetype end = 0;
    // A read may hold part of a command or several: "A\rB" gives the command "A\r" and keeps "B"
    // until its CR comes.
    while ((end = partial_.indexOf('\r')) >= 0) {
        const QByteArray command = partial_.left(end + 1);
        partial_.remove(0, end + 1);
        commands_.append(command);
        if (answer_) {
            play(answer_(command));
        }
    }
}

// Each piece is sent by a precise single-shot timer, chained after the one before it.
void PtyBoard::play(Answer answer) {
    if (answer.isEmpty()) {
        return;
    }
    // Delays add up: pieces of 10 and 20 ms go out about 10 and 30 ms after the command.
    const Piece first = answer.takeFirst();
    QTimer::singleShot(first.delay, Qt::PreciseTimer, this, [this, first, answer] {
        send(first.bytes);
        play(answer);
    });
}

}  // namespace relay::testing
