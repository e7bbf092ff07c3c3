// The telnet COM-PORT-OPTION client as a protocol machine, fed the bytes a server would send:
// what it asks for at opening, how it judges the server's answers, and how the board's bytes
// come through the telnet stream both ways.

#include <QtTest>

#include "port/rfc2217_client.h"

using relay::port::Parity;
using relay::port::PortSettings;
using relay::port::Rfc2217Client;
using relay::port::StopBits;
using Phase = Rfc2217Client::Phase;

namespace {

constexpr char kIac = char(255), kDont = char(254), kDo = char(253), kWont = char(252),
               kWill = char(251), kSb = char(250), kSe = char(240);
constexpr char kBinary = 0, kSuppressGoAhead = 3, kEcho = 1, kComPort = 44;

QByteArray bytes(std::initializer_list<char> list) {
    return QByteArray(list.begin(), qsizetype(list.size()));
}

QByteArray verb(char what, char option) {
    return bytes({kIac, what, option});
}

// A COM-PORT-OPTION subnegotiation; `value` as it goes on the wire (already escaped).
QByteArray sub(int code, const QByteArray& value) {
    return bytes({kIac, kSb, kComPort, char(code)}) + value + bytes({kIac, kSe});
}

QByteArray rate(quint32 bitsPerSecond) {
    QByteArray value;
    for (int shift = 24; shift >= 0; shift -= 8) {
        value += char((bitsPerSecond >> shift) & 0xFF);
    }
    return value;
}

PortSettings settings7E2at19200() {
    return {19200, 7, StopBits::Two, Parity::Even};
}

// The server's answers to everything the client asks for, with one answer replaced.
struct Answers {
    QByteArray flow = sub(105, "\x01");
    QByteArray dtr = sub(105, "\x09");
    QByteArray rts = sub(105, "\x0C");
    QByteArray rateAnswer = sub(101, rate(19200));
    QByteArray dataSize = sub(102, "\x07");
    QByteArray parity = sub(103, "\x03");
    QByteArray stopSize = sub(104, "\x02");

    QByteArray all() const { return flow + dtr + rts + rateAnswer + dataSize + parity + stopSize; }
};

// A client past the server's agreement to COM-PORT-OPTION.
Rfc2217Client agreed(const PortSettings& settings) {
    Rfc2217Client client(settings);
    client.start();
    client.receive(verb(kDo, kComPort));
    client.takeOutput();
    return client;
}

Rfc2217Client ready() {
    Rfc2217Client client = agreed(settings7E2at19200());
    client.receive(Answers().all());
    return client;
}

}  // namespace

class Rfc2217ClientTest : public QObject {
    Q_OBJECT

private slots:
    void opensByAskingForEverySettingInOrder();
    void answersOtherThanAskedFailTheOpening_data();
    void answersOtherThanAskedFailTheOpening();
    void modemLinesLeftUnansweredDoNotHoldTheOpening();
    void serverRefusingTheOptionFailsTheOpening();
    void boardBytesComeOutOfTheTelnetStream_data();
    void boardBytesComeOutOfTheTelnetStream();
    void commandBytesGoOutEscaped();
    void negotiationNeverLoops();
    void repeatedRequestsAddNothing_data();
    void repeatedRequestsAddNothing();
    void endlessSubnegotiationFailsTheLine_data();
    void endlessSubnegotiationFailsTheLine();
    void telnetHeardOnlyFromACommand();
};

