/*
 * Turns relayctl's command line into an Invocation, or throws UsageError with a message naming the
 * argument at fault. The raw bytes are first decoded as UTF-8, then the line is read twice by
 * separate Parsers: one pass looks for a request for help, the other builds the result. A Parser
 * draws words from a Reader, offering each to takeOption() and, when it is no option, to
 * readAction(), whose helpers take the words that belong to the action. Rules that tie several
 * options together wait until the whole line is read, so options may stand before or after the
 * actions. Each action carries its commands for a port and its calls for relayd's API, or the
 * reason relayd cannot make it.
 */
#include "cli/arguments.h"

#include <QSet>
#include <QStringDecoder>
#include <optional>

#include "link/command_set.h"
#include "link/error.h"
#include "link/timing_ms.h"
#include "settings/network_address_text.h"
#include "settings/rate_text.h"
#include "settings/setting_entries.h"

namespace relay::cli {
namespace {

using link::kRelayCount;

constexpr int kRelaydPort = 8640;  // relayd's port when the address names none

// Since this does not return, callers use a checked value right after it without an else. Both
// texts go in by one arg() call, so a "%2" typed in an argument stays as typed.
[[noreturn]] void refuse(const QString& argument, const QString& reason) {
    throw UsageError(QStringLiteral("%1: %2").arg(argument, reason));
}

// Runs a rule of the link or the port; its Error becomes a usage error naming `argument`.
template <typename Rule>
auto checked(const QString& argument, Rule rule) {
    // Only link::Error is translated; other exceptions pass through unchanged. A rule that returns
    // nothing works too, as choosePort() does with requireUsable().
    try {
        return rule();
    } catch (const link::Error& error) {
        refuse(argument, error.message());
    }
}

// ASCII digits only, so that other scripts' digits or a sign are not taken for a number.
std::optional<int> wholeNumber(const QString& text) {
    // Nine digits is the longest length that cannot overflow an int: 999999999 fits, 2147483648
    // does not. The empty text matters as well, because Reader::peek() gives it at the end of the
    // line.
    if (text.isEmpty() || text.size() > 9) {
        return std::nullopt;
    }
    for (QChar c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    return text.toInt();
}

// An argument as given, for a message: printable ASCII as it is, other bytes as \xHH.
QString shownBytes(const QByteArray& bytes) {
    QString shown;
    for (char byte : bytes) {
        // char may be signed, so a byte such as 0xE9 would be negative and print sign-extended;
        // through unsigned char it shows as \xe9.
        const auto code = static_cast<unsigned char>(byte);
        shown += code >= 0x20 && code < 0x7F
                     ? QString(QLatin1Char(byte))
                     : QStringLiteral("\\x%1").arg(code, 2, 16, QChar(u'0'));
    }
    return shown;
}

// `position` counts from 1, the first word after the program's name, and is there for the message
// only.
QString utf8Argument(const QByteArray& bytes, qsizetype position) {
    // Stateless makes a sequence cut off at the end an error. A decoder that keeps state would
    // hold a lone final 0xC3 for a next call and report nothing.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens as the result is converted to QString, so hasError() has to be asked
    // after this line; with `auto` here it would be asked too early.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw UsageError(QStringLiteral("o argumento %1 (\"%2\") não é texto UTF-8: relayctl "
                                        "lê os argumentos em UTF-8 e não troca nem adivinha "
                                        "bytes; nada foi enviado")
                             .arg(position)
                             .arg(shownBytes(bytes)));
    }
    return text;
}

// Gives the relay's number or throws; `action` serves only to quote the words as typed, as in "on
// 9".
int relayNumber(const QString& action, const QString& text) {
    const auto relay = link::relayFromText(text);
    if (!relay) {
        refuse(QStringLiteral("\"%1 %2\"").arg(action, text),
               QStringLiteral("o relé \"%1\" não existe (a placa tem os relés 1 a %2)")
                   .arg(text)
                   .arg(kRelayCount));
    }
    return *relay;
}

// A cursor that only moves forward. It keeps a reference to the list, which must outlive it, and a
// second reading of the line needs a new Reader.
class Reader {
public:
    explicit Reader(const QStringList& arguments) : arguments_(arguments) {}

