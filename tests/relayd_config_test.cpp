// relayd's configuration file: what a valid file gives, every error with its line (a table
// of files), the token file's mode, and --check-config as a script or an operator runs it.

#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

#include "relayd/config.h"
#include "relayd/token_file.h"

using namespace relay::relayd;

namespace {

// Exercises the reading of relayd's configuration at three levels. Most tests hand text to
// readConfigText and look at the ConfigReading it gives, its settings or its errors with their
// lines. Where a file's place, mode or owner matters, writeFile makes a real one in a temporary
// folder for readConfig or tokenFromFile. The last level runs the program named by the RELAYD
// environment variable, which must be set, and judges it by exit status and printed lines.
constexpr uid_t kNobody = 65534;

// Writes the text whole and returns the file's full path; an open or a write that fails ends the
// run with qFatal, so no test goes on with half a file. The default mode, 0600, is one that
// tokenFromFile accepts, so a test of a looser mode passes its own.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text,
                  QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    file.close();
    // The mode is set after the file is made, because the mode given at creation would depend on
    // the process's umask.
    file.setPermissions(permissions);
    return path;
}

}  // namespace

// QTest runs a slot once for each row of its _data partner. The class has no fields, so a slot
// depends on no other; what one changes in the process's environment it must put back itself.
class RelaydConfigTest : public QObject {
    Q_OBJECT

private slots:
    void aValidFileGivesEveryBoardWithItsSettings() {
        // Three boards, each with another form of port: a device path, a network address and a COM
        // name. Only the first sets the other keys, so the second can show their defaults.
        const ConfigReading reading = readConfigText(
            "# comment\n"
            "[server]\n"
            "listen = 127.0.0.1\n"
            "port = 9000\n"
            "\n"
            "; another comment\n"
            "[bancada]\n"
            "port = /dev/ttyUSB0\n"
            "rate = 19200\n"
            "framing = 7E2\n"
            "poll_ms = 2500\n"
            "read_back = false\n"
            "[remota_2]\n"
            "port = rfc2217://127.0.0.1:4001?wait=250\n"
            "[com]\n"
            "port = com7\n");
        // value(0) and not [0]: the message argument may be evaluated also when the check passes,
        // and then the list is empty.
        QVERIFY2(reading.errors.isEmpty(), qPrintable(reading.errors.value(0).message));
        const Config& config = reading.config;
        QCOMPARE(config.server.port, 9000);
        QVERIFY(config.server.listen.isLoopback());
        QCOMPARE(config.boards.size(), 3);
        const BoardConfig& bench = config.boards[0];
        QCOMPARE(bench.name, QStringLiteral("bancada"));
        QCOMPARE(bench.port.device, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(bench.rate, 19200);
        // "7E2" is read in order: 7 data bits, E for even parity, 2 stop bits.
        QCOMPARE(bench.framing.dataBits, 7);
        QCOMPARE(bench.framing.parity, relay::port::Parity::Even);
        QCOMPARE(bench.framing.stopBits, relay::port::StopBits::Two);
        QCOMPARE(bench.poll.count(), 2500);
        QCOMPARE(bench.readBack, false);
        const BoardConfig& remote = config.boards[1];
        // A QVERIFY that fails leaves the test, so the lines below never reach into an empty
        // optional.
        QVERIFY(remote.port.address.has_value());
        QCOMPARE(remote.port.address->port, 4001);
        // The wait comes from the address's own query, "?wait=250", and not from a key of the
        // group.
        QCOMPARE(remote.port.address->replyWait.count(), 250);
        QCOMPARE(remote.rate, 9600);  // the defaults
        QCOMPARE(remote.framing.dataBits, 8);
        QCOMPARE(remote.poll.count(), 0);
        QCOMPARE(remote.readBack, true);
        QCOMPARE(config.boards[2].port.portNumber, 7);
        QVERIFY(config.server.hostNames.isEmpty());
        QVERIFY(config.server.allowedOrigins.isEmpty());
    }

    // A Windows file names its files and ports with backslashes, which an INI reader would
    // take for escapes ("\r" in "\relay-panel"): each value keeps them as written.
    void backslashesInValuesAreKeptAsWritten() {
        const ConfigReading reading = readConfigText(
            "[server]\n"
            "listen = 0.0.0.0\n"
            "token_file = C:\\ProgramData\\relay-panel\\relayd.token\n"
            "[placa]\n"
            "port = Com 7\n");
        QCOMPARE(reading.errors.size(), 1);  // not an absolute path on this system
        QVERIFY2(reading.errors[0].message.contains(
                     QStringLiteral("\"C:\\ProgramData\\relay-panel\\relayd.token\"")),
                 qPrintable(reading.errors[0].message));
    }

    // Lists split at commas and blanks; origins kept in the form requests are compared in.
    void hostNamesAndAllowedOriginsAreLists() {
        const ConfigReading reading = readConfigText(
            "[server]\n"
            "host_names = lab-pi, Lab-Pi.local 192.168.0.7,[fe80::1]\n"
            "allowed_origins = HTTPS://Painel.Example:443, http://lab-pi:8640\n"
            "[a]\nport = /dev/x\n");
        QVERIFY2(reading.errors.isEmpty(), qPrintable(reading.errors.value(0).message));
        QCOMPARE(reading.config.server.hostNames,
                 QStringList({"lab-pi", "Lab-Pi.local", "192.168.0.7", "[fe80::1]"}));
        QCOMPARE(reading.config.server.allowedOrigins,
                 QStringList({"https://painel.example", "http://lab-pi:8640"}));
    }

    // A relay's name is free text as written in the file (UTF-8; blanks around it trimmed),
    // counted in characters, not bytes; a control character or a 41st character is an error
    // on the name's line, in the message the operator reads.
    void relayNamesAreFreeTextWithinBounds_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("name");   // what is taken, when the value is
        QTest::addColumn<QString>("error");  // a word of the error, when it is not

        // Each of these letters takes two bytes in UTF-8, so a limit counted in bytes would refuse
        // this name at its 21st letter.
        const QString forty = QString(40, u'ç');
        QTest::newRow("accents and an apostrophe")
            << QByteArray("Bomba d'água") << QStringLiteral("Bomba d'água") << QString();
        QTest::newRow("markup is text") << QByteArray("<b>Luz</b> & 'sala'")
                                        << QStringLiteral("<b>Luz</b> & 'sala'") << QString();
        QTest::newRow("a comma stays")
            << QByteArray("Portão, fundos") << QStringLiteral("Portão, fundos") << QString();
        QTest::newRow("40 characters in 80 bytes") << forty.toUtf8() << forty << QString();
        QTest::newRow("41 characters")
            << (forty + u'ç').toUtf8() << QString() << QStringLiteral("41 caracteres");
        QTest::newRow("a tab inside")
            << QByteArray("Bomba\tum") << QString() << QStringLiteral("U+0009");
        // U+202E makes the text after it show from right to left, and U+2028 in the next row
        // breaks the line. Neither is in the ASCII control range, so a check of that range alone
        // would let both through.
        QTest::newRow("a direction override")
            << QStringLiteral("Bomba\u202E1").toUtf8() << QString() << QStringLiteral("U+202E");
        QTest::newRow("a line separator")
            << QStringLiteral("Bomba\u2028um").toUtf8() << QString() << QStringLiteral("U+2028");
        // A backslash is the file's own, as in a Windows path: no escape makes a control
        // character; only \" gives a double quote.
        QTest::newRow("a backslash is kept as written")
            << QByteArray("Bomba\\x7f") << QStringLiteral("Bomba\\x7f") << QString();
        // In the file this value reads Bomba \"1\", with no quotes around it: the escape also
        // counts in an unquoted value.
        QTest::newRow("an escaped double quote")
            << QByteArray("Bomba \\\"1\\\"") << QStringLiteral("Bomba \"1\"") << QString();
        // A key with nothing after the equals sign is an error; a relay without a name is one
        // whose key is left out.
        QTest::newRow("empty") << QByteArray() << QString() << QStringLiteral("vazio");
    }

