// relayd: serves the boards of a configuration file to many clients at once, over an HTTP
// JSON API and its WebSocket of live events, and on an MQTT broker when the file has an
// [mqtt] group (mqtt_bridge.h), each board through one exchange queue. Logs
// go to standard error, which the service manager keeps (the journal). SIGHUP reads the
// file again; SIGTERM and SIGINT end the program.
//
// On Windows it also runs as the service "relayd" (platform/windows_service.h): the service
// manager's stop ends it as SIGTERM does, its "parameters changed" control reads the file
// again as SIGHUP does, and its log goes to relayd.log beside its file,
// since a service has no standard error (journal.h). A service whose file names no board
// says so in that log and stops without error: the setup program installs it that way, to
// start at boot, and it serves once an administrator names a board and starts it.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <memory>

#include "platform/config_folder.h"
#include "platform/event_dispatcher.h"
#include "platform/file_limit.h"
#include "platform/standard_descriptors.h"
#include "platform/termination_signals.h"
#include "platform/windows_service.h"
#include "relayd/api_server.h"
#include "relayd/board_hub.h"
#include "relayd/board_room.h"
#include "relayd/config.h"
#include "relayd/journal.h"
#include "relayd/token_file.h"
#ifdef RELAYD_WITH_MQTT
#include "relayd/mqtt_bridge.h"
#endif

namespace {

using namespace relay::relayd;

const QString kServiceName = QStringLiteral("relayd");

QString defaultConfig() {
    return QDir::toNativeSeparators(relay::platform::systemConfigFolder() +
                                    QStringLiteral("/relayd.conf"));
}

// The log of a service that has no standard error: relayd.log beside its file.
QString journalBeside(const QString& config) {
    return QDir::toNativeSeparators(
        QFileInfo(config).absoluteDir().filePath(QStringLiteral("relayd.log")));
}

// Qt HttpServer warns of every WebSocket opening that relayd refuses itself (a foreign
// page's, answered 403 or 421 before the upgrade): a line a try, which any page could
// repeat into the journal at will. Every other message goes on as Qt would write it.
QtMessageHandler qtMessages = nullptr;
bool qtMessagesToJournal = false;

void dropRefusedOpenings(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
    if (type == QtWarningMsg && qstrcmp(context.category, "qt.httpserver") == 0 &&
        message.startsWith(u"WebSocket received but no slots")) {
        return;
    }
    if (qtMessagesToJournal) {
        say(QStringLiteral("qt: ") + message);
        return;
    }
    qtMessages(type, context, message);
}

// How the program is stopped and told of a changed file, where it runs.
QString stopText() {
#ifdef Q_OS_WIN
    return QStringLiteral(
        "Como serviço do Windows (relayd), o registro vai para relayd.log ao lado do\n"
        "arquivo; \"sc control relayd paramchange\" lê o arquivo de novo e parar o serviço\n"
        "encerra. No console, Ctrl+C encerra.\n");
#else
    return QStringLiteral("SIGHUP lê o arquivo de novo; SIGTERM e SIGINT encerram.\n");
#endif
}

QString helpText() {
    return QStringLiteral(
               "Uso: relayd [--config ARQUIVO] [--check-config]\n"
               "Serve as placas de relés do arquivo de configuração a vários clientes ao mesmo\n"
               "tempo, por uma API HTTP em JSON (com eventos ao vivo por WebSocket) e, com um\n"
               "grupo [mqtt] no arquivo, num broker MQTT.\n"
               "\n"
               "  --config ARQUIVO  o arquivo de configuração (padrão: %1)\n"
               "  --check-config    confere o arquivo, diz cada erro com a sua linha e sai\n"
               "  --help            mostra esta ajuda\n"
               "  --version         mostra a versão\n"
               "\n")
               .arg(defaultConfig()) +
           stopText();
}

struct Options {
    QString config = defaultConfig();
    bool check = false;
    bool help = false;
    bool version = false;
    QString mistake;
};

// Reads all arguments without stopping at an error, so with several unknown ones the last is the
// one kept in mistake. Nothing is printed here.
Options readOptions(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The next argument is taken as the path whatever it looks like: "--config --help" reads a
        // file named "--help". A "--config" at the very end has no value, fails this test and
        // falls through to the mistake below.
        if (argument == u"--config" && i + 1 < arguments.size()) {
            options.config = arguments[++i];
        } else if (argument.startsWith(u"--config=")) {
            // 9 is the length of "--config=", so "--config=a.conf" gives "a.conf".
            options.config = argument.mid(9);
        } else if (argument == u"--check-config") {
            options.check = true;
        } else if (argument == u"--help" || argument == u"-h") {
            options.help = true;
        } else if (argument == u"--version") {
            options.version = true;
        } else {
            options.mistake = QStringLiteral("opção desconhecida ou incompleta: %1").arg(argument);
        }
    }
    return options;
}

