#include "port/network_line.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "link/error.h"
#include "platform/socket_failure.h"
#include "port/serial_errors.h"
#include "port/wire_time.h"

namespace relay::port {
namespace {

using link::Error;
using Clock = std::chrono::steady_clock;

QString seconds(std::chrono::milliseconds limit) {
    return QString::number(double(limit.count()) / 1000.0, 'g', 3).replace(u'.', u',');
}

// How many times a read goes back for what the system received meanwhile: a server that
// never stops sending cannot hold the reader.
constexpr int kMostReadRounds = 16;

// What a server wrote into the stream before it turned the client away, as a text for a
// message: its printable ASCII, blanks at the ends dropped, at most 80 characters.
QString serverWordsIn(const QByteArray& bytes) {
    QString words;
    for (char byte : bytes) {
        if (byte >= ' ' && byte <= '~') {
            words += QLatin1Char(byte);
        }
    }
    return words.trimmed().left(80);
}

}  // namespace

NetworkLine::NetworkLine(const NetworkAddress& address, const PortSettings& settings,
                         QObject* parent)
    : NetworkLine(address, settings, Limits{}, parent) {}

NetworkLine::NetworkLine(const NetworkAddress& address, const PortSettings& settings, Limits limits,
                         QObject* parent)
    : PortLine(parent),
      address_(address),
      settings_(settings),
      limits_(limits),
      socket_(std::make_unique<QTcpSocket>()) {
    if (address_.protocol == NetworkAddress::Protocol::Rfc2217) {
        telnet_.emplace(settings_);
    }
    openLimit_.setSingleShot(true);
    connect(&openLimit_, &QTimer::timeout, this, &NetworkLine::onOpenLimit);
    connect(socket_.get(), &QTcpSocket::connected, this, &NetworkLine::onConnected);
    connect(socket_.get(), &QTcpSocket::readyRead, this, &NetworkLine::onReadyRead);
    // Queued: the socket is closed only once it has left its own notifier.
    connect(socket_.get(), &QTcpSocket::disconnected, this, &NetworkLine::onDropped,
            Qt::QueuedConnection);
    connect(socket_.get(), &QTcpSocket::errorOccurred, this, &NetworkLine::onDropped,
            Qt::QueuedConnection);
}

NetworkLine::~NetworkLine() {
    socket_->disconnect(this);
    socket_->abort();
}

bool NetworkLine::Active() const {
    return state_ == State::Open && socket_->state() == QAbstractSocket::ConnectedState;
}

QString NetworkLine::what(Failure kind) const {
    return failureHead(kind, address_.phrase());
}

// The opening is a state of the line, moved on by the socket's signals and ended by its
// outcome, by Close() or by the open limit's timer; OpenEnded says how, once.
void NetworkLine::BeginOpen() {
    cancelled_ = false;
    state_ = State::Opening;
    openLimit_.start(limits_.open);
    socket_->connectToHost(address_.host, address_.port);
}

// For a caller that waits: the same opening, awaited in a nested event loop.
void NetworkLine::Open() {
    std::optional<QString> ended;
    const QMetaObject::Connection seen = connect(
        this, &PortLine::OpenEnded, this, [&ended](const QString& failure) { ended = failure; });
    BeginOpen();
    waitFor([&ended] { return ended.has_value(); }, Clock::now() + limits_.open + limits_.open);
    disconnect(seen);
    if (!ended) {  // the loop could not run (the application is quitting)
        shut();
        throw Error(
            describeReason(what(Failure::Open), QStringLiteral("a abertura foi interrompida")));
    }
    if (!ended->isEmpty()) {
        throw Error(*ended);
    }
}

void NetworkLine::onConnected() {
    if (state_ != State::Opening) {
        return;
    }
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!telnet_) {
        endOpening({});
        return;
    }
    socket_->write(telnet_->start());
    socket_->flush();
    checkNegotiation();
}

