// The rules that turn the port boxes' texts (and relayctl's options) into port settings:
// the rate text, the framing text of the command line and the typed port text; and a port
// set up from such settings.

#include <QtTest>

#include "link/error.h"
#include "port/va_comm.h"
#include "settings/framing_text.h"
#include "settings/port_choice.h"
#include "settings/port_setup.h"
#include "settings/rate_text.h"

using relay::link::Error;
using relay::port::Parity;
using relay::port::StopBits;
using relay::settings::Framing;

// These let the two enums serve as column types in the data tables. They have to stand outside
// every namespace and ahead of the first `addColumn` or `QFETCH` that uses the types.
Q_DECLARE_METATYPE(Parity)
Q_DECLARE_METATYPE(StopBits)

namespace {

// The message of the Error that `rule` raises, or an empty string when it raises none.
template <typename Rule>
QString refusalOf(Rule rule) {
    // Only `Error` counts as a refusal. An exception of another type passes through and fails the
    // test instead of being read as a message.
    try {
        rule();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

}  // namespace

// The slots call the parsing functions directly and need no device. Refusals are read through
// `refusalOf`, which turns a raised `Error` into a text that can be compared.
class PortRulesTest : public QObject {
    Q_OBJECT

private slots:
    void rateTexts_data();
    void rateTexts();
    void framingTexts_data();
    void framingTexts();
    void badFramingTextsNameTheirPart_data();
    void badFramingTextsNameTheirPart();
    void typedPortTexts_data();
    void typedPortTexts();
    void typedNetworkAddresses_data();
    void typedNetworkAddresses();
    void setsUpEveryParameterOfThePort();
};

// A `rate` of 0 can mark the refused rows because 0 is itself a refused rate, so no accepted row
// ever needs it.
void PortRulesTest::rateTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rate");        // 0: refused
    QTest::addColumn<QString>("reason");  // in the refusal
    QTest::newRow("an entry") << "9600" << 9600 << "";
    QTest::newRow("typed, not an entry") << "14400" << 14400 << "";
    QTest::newRow("blanks at the ends") << " 19200\t" << 19200 << "";
    QTest::newRow("plus sign") << "+1200" << 1200 << "";
    QTest::newRow("empty") << "" << 0 << "vazio";
    QTest::newRow("letters") << "abc" << 0 << "não é um número inteiro";
    QTest::newRow("blank inside") << "96 00" << 0 << "não é um número inteiro";
    // Digits of another script are no number here, although they are digits to Unicode.
    QTest::newRow("other script's digits") << "٩٦٠٠" << 0 << "não é um número inteiro";
    QTest::newRow("zero") << "0" << 0 << "maior que zero";
    QTest::newRow("negative") << "-9600" << 0 << "maior que zero";
    // 3000000000 is a well-formed number above 2147483647, the largest 32-bit int. It gets a
    // reason of its own rather than wrapping round or being called no number.
    QTest::newRow("beyond an int") << "3000000000" << 0 << "grande demais";
}

void PortRulesTest::rateTexts() {
    QFETCH(QString, text);
    QFETCH(int, rate);
    QFETCH(QString, reason);
    int read = 0;
    // `read` is set inside the lambda, so it keeps its 0 when the rule raises an error.
    const QString refusal = refusalOf([&] { read = relay::settings::rateFromText(text); });
    if (rate == 0) {
        // A refusal quotes the text exactly as typed, so the empty text shows up as "". A text
        // accepted by mistake fails here too, because the empty `refusal` holds no quotes.
        QVERIFY2(refusal.contains(reason) && refusal.contains(u'"' + text + u'"'),
                 qPrintable(refusal));
        return;
    }
    // The refusal is compared before the rate, so a wrongly refused text shows its message in the
    // test log and not just a rate of 0.
    QCOMPARE(refusal, QString());
    QCOMPARE(read, rate);
}

void PortRulesTest::framingTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<Parity>("parity");
    QTest::addColumn<StopBits>("stopBits");
    QTest::newRow("8N1") << "8N1" << 8 << Parity::None << StopBits::One;
    QTest::newRow("7E2") << "7E2" << 7 << Parity::Even << StopBits::Two;
    QTest::newRow("8O1.5") << "8O1.5" << 8 << Parity::Odd << StopBits::OneAndHalf;
    // Small letters and a decimal comma are read like "8O1.5", so a framing copied from the box
    // works on the command line.
    QTest::newRow("8o1,5, the box's spelling")
        << "8o1,5" << 8 << Parity::Odd << StopBits::OneAndHalf;
    QTest::newRow("6M1") << "6M1" << 6 << Parity::Mark << StopBits::One;
    QTest::newRow("5S2") << "5S2" << 5 << Parity::Space << StopBits::Two;
}