    bool atEnd() const { return next_ >= arguments_.size(); }
    // An empty text stands for the end here, so callers can compare the next word without asking
    // atEnd() first. An empty argument looks the same.
    QString peek() const { return atEnd() ? QString() : arguments_.at(next_); }
    // Must not be called at the end: at() needs a valid index.
    QString take() { return arguments_.at(next_++); }

    // The value of option `name`: after '=' in `argument`, or the next argument.
    QString value(const QString& name, const QString& argument) {
        // The first '=' splits, so "--port=a=b" gives "a=b". "--rate=" gives an empty value rather
        // than a missing one, and each option has to judge that itself.
        const qsizetype equals = argument.indexOf(u'=');
        if (equals > 0) {
            return argument.mid(equals + 1);
        }
        if (atEnd()) {
            refuse(name, QStringLiteral("falta o valor"));
        }
        // The next argument is the value whatever it looks like: in "--token-file --json" the file
        // is "--json" and no flag is set.
        return take();
    }

private:
    const QStringList& arguments_;
    qsizetype next_ = 0;
};

// Good for one reading: parse() and asksForHelp() both use up reader_ and leave their marks in
// invocation_ and given_, so a Parser serves one call of one of them.
class Parser {
public:
    explicit Parser(const QStringList& arguments) : reader_(arguments) {}

    Invocation parse();
    // Whether "-h" or "--help" stands where an option may, whatever else the line holds, so
    // that a call being put together can always ask for help; in a value's place ("send
    // -h", "--ms -h") it is that value. The arguments are read as parse() reads them, each
    // mistake passed by.
    bool asksForHelp();

private:
    bool takeOption(const QString& argument);
    void choosePort(const QString& name, const QString& value);
    void readAction(const QString& word);
    Action switchOn();
    Action switchOff();
    Action state();
    Action powerUp();
    Action send();

    void applyReplyWait();
    void takeOnce(const QString& name);
    void chooseServer(const QString& value);
    void checkServerCall();
    void checkPortCall();

    Reader reader_;
    Invocation invocation_;
    QString portOption_;  // the option that chose the port, if any
    QString waitText_;    // --wait, checked once the port is known
    // Kept apart from waitText_ because "--wait=" is given and yet empty; it must be refused as a
    // bad wait, not passed over.
    bool waitGiven_ = false;
    QSet<QString> given_;  // the options with a value given so far
};

// "--rate=9600" gives "--rate"; a word without '=', or starting with it, comes back whole.
QString optionName(const QString& argument) {
    const qsizetype equals = argument.indexOf(u'=');
    return equals > 0 ? argument.left(equals) : argument;
}

Invocation Parser::parse() {
    // Stands unless --port or --com replaces it. portOption_ stays empty meanwhile, so this
    // default does not clash with --server.
    invocation_.port = settings::PortChoice::numbered(settings::kInitialPort);
    while (!reader_.atEnd()) {
        const QString argument = reader_.take();
        if (!takeOption(argument)) {
            readAction(argument);
        }
    }
    // Only now is it known whether the call goes through relayd, since --server may come after the
    // actions, as in "state --server URL --board b".
    if (invocation_.server.isEmpty()) {
        checkPortCall();
    } else {
        checkServerCall();
    }
    if (waitGiven_ && invocation_.server.isEmpty()) {
        applyReplyWait();
    }
    if (invocation_.listPorts && !invocation_.actions.isEmpty()) {
        refuse(QStringLiteral("--list-ports"), QStringLiteral("não se combina com ações"));
    }
    // --list-ports is the one call that needs no action.
    if (!invocation_.listPorts && invocation_.actions.isEmpty()) {
        throw UsageError(QStringLiteral("nenhuma ação foi pedida"));
    }
    return invocation_;
}

bool Parser::asksForHelp() {
    while (!reader_.atEnd()) {
        const QString argument = reader_.take();
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            return true;
        }
        // A mistake leaves the cursor after the words already taken, so the scan goes on from
        // there and still moves forward. In "on 9 --help" the 9 is refused and "--help" is then
        // found; in "on --help" the word is taken as the relay, and parse() refuses it later.
        try {
            if (!takeOption(argument)) {
                readAction(argument);
            }
        } catch (const UsageError&) {
        }
    }
    return false;
}