// The telnet negotiation ends the opening once the server has confirmed every setting, or
// when the client gave up on it.
void NetworkLine::checkNegotiation() {
    if (state_ != State::Opening || !telnet_ ||
        socket_->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    if (telnet_->phase() == Rfc2217Client::Phase::Failed) {
        endOpening(describeReason(what(Failure::Open), telnet_->failure()));
    } else if (telnet_->phase() != Rfc2217Client::Phase::Negotiating) {
        endOpening({});
    }
}

void NetworkLine::onOpenLimit() {
    if (state_ != State::Opening) {
        return;
    }
    const QString reason =
        socket_->state() == QAbstractSocket::ConnectedState
            ? notNegotiated()
            : QStringLiteral("o servidor não respondeu em %1 s (confira o endereço e a rede)")
                  .arg(seconds(limits_.open));
    endOpening(describeReason(what(Failure::Open), reason));
}

// An empty failure: the line is open. Otherwise the connection goes, with the reason.
void NetworkLine::endOpening(const QString& failure) {
    openLimit_.stop();
    if (failure.isEmpty()) {
        state_ = State::Open;
    } else {
        shut();
    }
    emit OpenEnded(failure);
}

// A server that never said a word of telnet is most likely a raw port given as rfc2217://:
// the board behind it has received the client's offers and settings as bytes.
QString NetworkLine::notNegotiated() const {
    if (!telnet_->heardTelnet()) {
        NetworkAddress raw = address_;
        raw.protocol = NetworkAddress::Protocol::Tcp;
        return QStringLiteral(
                   "o servidor não responde em telnet: em %1 s não negociou nenhuma opção. Se "
                   "ele passa os bytes como estão (no ser2net, um accepter sem telnet(rfc2217)), "
                   "use %2; a placa recebeu os pedidos de negociação telnet como bytes, e pode "
                   "recusar o próximo comando")
            .arg(seconds(limits_.open), raw.text());
    }
    return QStringLiteral(
               "o servidor não confirmou %1 em %2 s (no ser2net, o accepter precisa de "
               "telnet(rfc2217); para bytes sem configuração use tcp://)")
        .arg(telnet_->awaited(), seconds(limits_.open));
}

// Runs a nested event loop that serves every event, user input included, until `done`
// holds; false when `until` passed or Close() ended the wait first. The loop wakes for the
// socket's every move and for a timer at `until`, so a server that keeps sending cannot
// hold the wait past its limit. A loop that cannot run (the application is quitting) ends
// the wait as Close() would.
bool NetworkLine::waitFor(const std::function<bool()>& done, Clock::time_point until) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(socket_.get(), &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
    connect(socket_.get(), &QTcpSocket::bytesWritten, &loop, &QEventLoop::quit);
    connect(socket_.get(), &QTcpSocket::stateChanged, &loop, &QEventLoop::quit);
    connect(socket_.get(), &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    connect(this, &NetworkLine::cancelRequested, &loop, &QEventLoop::quit);
    connect(this, &PortLine::OpenEnded, &loop, &QEventLoop::quit);
    while (!done()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (cancelled_ || left.count() <= 0) {
            return false;
        }
        limit.start(left);
        if (loop.exec() != 0) {
            cancelled_ = true;
        }
    }
    return !cancelled_;
}

// The connection failed or was refused during the opening: the system's words, and what the
// server wrote before it turned the client away.
QString NetworkLine::openFailureOnSocket() {
    takeRest();
    return describeSocketFailure(what(Failure::Open), socket_->error(), socket_->errorString(),
                                 serverWordsIn(received_));
}

// During a write, Close() ends its wait; what Qt still held of the command is counted first,
// since closing drops it.
void NetworkLine::Close() {
    if (state_ == State::Opening) {
        cancelled_ = true;
        endOpening(
            describeReason(what(Failure::Open), QStringLiteral("a abertura foi interrompida")));
        return;
    }
    if (writing_) {
        cancelled_ = true;
        unsentAtClose_ = socket_->bytesToWrite() - queuedAfter_;
        emit cancelRequested();
    }
    shut();
}

void NetworkLine::shut() {
    state_ = State::Closed;
    socket_->abort();
}

void NetworkLine::WriteText(const QByteArray& text) {
    if (!Active()) {
        throw Error(notOpenMessage());
    }
    const QByteArray wire = telnet_ ? Rfc2217Client::escape(text) : text;
    cancelled_ = false;
    writing_ = true;
    queuedAfter_ = 0;
    socket_->write(wire);
    socket_->flush();
    // What Qt holds beyond the answers queued behind the command is the command's own rest.
    waitFor(
        [this] {
            return socket_->bytesToWrite() <= queuedAfter_ || broken() ||
                   socket_->state() != QAbstractSocket::ConnectedState;
        },
        Clock::now() + limits_.write);
    writing_ = false;
    if (!cancelled_ && !broken() && socket_->state() == QAbstractSocket::ConnectedState &&
        socket_->bytesToWrite() <= queuedAfter_) {
        return;
    }
    failWrite(text, wire.size());
}

// What Qt still holds would go out later, after the command's reply was judged: the
// connection goes with it, so that nothing of a failed command is sent.
void NetworkLine::failWrite(const QByteArray& text, qsizetype wireSize) {
    const qint64 unsent = cancelled_ ? unsentAtClose_ : socket_->bytesToWrite() - queuedAfter_;
    const qsizetype handed = handedOf(text, wireSize - std::clamp<qint64>(unsent, 0, wireSize));
    const QString closed = what(Failure::SendAndClosed);
    QString message;
    if (cancelled_) {
        message = failureMessage(Failure::SendInterrupted, address_.phrase());
    } else if (broken()) {
        message = describeReason(closed, telnet_->failure());
    } else if (socket_->state() == QAbstractSocket::ConnectedState) {
        message = describeReason(
            closed, QStringLiteral("o servidor não recebeu o comando em %1 s (ele não lê o que "
                                   "recebe)")
                        .arg(seconds(limits_.write)));
    } else {
        message = describeSocketFailure(closed, socket_->error(), socket_->errorString());
    }
    takeRest();
    shut();
    if (!cancelled_) {
        emit Lost(message);  // the owner did not close it: see LocalSerialLine::WriteText
    }
    throw link::WriteFailure(message, handed);
}

// How many leading bytes of `text` went whole, when `sentOnWire` bytes of its escaped form
// did.
qsizetype NetworkLine::handedOf(const QByteArray& text, qsizetype sentOnWire) const {
    qsizetype onWire = 0;
    qsizetype handed = 0;
    for (char byte : text) {
        onWire += telnet_ && quint8(byte) == 0xFF ? 2 : 1;
        if (onWire > sentOnWire) {
            break;
        }
        ++handed;
    }
    return handed;
}

void NetworkLine::ReceiveNow() {
    if (Active() && platform::socketHoldsBytes(socket_->socketDescriptor())) {
        socket_->waitForReadyRead(0);
    }
}

std::chrono::microseconds NetworkLine::TransmitTime(qsizetype bytes) const {
    return telnet_ ? wireTime(settings_, bytes) : std::chrono::microseconds{};
}

std::chrono::milliseconds NetworkLine::ReplyWait() const {
    return address_.replyWait;
}

void NetworkLine::onReadyRead() {
    take(readEverything());
    checkNegotiation();
}

// What Qt read, and what the system has received since. A server that turns the client away
// writes its reason and closes; when it closes with the client's bytes unread, its end resets
// the connection, and a write of the client's after that makes Qt drop the socket with every
// byte not yet read. So during the opening all that came is read before anything is
// answered.
QByteArray NetworkLine::readEverything() {
    QByteArray bytes = socket_->readAll();
    if (state_ != State::Opening) {
        return bytes;  // once open, a flood must leave the loop its other events
    }
    for (int round = 0;
         round < kMostReadRounds && platform::socketHoldsBytes(socket_->socketDescriptor()) &&
         socket_->waitForReadyRead(0);
         ++round) {
        bytes += socket_->readAll();
    }
    return bytes;
}

// Whether an answer can still go out: not once the server has reset the connection (see
// readEverything()).
bool NetworkLine::canAnswer() const {
    return socket_->state() == QAbstractSocket::ConnectedState &&
           platform::socketFailure(int(socket_->socketDescriptor())).isEmpty();
}

// The server's telnet answers go back at once; the board's bytes join the queue. A telnet
// stream that broke the client's bounds ends the line: from here during the opening or a
// write (their waits see it), else once the socket has left its notifier.
void NetworkLine::take(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    const QByteArray data = telnet_ ? telnet_->receive(bytes) : bytes;
    if (telnet_) {
        if (const QByteArray answers = telnet_->takeOutput(); !answers.isEmpty() && canAnswer()) {
            socket_->write(answers);
            socket_->flush();
            if (writing_) {
                queuedAfter_ += answers.size();
            }
        }
        if (broken() && state_ == State::Open && !writing_) {
            QMetaObject::invokeMethod(this, &NetworkLine::onDropped, Qt::QueuedConnection);
        }
    }
    if (!data.isEmpty()) {
        hold(data);
        emit OnRxChar(int(data.size()));
    }
}

// What the socket still holds, read before it closes. A socket already closed holds nothing
// (and Qt would warn of a read from a closed device).
void NetworkLine::takeRest() {
    if (socket_->isOpen() && socket_->bytesAvailable() > 0) {
        take(socket_->readAll());
    }
}

bool NetworkLine::broken() const {
    return telnet_ && telnet_->phase() == Rfc2217Client::Phase::Failed;
}

// The connection ended while open (the server stopped, the network failed), or its telnet
// broke: what came before stays in the queue, the line closes, one Lost. During a write the
// write reports it.
void NetworkLine::onDropped() {
    if (state_ == State::Opening && socket_->state() != QAbstractSocket::ConnectedState) {
        endOpening(openFailureOnSocket());
        return;
    }
    if (state_ != State::Open || writing_ ||
        (socket_->state() == QAbstractSocket::ConnectedState && !broken())) {
        return;
    }
    takeRest();
    QString message;
    if (broken()) {
        message = describeReason(what(Failure::Closed), telnet_->failure());
    } else {
        const bool known = socket_->error() != QAbstractSocket::UnknownSocketError;
        message =
            describeSocketFailure(what(Failure::Closed),
                                  known ? socket_->error() : QAbstractSocket::RemoteHostClosedError,
                                  known ? socket_->errorString() : QString());
    }
    shut();
    emit Lost(message);
}

}  // namespace relay::port