void PortRulesTest::framingTexts() {
    QFETCH(QString, text);
    QFETCH(int, dataBits);
    QFETCH(Parity, parity);
    QFETCH(StopBits, stopBits);
    // Called without `refusalOf`: every text in this table is valid, and an `Error` would leave
    // the slot as an unexpected exception and fail the row.
    const Framing framing = relay::settings::framingFromText(text);
    QCOMPARE(framing.dataBits, dataBits);
    QCOMPARE(framing.parity, parity);
    QCOMPARE(framing.stopBits, stopBits);
}

void PortRulesTest::badFramingTextsNameTheirPart_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    QTest::newRow("empty") << ""
                           << "faltam partes";
    QTest::newRow("no stop bits") << "8N"
                                  << "faltam partes";
    QTest::newRow("9 data bits") << "9N1"
                                 << "bits de dados \"9\"";
    QTest::newRow("3 data bits") << "3N1"
                                 << "bits de dados \"3\"";
    // The box lists 4, which only the opening refuses; here it is refused with the range
    // that every refusal of the data bits names.
    QTest::newRow("4 data bits") << "4N1"
                                 << "bits de dados \"4\" não servem (use 5 a 8)";
    // All three parts are wrong here, and the message must still give the range of the data bits,
    // so a fault further on cannot hide the first one.
    QTest::newRow("a data bits letter names the range") << "9Z3"
                                                        << "(use 5 a 8)";
    QTest::newRow("unknown parity") << "8X1"
                                    << "paridade \"X\"";
    QTest::newRow("3 stop bits") << "8N3"
                                 << "bits de parada \"3\"";
    QTest::newRow("1.25 stop bits") << "8N1.25"
                                    << "bits de parada \"1.25\"";
    // Blanks are not trimmed from a framing, unlike a rate: whatever follows the parity letter
    // belongs to the stop bits, so "8N1 " is refused for "1 ".
    QTest::newRow("trailing blank") << "8N1 "
                                    << "bits de parada \"1 \"";
}

void PortRulesTest::badFramingTextsNameTheirPart() {
    QFETCH(QString, text);
    QFETCH(QString, named);
    const QString refusal = refusalOf([&] { relay::settings::framingFromText(text); });
    // Both are required: the whole text in quotes, to show what was typed, and the part at fault,
    // to show where to look.
    QVERIFY2(refusal.contains(u'"' + text + u'"') && refusal.contains(named), qPrintable(refusal));
}

// A text ends up as a port number, as a device name, or as neither. `portNumber` is 0 whenever the
// number is not what names the port.
void PortRulesTest::typedPortTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("refusal");  // a part of it; empty when the text names a port
    QTest::newRow("an entry") << "Com 7" << 7 << ""
                              << "";
    // The empty text is an entry of the list and means port 26. It must not be confused with a
    // text of blanks, which names nothing.
    QTest::newRow("the empty last entry") << "" << 26 << ""
                                          << "";
    QTest::newRow("an entry with blanks") << " Com 3 " << 3 << ""
                                          << "";
    // Blanks give no number and no device, yet `requireUsable` raises nothing for them. A port
    // left at number 0 is refused later, at the opening, as port_test shows.
    QTest::newRow("only blanks") << "   " << 0 << ""
                                 << "";
#ifdef Q_OS_WIN
    // Past the list's entries, "Com N" is taken as COMN is: the port the messages call
    // "Com N (COMN)".
    QTest::newRow("a number beyond the list") << "Com 27" << 0 << "COM27"
                                              << "";
    QTest::newRow("a number beyond the list, other spacing") << " com  142" << 0 << "COM142"
                                                             << "";
    // The written number 26 becomes the device COM26, while port number 26 is reached through the
    // empty entry above.
    QTest::newRow("the last entry's number") << "Com 26" << 0 << "COM26"
                                             << "";
    QTest::newRow("no port 0") << "Com 0" << 0 << ""
                               << "\"Com 0\": escolha uma porta da lista";
    // "Com 142" is taken and "Com 1000" is not: four digits are past what counts as a port number.
    QTest::newRow("a number too long") << "Com 1000" << 0 << ""
                                       << "\"Com 1000\": escolha uma porta da lista";
    // Any COM port of the system, COM10 and above included, by its own name.
    QTest::newRow("a COM name beyond the list") << " com42 " << 0 << "COM42"
                                                << "";
    // The C++ literal stands for \\.\COM12. The prefix is dropped, so both spellings of the port
    // give the same device name.
    QTest::newRow("a COM name with the device prefix") << "\\\\.\\COM12" << 0 << "COM12"
                                                       << "";
    QTest::newRow("a Unix path") << "/dev/ttyUSB0" << 0 << ""
                                 << "\"/dev/ttyUSB0\": escolha uma porta da lista";