void Rfc2217ClientTest::opensByAskingForEverySettingInOrder() {
    Rfc2217Client client(settings7E2at19200());
    QCOMPARE(client.start(), verb(kWill, kBinary) + verb(kDo, kBinary) +
                                 verb(kWill, kSuppressGoAhead) + verb(kDo, kSuppressGoAhead) +
                                 verb(kWill, kComPort));
    QCOMPARE(client.awaited(), QStringLiteral("a opção COM-PORT-OPTION do RFC 2217"));

    // The server agrees to what was offered; only DO COM-PORT-OPTION brings the settings.
    QVERIFY(client.receive(verb(kDo, kBinary) + verb(kWill, kBinary)).isEmpty());
    QVERIFY(client.takeOutput().isEmpty());
    client.receive(verb(kDo, kComPort));
    QCOMPARE(client.takeOutput(), sub(5, "\x01") + sub(5, "\x09") + sub(5, "\x0C") +
                                      sub(1, rate(19200)) + sub(2, "\x07") + sub(3, "\x03") +
                                      sub(4, "\x02"));
    QCOMPARE(client.phase(), Phase::Negotiating);
    QCOMPARE(client.awaited(), QStringLiteral("desligar o controle de fluxo"));

    // Answers split anywhere, even inside a subnegotiation, count once whole.
    const QByteArray answers = Answers().all();
    for (qsizetype at = 0; at < answers.size(); at += 3) {
        QVERIFY(client.receive(answers.mid(at, 3)).isEmpty());
    }
    QCOMPARE(client.phase(), Phase::Ready);
    QVERIFY(client.failure().isEmpty());
}

void Rfc2217ClientTest::answersOtherThanAskedFailTheOpening_data() {
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<QString>("failure");
    Answers answers;
    answers.rateAnswer = sub(101, rate(9600));
    QTest::newRow("rate") << answers.all()
                          << "o servidor não aceita a taxa de dados 19200 (respondeu a taxa de "
                             "dados 9600)";
    answers = {};
    answers.dataSize = sub(102, "\x08");
    QTest::newRow("data size") << answers.all()
                               << "o servidor não aceita 7 bits de dados (respondeu 8 bits de "
                                  "dados)";
    answers = {};
    answers.parity = sub(103, "\x01");
    QTest::newRow("parity") << answers.all()
                            << "o servidor não aceita a paridade par (respondeu um caractere "
                               "sem paridade)";
    answers = {};
    answers.parity = sub(103, "\x09");
    QTest::newRow("parity code unknown")
        << answers.all() << "o servidor não aceita a paridade par (respondeu o valor 9)";
    answers = {};
    answers.stopSize = sub(104, "\x01");
    QTest::newRow("stop size") << answers.all()
                               << "o servidor não aceita 2 bits de parada (respondeu 1 bit de "
                                  "parada)";
    answers = {};
    answers.flow = sub(105, "\x03");
    QTest::newRow("flow control") << answers.all()
                                  << "o servidor não aceita desligar o controle de fluxo "
                                     "(respondeu controle de fluxo por hardware)";
    answers = {};
    answers.dtr = sub(105, "\x08");
    QTest::newRow("DTR") << answers.all()
                         << "o servidor não aceita desligar o DTR (respondeu DTR ligado)";
    // An answer of another length than the value asked for is no answer to wait for.
    answers = {};
    answers.rateAnswer = sub(101, rate(19200).left(3));
    QTest::newRow("rate of three bytes")
        << answers.all() << "o servidor respondeu a taxa de dados 19200 com 3 bytes em vez de 4";
    answers = {};
    answers.dataSize = sub(102, "");
    QTest::newRow("data size without its byte")
        << answers.all() << "o servidor respondeu 7 bits de dados com 0 bytes em vez de 1";
    answers = {};
    answers.flow = sub(105, "\x01\x01");
    QTest::newRow("control of two bytes")
        << answers.all() << "o servidor respondeu o controle da linha com 2 bytes em vez de 1";
}

// The first answer that differs decides the message; later answers change nothing.
void Rfc2217ClientTest::answersOtherThanAskedFailTheOpening() {
    QFETCH(QByteArray, answers);
    QFETCH(QString, failure);
    Rfc2217Client client = agreed(settings7E2at19200());
    client.receive(answers);
    QCOMPARE(client.phase(), Phase::Failed);
    QCOMPARE(client.failure(), failure);
}

// A pseudo-terminal behind the server has no modem lines: its server may leave DTR and RTS
// unanswered, and the port is still usable.
void Rfc2217ClientTest::modemLinesLeftUnansweredDoNotHoldTheOpening() {
    Answers answers;
    answers.dtr.clear();
    answers.rts.clear();
    Rfc2217Client client = agreed(settings7E2at19200());
    client.receive(answers.all());
    QCOMPARE(client.phase(), Phase::Ready);
}

