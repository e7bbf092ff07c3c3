/*
 * Turns a configuration text into server, MQTT and board settings plus a list of errors. The text
 * is first mapped to groups, keys and line numbers; a reader then walks the groups in file order
 * and checks their values, so a message can point at its line. A bad value does not stop the
 * reading, so settings that come with errors may be partly filled, and callers must look at the
 * error list before using them. Comparing boards, choosing relay titles and printing an error are
 * small helpers beside that path.
 */
#include "relayd/config.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include "link/command_set.h"
#include "link/error.h"
#include "link/system_text.h"
#include "port/relayd_call.h"
#include "port/relayd_relays.h"
#include "relayd/config_lines.h"
#include "relayd/request_policy.h"
#include "settings/rate_text.h"

namespace relay::relayd {

// Compares the settings other than the relay names. The port is compared as typed, so two
// spellings of one port count as different. A field added to BoardConfig has to be added here or
// in operator==, or a change to it goes unnoticed.
bool BoardConfig::sameLine(const BoardConfig& other) const {
    return name == other.name && portText == other.portText && rate == other.rate &&
           framing.dataBits == other.framing.dataBits && framing.parity == other.framing.parity &&
           framing.stopBits == other.framing.stopBits && poll == other.poll &&
           readBack == other.readBack;
}

// Adds only the relay names, so two boards that pass sameLine but not this test differ in their
// labels alone.
bool BoardConfig::operator==(const BoardConfig& other) const {
    return sameLine(other) && relayNames == other.relayNames;
}

QString relayTitle(const RelayNames& names, int relay) {
    // Relays count from 1 and the names from 0, so relay 3 is at index 2. Relay 0 would become a
    // huge index after the cast, so callers must pass a real relay number.
    const QString& given = names.at(static_cast<size_t>(relay - 1));
    return given.isEmpty() ? link::relayCaption(relay) : given;
}

QString BoardConfig::relayTitle(int relay) const {
    // The namespace has to be written out: inside the class the bare name finds this member, which
    // hides the free function.
    return relayd::relayTitle(relayNames, relay);
}

namespace {

const QString kServerGroup = QStringLiteral("server");
const QString kMqttGroup = QStringLiteral("mqtt");
const QStringList kServerKeys = {QStringLiteral("listen"), QStringLiteral("port"),
                                 QStringLiteral("token_file"), QStringLiteral("host_names"),
                                 QStringLiteral("allowed_origins")};
// Serves both as the check for unknown keys and as the list shown in their error message. The
// relay keys are spelled out and must keep pace with link::kRelayCount, because readRelayNames
// looks for relay1 up to that number and a key absent from this list is reported as unknown.
const QStringList kBoardKeys = {
    QStringLiteral("port"),    QStringLiteral("rate"),      QStringLiteral("framing"),
    QStringLiteral("poll_ms"), QStringLiteral("read_back"), QStringLiteral("relay1"),
    QStringLiteral("relay2"),  QStringLiteral("relay3"),    QStringLiteral("relay4"),
    QStringLiteral("relay5"),  QStringLiteral("relay6"),    QStringLiteral("relay7")};

// Reads one file's settings against its line map, collecting every error.
class Reader {
public:
    explicit Reader(const ConfigLines& lines) : lines_(lines) {}

    // Meant to run once per Reader: settings and errors pile up in reading_, so a second call
    // would add the boards and messages again.
    ConfigReading read() {
        checkShape();
        QStringList seen;
        for (const ConfigLines::Group& group : lines_.groups) {
            // A group given again is one error, already noted; its keys are not read.
            if (group.name.isEmpty() || seen.contains(group.name)) {
                // A group without a name is skipped as well; checkShape reports the keys of the
                // first group as lying outside any group.
                continue;
            }
            seen.append(group.name);
            if (group.name == kServerGroup) {
                readServer();
            } else if (group.name == kMqttGroup) {
                // The MQTT reader gets a lookup tied to its own group and the shared error list,
                // so its errors are sorted among the others below.
                reading_.config.mqtt = readMqttGroup(
                    group, [&](const QString& key) { return text(kMqttGroup, key); },
                    reading_.errors);
            } else {
                // A name other than the two reserved ones makes a board. A misspelt [servr] is
                // therefore read as a board, and its "listen" is reported as an unknown key.
                readBoard(group);
            }
        }
        // Reported only when nothing else went wrong, so it does not add to errors that may
        // explain the lack of boards. The flag lets a caller tell this case from other errors
        // without reading the message.
        if (reading_.config.boards.isEmpty() && reading_.errors.isEmpty()) {
            fail(0, QStringLiteral("nenhuma placa configurada (um grupo [nome] com port = ...)"));
            reading_.namesNoBoard = true;
        }
        std::stable_sort(
            reading_.errors.begin(), reading_.errors.end(),
            [](const ConfigError& a, const ConfigError& b) { return a.line < b.line; });
        return reading_;
    }

private:
    void fail(int line, const QString& message) { reading_.errors.append({line, message}); }