#else
    QTest::newRow("a number beyond the list") << "Com 99" << 0 << ""
                                              << "Nenhuma porta";
    // On this side a full path is the device itself, kept unchanged apart from the blanks at its
    // ends. The Windows rows refuse the same text.
    QTest::newRow("a path") << "/dev/ttyUSB0" << 0 << "/dev/ttyUSB0"
                            << "";
    QTest::newRow("a path with blanks")
        << "\t/dev/serial/by-id/usb-x  " << 0 << "/dev/serial/by-id/usb-x"
        << "";
    QTest::newRow("a device name without its folder")
        << " ttyUSB0" << 0 << ""
        << "\"ttyUSB0\": não é uma entrada da lista nem o caminho de um "
           "dispositivo; digite o caminho completo, como /dev/ttyUSB0.";
    // The suggested path is built from the typed name, so "ttyACM1" leads to /dev/ttyACM1 and not
    // to a fixed example.
    QTest::newRow("another device name") << "ttyACM1" << 0 << ""
                                         << "como /dev/ttyACM1.";
    QTest::newRow("a Windows name beyond the list") << "COM99" << 0 << ""
                                                    << "\"COM99\"";
#endif
    // The rows from here on hold on both systems. A number within the list gives a port number,
    // even when it is spelled as a Windows device name: "COM3" is port 3 with no device.
    QTest::newRow("an entry as Windows writes it") << "COM3" << 3 << ""
                                                   << "";
    QTest::newRow("an entry in small letters, blanks inside") << " com  12" << 12 << ""
                                                              << "";
    QTest::newRow("an entry without its blank") << "Com7" << 7 << ""
                                                << "";
}

void PortRulesTest::typedPortTexts() {
    QFETCH(QString, text);
    QFETCH(int, portNumber);
    QFETCH(QString, device);
    QFETCH(QString, refusal);
    // `choosePort` raises nothing for a bad text. It returns a choice that carries the refusal,
    // which comes out only when `requireUsable` is called, so a caller must ask before using the
    // choice.
    const relay::settings::PortChoice choice = relay::settings::choosePort(text);
    QCOMPARE(choice.portNumber, portNumber);
    QCOMPARE(choice.device, device);
    const QString message = refusalOf([&] { choice.requireUsable(); });
    // A row without a `refusal` demands that nothing at all is raised, because an empty text would
    // be found in any message.
    QVERIFY2(refusal.isEmpty() ? message.isEmpty() : message.contains(refusal),
             qPrintable(message));
#ifndef Q_OS_WIN
    // This name gets an extra check: someone typing a Windows name here must be shown what a
    // device path looks like.
    if (text == QStringLiteral("COM99")) {
        QVERIFY(message.contains(QStringLiteral("/dev/ttyUSB0")));
    }
#endif
}

