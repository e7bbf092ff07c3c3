// Feeds the telnet COM-PORT-OPTION client what any server might send, in chunks of any size:
// the input is read as tokens, so that telnet commands, subnegotiations and their ends come
// as often as plain bytes (uniform bytes would hold an IAC once in 256). Every input must
// keep these, at every step:
// - nothing crashes, and the client's state stays bounded: the board's bytes that come out
//   are never more than the bytes that went in, and all the client ever answers is at most
//   its opening offers, its settings once, and kAnswersPerOption answers for each option;
// - a client that failed stays failed and gives no more of the board's bytes; one that is
//   ready never goes back to negotiating.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "port/rfc2217_client.h"

namespace {

using relay::port::Parity;
using relay::port::PortSettings;
using relay::port::Rfc2217Client;
using relay::port::StopBits;
using Phase = Rfc2217Client::Phase;

constexpr char kIac = char(255), kSb = char(250), kSe = char(240);
constexpr char kComPort = 44;
// The client's five offers, and its seven settings once: six bytes of framing each, a value
// of one byte, the rate's four bytes at most all doubled.
constexpr qsizetype kOpeningOutput = 5 * 3 + 7 * 6 + 6 + 8;
constexpr qsizetype kAnswersBound = 256 * Rfc2217Client::kAnswersPerOption * 3;

QByteArray bytes(std::initializer_list<char> list) {
    return QByteArray(list.begin(), qsizetype(list.size()));
}

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "rfc2217 client fault: %s\n", what);
        std::abort();
    }
}

class Tokens {
public:
    Tokens(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t next() { return done() ? 0 : data_[at_++]; }

    // One token of the server's stream.
    QByteArray token() {
        const uint8_t kind = next();
        switch (kind % 8) {
            case 0:  // an option command: WILL, WONT, DO or DONT, of any option
                return bytes({kIac, char(251 + kind / 8 % 4), char(next())});
            case 1:  // a COM-PORT-OPTION subnegotiation opened, with its code
                return bytes({kIac, kSb, kComPort, char(next())});
            case 2:
                return bytes({kIac, kSe});
            case 3:  // a lone IAC: whatever follows finishes it
                return QByteArray(1, kIac);
            case 4:  // a run of the same byte, long enough to cross any bound
                return QByteArray(next() * 8, char(next()));
            default:
                return QByteArray(1, char(next()));
        }
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

PortSettings settingsFrom(uint8_t byte) {
    const int rate = byte % 2 == 0 ? 9600 : int(0xFFFFFFFFu >> 1);
    return {rate, 5 + byte / 2 % 4, byte / 8 % 2 == 0 ? StopBits::One : StopBits::Two,
            byte / 16 % 2 == 0 ? Parity::None : Parity::Even};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tokens tokens(data, size);
    Rfc2217Client client(settingsFrom(tokens.next()));
    qsizetype output = client.start().size();
    qsizetype sent = 0;
    qsizetype board = 0;
    while (!tokens.done()) {
        QByteArray chunk;
        for (int count = 1 + tokens.next() % 16; count > 0 && !tokens.done(); --count) {
            chunk += tokens.token();
        }
        const Phase before = client.phase();
        const QByteArray out = client.receive(chunk);
        sent += chunk.size();
        board += out.size();
        output += client.takeOutput().size();
        require(board <= sent, "more of the board's bytes out than came in");
        require(output <= kOpeningOutput + kAnswersBound, "answers without bound");
        require(before != Phase::Failed || client.phase() == Phase::Failed, "failure undone");
        require(before != Phase::Failed || out.isEmpty(), "board bytes after the failure");
        require(before != Phase::Ready || client.phase() != Phase::Negotiating,
                "ready, then negotiating again");
        require(client.phase() != Phase::Failed || !client.failure().isEmpty(),
                "failed without a reason");
    }
    return 0;
}
