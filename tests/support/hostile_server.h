#pragma once
// A TCP server on 127.0.0.1 that plays a hostile or mistaken peer for one client: it accepts
// one connection and runs a behaviour on a thread of its own, with non-blocking
// sockets, so that it keeps sending (or keeps not reading) while the code under test holds
// up its own thread. Every loop of a behaviour is bounded: it ends when the server is
// destroyed, when the client goes, or after kLifetime.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "support/network_addresses.h"

namespace relay::testing {

class HostileConnection {
public:
    static constexpr std::chrono::seconds kLifetime{120};

    HostileConnection(int fd, const std::atomic<bool>& stop);

    // Sends all of `bytes`; false once the server stops, the client went or kLifetime
    // passed.
    bool send(const QByteArray& bytes);
    // What arrives within `wait` (recorded for HostileServer::received()).
    QByteArray read(std::chrono::milliseconds wait);
    bool going() const;
    // Plays a server with the COM-PORT-OPTION: agrees to it and answers each setting asked
    // for with the value asked for, as ser2net does.
    bool agreeToRfc2217();
    // Neither sends nor reads until the end.
    void holdStill();
    QByteArray received() const;

private:
    int fd_;
    const std::atomic<bool>& stop_;
    std::chrono::steady_clock::time_point end_;
    mutable std::mutex mutex_;
    QByteArray received_;
};

class HostileServer {
public:
    using Behaviour = std::function<void(HostileConnection&)>;

    explicit HostileServer(Behaviour behaviour);
    ~HostileServer();

    quint16 port() const { return port_; }
    QString address(Scheme scheme) const;  // "rfc2217://127.0.0.1:PORT"
    // Whether a client has connected within `wait`.
    bool connected(std::chrono::milliseconds wait) const;
    // What the client sent that the behaviour read.
    QByteArray received() const;

private:
    void serve(Behaviour behaviour);

    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    mutable std::mutex mutex_;
    HostileConnection* connection_ = nullptr;
    QByteArray received_;  // once the connection has ended
    std::thread thread_;
};

}  // namespace relay::testing