void PortRulesTest::typedNetworkAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");  // as messages name it; empty: refused
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QString>("refusal");
    // The address gives no wait, so the reply wait is the default of 1000.
    QTest::newRow("rfc2217, IPv4") << "rfc2217://192.168.0.10:4001"
                                   << "rfc2217://192.168.0.10:4001" << 1000 << "";
    QTest::newRow("tcp, a name, blanks at the ends") << "  tcp://lab-pi.local:3000 "
                                                     << "tcp://lab-pi.local:3000" << 1000 << "";
    QTest::newRow("IPv6 in brackets") << "rfc2217://[::1]:4001"
                                      << "rfc2217://[::1]:4001" << 1000 << "";
    // The scheme is put into small letters, and the option is left out of the address that
    // messages show. It survives only as the reply wait of 250.
    QTest::newRow("scheme in capitals, a reply wait") << "RFC2217://host:4001?wait=250"
                                                      << "rfc2217://host:4001" << 250 << "";
    // Option names are read in any case, and 0 is a valid wait, not a sign that none was given.
    QTest::newRow("a reply wait of zero") << "tcp://host:1?WAIT=0"
                                          << "tcp://host:1" << 0 << "";
    QTest::newRow("no port") << "rfc2217://host"
                             << "" << 0 << "falta SERVIDOR:PORTA";
    // An IPv6 address has colons of its own, so without brackets nothing tells where the server
    // ends and the port begins.
    QTest::newRow("IPv6 without brackets") << "rfc2217://::1:4001"
                                           << "" << 0 << "falta SERVIDOR:PORTA";
    QTest::newRow("brackets around no IPv6") << "rfc2217://[host]:4001"
                                             << "" << 0 << "\"host\" não é um nome";
    QTest::newRow("port zero") << "tcp://host:0"
                               << "" << 0 << "a porta \"0\"";
    // 65535 is the highest TCP port, so this is the first number past the range.
    QTest::newRow("port too large") << "tcp://host:65536"
                                    << "" << 0 << "a porta \"65536\"";
    // Everything between the colon and the options counts as the port, so a path is refused as
    // part of it and not silently dropped.
    QTest::newRow("a path after the port") << "tcp://host:4001/x"
                                           << "" << 0 << "a porta \"4001/x\"";
    QTest::newRow("an unknown option") << "tcp://host:4001?rate=9600"
                                       << "" << 0 << "\"rate\" não é uma opção";
    QTest::newRow("a wait that is no number") << "tcp://host:4001?wait=1s"
                                              << "" << 0 << "a espera \"1s\"";
    // A minute is 60000 ms, and this is one more.
    QTest::newRow("a wait beyond a minute") << "tcp://host:4001?wait=60001"
                                            << "" << 0 << "a espera \"60001\"";
    // The two names differ in case but are the same option, and the repetition is refused even
    // though both give 5.
    QTest::newRow("a wait given twice") << "tcp://host:4001?wait=5&Wait=5"
                                        << "" << 0 << "a espera (wait) foi dada mais de uma vez";
    // An unknown scheme does not make the text a faulty address. It is handled as a port name, and
    // the refusal says that no port is called so.
    QTest::newRow("another scheme is no address") << "telnet://host:4001"
                                                  << "" << 0 << "Nenhuma porta se chama";
}

// A typed address is a board on the network and never a device or a port number; a
// mistake in one is refused naming the whole text and the form to type.
void PortRulesTest::typedNetworkAddresses() {
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(int, waitMs);
    QFETCH(QString, refusal);
    const relay::settings::PortChoice choice = relay::settings::choosePort(text);
    QCOMPARE(choice.portNumber, 0);
    QVERIFY(choice.device.isEmpty());
    const QString message = refusalOf([&] { choice.requireUsable(); });
    // A refused address leaves `address` unset, so nothing half-read can be used by mistake. The
    // row's `waitMs` is not looked at here.
    if (address.isEmpty()) {
        QVERIFY(!choice.address);
        QVERIFY2(message.contains(refusal), qPrintable(message));
        QVERIFY2(message.contains(text.trimmed()), qPrintable(message));
        return;
    }
    QVERIFY2(message.isEmpty(), qPrintable(message));
    // `QVERIFY` leaves the slot when it fails, which keeps the two lines below from reading
    // through an empty address.
    QVERIFY(choice.address);
    QCOMPARE(choice.address->text(), address);
    QCOMPARE(choice.address->replyWait.count(), waitMs);
}

// Every setting other than the defaults, so that one left out or given to the wrong
// parameter shows.
void PortRulesTest::setsUpEveryParameterOfThePort() {
    // The port is set up but never opened, so the devices named here need not exist.
    relay::port::TVaComm port;
    relay::settings::setUpPort(port, relay::settings::PortChoice::devicePath("/dev/ttyUSB3"), 19200,
                               relay::settings::framingFromText("7E2"));
    QCOMPARE(port.Device(), QStringLiteral("/dev/ttyUSB3"));
    QCOMPARE(port.Settings().baudRate, 19200);
    QCOMPARE(port.Settings().dataBits, 7);
    QCOMPARE(port.Settings().parity, Parity::Even);
    QCOMPARE(port.Settings().stopBits, StopBits::Two);

    // The same object is set up a second time, now by number, so the new values have to replace
    // those of the first call: 19200 becomes 1200, and even parity with two stop bits becomes odd
    // with one and a half.
    relay::settings::setUpPort(port, relay::settings::PortChoice::numbered(5), 1200,
                               relay::settings::framingFromText("8O1.5"));
    QCOMPARE(port.PortNum(), 5);
    QCOMPARE(port.Settings().baudRate, 1200);
    QCOMPARE(port.Settings().parity, Parity::Odd);
    QCOMPARE(port.Settings().stopBits, StopBits::OneAndHalf);
}

// The class is declared in this source file, so its generated moc code has to be included at the
// end, after the full declaration.
QTEST_GUILESS_MAIN(PortRulesTest)
#include "port_rules_test.moc"