// The options that are flags, and the setting each one turns on.
bool* flagOf(Invocation& invocation, const QString& name) {
    // The pointer leads into `invocation` itself; null means that the name is no flag.
    if (name == QStringLiteral("--help") || name == QStringLiteral("-h")) {
        return &invocation.help;
    }
    if (name == QStringLiteral("--json")) {
        return &invocation.json;
    }
    if (name == QStringLiteral("--trace")) {
        return &invocation.trace;
    }
    if (name == QStringLiteral("--list-ports")) {
        return &invocation.listPorts;
    }
    return nullptr;
}

// A value option given a second time would silently undo the first.
void Parser::takeOnce(const QString& name) {
    if (given_.contains(name)) {
        refuse(name, QStringLiteral("foi dada mais de uma vez"));
    }
    given_.insert(name);
}

// --rate in relayctl's words: there is no list to choose from here.
int rate(const QString& name, const QString& text) {
    // An empty reason marks a good reading; the rate is used only then.
    const settings::RateReading reading = settings::readRate(text);
    if (!reading.reason.isEmpty()) {
        refuse(name, QStringLiteral("\"%1\" não é uma taxa de dados: %2 (dê um número inteiro "
                                    "de bits por segundo, como 9600)")
                         .arg(text, reading.reason));
    }
    return reading.rate;
}

// True when the argument was an option and has been dealt with, its value included; false hands
// the word on to readAction(). Words starting with "--" do not get that far: an unknown one is
// refused here, while "-x" ends as an unknown action.
bool Parser::takeOption(const QString& argument) {
    const QString name = optionName(argument);
    if (bool* flag = flagOf(invocation_, name)) {
        // "--json=0" is refused rather than turning the flag on against its apparent meaning.
        if (name != argument) {
            refuse(name, QStringLiteral("esta opção não leva valor"));
        }
        *flag = true;
    } else if (name == QStringLiteral("--port") || name == QStringLiteral("--com")) {
        // Both names share portOption_ instead of takeOnce(), so "--port X --com 3" is refused
        // just as a repeated --port is.
        choosePort(name, reader_.value(name, argument));
    } else if (name == QStringLiteral("--rate")) {
        // The value is taken before takeOnce() may refuse, here and in the options below, so that
        // the help scan skips it even for a repeated option: in "--rate 9600 --rate -h" the "-h"
        // remains a value.
        invocation_.rateText = reader_.value(name, argument);
        takeOnce(name);
        invocation_.rate = rate(name, invocation_.rateText);
    } else if (name == QStringLiteral("--wait")) {
        waitText_ = reader_.value(name, argument);
        takeOnce(name);
        waitGiven_ = true;
    } else if (name == QStringLiteral("--framing")) {
        invocation_.framingText = reader_.value(name, argument);
        takeOnce(name);
        invocation_.framing =
            checked(name, [this] { return settings::framingFromText(invocation_.framingText); });
    } else if (name == QStringLiteral("--server")) {
        const QString value = reader_.value(name, argument);
        takeOnce(name);
        chooseServer(value);
    } else if (name == QStringLiteral("--board")) {
        invocation_.board = reader_.value(name, argument);
        takeOnce(name);
        if (!port::isBoardName(invocation_.board)) {
            refuse(name, QStringLiteral("\"%1\" não é um nome de placa").arg(invocation_.board));
        }
    } else if (name == QStringLiteral("--token-file")) {
        invocation_.tokenFile = reader_.value(name, argument);
        takeOnce(name);
        // Catches "--token-file="; the file itself is not opened here.
        if (invocation_.tokenFile.isEmpty()) {
            refuse(name, QStringLiteral("falta o caminho do arquivo"));
        }
    } else if (name == QStringLiteral("--ms")) {
        // switchOn() takes a --ms directly after its relay, so one arriving here is out of place,
        // as in "state --ms 50" or "on 3 --json --ms 50".
        refuse(name, QStringLiteral("a temporização vem logo após \"on N\", uma vez só"));
    } else if (name.startsWith(QStringLiteral("--"))) {
        refuse(name, QStringLiteral("opção desconhecida"));
    } else {
        return false;
    }
    return true;
}