void Rfc2217ClientTest::serverRefusingTheOptionFailsTheOpening() {
    Rfc2217Client client(settings7E2at19200());
    client.start();
    client.receive(verb(kDont, kComPort));
    QCOMPARE(client.phase(), Phase::Failed);
    QVERIFY2(client.failure().contains(QStringLiteral("recusou a opção COM-PORT-OPTION")),
             qPrintable(client.failure()));
    QVERIFY(client.failure().contains(QStringLiteral("tcp://")));
}

void Rfc2217ClientTest::boardBytesComeOutOfTheTelnetStream_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("board");
    QTest::newRow("plain reply") << QList<QByteArray>{"1;1;\r"} << QByteArray("1;1;\r");
    QTest::newRow("a doubled 0xFF is one byte") << QList<QByteArray>{QByteArray("a\xFF\xFF"
                                                                                "b")}
                                                << QByteArray(
                                                       "a\xFF"
                                                       "b");
    QTest::newRow("a doubled 0xFF split between chunks")
        << QList<QByteArray>{QByteArray("a\xFF"), QByteArray("\xFF"
                                                             "b")}
        << QByteArray(
               "a\xFF"
               "b");
    QTest::newRow("a notification inside a reply")
        << QList<QByteArray>{"1;", sub(107, "\x30"), "0;\r"} << QByteArray("1;0;\r");
    QTest::newRow("a notification split between chunks")
        << QList<QByteArray>{"1;" + sub(106, "\x60").left(3), sub(106, "\x60").mid(3) + "0;\r"}
        << QByteArray("1;0;\r");
    QTest::newRow("an option command inside a reply")
        << QList<QByteArray>{"O" + verb(kWill, kEcho) + "K\r"} << QByteArray("OK\r");
    QTest::newRow("bare commands (NOP, GA) carry nothing")
        << QList<QByteArray>{QByteArray("O\xFF\xF1K\xFF\xF9\r")} << QByteArray("OK\r");
    QTest::newRow("zero bytes pass")
        << QList<QByteArray>{QByteArray(3, '\0')} << QByteArray(3, '\0');
}

void Rfc2217ClientTest::boardBytesComeOutOfTheTelnetStream() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, board);
    Rfc2217Client client = ready();
    QByteArray got;
    for (const QByteArray& chunk : chunks) {
        got += client.receive(chunk);
    }
    QCOMPARE(got, board);
    QCOMPARE(client.phase(), Phase::Ready);
}

void Rfc2217ClientTest::commandBytesGoOutEscaped() {
    QCOMPARE(Rfc2217Client::escape("3;1;L;0;\r"), QByteArray("3;1;L;0;\r"));
    QCOMPARE(Rfc2217Client::escape(QByteArray("\xFF;\xFF\xFF")),
             QByteArray("\xFF\xFF;\xFF\xFF\xFF\xFF"));
    // A setting's value is escaped the same way: a rate of 255 bit/s.
    Rfc2217Client client({255, 8, StopBits::One, Parity::None});
    client.start();
    client.receive(verb(kDo, kComPort));
    QVERIFY(client.takeOutput().contains(sub(1, QByteArray("\0\0\0\xFF\xFF", 5))));
    client.receive(sub(105, "\x01") + sub(101, QByteArray("\0\0\0\xFF\xFF", 5)) + sub(102, "\x08") +
                   sub(103, "\x01") + sub(104, "\x01"));
    QCOMPARE(client.phase(), Phase::Ready);
}

// Each option's state changes once per request and only a change is answered: a server
// that repeats itself gets no answer, one that offers an option the client does not take
// is refused, so two sides never echo each other.
void Rfc2217ClientTest::negotiationNeverLoops() {
    Rfc2217Client client(settings7E2at19200());
    client.start();
    client.receive(verb(kWill, kBinary) + verb(kWill, kBinary) + verb(kDo, kBinary));
    QVERIFY(client.takeOutput().isEmpty());
    client.receive(verb(kWill, kEcho));
    QCOMPARE(client.takeOutput(), verb(kDont, kEcho));
    client.receive(verb(kDo, kEcho));
    QCOMPARE(client.takeOutput(), verb(kWont, kEcho));
    client.receive(verb(kWont, kBinary));
    QCOMPARE(client.takeOutput(), verb(kDont, kBinary));
    client.receive(verb(kWont, kBinary));
    QVERIFY(client.takeOutput().isEmpty());
}

