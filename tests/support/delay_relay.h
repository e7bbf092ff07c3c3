#pragma once
// A TCP relay that holds every byte for a fixed time in each direction, as a slow network
// does: a client connects to port() on 127.0.0.1 and the relay connects on to the upstream
// port; each direction keeps its order. With 80 ms each way a reply comes 160 ms after its
// command at the soonest. The relay runs on a thread of its own, so that the code under test
// holding up its own thread does not move the relay's timing. One client at a time.

#include <QtGlobal>
#include <chrono>
#include <memory>

class QThread;

namespace relay::testing {

class DelayRelay {
public:
    DelayRelay(quint16 upstreamPort, std::chrono::milliseconds delay);
    ~DelayRelay();

    quint16 port() const { return port_; }

private:
    class Worker;

    std::unique_ptr<QThread> thread_;
    Worker* worker_ = nullptr;  // lives on thread_
    quint16 port_ = 0;
};

}  // namespace relay::testing