// The [mqtt] group's errors that the file alone does not show: a relayd built without MQTT,
// and the password file.
void checkMqtt(ConfigReading& reading, QByteArray* password) {
    const MqttConfig& mqtt = reading.config.mqtt;
    if (!mqtt.enabled || !reading.errors.isEmpty()) {
        return;
    }
#ifndef RELAYD_WITH_MQTT
    reading.errors.append({mqtt.line, QStringLiteral("este relayd foi construído sem MQTT")});
    return;
#endif
    const MqttPassword found = mqttPassword(mqtt);
    if (!found.refusal.isEmpty()) {
        reading.errors.append({mqtt.passwordFileLine, found.refusal});
    } else if (password != nullptr) {
        *password = found.password;
    }
}

// Every error of the file (and of its token and password files), each on a line; the
// configuration when there is none.
std::optional<Config> checkedConfig(const QString& path, QByteArray* token,
                                    QByteArray* password = nullptr, bool* namesNoBoard = nullptr) {
    ConfigReading reading = readConfig(path);
    if (namesNoBoard != nullptr) {
        *namesNoBoard = reading.namesNoBoard;
    }
    checkMqtt(reading, password);
    if (reading.errors.isEmpty() && reading.config.server.needsToken()) {
        const TokenReading found = tokenFromFile(reading.config.server.tokenFile);
        if (!found.refusal.isEmpty()) {
            reading.errors.append({reading.config.server.tokenFileLine, found.refusal});
        } else if (token != nullptr) {
            *token = found.token;
        }
    }
    for (const ConfigError& error : reading.errors) {
        say(errorLine(path, error));
    }
    if (!reading.errors.isEmpty()) {
        return std::nullopt;
    }
    return reading.config;
}

// The room for boards under the limit of open files, raised first to the most allowed
// (board_room.h).
BoardRoom roomFor(const Config& config) {
    return boardRoom(relay::platform::raiseOpenFileLimit(), config.mqtt.enabled);
}

// Said when the file names more boards than fit.
void sayShortage(const BoardRoom& room, qsizetype boards, const QString& lead = {}) {
    if (room.fits(boards)) {
        return;
    }
    say(lead +
        QStringLiteral("o limite de %1 arquivos abertos dá para %2 placa(s) e o arquivo tem %3: as "
                       "demais ficam fora (aumente LimitNOFILE no serviço)")
            .arg(*room.fileLimit)
            .arg(room.boards)
            .arg(boards));
}

int checkOnly(const QString& path) {
    const std::optional<Config> config = checkedConfig(path, nullptr);
    if (!config) {
        return 1;
    }
    QTextStream(stdout) << QStringLiteral("%1: configuração válida, %2 placa(s)\n")
                               .arg(path)
                               .arg(config->boards.size());
    sayShortage(roomFor(*config), config->boards.size(), QStringLiteral("aviso: "));
    return 0;
}

// Must be connected before the first hub.apply(), or the messages about boards opened by it would
// be missed.
void logBoards(BoardHub& hub) {
    QObject::connect(&hub, &BoardHub::upChanged, &hub,
                     [](const QString& board, bool up, const QString& message) {
                         say(up ? QStringLiteral("placa %1 aberta").arg(board)
                                : QStringLiteral("placa %1 fora: %2").arg(board, message));
                     });
}

