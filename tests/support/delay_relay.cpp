/*
 * Relays TCP connections on the loopback interface to another local port, holding the bytes of
 * both directions for a fixed delay. A worker on its own thread accepts each client, opens a
 * matching upstream socket and joins the two with one pipe per direction. A pipe queues each chunk
 * with its due time, and a single timer wakes it for the oldest.
 */
#include "support/delay_relay.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <deque>

namespace relay::testing {
namespace {

// One direction: bytes read from `from` go to `to` once `delay` has passed since they came.
class DelayedPipe : public QObject {
public:
    DelayedPipe(QTcpSocket* from, QTcpSocket* to, std::chrono::milliseconds delay)
        : QObject(from), from_(from), to_(to), delay_(delay) {
        clock_.start();
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { release(); });
        connect(from_, &QTcpSocket::readyRead, this, [this] { hold(); });
        connect(from_, &QTcpSocket::disconnected, this, [this] {
            hold();
            closing_ = true;
            release();
        });
    }

private:
    struct Held {
        qint64 dueMs;
        QByteArray bytes;
    };

    void hold() {
        const QByteArray bytes = from_->readAll();
        if (!bytes.isEmpty()) {
            // The delay is constant, so due times never decrease and the front is the earliest:
            // with 50 ms, chunks read at 10 and 30 fall due at 60 and 80.
            held_.push_back({clock_.elapsed() + delay_.count(), bytes});
        }
        // A running timer is already set for the front chunk, which a later arrival cannot
        // precede.
        if (!timer_.isActive()) {
            release();
        }
    }

    void release() {
        while (!held_.empty() && held_.front().dueMs <= clock_.elapsed()) {
            if (to_) {
                to_->write(held_.front().bytes);
                to_->flush();
            }
            held_.pop_front();
        }
        if (!held_.empty()) {
            timer_.start(int(held_.front().dueMs - clock_.elapsed()));
        } else if (closing_ && to_) {
            // Reached only with the queue empty, so a close never overtakes bytes still held here.
            to_->disconnectFromHost();
        }
    }

    QTcpSocket* from_;
    QPointer<QTcpSocket> to_;
    std::chrono::milliseconds delay_;
    QElapsedTimer clock_;
    QTimer timer_;
    std::deque<Held> held_;
    bool closing_ = false;
};

}  // namespace

class DelayRelay::Worker : public QObject {
public:
    Worker(quint16 upstreamPort, std::chrono::milliseconds delay)
        : upstreamPort_(upstreamPort), delay_(delay) {}

    quint16 listen() {
        // Created here, not in the constructor, so that the server and its sockets belong to the
        // worker's thread.
        server_ = new QTcpServer(this);
        server_->listen(QHostAddress::LocalHost, 0);
        connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
        return server_->serverPort();
    }

private:
    void accept() {
        while (QTcpSocket* client = server_->nextPendingConnection()) {
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto* upstream = new QTcpSocket(client);
            upstream->connectToHost(QHostAddress::LocalHost, upstreamPort_);
            upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            new DelayedPipe(client, upstream, delay_);
            new DelayedPipe(upstream, client, delay_);
            // The client owns the upstream socket and, through the two sockets, both pipes, so
            // deleting it frees the whole connection.
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    }

    quint16 upstreamPort_;
    std::chrono::milliseconds delay_;
    QTcpServer* server_ = nullptr;
};

DelayRelay::DelayRelay(quint16 upstreamPort, std::chrono::milliseconds delay)
    : thread_(std::make_unique<QThread>()), worker_(new Worker(upstreamPort, delay)) {
    worker_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
    // Blocks until the worker is listening, so port_ is set when the constructor returns.
    QMetaObject::invokeMethod(
        worker_, [this] { return worker_->listen(); }, Qt::BlockingQueuedConnection, &port_);
}

DelayRelay::~DelayRelay() {
    thread_->quit();
    thread_->wait();
}

}  // namespace relay::testing
