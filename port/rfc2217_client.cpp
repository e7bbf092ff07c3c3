/*
 * Turns the server's telnet stream into plain board bytes, and the wanted port settings into a
 * negotiation whose answers are checked one by one. Input goes byte by byte through receive(),
 * whose parser hands whole commands to command() and finished subnegotiations to subnegotiation(),
 * then answer() and settle(). What must go back gathers in output_, so the caller has to call
 * takeOutput() after receive(), or the negotiation stalls. start() comes first, because it records
 * which options were offered and so which agreements need no reply. phase_ leaves Negotiating
 * once, for Ready or Failed, and from Ready it can still become Failed.
 */
#include "port/rfc2217_client.h"

#include <QtEndian>
#include <algorithm>
#include <optional>

#include "port/setting_names.h"

namespace relay::port {
namespace {

namespace telnet {
// The four verbs are consecutive, 251 to 254, and receive() relies on it: once 255 is ruled out, a
// byte of at least kWill is a verb followed by an option byte.
constexpr quint8 kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr quint8 kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
}  // namespace telnet

// COM-PORT-OPTION commands (client to server); the server answers with the code + 100.
namespace com {
// An answer's code less kServerOffset gives the command it answers: 101 is the answer to
// kSetBaudrate, 1.
constexpr quint8 kSetBaudrate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                 kSetControl = 5, kServerOffset = 100;
// SET-CONTROL values.
constexpr quint8 kNoFlow = 1, kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
}  // namespace com

// The options a server's DO may switch on at this end. COM-PORT-OPTION is here and not in
// theyMay(), since only the client's side offers it; a server's WILL for it is refused with DONT.
bool weTake(quint8 option) {
    return option == telnet::kBinary || option == telnet::kSuppressGoAhead ||
           option == telnet::kComPort;
}
bool theyMay(quint8 option) {
    return option == telnet::kBinary || option == telnet::kSuppressGoAhead;
}

// No default case, so a compiler that checks switches over enums can point at an enumerator added
// without a code. The return after the switch serves only a value outside the enum.
quint8 parityCode(Parity parity) {
    switch (parity) {
        case Parity::None:
            return 1;
        case Parity::Odd:
            return 2;
        case Parity::Even:
            return 3;
        case Parity::Mark:
            return 4;
        case Parity::Space:
            return 5;
    }
    return 1;
}

// Inverts parityCode() by trying each parity, so the codes stand in one place; a new parity must
// be added to this list too. A code outside 1 to 5 gives none, which never equals the parity asked
// for and so fails the opening.
std::optional<Parity> parityFromCode(quint8 code) {
    for (Parity parity : {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space}) {
        if (parityCode(parity) == code) {
            return parity;
        }
    }
    return std::nullopt;
}

// The codes don't follow the length of the stop: two bits are 2, one and a half are 3.
quint8 stopSizeCode(StopBits stopBits) {
    switch (stopBits) {
        case StopBits::One:
            return 1;
        case StopBits::Two:
            return 2;
        case StopBits::OneAndHalf:
            return 3;
    }
    return 1;
}

std::optional<StopBits> stopBitsFromCode(quint8 code) {
    for (StopBits stopBits : {StopBits::One, StopBits::Two, StopBits::OneAndHalf}) {
        if (stopSizeCode(stopBits) == code) {
            return stopBits;
        }
    }
    return std::nullopt;
}

// The rate goes as four bytes, most significant first.
QByteArray bigEndian(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Names a parity or stop size code that has no name here, so the failure message can still show
// what the server gave.
QString otherValue(quint32 value) {
    return QStringLiteral("o valor %1").arg(value);
}

}  // namespace

// The order of requests_ is the order in which sendSettings() writes them and awaited() looks
// through them. The last field is `required`: DTR and RTS have it false, so their silence doesn't
// hold back Ready, though a wrong answer still fails the opening.
Rfc2217Client::Rfc2217Client(const PortSettings& settings) : settings_(settings) {
    const auto one = [](quint8 value) { return QByteArray(1, char(value)); };
    requests_ = {
        {Setting::Flow, com::kSetControl, one(com::kNoFlow), true},
        {Setting::Dtr, com::kSetControl, one(com::kDtrOff), false},
        {Setting::Rts, com::kSetControl, one(com::kRtsOff), false},
        {Setting::Rate, com::kSetBaudrate, bigEndian(quint32(settings.baudRate)), true},
        {Setting::DataSize, com::kSetDataSize, one(quint8(settings.dataBits)), true},
        {Setting::Parity, com::kSetParity, one(parityCode(settings.parity)), true},
        {Setting::StopSize, com::kSetStopSize, one(stopSizeCode(settings.stopBits)), true},
    };
}

// The asked flags are set along with each offer, so that the server's agreement is taken as an
// answer and not replied to again. The result is five commands of three bytes, 15 bytes. They go
// through send(), not reply(), and so don't count towards kAnswersPerOption.
QByteArray Rfc2217Client::start() {
    for (quint8 option : {telnet::kBinary, telnet::kSuppressGoAhead}) {
        options_[option].oursAsked = options_[option].theirsAsked = true;
        send(telnet::kWill, option);
        send(telnet::kDo, option);
    }
    options_[telnet::kComPort].oursAsked = true;
    send(telnet::kWill, telnet::kComPort);
    return takeOutput();
}

QByteArray Rfc2217Client::takeOutput() {
    return std::exchange(output_, {});
}

// Runs between IACs are copied whole: a command without one (nearly every command) is one
// copy.
QByteArray Rfc2217Client::escape(QByteArrayView data) {
    // Each run is copied up to and including its IAC, then a second IAC is added: 01 FF 02 becomes
    // 01 FF, FF, 02. With an IAC as the last byte, `from` equals the size and the final run is
    // empty.
    const char iac = char(telnet::kIac);
    QByteArray escaped;
    escaped.reserve(data.size() + data.count(iac));
    qsizetype from = 0;
    for (qsizetype at = data.indexOf(iac); at >= 0; at = data.indexOf(iac, at + 1)) {
        escaped.append(data.sliced(from, at + 1 - from)).append(iac);
        from = at + 1;
    }
    escaped.append(data.sliced(from));
    return escaped;
}

// The parser's place is kept in parse_, verb_ and sub_, so a command split between two reads goes
// on where it stopped. For example 41 FF FF 42 gives the board's bytes 41 FF 42, while FF FB 03
// gives none and calls command(WILL, 3). Board bytes that came before a failure in the same read
// are still returned.
QByteArray Rfc2217Client::receive(QByteArrayView bytes) {
    QByteArray data;
    for (char c : bytes) {
        if (phase_ == Phase::Failed) {
            break;  // the line ends here; nothing after the failure is the board's
        }
        const quint8 byte = quint8(c);
        switch (parse_) {
            case Parse::Data:
                if (byte == telnet::kIac) {
                    parse_ = Parse::Iac;
                } else {
                    data += c;
                }
                break;
            case Parse::Iac:
                parse_ = Parse::Data;
                if (byte == telnet::kIac) {
                    data += c;
                } else if (byte >= telnet::kWill) {
                    heardTelnet_ = true;
                    verb_ = byte;
                    parse_ = Parse::Verb;
                } else if (byte == telnet::kSb) {
                    heardTelnet_ = true;
                    sub_.clear();
                    parse_ = Parse::Sub;
                }  // NOP, GA and the other bare commands carry nothing for the board
                break;
            case Parse::Verb:
                parse_ = Parse::Data;
                command(verb_, byte);
                break;
            case Parse::Sub:
                if (byte == telnet::kIac) {
                    parse_ = Parse::SubIac;
                } else {
                    subByte(c);
                }
                break;
            case Parse::SubIac:
                // A doubled IAC inside a subnegotiation is one byte of its value, as in a rate
                // that holds FF; it must not end the body.
                if (byte == telnet::kIac) {
                    subByte(c);
                    parse_ = Parse::Sub;
                } else {  // IAC SE, or a broken subnegotiation ended by another command
                    parse_ = Parse::Data;
                    subnegotiation(sub_);
                }
                break;
        }
    }
    return data;
}

// A server that opens a subnegotiation and never ends it would otherwise take every byte
// of the board into it, without bound.
void Rfc2217Client::subByte(char byte) {
    // Checked before the byte is added, so a body of exactly 256 bytes is accepted and the 257th
    // breaks the line. A doubled IAC counts as one.
    if (sub_.size() >= kMaxSubnegotiation) {
        breakOff(QStringLiteral("o servidor mandou uma subnegociação telnet de mais de %1 bytes, "
                                "que nenhuma opção do RFC 2217 usa")
                     .arg(kMaxSubnegotiation));
        return;
    }
    sub_ += byte;
}

// Each option changes state once per request, and only a change is answered (RFC 1143's
// rule in its plain form), so two sides never echo each other's answers forever. An option
// the client does not take is refused once; a server that keeps asking gets nothing more.
void Rfc2217Client::command(quint8 verb, quint8 option) {
    // The array has 256 entries, so any option byte is a valid index.
    Option& state = options_[option];
    switch (verb) {
        case telnet::kDo:
            if (!weTake(option)) {
                refuse(state.oursRefused, telnet::kWont, option);
            } else if (!state.ours) {
                state.ours = true;
                // A DO that answers the client's own offer gets no reply. Clearing oursAsked here
                // means that a later DO, after a DONT, is the server's own request and is answered
                // with WILL.
                if (!std::exchange(state.oursAsked, false)) {
                    reply(telnet::kWill, option);
                }
                // comPortAgreed_ is never cleared, so the settings go out once even if the server
                // switches the option off and on again.
                if (option == telnet::kComPort && !comPortAgreed_) {
                    comPortAgreed_ = true;
                    sendSettings();
                }
            }
            break;
        case telnet::kDont:
            // When only oursAsked is set, this DONT refuses an offer and needs no WONT; when the
            // option was already on, the WONT confirms the change.
            if (state.ours || state.oursAsked) {
                state.ours = false;
                if (!std::exchange(state.oursAsked, false)) {
                    reply(telnet::kWont, option);
                }
            }
            // Reached whatever the option's state was, but fail() acts only during the opening:
            // once the line is ready, a DONT is answered above and the line stays up.
            if (option == telnet::kComPort) {
                fail(QStringLiteral(
                    "o servidor recusou a opção COM-PORT-OPTION do RFC 2217, que leva a taxa e "
                    "o formato à porta (no ser2net, o accepter precisa de telnet(rfc2217); "
                    "para bytes sem configuração use tcp://)"));
            }
            break;
        case telnet::kWill:
            if (!theyMay(option)) {
                refuse(state.theirsRefused, telnet::kDont, option);
            } else if (!state.theirs) {
                state.theirs = true;
                if (!std::exchange(state.theirsAsked, false)) {
                    reply(telnet::kDo, option);
                }
            }
            break;
        case telnet::kWont:
            if (state.theirs || state.theirsAsked) {
                state.theirs = false;
                if (!std::exchange(state.theirsAsked, false)) {
                    reply(telnet::kDont, option);
                }
            }
            break;
        default:
            break;
    }
}

// `refused` is the option's flag for one side, ours or theirs, so each side is refused once on its
// own.
void Rfc2217Client::refuse(bool& refused, quint8 verb, quint8 option) {
    if (!std::exchange(refused, true)) {
        reply(verb, option);
    }
}

// A server that switches an option on and off without end gets answers up to a bound.
void Rfc2217Client::reply(quint8 verb, quint8 option) {
    // Refusals and agreements of both sides share this count, so one option adds at most 8
    // answers, 24 bytes. Past that, command() still tracks the option's state but nothing is sent.
    Option& state = options_[option];
    if (state.answers < kAnswersPerOption) {
        ++state.answers;
        send(verb, option);
    }
}

// The body is the option, the code and the value: 2C 65 00 00 25 80 is option 44, code 101, and
// reaches answer() as code 1 with a value that reads 9600. A code of 100 or less is not an answer
// and is dropped.
void Rfc2217Client::subnegotiation(const QByteArray& body) {
    if (body.size() < 2 || quint8(body[0]) != telnet::kComPort) {
        return;
    }
    const quint8 code = quint8(body[1]);
    if (code > com::kServerOffset) {
        answer(quint8(code - com::kServerOffset), body.mid(2));
    }
}

// The server's answers: each holds the value now in force. Notifications (line and modem
// state, flow suspension) and answers after the opening carry nothing for the link.
void Rfc2217Client::answer(quint8 code, const QByteArray& value) {
    // An answer to nothing asked may be of any length, none at all included.
    if (phase_ != Phase::Negotiating || !lengthFits(code, value) || value.isEmpty()) {
        return;
    }
    // Needs the isEmpty() test above: lengthFits() lets any length through for a code that was not
    // asked, even none. For the rate it has ensured the four bytes that qFromBigEndian() reads.
    const quint8 first = quint8(value[0]);
    switch (code) {
        case com::kSetBaudrate: {
            const quint32 rate = qFromBigEndian<quint32>(value.constData());
            settle(Setting::Rate, rate == quint32(settings_.baudRate), rateText(int(rate)));
            break;
        }
        case com::kSetDataSize:
            settle(Setting::DataSize, first == settings_.dataBits, dataBitsText(first));
            break;
        case com::kSetParity: {
            const std::optional<Parity> parity = parityFromCode(first);
            // An empty optional compares unequal to any parity, so an unknown code counts as a
            // refusal.
            settle(Setting::Parity, parity == settings_.parity,
                   parity ? parityText(*parity) : otherValue(first));
            break;
        }
        case com::kSetStopSize: {
            const std::optional<StopBits> stopBits = stopBitsFromCode(first);
            settle(Setting::StopSize, stopBits == settings_.stopBits,
                   stopBits ? stopBitsText(*stopBits) : otherValue(first));
            break;
        }
        case com::kSetControl:
            answerControl(first);
            break;
        default:
            break;
    }
}

// An answer's value is as long as the value asked for: four bytes for the rate, one for the
// rest. Another length fails the opening, naming the setting.
bool Rfc2217Client::lengthFits(quint8 code, const QByteArray& value) {
    // The three SET-CONTROL requests share a code, so this finds the flow control's entry for all
    // of them. Their values are all one byte, so the length holds, but the message can't name
    // which one was meant.
    const auto asked =
        std::find_if(requests_.begin(), requests_.end(),
                     [code](const Request& request) { return request.code == code; });
    if (asked == requests_.end() || asked->value.size() == value.size()) {
        return true;
    }
    const QString setting =
        code == com::kSetControl ? QStringLiteral("o controle da linha") : named(asked->setting);
    fail(QStringLiteral("o servidor respondeu %1 com %2 bytes em vez de %3")
             .arg(setting)
             .arg(value.size())
             .arg(asked->value.size()));
    return false;
}

// SET-CONTROL answers share one code; the value tells which setting each one is about.
void Rfc2217Client::answerControl(quint8 value) {
    // The texts given for DTR and RTS are used only when the line came back on, since settle()
    // ignores `given` when the answer is as asked. A value that matches no branch neither settles
    // nor fails anything.
    if (value == com::kDtrOn || value == com::kDtrOff) {
        settle(Setting::Dtr, value == com::kDtrOff, QStringLiteral("DTR ligado"));
    } else if (value == com::kRtsOn || value == com::kRtsOff) {
        settle(Setting::Rts, value == com::kRtsOff, QStringLiteral("RTS ligado"));
    } else if (value == 2) {
        settle(Setting::Flow, false, QStringLiteral("controle de fluxo XON/XOFF"));
    } else if (value == 3) {
        settle(Setting::Flow, false, QStringLiteral("controle de fluxo por hardware"));
    } else if (value == com::kNoFlow) {
        settle(Setting::Flow, true, {});
    }
}

void Rfc2217Client::settle(Setting setting, bool asAsked, const QString& given) {
    Request* request = requestFor(setting);
    if (request == nullptr) {
        return;
    }
    if (!asAsked) {
        fail(QStringLiteral("o servidor não aceita %1 (respondeu %2)").arg(named(setting), given));
        return;
    }
    // A repeated answer only sets the flag again. Ready comes with the last required answer,
    // whatever the order, and from then on answer() ignores what the server sends.
    request->answered = true;
    for (const Request& each : requests_) {
        if (each.required && !each.answered) {
            return;
        }
    }
    phase_ = Phase::Ready;
}

// The pointer stays valid because requests_ is filled in the constructor and not resized
// afterwards.
Rfc2217Client::Request* Rfc2217Client::requestFor(Setting setting) {
    for (Request& request : requests_) {
        if (request.setting == setting) {
            return &request;
        }
    }
    return nullptr;
}

void Rfc2217Client::sendSettings() {
    for (const Request& request : requests_) {
        output_ += char(telnet::kIac);
        output_ += char(telnet::kSb);
        output_ += char(telnet::kComPort);
        output_ += char(request.code);
        // Only the value can hold a 255, so only it is escaped: 65280 goes as 00 00 FF FF 00.
        // Unescaped, that FF would be read as the start of a command. A rate of 9600 makes the
        // whole request FF FA 2C 01 00 00 25 80 FF F0.
        output_ += escape(request.value);
        output_ += char(telnet::kIac);
        output_ += char(telnet::kSe);
    }
}

void Rfc2217Client::send(quint8 verb, quint8 option) {
    output_ += char(telnet::kIac);
    output_ += char(verb);
    output_ += char(option);
}

// Has no effect once the line is ready or has failed, so the first reason is the one kept.
// breakOff() is for faults that must also end a ready line.
void Rfc2217Client::fail(const QString& reason) {
    if (phase_ == Phase::Negotiating) {
        phase_ = Phase::Failed;
        failure_ = reason;
    }
}

// A fault of the server's stream that ends the line whether it is opening or open.
void Rfc2217Client::breakOff(const QString& reason) {
    if (phase_ != Phase::Failed) {
        phase_ = Phase::Failed;
        failure_ = reason;
    }
}

// Gives the first required setting still unanswered, in the order of asking; DTR and RTS are never
// named. Empty when nothing required is missing.
QString Rfc2217Client::awaited() const {
    if (!comPortAgreed_) {
        return QStringLiteral("a opção COM-PORT-OPTION do RFC 2217");
    }
    for (const Request& request : requests_) {
        if (request.required && !request.answered) {
            return named(request.setting);
        }
    }
    return {};
}

// Describes the value asked for, not the one the server gave, which settle() receives apart as
// `given`.
QString Rfc2217Client::named(Setting setting) const {
    switch (setting) {
        case Setting::Flow:
            return QStringLiteral("desligar o controle de fluxo");
        case Setting::Dtr:
            return QStringLiteral("desligar o DTR");
        case Setting::Rts:
            return QStringLiteral("desligar o RTS");
        case Setting::Rate:
            return rateText(settings_.baudRate);
        case Setting::DataSize:
            return dataBitsText(settings_.dataBits);
        case Setting::Parity:
            return parityText(settings_.parity);
        case Setting::StopSize:
            return stopBitsText(settings_.stopBits);
    }
    return {};
}

}  // namespace relay::port