void reload(BoardHub& hub, const QString& path, const Config& running) {
    const std::optional<Config> config = checkedConfig(path, nullptr);
    if (!config) {
        say(QStringLiteral("a configuração nova tem erros; as placas seguem como estavam"));
        return;
    }
    sayShortage(hub.room(), config->boards.size());
    hub.apply(config->boards);
    if (config->server.listen != running.server.listen ||
        config->server.port != running.server.port ||
        config->server.tokenFile != running.server.tokenFile ||
        config->server.hostNames != running.server.hostNames ||
        config->server.allowedOrigins != running.server.allowedOrigins) {
        say(QStringLiteral("mudanças em [server] valem a partir do próximo início"));
    }
    if (!(config->mqtt == running.mqtt)) {
        say(QStringLiteral("mudanças em [mqtt] valem a partir do próximo início"));
    }
    say(QStringLiteral("configuração lida de novo: %1 placa(s)").arg(config->boards.size()));
}

int serve(QCoreApplication& application, const QString& path, bool asService) {
    // Before the file is read: a service's stop may come at any time (windows_service.h).
    relay::platform::TerminationSignals stops;
    if (stops.received()) {  // a service stopped before it watched for stops
        say(QStringLiteral("encerrado"));
        return 0;
    }
    QByteArray token;
    QByteArray password;
    bool namesNoBoard = false;
    const std::optional<Config> config = checkedConfig(path, &token, &password, &namesNoBoard);
    if (!config && namesNoBoard && asService) {
        say(QStringLiteral("o serviço para sem erro até que %1 nomeie uma placa (port = Com N); "
                           "depois inicie o serviço relayd")
                .arg(path));
        return 0;
    }
    if (!config) {
        return 1;
    }
    BoardHub hub;
    hub.setRoom(roomFor(*config));
    logBoards(hub);
#ifdef RELAYD_WITH_MQTT
    std::unique_ptr<MqttBridge> mqtt;
    if (config->mqtt.enabled) {
        MqttConfig mqttConfig = config->mqtt;
        mqttConfig.clientId = mqttClientId(mqttConfig, path);
        mqttConfig.swVersion = QCoreApplication::applicationVersion();
        mqtt = std::make_unique<MqttBridge>(hub, mqttConfig, password);
    }
    const auto applyMqtt = [&mqtt] {
        if (mqtt) {
            mqtt->apply();
        }
    };
#else
    const auto applyMqtt = [] {};
#endif
    ApiServer server(hub, token);
    server.allow(config->server.hostNames, config->server.allowedOrigins);
    const quint16 port = server.start(config->server.listen, config->server.port);
    if (port == 0) {
        say(QStringLiteral("não foi possível escutar em %1 porta %2")
                .arg(config->server.listen.toString())
                .arg(config->server.port));
        return 1;
    }
    say(QStringLiteral("escutando em %1 porta %2").arg(config->server.listen.toString()).arg(port));
#ifdef RELAYD_WITH_MQTT
    if (mqtt) {
        mqtt->setPageUrl(discoveryPageUrl(config->server, port));
    }
#endif
    QObject::connect(&stops, &relay::platform::TerminationSignals::signalled, &application,
                     [&](int signal) {
                         if (relay::platform::TerminationSignals::isHangUp(signal)) {
                             reload(hub, path, *config);
                             applyMqtt();
                         } else {
                             hub.stopAll();
                             application.quit();
                         }
                     });
    sayShortage(hub.room(), config->boards.size());
    hub.apply(config->boards);
    applyMqtt();
    const int status = application.exec();
    say(QStringLiteral("encerrado"));
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    relay::platform::holdStandardDescriptors();  // before a board or a socket takes 0, 1 or 2
    relay::platform::ServiceRun service(kServiceName);
    relay::platform::useScalableEventDispatcher();  // every board's descriptors on one loop
    QCoreApplication application(argc, argv);
    qtMessages = qInstallMessageHandler(dropRefusedOpenings);
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAY_PANEL_VERSION));
    const Options options = readOptions(QCoreApplication::arguments());
    if (!options.mistake.isEmpty()) {
        say(options.mistake);
        say(QStringLiteral("veja relayd --help"));
        return 2;
    }
    if (options.help) {
        QTextStream(stdout) << helpText();
        return 0;
    }
    if (options.version) {
        QTextStream(stdout) << "relayd " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    if (options.check) {
        return checkOnly(options.config);
    }
    if (service.asService()) {
        keepJournalIn(journalBeside(options.config));
        qtMessagesToJournal = true;
        say(QStringLiteral("iniciado como serviço, arquivo %1").arg(options.config));
    }
    const int status = serve(application, options.config, service.asService());
    service.finish(status);
    return status;
}