    void relayNamesAreFreeTextWithinBounds() {
        QFETCH(QByteArray, value);
        QFETCH(QString, name);
        QFETCH(QString, error);
        const ConfigReading reading =
            readConfigText("[a]\nport = /dev/x\nrelay3 = " + value + "\nrelay7 = Luz\n");
        if (error.isEmpty()) {
            QVERIFY2(reading.errors.isEmpty(), qPrintable(reading.errors.value(0).message));
            const BoardConfig& board = reading.config.boards.first();
            // The array counts from 0 while keys and titles count from 1, so relay3 is at [2].
            QCOMPARE(board.relayNames[2], name);
            QCOMPARE(board.relayTitle(3), name);
            QCOMPARE(board.relayTitle(7), QStringLiteral("Luz"));
            // A relay the file does not name gets a title made from its number.
            QCOMPARE(board.relayTitle(1), QStringLiteral("Relé 1"));
            return;
        }
        // Exactly one error: a refused name must not spoil the reading of the relay7 line below
        // it.
        QCOMPARE(reading.errors.size(), 1);
        QCOMPARE(reading.errors[0].line, 3);
        QVERIFY2(reading.errors[0].message.contains(u"relay3") &&
                     reading.errors[0].message.contains(error),
                 qPrintable(reading.errors[0].message));
    }