void Parser::choosePort(const QString& name, const QString& value) {
    if (!portOption_.isEmpty()) {
        refuse(name, QStringLiteral("a porta já foi escolhida com %1").arg(portOption_));
    }
    portOption_ = name;
    if (name == QStringLiteral("--port")) {
        // An empty text is the port box's empty last entry; on the command line it is a
        // missing value.
        if (value.trimmed().isEmpty()) {
            refuse(name, QStringLiteral("falta o caminho do dispositivo ou o endereço"));
        }
        invocation_.port = settings::choosePort(value);
        checked(name, [this] { invocation_.port.requireUsable(); });
        return;
    }
    // wholeNumber() lets neither a sign nor letters through, so "-1" and "COM3" fail as "0" does.
    const auto number = wholeNumber(value);
    if (!number || *number < 1) {
        refuse(name, QStringLiteral("\"%1\" não é um número de porta (1, 2, 3...)").arg(value));
    }
    invocation_.port = settings::PortChoice::numbered(*number);
}

// relayd's address: http:// or https://, a host, a port (8640 when none is given), no
// path.
void Parser::chooseServer(const QString& value) {
    // StrictMode keeps QUrl from repairing a malformed address, which is then refused as typed
    // instead of being used in a changed form.
    const QUrl url(value, QUrl::StrictMode);
    const bool web = url.scheme() == u"http" || url.scheme() == u"https";
    if (!url.isValid() || !web || url.host().isEmpty() ||
        (!url.path().isEmpty() && url.path() != u"/") || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty()) {
        refuse(QStringLiteral("--server"),
               QStringLiteral("\"%1\" não é o endereço de um relayd (use http://SERVIDOR:PORTA, "
                              "como http://127.0.0.1:8640)")
                   .arg(value));
    }
    invocation_.server = url.adjusted(QUrl::RemovePath);
    if (invocation_.server.port() == -1) {
        invocation_.server.setPort(kRelaydPort);
    }
}

// Through relayd the port and its settings are relayd's, and every action must be one that
// its API makes.
void Parser::checkServerCall() {
    const QString serverBound = QStringLiteral(
        "com --server, a porta e os seus ajustes são os "
        "do relayd");
    if (!portOption_.isEmpty()) {
        refuse(portOption_, serverBound);
    }
    // given_ knows these three because takeOption() passes each of them through takeOnce().
    for (const QString& name :
         {QStringLiteral("--rate"), QStringLiteral("--framing"), QStringLiteral("--wait")}) {
        if (given_.contains(name)) {
            refuse(name, serverBound);
        }
    }
    if (invocation_.trace) {
        refuse(QStringLiteral("--trace"),
               QStringLiteral("com --server, o tráfego fica no registro do relayd "
                              "(GET /api/boards/NOME/log)"));
    }
    if (invocation_.listPorts) {
        refuse(QStringLiteral("--list-ports"), QStringLiteral("não se combina com --server"));
    }
    if (invocation_.board.isEmpty()) {
        refuse(QStringLiteral("--server"), QStringLiteral("falta a placa (--board NOME)"));
    }
    // An action records its refusal while it is read, but the refusal counts only here, because
    // the same action may be valid on a port. The first refused one fails the whole call.
    for (const Action& action : invocation_.actions) {
        if (!action.apiRefusal.isEmpty()) {
            refuse(QStringLiteral("\"%1\"").arg(action.text), action.apiRefusal);
        }
    }
}

void Parser::checkPortCall() {
    for (const QString& name : {QStringLiteral("--board"), QStringLiteral("--token-file")}) {
        if (given_.contains(name)) {
            refuse(name, QStringLiteral("vale só com --server"));
        }
    }
}