    void checkShape() {
        for (int line : lines_.malformed) {
            fail(line, QStringLiteral("a linha não é um grupo [nome] nem chave = valor"));
        }
        for (const auto& [line, what] : lines_.duplicates) {
            fail(line, QStringLiteral("%1 aparece de novo").arg(what));
        }
        // first() needs a group to be there, so the line map must hold one even for an empty text.
        for (const QString& key : lines_.groups.first().keyOrder) {
            fail(lines_.groups.first().keys.value(key),
                 QStringLiteral("a chave \"%1\" está fora de um grupo").arg(key));
        }
    }

    void checkKeys(const ConfigLines::Group& group, const QStringList& known) {
        // Walks keyOrder for the order of the keys and takes the line number from `keys`; the two
        // must hold the same names.
        for (const QString& key : group.keyOrder) {
            if (!known.contains(key)) {
                fail(group.keys.value(key), QStringLiteral("chave desconhecida \"%1\" em [%2] "
                                                           "(use %3)")
                                                .arg(key, group.name, known.join(u", ")));
            }
        }
    }

    // A value as written (config_lines.h); empty when the key is not there.
    QString text(const QString& group, const QString& key) const {
        // Finds the group by name, while has() looks in the group it is handed. The two agree as
        // long as the lookup returns the first group of that name, the one that read() walks.
        const ConfigLines::Group* found = lines_.group(group);
        return found != nullptr ? found->value(key) : QString();
    }

    // A value's items, split at commas and blanks.
    QStringList items(const QString& group, const QString& key) const {
        static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
        // Empty parts are dropped, so "a, b,,c" gives a, b and c, and a value of commas and blanks
        // alone gives no items.
        return text(group, key).split(separators, Qt::SkipEmptyParts);
    }

    bool has(const ConfigLines::Group& group, const QString& key) const {
        return group.keys.contains(key);
    }

    void readServer() {
        // The lookup is dereferenced without a test, because read() comes here only after meeting
        // a group of this name.
        const ConfigLines::Group& group = *lines_.group(kServerGroup);
        checkKeys(group, kServerKeys);
        ServerConfig& server = reading_.config.server;
        // A key that is not given leaves the default of ServerConfig in place; the same holds for
        // the other keys of this group.
        if (has(group, u"listen"_qs)) {
            const QString listen = text(kServerGroup, u"listen"_qs);
            if (!server.listen.setAddress(listen)) {
                fail(group.keys.value(u"listen"_qs),
                     QStringLiteral("\"%1\" não é um endereço IP").arg(listen));
            }
        }
        if (has(group, u"port"_qs)) {
            bool ok = false;
            const uint port = text(kServerGroup, u"port"_qs).toUInt(&ok);
            if (!ok || port > 65535) {
                fail(group.keys.value(u"port"_qs),
                     QStringLiteral("a porta TCP \"%1\" não existe (use 1 a 65535)")
                         .arg(text(kServerGroup, u"port"_qs)));
            }
            // Assigned even after an error: 70000 would wrap to 4464 here, but the error noted
            // above goes out with the reading.
            server.port = static_cast<quint16>(port);
        }
        if (has(group, u"token_file"_qs)) {
            server.tokenFile = text(kServerGroup, u"token_file"_qs);
            server.tokenFileLine = group.keys.value(u"token_file"_qs);
            // A relative path would depend on the directory the process was started in, so it is
            // refused.
            if (!QDir::isAbsolutePath(server.tokenFile)) {
                fail(server.tokenFileLine,
                     QStringLiteral("token_file deve ser um caminho absoluto (\"%1\")")
                         .arg(server.tokenFile));
            }
        }
        readHostNames(group, server);
        readAllowedOrigins(group, server);
        if (!server.listen.isLoopback() && !server.needsToken()) {
            fail(lines_.lineOf(kServerGroup, u"listen"_qs),
                 QStringLiteral("escutar em %1 exige um token: dê token_file")
                     .arg(server.listen.toString()));
        }
    }