    // A value is taken as written: no comma splits it, no backslash but the one before a
    // double quote is an escape, nothing after a ';' or a '#' is dropped; double quotes
    // around it keep the blanks at its ends.
    void valuesAreTakenAsWritten_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("taken");

        QTest::newRow("a decimal comma") << QByteArray("1,5 kW") << QStringLiteral("1,5 kW");
        QTest::newRow("commas without blanks") << QByteArray("a,b,,c") << QStringLiteral("a,b,,c");
        QTest::newRow("double quotes inside")
            << QByteArray("Sala \"A\" e \"B\"") << QStringLiteral("Sala \"A\" e \"B\"");
        // The first and last characters are double quotes, but the first one closes right after
        // the A. They are not a pair around the whole value, so all four stay.
        QTest::newRow("quotes that open and close within")
            << QByteArray("\"A\" e \"B\"") << QStringLiteral("\"A\" e \"B\"");
        // One character is both the first and the last here. Taking off a pair without a look at
        // the length would cut two characters from a text of one.
        QTest::newRow("a lone double quote") << QByteArray("\"") << QStringLiteral("\"");
        QTest::newRow("quoted: blanks at the ends")
            << QByteArray("\"  Luz  \"") << QStringLiteral("  Luz  ");
        // The outer pair goes and each \" inside becomes a plain quote; an escaped quote must not
        // be taken for the closing one.
        QTest::newRow("quoted: an escaped double quote")
            << QByteArray("\"Bomba \\\"1\\\"\"") << QStringLiteral("Bomba \"1\"");
        QTest::newRow("quoted: '#', ';' and a comma")
            << QByteArray("\"Luz; sala #2, fundos\"") << QStringLiteral("Luz; sala #2, fundos");
        QTest::newRow("'#' and ';' unquoted")
            << QByteArray("Luz ; sala # 2") << QStringLiteral("Luz ; sala # 2");
        QTest::newRow("an equals sign") << QByteArray("a = b") << QStringLiteral("a = b");
        QTest::newRow("backslashes of a Windows path")
            << QByteArray("C:\\Temp\\novo\\x41") << QStringLiteral("C:\\Temp\\novo\\x41");
        // The file holds two backslashes and both stay, since a backslash does not escape another.
        QTest::newRow("doubled backslashes") << QByteArray("a\\\\b") << QStringLiteral("a\\\\b");
        QTest::newRow("UTF-8") << QStringLiteral("Iluminação 💡 ±5%").toUtf8()
                               << QStringLiteral("Iluminação 💡 ±5%");
        // The carriage return at the end of the value meets the line feed the test adds, making a
        // CR LF line. It must be dropped before the closing quote is looked for, or the quotes
        // would stay in the name.
        QTest::newRow("quoted, in a file of CR LF lines")
            << QByteArray("\" Luz \"\r") << QStringLiteral(" Luz ");
    }

    void valuesAreTakenAsWritten() {
        QFETCH(QByteArray, value);
        QFETCH(QString, taken);
        const ConfigReading reading =
            readConfigText("[a]\nport = /dev/x\nrelay3 = " + value + "\nrelay7 = Luz\n");
        QVERIFY2(reading.errors.isEmpty(), qPrintable(reading.errors.value(0).message));
        QCOMPARE(reading.config.boards.first().relayNames[2], taken);
        QCOMPARE(reading.config.boards.first().relayNames[6], QStringLiteral("Luz"));
    }

    // As Windows editors save a file in UTF-8: a byte order mark before the first group and
    // CR LF line ends. Before, the mark made the first line malformed and every key of the
    // group outside one.
    void aFileAsAWindowsEditorSavesItIsRead() {
        // The first three bytes are the byte order mark in UTF-8. The '[' after them is not a hex
        // digit, so it ends the last \x escape; a letter from a to f there would be drawn into it.
        const ConfigReading reading =
            readConfigText("\xEF\xBB\xBF[a]\r\nport = COM7\r\nrelay1 = Lâmpada\r\n");
        QVERIFY2(reading.errors.isEmpty(), qPrintable(reading.errors.value(0).message));
        QCOMPARE(reading.config.boards.first().name, QStringLiteral("a"));
        QCOMPARE(reading.config.boards.first().relayNames[0], QStringLiteral("Lâmpada"));
    }

    // The file is read where it is: nothing is written on the way, so a reload works with
    // no writable temporary folder (a service's sandbox may have none).
    void aFileIsReadWithNoWritableTemporaryFolder() {
        // The folder is made before TMPDIR changes, because QTemporaryDir itself looks there for a
        // place.
        QTemporaryDir dir;
        const QString path = writeFile(dir, "relayd.conf", "[a]\nport = /dev/x\nrelay1 = Luz\n");
        // An unset variable and one set to nothing both read as empty through qgetenv, so which of
        // the two it was is kept apart.
        const bool hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
        const QByteArray tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", dir.filePath(QStringLiteral("missing")).toUtf8());
        // The result is only stored here, and checked once TMPDIR is back: a check that failed
        // earlier would leave the test at once, and later tests would look for temporary folders
        // under a path that does not exist.
        const ConfigReading reading = readConfig(path);
        if (hadTmpdir) {
            qputenv("TMPDIR", tmpdir);
        } else {
            qunsetenv("TMPDIR");
        }
        QVERIFY2(reading.errors.isEmpty(), qPrintable(reading.errors.value(0).message));
        QCOMPARE(reading.config.boards.first().relayNames[0], QStringLiteral("Luz"));
    }

    // A renamed relay is a changed board: a reload hands its new name to every front end.
    void aRenamedRelayIsAnotherBoardConfig() {
        const ConfigReading before = readConfigText("[a]\nport = /dev/x\nrelay1 = Luz\n");
        const ConfigReading after = readConfigText("[a]\nport = /dev/x\nrelay1 = Lâmpada\n");
        QVERIFY(before.errors.isEmpty() && after.errors.isEmpty());
        // The two comparisons differ on purpose: == takes the relay names into account and
        // sameLine does not, which tells a new name from a new port.
        QVERIFY(!(before.config.boards[0] == after.config.boards[0]));
        QVERIFY(before.config.boards[0].sameLine(after.config.boards[0]));  // its port kept
    }

    // Each file's errors: the lines named, in order, and a word of each message.
    void everyErrorIsNamedWithItsLine_data() {
        // The lists run side by side: the error at place i must be on lines[i] and hold words[i].
        // Lines count from 1, with blank lines included.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QStringList>("words");

        // Four bad values give four errors, so the first does not end the reading. The poll_ms of
        // 50 is a number but out of bounds, where 2500 in the valid file is accepted.
        QTest::newRow("bad values, each on its line")
            << QByteArray(
                   "[a]\n"
                   "port = /dev/ttyUSB0\n"
                   "rate = 96x0\n"
                   "framing = 9N1\n"
                   "poll_ms = 50\n"
                   "read_back = yes\n")
            << QList<int>{3, 4, 5, 6} << QStringList{"96x0", "9N1", "poll_ms", "read_back"};
        // The message for "ttyUSB0" must hold the full form "/dev/ttyUSB0", which the file did not
        // write.
        QTest::newRow("a port the port box refuses")
            << QByteArray("[a]\nport = ttyUSB0\n[b]\nport = tcp://host\n") << QList<int>{2, 4}
            << QStringList{"/dev/ttyUSB0", "tcp://host"};
        QTest::newRow("a board without a port, at its group's line")
            << QByteArray("[ok]\nport = /dev/x\n\n[sem]\nrate = 9600\n") << QList<int>{4}
            << QStringList{"[sem]"};
        QTest::newRow("unknown key, malformed line, key outside a group")
            << QByteArray("solta = 1\n[a]\nport = /dev/x\nbaud = 9600\nisto não é nada\n")
            << QList<int>{1, 4, 5} << QStringList{"solta", "baud", "linha"};
        QTest::newRow("a group or a key given twice")
            << QByteArray("[a]\nport = /dev/x\nport = /dev/y\n[a]\n") << QList<int>{3, 4}
            << QStringList{"port", "[a]"};
        QTest::newRow("a board name that cannot stand in a URL")
            << QByteArray("[sala 1]\nport = /dev/x\n") << QList<int>{1} << QStringList{"sala 1"};
        // An address that is not loopback needs a token, and the error goes to the listen line, as
        // there is no token line to name. 70000 is above 65535, the highest port.
        QTest::newRow("server: address, port, token")
            << QByteArray("[server]\nlisten = 0.0.0.0\nport = 70000\n[a]\nport = /dev/x\n")
            << QList<int>{2, 3} << QStringList{"token", "70000"};
        QTest::newRow("server: not an address, a relative token file")
            << QByteArray(
                   "[server]\nlisten = localhost:80\ntoken_file = token\n[a]\nport = /dev/x\n")
            << QList<int>{2, 3} << QStringList{"localhost:80", "absoluto"};
        QTest::newRow("server: a host name with a port, an origin with a path")
            << QByteArray(
                   "[server]\nhost_names = lab-pi, lab-pi:8640\n"
                   "allowed_origins = http://lab-pi:8640/painel null\n[a]\nport = /dev/x\n")
            << QList<int>{2, 3, 3} << QStringList{"lab-pi:8640", "/painel", "null"};
        // A missing host has no line of its own, so it is reported at the group's line, 1.
        QTest::newRow("mqtt: no host, a port out of range, an unknown key")
            << QByteArray("[mqtt]\nport = 0\nsenha = x\n[a]\nport = /dev/x\n")
            << QList<int>{1, 2, 3} << QStringList{"host", "\"0\"", "senha"};
        QTest::newRow("mqtt: a password file without user, relative; a lone certificate")
            << QByteArray("[mqtt]\nhost = h\npassword_file = p\ncert_file = /c\n[a]\nport = /x\n")
            << QList<int>{3, 3, 4, 4} << QStringList{"user", "absoluto", "juntos", "ca_file"};
        // In MQTT '/' separates topic levels and '#' is a wildcard, which may not stand in a topic
        // published to.
        QTest::newRow("mqtt: a prefix that is no topic level")
            << QByteArray("[mqtt]\nhost = h\ntopic_prefix = a/#\n[a]\nport = /x\n") << QList<int>{3}
            << QStringList{"a/#"};
        QTest::newRow("no board at all")
            << QByteArray("[server]\nport = 8640\n") << QList<int>{0} << QStringList{"nenhuma"};
    }

    void everyErrorIsNamedWithItsLine() {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, lines);
        QFETCH(QStringList, words);
        const ConfigReading reading = readConfigText(text);
        QList<int> found;
        QStringList messages;
        for (const ConfigError& error : reading.errors) {
            found.append(error.line);
            messages.append(error.message);
        }
        // This comes before the loop because it also settles the count: no row has more words than
        // lines, so messages[i] stays within the list.
        QCOMPARE(found, lines);
        for (qsizetype i = 0; i < words.size(); ++i) {
            QVERIFY2(messages[i].contains(words[i]), qPrintable(messages[i]));
        }
    }

    void theTokenFileMustBeTheOwnersAlone() {
        QTemporaryDir dir;
        const QByteArray secret = "s3cr3t-token-value";
        // Read and write for the owner plus read for the group and others is 0644, the mode the
        // refusal must spell out.
        const QString open =
            writeFile(dir, "open", secret + "\n",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        const TokenReading refused = tokenFromFile(open);
        QVERIFY(refused.token.isEmpty());
        QVERIFY2(refused.refusal.contains(u"0644") && refused.refusal.contains(open),
                 qPrintable(refused.refusal));
        QVERIFY(!refused.refusal.contains(QString::fromLatin1(secret)));

        // The same secret in a file of mode 0600 is read, without the blanks and the line end
        // around it.
        const TokenReading read = tokenFromFile(writeFile(dir, "own", "  " + secret + "\n"));
        QVERIFY2(read.refusal.isEmpty(), qPrintable(read.refusal));
        QCOMPARE(read.token, secret);
        // A file with nothing but a line end is refused like a missing one, so an empty token is
        // not handed on as a good one.
        QVERIFY(!tokenFromFile(writeFile(dir, "empty", "\n")).refusal.isEmpty());
        QVERIFY(!tokenFromFile(dir.filePath("missing")).refusal.isEmpty());
    }

    // What a secret file may hold and who must own it: refused with a reason, or read whole.
    void aSecretFileIsReadWholeOrRefusedSayingWhy_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ownedByAnother");
        QTest::addColumn<QString>("refusal");  // words of the refusal; empty: the text is read
        const QByteArray longest(4096, 't');
        QTest::newRow("4096 bytes, the longest") << longest << false << QString();
        // The file has 3 + 4096 + 3 = 4102 bytes, yet it is read: the limit is on the text left
        // after trimming.
        QTest::newRow("4096 bytes among blanks") << "\n  " + longest + " \n\n"
                                                 << false << QString();
        QTest::newRow("4097 bytes") << longest + 'x' << false << "tem mais de 4096 bytes";
        // Trimmed, this would be the five bytes of "token", but a file this long is refused all
        // the same, so blanks do not stretch the limit without end.
        QTest::newRow("a long file of many lines")
            << QByteArray(100'000, '\n') + "token" << false << "tem mais de 4096 bytes";
        QTest::newRow("another user's file") << QByteArray("s3cr3t") << true << "outro usuário";
    }

    void aSecretFileIsReadWholeOrRefusedSayingWhy() {
        QFETCH(QByteArray, text);
        QFETCH(bool, ownedByAnother);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString path = writeFile(dir, "secret", text);
        // chown is called only for the row that asks for another owner. Without the privilege the
        // row is skipped, not failed. As root the file can still be opened, so the refusal comes
        // from the check of its owner and not from a failed open.
        if (ownedByAnother && ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) != 0) {
            QSKIP("giving a file to another user needs root");
        }

        const TokenReading read = tokenFromFile(path);

        if (refusal.isEmpty()) {
            QVERIFY2(read.refusal.isEmpty(), qPrintable(read.refusal));
            QCOMPARE(read.token, text.trimmed());
            return;
        }
        QVERIFY(read.token.isEmpty());
        // The refusal must tell the operator three things: the reason, the file's path and that it
        // is the token's file.
        QVERIFY2(read.refusal.contains(refusal) && read.refusal.contains(path) &&
                     read.refusal.contains(u"do token"),
                 qPrintable(read.refusal));
        QVERIFY(!read.refusal.contains(u"s3cr3t"));
    }

    void aBearerTokenMatchesOnlyExactly_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("matches");
        QTest::newRow("exact") << QByteArray("Bearer abc123") << true;
        // The scheme matches in any case, and blanks before and after the token are not part of
        // it.
        QTest::newRow("scheme in any case") << QByteArray("bearer  abc123 ") << true;
        QTest::newRow("a prefix of it") << QByteArray("Bearer abc12") << false;
        QTest::newRow("longer") << QByteArray("Bearer abc1234") << false;
        QTest::newRow("another scheme") << QByteArray("Basic abc123") << false;
        // Without a header bearerToken has nothing to give, and that must not match the token that
        // is set.
        QTest::newRow("none") << QByteArray() << false;
    }

    void aBearerTokenMatchesOnlyExactly() {
        QFETCH(QByteArray, header);
        QFETCH(bool, matches);
        QCOMPARE(tokenMatches("abc123", bearerToken(header)), matches);
    }

    // The program: each error on its own line as FILE:LINE: message, and a status a script
    // can test; a valid file says so.
    void checkConfigPrintsEveryErrorWithItsLine() {
        QTemporaryDir dir;
        const QString bad = writeFile(dir, "bad.conf", "[a]\nport = /dev/x\nrate = lento\n\n[b]\n");
        QProcess program;
        program.start(QString::fromLocal8Bit(qgetenv("RELAYD")),
                      {QStringLiteral("--check-config"), QStringLiteral("--config"), bad});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 1);
        const QStringList said =
            QString::fromUtf8(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(said.size(), 2);
        QVERIFY2(said[0].startsWith(QStringLiteral("relayd: %1:3: ").arg(bad)),
                 qPrintable(said[0]));
        QVERIFY2(said[1].startsWith(QStringLiteral("relayd: %1:5: ").arg(bad)),
                 qPrintable(said[1]));

        const QString good = writeFile(dir, "good.conf", "[a]\nport = /dev/x\n");
        program.start(QString::fromLocal8Bit(qgetenv("RELAYD")),
                      {QStringLiteral("--check-config"), QStringLiteral("--config"), good});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        // Errors are read from standard error, but the word on a valid file from standard output,
        // so a script can part them.
        QVERIFY(program.readAllStandardOutput().contains("1 placa"));
    }

    // Every line reads as "file:line: clause": the clause opens with a small letter, also
    // where a lower layer's sentence gives it, and the system's words close it in brackets,
    // as the panel's messages have them.
    void checkConfigLinesAreClausesWithTheSystemsWordsInBrackets_data() {
        QTest::addColumn<QByteArray>("text");  // nothing: the file is missing
        QTest::addColumn<QString>("clause");   // how the line's clause starts
        QTest::addColumn<QString>("ending");
        QTest::newRow("a framing")
            << QByteArray("[a]\nport = /dev/x\nframing = 9Z9\n") << "o enquadramento \"9Z9\""
            << "";
        QTest::newRow("a network address")
            << QByteArray("[a]\nport = tcp://\n") << "o endereço \"tcp://\""
            << "";
        // The system's words are made from ENOENT by Qt at run time, so the row holds in whatever
        // language the system gives them. The rows above have an empty ending, which any line
        // satisfies.
        QTest::newRow("a file that is missing")
            << QByteArray() << "não foi possível ler o arquivo"
            << QStringLiteral(" [%1]").arg(qt_error_string(ENOENT));
    }

    void checkConfigLinesAreClausesWithTheSystemsWordsInBrackets() {
        QFETCH(QByteArray, text);
        QFETCH(QString, clause);
        QFETCH(QString, ending);
        QTemporaryDir dir;
        const QString path = text.isEmpty() ? dir.filePath(QStringLiteral("missing.conf"))
                                            : writeFile(dir, "relayd.conf", text);
        QProcess program;
        program.start(QString::fromLocal8Bit(qgetenv("RELAYD")),
                      {QStringLiteral("--check-config"), QStringLiteral("--config"), path});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 1);
        const QString said = QString::fromUtf8(program.readAllStandardError()).trimmed();
        QVERIFY2(!said.contains(u'\n'), qPrintable(said));
        // The line splits at ": " into "relayd", the file with its line, and the clause. Taking
        // all from part 2 on keeps a later ": " inside the clause.
        const QString body = said.section(QStringLiteral(": "), 2);
        QVERIFY2(body.startsWith(clause), qPrintable(said));
        QVERIFY2(said.endsWith(ending), qPrintable(said));
    }

    void theMqttGroupGivesItsSettingsAndDefaults() {
        const ConfigReading reading = readConfigText(
            "[mqtt]\nhost = broker.lan\nuser = relayd\npassword_file = /etc/p\n"
            "ca_file = /etc/ca.pem\n[a]\nport = /dev/x\n");
        QVERIFY2(reading.errors.isEmpty(), qPrintable(reading.errors.value(0).message));
        const MqttConfig& mqtt = reading.config.mqtt;
        QVERIFY(mqtt.enabled);
        QCOMPARE(mqtt.host, QStringLiteral("broker.lan"));
        // ca_file alone is enough to turn the default port into the TLS one.
        QCOMPARE(mqtt.port, kDefaultMqttTlsPort);  // TLS without a port
        QVERIFY(mqtt.clientId.startsWith(u"relayd-"));
        QCOMPARE(mqtt.topicPrefix, QStringLiteral("relay-panel"));
        // The file /etc/p is not opened here; its line, the fourth, is kept so that a later
        // refusal of the file can name it.
        QCOMPARE(mqtt.passwordFileLine, 4);
        QCOMPARE(reading.config.boards.size(), 1);  // [mqtt] is no board
        QVERIFY(!readConfigText("[a]\nport = /dev/x\n").config.mqtt.enabled);
    }

    // The default client id is the same at every start of one file, and differs between
    // files and between topic prefixes (a broker drops a connection whose id comes again);
    // one given in the file is taken as written.
    void theDefaultClientIdFollowsTheFileAndThePrefix_data() {
        QTest::addColumn<QByteArray>("other");  // the other file's [mqtt] lines
        QTest::addColumn<QString>("otherPath");
        QTest::addColumn<bool>("same");
        QTest::newRow("same file") << QByteArray() << QStringLiteral("/etc/relayd.conf") << true;
        // Both spellings lead to one file, so the path must be brought to one form before the id
        // is made from it.
        QTest::newRow("same file, another way")
            << QByteArray() << QStringLiteral("/etc/../etc/relayd.conf") << true;
        QTest::newRow("another file")
            << QByteArray() << QStringLiteral("/etc/relayd-2.conf") << false;
        QTest::newRow("another prefix")
            << QByteArray("topic_prefix = lab\n") << QStringLiteral("/etc/relayd.conf") << false;
    }

    void theDefaultClientIdFollowsTheFileAndThePrefix() {
        QFETCH(QByteArray, other);
        QFETCH(QString, otherPath);
        QFETCH(bool, same);
        // Gives the id for a file with these extra [mqtt] lines, as if it had been read from the
        // given path; no file is needed there.
        const auto idOf = [](const QByteArray& lines, const QString& path) {
            return mqttClientId(
                readConfigText("[mqtt]\nhost = h\n" + lines + "[a]\nport = /dev/x\n").config.mqtt,
                path);
        };
        const QString id = idOf({}, QStringLiteral("/etc/relayd.conf"));
        // The id ends in eight hex digits after a middle part, which the pattern leaves open.
        QVERIFY2(QRegularExpression(QStringLiteral("^relayd-.+-[0-9a-f]{8}$")).match(id).hasMatch(),
                 qPrintable(id));
        QCOMPARE(idOf(other, otherPath) == id, same);
        QCOMPARE(idOf("client_id = bancada\n", otherPath), QStringLiteral("bancada"));
    }

    // A token or password file that others can read is refused at the start, and its line
    // is named; the secret itself is never printed.
    void checkConfigRefusesASecretFileOthersCanRead_data() {
        // Each text stops after "= " on its fourth line, where the test adds the path of the
        // secret file. That is why one check for ":4: " serves both rows.
        QTest::addColumn<QByteArray>("group");
        QTest::newRow("token") << QByteArray(
            "[server]\nlisten = 127.0.0.1\nport = 8640\ntoken_file = ");
        QTest::newRow("mqtt password")
            << QByteArray("[mqtt]\nhost = h\nuser = u\npassword_file = ");
    }

    void checkConfigRefusesASecretFileOthersCanRead() {
        QFETCH(QByteArray, group);
        QTemporaryDir dir;
        const QString token = writeFile(dir, "token", "very-secret\n",
                                        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        const QString config =
            writeFile(dir, "relayd.conf", group + token.toUtf8() + "\n[a]\nport = /dev/x\n");
        // The second run starts relayd for real. It must refuse in the same way and exit; if it
        // went on to serve, the wait of 30 seconds would run out and fail the test.
        for (const QStringList& arguments :
             {QStringList{QStringLiteral("--check-config"), QStringLiteral("--config"), config},
              QStringList{QStringLiteral("--config"), config}}) {
            QProcess program;
            program.start(QString::fromLocal8Bit(qgetenv("RELAYD")), arguments);
            QVERIFY(program.waitForFinished(30000));
            QCOMPARE(program.exitCode(), 1);
            // Both outputs are joined, so the secret is looked for in everything the program
            // printed.
            const QByteArray said =
                program.readAllStandardError() + program.readAllStandardOutput();
            QVERIFY2(said.contains(":4: ") && said.contains("0604"), said.constData());
            QVERIFY(!said.contains("very-secret"));
        }
    }
};

// This main makes a QCoreApplication, so no display is needed. The .moc file is included because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(RelaydConfigTest)
#include "relayd_config_test.moc"