// The reply wait belongs to a network port, whichever order --port and --wait came in; a
// local port keeps its own rule, so --wait there is a mistake rather than ignored.
void Parser::applyReplyWait() {
    const QString name = QStringLiteral("--wait");
    if (!invocation_.port.address) {
        refuse(name, QStringLiteral("vale só para uma porta de rede (--port rfc2217://... ou "
                                    "tcp://...)"));
    }
    // Neither wait silently wins over the other, even when both are the same.
    if (invocation_.port.address->replyWaitTyped) {
        refuse(name, QStringLiteral("a espera já foi dada no endereço (?wait=)"));
    }
    // The text is judged last, so on a local port the message is that --wait does not belong
    // there, whatever its value.
    const auto wait = settings::replyWaitFromText(waitText_);
    if (!wait) {
        refuse(name, QStringLiteral("\"%1\" não é uma espera de 0 a %2 milissegundos")
                         .arg(waitText_)
                         .arg(port::kMaxReplyWait.count()));
    }
    invocation_.port.address->replyWait = *wait;
}

// The helper of each action takes the words that follow it, and the finished actions are appended
// in the order typed. If a helper throws, nothing is appended.
void Parser::readAction(const QString& word) {
    if (word == QStringLiteral("on")) {
        invocation_.actions << switchOn();
    } else if (word == QStringLiteral("off")) {
        invocation_.actions << switchOff();
    } else if (word == QStringLiteral("state")) {
        invocation_.actions << state();
    } else if (word == QStringLiteral("power-up")) {
        invocation_.actions << powerUp();
    } else if (word == QStringLiteral("send")) {
        invocation_.actions << send();
    } else {
        refuse(QStringLiteral("\"%1\"").arg(word), QStringLiteral("ação desconhecida (use on, off, "
                                                                  "state, power-up ou send)"));
    }
}

// The relay of `on`/`off`: a number, or "all".
QString relayWord(Reader& reader, const QString& action) {
    // Only the word's presence is checked here; the callers tell "all" from a number.
    if (reader.atEnd()) {
        refuse(QStringLiteral("\"%1\"").arg(action),
               QStringLiteral("falta o relé (1 a %1 ou all)").arg(kRelayCount));
    }
    return reader.take();
}

// "on 3 --ms 500" becomes one action holding both the port command for relay 3 with the text "500"
// and, if that text can be read for the API, the matching call.
Action Parser::switchOn() {
    const QString relay = relayWord(reader_, QStringLiteral("on"));
    Action action{QStringLiteral("on ") + relay, {}, {}, {}, {}};
    const bool all = relay == QStringLiteral("all");
    const int code = all ? link::kAllRelays : relayNumber(QStringLiteral("on"), relay);
    QString timing = link::kNoTiming;
    // Accepts "--ms 500" and "--ms=500", but only as the very next word.
    if (optionName(reader_.peek()) == QStringLiteral("--ms")) {
        const QString argument = reader_.take();
        timing = reader_.value(QStringLiteral("--ms"), argument);
        // Refused after the value is taken, so the help scan does not mistake the value in "on all
        // --ms -h" for a request.
        if (all) {
            refuse(QStringLiteral("--ms"),
                   QStringLiteral("\"on all\" não leva temporização; ela vale para um relé só"));
        }
        action.text += QStringLiteral(" --ms ") + timing;
        // Looked for here to name the relay in the message; left to takeOption(), a second --ms
        // would get the general one.
        if (optionName(reader_.peek()) == QStringLiteral("--ms")) {
            refuse(
                QStringLiteral("--ms"),
                QStringLiteral("a temporização de \"on %1\" foi dada mais de uma vez").arg(relay));
        }
    }
    action.commands << checked(QStringLiteral("--ms"),
                               [code, &timing] { return link::switchOnCommand(code, timing); });
    // "on all" has no timing to read and counts as 0. For one relay, a text that switchOnCommand()
    // accepts but timingFromText() does not leaves an action with its command, no API call and a
    // refusal that matters only with --server.
    const link::TimingReading ms = all ? link::TimingReading{0, {}} : link::timingFromText(timing);
    if (!ms.ms) {
        action.apiRefusal = QStringLiteral("pelo relayd, a temporização em ms ") + ms.reason;
        return action;
    }
    action.apiCalls << port::switchOnCall(code, *ms.ms);
    return action;
}

