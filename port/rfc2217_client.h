#pragma once
// The client side of a telnet connection with the COM-PORT-OPTION of RFC 2217, as a pure
// protocol machine: bytes from the server go in, the board's bytes and the answers for the
// server come out. No socket, no timer; the network line (network_line.h) carries the
// bytes and bounds the time.
//
// Opening: start() offers BINARY and SUPPRESS-GO-AHEAD both ways and COM-PORT-OPTION; once
// the server agrees to COM-PORT-OPTION the client asks, in this order, for no flow
// control, DTR off, RTS off, the rate, the data size, the parity and the stop size. The
// server answers each with the value it holds; the line is ready when the flow control, the
// rate and the framing came back as asked. DTR and RTS are checked when answered: a port
// without modem lines (a pseudo-terminal) leaves them unanswered, and since the server
// answers in order, their answers are in before the rate's. Any other answer fails the
// opening, naming the setting and the value the server gave; so does an answer whose value
// is not as long as the one asked for (four bytes for the rate, one for the rest).
//
// Data: 0xFF goes out doubled (escape()); a doubled 0xFF from the server is one byte of
// the board; negotiation and the server's notifications never reach the board's bytes.
//
// Bounded against any server: an option the client does not take is refused once and
// later requests for it are not answered; an option it takes is answered at each change
// (RFC 1143), at most kAnswersPerOption times, so what a server's requests add to the
// client's output is bounded whatever it sends. A subnegotiation longer than
// kMaxSubnegotiation (the longest COM-PORT-OPTION body is a server's signature text, one
// line) fails the client, in any phase: phase() becomes Failed with failure() saying so.
// Whether the server spoke telnet at all (any command or subnegotiation) is kept, so that
// an opening that times out can tell a server without telnet from a slow one.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <vector>

#include "port/port_settings.h"

namespace relay::port {

class Rfc2217Client {
public:
    enum class Phase { Negotiating, Ready, Failed };
    static constexpr qsizetype kMaxSubnegotiation = 256;
    static constexpr int kAnswersPerOption = 8;

    explicit Rfc2217Client(const PortSettings& settings);

    // The client's first offers, to be sent once connected.
    QByteArray start();
    // Bytes from the server; returns the board's bytes among them. Answers for the server
    // are gathered for takeOutput().
    QByteArray receive(QByteArrayView bytes);
    QByteArray takeOutput();
    // The board's bytes as they go to the server.
    static QByteArray escape(QByteArrayView data);

    Phase phase() const { return phase_; }
    // Why the opening or the line failed: "o servidor não aceita 7 bits de dados (respondeu
    // 8 bits de dados)".
    const QString& failure() const { return failure_; }
    // Whether the server has sent any telnet command or subnegotiation.
    bool heardTelnet() const { return heardTelnet_; }
    // What the opening still waits for, named for a message: "a taxa de dados 19200".
    QString awaited() const;

private:
    enum class Setting { Flow, Dtr, Rts, Rate, DataSize, Parity, StopSize };
    struct Request {
        Setting setting;
        quint8 code;
        QByteArray value;
        bool required;
        bool answered = false;
    };
    struct Option {
        bool ours = false, oursAsked = false;      // we WILL
        bool theirs = false, theirsAsked = false;  // they WILL
        bool oursRefused = false, theirsRefused = false;
        int answers = 0;
    };
    enum class Parse { Data, Iac, Verb, Sub, SubIac };

    void command(quint8 verb, quint8 option);
    void subnegotiation(const QByteArray& body);
    void answer(quint8 code, const QByteArray& value);
    bool lengthFits(quint8 code, const QByteArray& value);
    void answerControl(quint8 value);
    void settle(Setting setting, bool asAsked, const QString& given);
    Request* requestFor(Setting setting);
    void sendSettings();
    void send(quint8 verb, quint8 option);
    void reply(quint8 verb, quint8 option);
    void refuse(bool& refused, quint8 verb, quint8 option);
    void subByte(char byte);
    void fail(const QString& reason);
    void breakOff(const QString& reason);
    QString named(Setting setting) const;

    PortSettings settings_;
    std::vector<Request> requests_;
    std::array<Option, 256> options_{};
    Phase phase_ = Phase::Negotiating;
    bool comPortAgreed_ = false;
    bool heardTelnet_ = false;
    QString failure_;
    QByteArray output_;
    Parse parse_ = Parse::Data;
    quint8 verb_ = 0;
    QByteArray sub_;
};

}  // namespace relay::port