    void readHostNames(const ConfigLines::Group& group, ServerConfig& server) {
        for (const QString& name : items(kServerGroup, u"host_names"_qs)) {
            if (!isHostName(name)) {
                fail(group.keys.value(u"host_names"_qs),
                     QStringLiteral("\"%1\" não é um nome de máquina nem um endereço IP (dê "
                                    "só o nome, sem porta)")
                         .arg(name));
            }
            server.hostNames.append(name);
        }
    }

    void readAllowedOrigins(const ConfigLines::Group& group, ServerConfig& server) {
        for (const QString& origin : items(kServerGroup, u"allowed_origins"_qs)) {
            // The normalised form is what gets stored, so an origin compared with this list later
            // has to be normalised in the same way. An empty result means the text is no origin.
            const QString normal = normalOrigin(origin);
            if (normal.isEmpty()) {
                fail(group.keys.value(u"allowed_origins"_qs),
                     QStringLiteral("\"%1\" não é uma origem (use http://nome:porta ou "
                                    "https://nome)")
                         .arg(origin));
            }
            server.allowedOrigins.append(normal);
        }
    }

    // Builds one board from its group. Each step writes its own part of the board and notes its
    // own errors, so a bad rate does not hide a bad poll time. Keys that are left out keep the
    // defaults of BoardConfig.
    void readBoard(const ConfigLines::Group& group) {
        checkKeys(group, kBoardKeys);
        BoardConfig board;
        board.name = group.name;
        if (!port::isBoardName(board.name)) {
            fail(group.line, QStringLiteral("o nome de placa \"%1\" não serve (use letras, "
                                            "algarismos, - e _)")
                                 .arg(board.name));
        }
        readPort(group, board);
        readRate(group, board);
        readFraming(group, board);
        readPoll(group, board);
        readReadBack(group, board);
        readRelayNames(group, board);
        // The board is added even when some of its values were refused, so the list follows the
        // file and the error list alone tells whether it can be used.
        reading_.config.boards.append(board);
    }

    void readPort(const ConfigLines::Group& group, BoardConfig& board) {
        // port is the one key a board must have. With no key there is no line of its own to name,
        // so the error points at the group's heading.
        if (!has(group, u"port"_qs)) {
            fail(group.line, QStringLiteral("a placa [%1] não tem port").arg(group.name));
            return;
        }
        const int line = group.keys.value(u"port"_qs);
        board.portText = text(group.name, u"port"_qs);
        board.port = settings::choosePort(board.portText);
        if (!board.port.refusal.isEmpty()) {
            // Two failures are told apart: choosePort gives a reason for text it cannot take,
            // while no reason together with no number, device or address means nothing was
            // written.
            fail(line, board.port.refusal);
        } else if (board.port.portNumber == 0 && board.port.device.isEmpty() &&
                   !board.port.address) {
            fail(line, QStringLiteral("port está vazio"));
        }
    }

    void readRate(const ConfigLines::Group& group, BoardConfig& board) {
        if (!has(group, u"rate"_qs)) {
            return;
        }
        const QString typed = text(group.name, u"rate"_qs);
        const settings::RateReading rate = settings::readRate(typed);
        // The reason is the end of a sentence; its beginning, with the rate as typed, is added
        // here.
        if (!rate.reason.isEmpty()) {
            fail(group.keys.value(u"rate"_qs),
                 QStringLiteral("a taxa de dados \"%1\" %2").arg(typed, rate.reason));
        }
        board.rate = rate.rate;
    }

    void readFraming(const ConfigLines::Group& group, BoardConfig& board) {
        if (!has(group, u"framing"_qs)) {
            return;
        }
        // framingFromText reports bad text by throwing. Catching it here turns it into one more
        // error of the list and lets the remaining keys be read; the assignment never happens, so
        // the framing keeps its default.
        try {
            board.framing = settings::framingFromText(text(group.name, u"framing"_qs));
        } catch (const link::Error& error) {
            fail(group.keys.value(u"framing"_qs), error.message());
        }
    }

    void readPoll(const ConfigLines::Group& group, BoardConfig& board) {
        if (!has(group, u"poll_ms"_qs)) {
            return;
        }
        const QString typed = text(group.name, u"poll_ms"_qs);
        bool ok = false;
        const qlonglong ms = typed.toLongLong(&ok);
        // 0 is let past the range test because it means no polling. Other numbers must lie between
        // the two bounds, both included.
        if (!ok || (ms != 0 && (ms < kFewestPollMs.count() || ms > kMostPollMs.count()))) {
            fail(group.keys.value(u"poll_ms"_qs),
                 QStringLiteral("poll_ms \"%1\" não serve (use 0, que não lê, ou %2 a %3)")
                     .arg(typed)
                     .arg(kFewestPollMs.count())
                     .arg(kMostPollMs.count()));
            // Returning here keeps the default poll time instead of a refused one.
            return;
        }
        board.poll = std::chrono::milliseconds(ms);
    }