Action Parser::switchOff() {
    const QString relay = relayWord(reader_, QStringLiteral("off"));
    const int code = relay == QStringLiteral("all") ? link::kAllRelays
                                                    : relayNumber(QStringLiteral("off"), relay);
    // The fields are filled by position: text, port commands, queried relays, API calls, API
    // refusal.
    return {QStringLiteral("off ") + relay,
            {link::switchOffCommand(code)},
            {},
            {port::switchOffCall(code)},
            {}};
}

// "state 2 5" asks for relays 2 and 5 in that order, with one command and one API call each; a
// repeated number is asked again.
Action Parser::state() {
    Action action{QStringLiteral("state"), {}, {}, {}, {}};
    // Numbers after "state" are its relays; anything that merely looks like one is taken
    // too, so that "state 9" is refused rather than read as an unknown action.
    while (!reader_.atEnd() && wholeNumber(reader_.peek())) {
        const QString text = reader_.take();
        action.queriedRelays << relayNumber(QStringLiteral("state"), text);
        action.text += u' ' + text;
    }
    // A bare "state" covers relays 1 to kRelayCount: one query for each on a port, but a single
    // read call through relayd.
    if (action.queriedRelays.isEmpty()) {
        for (int relay = 1; relay <= kRelayCount; ++relay) {
            action.queriedRelays << relay;
        }
        action.commands = link::stateQueries();
        action.apiCalls << port::readCall();
        return action;
    }
    for (int relay : action.queriedRelays) {
        action.commands << link::stateQueryCommand(relay);
        action.apiCalls << port::stateQueryCall(relay);
    }
    return action;
}

Action Parser::powerUp() {
    // A missing word becomes an empty mode and meets the same check as a wrong one; trimmed()
    // below then drops the space left after "power-up".
    const QString mode = reader_.atEnd() ? QString() : reader_.take();
    Action action{QStringLiteral("power-up ") + mode, {}, {}, {}, {}};
    const std::optional<link::PowerUpMode> chosen = link::powerUpModeFromWord(mode);
    if (!chosen) {
        refuse(QStringLiteral("\"%1\"").arg(action.text.trimmed()),
               QStringLiteral("use power-up last, power-up on ou power-up off"));
    }
    action.commands << link::powerUpCommand(*chosen);
    action.apiCalls << port::powerUpCall(*chosen);
    return action;
}

Action Parser::send() {
    if (reader_.atEnd()) {
        refuse(QStringLiteral("\"send\""), QStringLiteral("falta o texto da linha"));
    }
    // The next argument is the line as it stands, even "--json" or "-h", so a text with spaces
    // must arrive as one argument.
    const QString text = reader_.take();
    return {QStringLiteral("send ") + text,
            {checked(QStringLiteral("\"send\""), [&text] { return link::serviceLine(text); })},
            {},
            {},
            QStringLiteral("a API do relayd não envia linhas livres; use send numa porta "
                           "(--port ou --com)")};
}

}  // namespace

QList<QByteArray> rawArguments(int argc, char* argv[]) {
    QList<QByteArray> arguments;
    // Starts at 1 to leave out the program's name. The bytes are kept undecoded so that a bad one
    // can still be shown in the message.
    for (int i = 1; i < argc; ++i) {
        arguments << QByteArray(argv[i]);
    }
    return arguments;
}

Invocation parseArguments(const QList<QByteArray>& rawArguments) {
    QStringList arguments;
    // Every argument is decoded before parsing starts, so bytes that are not UTF-8 are refused
    // even when the line also holds --help.
    for (qsizetype i = 0; i < rawArguments.size(); ++i) {
        arguments << utf8Argument(rawArguments.at(i), i + 1);
    }
    return parseArguments(arguments);
}

Invocation parseArguments(const QStringList& arguments) {
    // The scan runs first, on a Parser of its own, so that help wins over mistakes anywhere on the
    // line. The Invocation returned then has only `help` set, with none of the other options or
    // actions read.
    if (Parser(arguments).asksForHelp()) {
        Invocation help;
        help.help = true;
        return help;
    }
    return Parser(arguments).parse();
}

}  // namespace relay::cli