// A hostile server that keeps asking: what it gets back stays a few bytes, whatever it
// repeats, during the opening or once the line is ready.
void Rfc2217ClientTest::repeatedRequestsAddNothing_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answered");  // all the client ever answers to the flood
    QTest::addColumn<bool>("whenReady");
    const QByteArray toggles = verb(kDont, kBinary) + verb(kDo, kBinary);
    QByteArray togglesAnswered;
    for (int answer = 0; answer < Rfc2217Client::kAnswersPerOption / 2; ++answer) {
        togglesAnswered += verb(kWill, kBinary) + verb(kWont, kBinary);
    }
    for (const bool whenReady : {false, true}) {
        const char* phase = whenReady ? "ready" : "opening";
        QTest::addRow("DO of an option not taken, %s", phase)
            << verb(kDo, char(99)) << verb(kWont, char(99)) << whenReady;
        QTest::addRow("WILL of an option not taken, %s", phase)
            << verb(kWill, kEcho) << verb(kDont, kEcho) << whenReady;
        QTest::addRow("BINARY off and on again, %s", phase)
            << toggles << togglesAnswered << whenReady;
    }
    QTest::newRow("COM-PORT-OPTION agreed again and again")
        << verb(kDo, kComPort) << QByteArray() << false;
}

void Rfc2217ClientTest::repeatedRequestsAddNothing() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answered);
    QFETCH(bool, whenReady);
    Rfc2217Client client = whenReady ? ready() : agreed(settings7E2at19200());
    QByteArray output;
    for (int round = 0; round < 10000; ++round) {
        QCOMPARE(client.receive(request), QByteArray());
        output += client.takeOutput();
    }
    QCOMPARE(output, answered);
    QVERIFY(client.phase() != Phase::Failed);
}

// IAC SB with no IAC SE would take every later byte of the board into the subnegotiation:
// past the longest body an option needs, the line fails, and the board's bytes after it are
// not taken as a reply either.
void Rfc2217ClientTest::endlessSubnegotiationFailsTheLine_data() {
    QTest::addColumn<bool>("whenReady");
    QTest::addColumn<QByteArray>("opening");
    QTest::newRow("during the opening") << false << bytes({kIac, kSb, kComPort});
    QTest::newRow("once ready") << true << bytes({kIac, kSb, kComPort});
    QTest::newRow("another option, escaped 0xFF inside")
        << true << bytes({kIac, kSb, char(99), kIac, kIac});
}

void Rfc2217ClientTest::endlessSubnegotiationFailsTheLine() {
    QFETCH(bool, whenReady);
    QFETCH(QByteArray, opening);
    Rfc2217Client client = whenReady ? ready() : agreed(settings7E2at19200());
    QCOMPARE(client.receive(opening), QByteArray());
    QCOMPARE(client.receive(QByteArray(Rfc2217Client::kMaxSubnegotiation - 8, 'x')), QByteArray());
    QCOMPARE(client.phase(), whenReady ? Phase::Ready : Phase::Negotiating);
    QCOMPARE(client.receive("1;1;\r" + QByteArray(16, 'x')), QByteArray());
    QCOMPARE(client.phase(), Phase::Failed);
    QVERIFY2(client.failure().contains(QStringLiteral("subnegociação telnet de mais de 256 bytes")),
             qPrintable(client.failure()));
}

// What tells a raw server given as rfc2217:// from a slow telnet one: the board's own bytes,
// even 0xFF doubled, are no telnet; any option command or subnegotiation is.
void Rfc2217ClientTest::telnetHeardOnlyFromACommand() {
    Rfc2217Client client(settings7E2at19200());
    client.start();
    client.receive(QByteArray("ERRO\r\xFF\xFF\xFF\xF1"));
    QVERIFY(!client.heardTelnet());
    client.receive(verb(kWill, kBinary));
    QVERIFY(client.heardTelnet());
    Rfc2217Client other(settings7E2at19200());
    other.receive(sub(107, "\x30"));
    QVERIFY(other.heardTelnet());
}

QTEST_GUILESS_MAIN(Rfc2217ClientTest)
#include "rfc2217_client_test.moc"