    void readReadBack(const ConfigLines::Group& group, BoardConfig& board) {
        if (!has(group, u"read_back"_qs)) {
            return;
        }
        const QString typed = text(group.name, u"read_back"_qs);
        // Only these two words in small letters are taken; "True", "1" and "yes" are errors, not a
        // silent false.
        if (typed != u"true" && typed != u"false") {
            fail(group.keys.value(u"read_back"_qs),
                 QStringLiteral("read_back \"%1\" não serve (use true ou false)").arg(typed));
            return;
        }
        board.readBack = typed == u"true";
    }

    void readRelayNames(const ConfigLines::Group& group, BoardConfig& board) {
        for (int relay = 1; relay <= link::kRelayCount; ++relay) {
            const QString key = QStringLiteral("relay%1").arg(relay);
            // A relay without a key keeps an empty name, which relayTitle reads as a request for
            // the standard caption.
            if (!has(group, key)) {
                continue;
            }
            const QString name = text(group.name, key);
            const QString refusal = relayNameRefusal(name);
            if (!refusal.isEmpty()) {
                fail(group.keys.value(key), QStringLiteral("%1: %2").arg(key, refusal));
                // A refused name is not stored, and the loop goes on so that the other relays'
                // names are checked too.
                continue;
            }
            board.relayNames.at(static_cast<size_t>(relay - 1)) = name;
        }
    }

    // Why a relay's name cannot be taken, or nothing. A control character would break a
    // line of the journal or of relayctl's table, and a format character (a direction
    // override) or a line or paragraph separator would make the label read other than it is;
    // the bound keeps a name a label.
    static QString relayNameRefusal(const QString& name) {
        if (name.isEmpty()) {
            return QStringLiteral("o nome está vazio (tire a chave para \"Relé N\")");
        }
        // Counting code points makes a character outside the 16-bit range, such as an emoji, count
        // once and not as two halves. The category test below also needs whole code points.
        const QList<uint> characters = name.toUcs4();
        if (characters.size() > port::kMostRelayNameChars) {
            return QStringLiteral("o nome tem %1 caracteres (no máximo %2)")
                .arg(characters.size())
                .arg(port::kMostRelayNameChars);
        }
        for (const uint c : characters) {
            const QChar::Category category = QChar::category(c);
            if (category == QChar::Other_Control || category == QChar::Other_Format ||
                category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
                // Pads to at least four digits: a tab shows as U+0009, while a five-digit code
                // keeps its length. The first such character ends the check.
                return QStringLiteral("o nome tem um caractere de controle (U+%1)")
                    .arg(QString::number(c, 16).toUpper().rightJustified(4, u'0'));
            }
        }
        return {};
    }

    const ConfigLines& lines_;
    ConfigReading reading_;
};

ConfigReading readFile(const QByteArray& text) {
    const ConfigLines lines = mapConfigLines(text);
    // Reader holds only a reference to the map, which has to live until read() has returned its
    // copy of the result.
    return Reader(lines).read();
}

}  // namespace

ConfigReading readConfig(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ConfigReading reading;
        reading.errors.append(
            {0, link::withSystemText(QStringLiteral("não foi possível ler o arquivo"),
                                     file.errorString())});
        return reading;
    }
    return readFile(file.readAll());
}

ConfigReading readConfigText(const QByteArray& text) {
    return readFile(text);
}

namespace {

// A message as the clause after "file:line: ": the sentences of the lower layers (which the
// panel shows as they are, "O enquadramento ...") open with a small letter, as relayd's own
// do. A word in capitals (MQTT, TLS) stays as it is.
QString asClause(QString message) {
    // The second letter tells a sentence from an acronym: "O enquadramento" has a blank there and
    // becomes "o enquadramento", while "MQTT" has a capital and stays. The size is tested first so
    // that a message of one letter is not read past its end.
    if (!message.isEmpty() && message[0].isUpper() &&
        (message.size() == 1 || !message[1].isUpper())) {
        message[0] = message[0].toLower();
    }
    return message;
}

}  // namespace

QString errorLine(const QString& path, const ConfigError& error) {
    if (error.line == 0) {
        return QStringLiteral("%1: %2").arg(path, asClause(error.message));
    }
    return QStringLiteral("%1:%2: %3").arg(path).arg(error.line).arg(asClause(error.message));
}

}  // namespace relay::relayd
