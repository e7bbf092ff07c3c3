/*
 * Accepts one client on a thread of its own and runs the test's behaviour on that connection. The
 * connection object lives on the server thread's stack; the test's thread reaches it through a
 * pointer guarded by a mutex, and gets a saved copy of the received bytes once the behaviour has
 * returned. Waits are cut into short slices, between which the stop flag and the lifetime are
 * looked at, so that the destructor can join the thread soon after raising the flag.
 */
#include "support/hostile_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace relay::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPollMs = 20;
constexpr int kReceiveBufferBytes = 64 * 1024;

constexpr char kIac = char(255), kSb = char(250), kSe = char(240), kDo = char(253);
constexpr char kComPort = 44;

QByteArray bytes(std::initializer_list<char> list) {
    return QByteArray(list.begin(), qsizetype(list.size()));
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

HostileConnection::HostileConnection(int fd, const std::atomic<bool>& stop)
    : fd_(fd), stop_(stop), end_(Clock::now() + kLifetime) {}

bool HostileConnection::going() const {
    return !stop_ && Clock::now() < end_;
}

bool HostileConnection::send(const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (!going()) {
            return false;
        }
        // MSG_NOSIGNAL turns a write to a client that has gone into an error; otherwise SIGPIPE
        // could end the whole test process.
        const ssize_t written =
            ::send(fd_, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (written > 0) {
            sent += written;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // The client's side is full: wait up to one slice for room, then go round again, so
            // that a client that never reads cannot hold the thread past the stop.
            pollfd room{fd_, POLLOUT, 0};
            ::poll(&room, 1, kPollMs);
        } else {
            return false;
        }
    }
    return true;
}

// Gathers for the whole of `wait` instead of returning at the first bytes; only a closed or failed
// connection, the stop or the lifetime ends it sooner. The last poll may overrun by a slice, so 50
// ms can take about 70.
QByteArray HostileConnection::read(std::chrono::milliseconds wait) {
    QByteArray got;
    const auto until = Clock::now() + wait;
    while (going() && Clock::now() < until) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, kPollMs) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
        if (count <= 0) {
            break;
        }
        got.append(chunk, count);
    }
    // Locked only to append, so received() is not held up during the wait, but sees these bytes
    // only when the read is over.
    std::lock_guard lock(mutex_);
    received_ += got;
    return got;
}

QByteArray HostileConnection::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// The client asks for seven settings, each "IAC SB 44 code value IAC SE"; each answer is
// the same with the code + 100.
bool HostileConnection::agreeToRfc2217() {
    if (!send(bytes({kIac, kDo, kComPort}))) {
        return false;
    }
    QByteArray asked;
    const QByteArray opening = bytes({kIac, kSb, kComPort});
    while (going() && asked.count(opening) < 7) {
        // Added to what came before, so a request split between two reads is still found.
        asked += read(std::chrono::milliseconds(50));
    }
    QByteArray answers;
    for (qsizetype at = asked.indexOf(opening); at >= 0; at = asked.indexOf(opening, at + 1)) {
        const qsizetype end = asked.indexOf(bytes({kIac, kSe}), at);
        QByteArray request = asked.mid(at, end + 2 - at);
        // The code follows IAC, SB and the option number, at index 3: a request with code 1 goes
        // back with 101, its value untouched.
        request[3] = char(quint8(request[3]) + 100);
        answers += request;
    }
    return send(answers);
}

void HostileConnection::holdStill() {
    while (going()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

HostileServer::HostileServer(Behaviour behaviour) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // A receive buffer of fixed, small size (the connections inherit it): a client's bytes
    // that the server does not read fill the connection within the client's own send buffer
    // and this, whatever the system's tuning would let a buffer grow to.
    const int receiveBuffer = kReceiveBufferBytes;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is 0, so bind() takes a free one and getsockname() tells which. On
    // failure port_ stays 0 and no thread is started.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
    // If the client goes between poll() and accept(), accept() fails at once instead of blocking,
    // and serve() polls again.
    setNonBlocking(listener_);
    // Started last, when the listener and the port are set, since the thread uses the listener
    // without a lock.
    thread_ = std::thread([this, behaviour = std::move(behaviour)] { serve(behaviour); });
}

HostileServer::~HostileServer() {
    stop_ = true;
    // The thread polls the listener, so it must have ended before the descriptor is closed.
    if (thread_.joinable()) {
        thread_.join();
    }
    ::close(listener_);
}

void HostileServer::serve(Behaviour behaviour) {
    const auto end = Clock::now() + HostileConnection::kLifetime;
    int fd = -1;
    while (!stop_ && Clock::now() < end && fd < 0) {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, kPollMs) > 0) {
            fd = ::accept(listener_, nullptr, nullptr);
        }
    }
    if (fd < 0) {
        return;
    }
    // On Linux an accepted socket does not inherit the listener's non-blocking mode.
    setNonBlocking(fd);
    HostileConnection connection(fd, stop_);
    {
        std::lock_guard lock(mutex_);
        connection_ = &connection;
    }
    // Set after the pointer is published, so whoever sees connected() true can already read what
    // the client sent.
    connected_ = true;
    behaviour(connection);
    {
        // Copy and reset happen under one lock: a reader finds either the live connection or its
        // final bytes, never a pointer to an object that is gone.
        std::lock_guard lock(mutex_);
        received_ = connection.received();
        connection_ = nullptr;
    }
    ::close(fd);
}

QString HostileServer::address(Scheme scheme) const {
    return loopbackAddress(scheme, port_);
}

bool HostileServer::connected(std::chrono::milliseconds wait) const {
    const auto until = Clock::now() + wait;
    while (!connected_ && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return connected_;
}

QByteArray HostileServer::received() const {
    std::lock_guard lock(mutex_);
    // Holding the server's mutex keeps the connection alive during the call, which takes the
    // connection's own mutex second, the same order as in serve().
    return connection_ != nullptr ? connection_->received() : received_;
}

}  // namespace relay::testing
