/*
 * Turns failure codes from Qt's serial port, errno, sockets and the diagnosis of an open into
 * Portuguese reasons, and joins each to a head that says what was attempted. A message starts at
 * one of the describe functions, which picks its reason by a switch and hands it to the local
 * withSystemText. That function sets the colon and the closing full stop, so heads and reasons are
 * written without either. Nothing here keeps state, and a code without a text of its own gets a
 * general one.
 */
#include "port/serial_errors.h"

#include <cerrno>

#include "link/system_text.h"

namespace relay::port {
namespace {

// The two-argument arg() fills both places in one pass, so a "%1" inside a device path or a
// server's words is not taken for a placeholder. The full stop is added last, after whatever
// link::withSystemText has appended.
QString withSystemText(const QString& what, const QString& reason, const QString& systemText) {
    return link::withSystemText(QStringLiteral("%1: %2").arg(what, reason), systemText) +
           QLatin1Char('.');
}

// Group membership is read at login, which is why the text also tells the operator to enter the
// session again after the command.
QString noAccessReason() {
    return QStringLiteral(
        "o usuário não tem permissão para usar o dispositivo (no Debian, dê o acesso com "
        "\"sudo usermod -aG dialout $USER\" e entre de novo na sessão)");
}

// Shared by the errno table and the open diagnosis, so that both ways of finding a wrong device
// give the same words.
QString notSerialReason() {
    return QStringLiteral("não é uma porta serial");
}

// The order of the tests matters: each return narrows what the next text may claim about the
// owner. With lockOwner 4321, ownerIsThisProcess false and ownerRuns true, the third text is
// chosen and names process 4321.
QString lockFileReason(const platform::OpenProblem& problem) {
    if (problem.lockOwner == 0) {
        return QStringLiteral(
                   "a porta está reservada pelo arquivo de trava %1, que não nomeia nenhum "
                   "processo em execução (está vazio ou ilegível; apague o arquivo, ou tente "
                   "de novo quando ele tiver mais de 30 s)")
            .arg(problem.lockFile);
    }
    // Must come before the ownerRuns test: this process is running too, and the later text would
    // tell the operator to close another program.
    if (problem.ownerIsThisProcess) {
        return QStringLiteral("a porta está em uso por este mesmo programa (arquivo de trava %1)")
            .arg(problem.lockFile);
    }
    if (problem.ownerRuns) {
        return QStringLiteral(
                   "a porta está em uso por outro programa: o arquivo de trava %1 é do "
                   "processo %2, que ainda está em execução (feche esse programa)")
            .arg(problem.lockFile)
            .arg(problem.lockOwner);
    }
    // Left over here is an owner that is named, is not this process and no longer runs, so
    // deleting the file is the advice.
    return QStringLiteral(
               "a porta está reservada pelo arquivo de trava %1, deixado pelo processo %2, "
               "que não está mais em execução (apague o arquivo)")
        .arg(problem.lockFile)
        .arg(problem.lockOwner);
}

}  // namespace

// The phrase must start with a feminine noun without its article, as in "porta Com 7
// (/dev/ttyS6)", because the texts supply "a" or "A" and agree with it. No punctuation closes the
// head: a describe function continues it with a colon, failureMessage with a full stop.
QString failureHead(Failure kind, const QString& portPhrase) {
    switch (kind) {
        case Failure::Open:
            return QStringLiteral("Não foi possível abrir a %1").arg(portPhrase);
        case Failure::Send:
            return QStringLiteral("Não foi possível enviar o comando pela %1").arg(portPhrase);
        case Failure::SendAndClosed:
            return QStringLiteral("Não foi possível enviar o comando; a %1 foi fechada")
                .arg(portPhrase);
        case Failure::SendInterrupted:
            return QStringLiteral("O envio do comando foi interrompido: a %1 foi fechada")
                .arg(portPhrase);
        case Failure::Closed:
            return QStringLiteral("A %1 foi fechada").arg(portPhrase);
        case Failure::AlreadyOpen:
            return QStringLiteral("A %1 já está aberta").arg(portPhrase);
        case Failure::AlreadyOpening:
            return QStringLiteral("A %1 já está sendo aberta").arg(portPhrase);
    }
    // The switch has no default, so a compiler can warn about an enumerator without a text; a
    // value that matches no case gives an empty head.
    return {};
}

QString failureMessage(Failure kind, const QString& portPhrase) {
    return failureHead(kind, portPhrase) + u'.';
}

// Already whole sentences with their own full stop, so this text must not be passed through a
// describe function, which would add a second one.
QString notOpenMessage() {
    return QStringLiteral(
        "Não foi possível enviar o comando: a porta não está aberta. Escolha a porta e clique "
        "em \"Abrir\".");
}

QString noPortChosenMessage() {
    return QStringLiteral(
        "Nenhuma porta foi escolhida: escolha uma porta da lista \"Número da Porta\" ou "
        "digite o caminho do dispositivo.");
}

QString reasonFor(QSerialPort::SerialPortError error) {
    switch (error) {
        case QSerialPort::DeviceNotFoundError:
            return QStringLiteral("o dispositivo não existe");
        case QSerialPort::PermissionError:
#ifdef Q_OS_WIN
            // Windows opens a COM port for one program at a time, and every user may open
            // it: access denied means that another program holds it.
            return inUseReason();
#else
            // Qt reports both a held port and missing access as PermissionError here, so the text
            // has to name both. describeOpenFailure falls back to it only when the diagnosis has
            // nothing more exact.
            return QStringLiteral(
                "acesso negado: a porta está em uso por outro programa ou "
                "falta permissão para usá-la");
#endif
        case QSerialPort::OpenError:
            return QStringLiteral("a porta já está aberta");
        case QSerialPort::ResourceError:
            return QStringLiteral("o dispositivo deixou de responder (foi desconectado?)");
        case QSerialPort::UnsupportedOperationError:
            return QStringLiteral("o sistema não oferece esta configuração");
        case QSerialPort::WriteError:
            return QStringLiteral("falha ao enviar");
        case QSerialPort::ReadError:
            return QStringLiteral("falha ao receber");
        case QSerialPort::TimeoutError:
            return QStringLiteral("tempo esgotado");
        case QSerialPort::NotOpenError:
            return QStringLiteral("a porta não está aberta");
        // These two say nothing about the cause and take the general text. They are listed instead
        // of using a default, so that a compiler can point out a new enumerator.
        case QSerialPort::NoError:
        case QSerialPort::UnknownError:
            break;
    }
    return QStringLiteral("erro do sistema");
}

QString reasonForSystemError(int systemError) {
    switch (systemError) {
        // ENOTDIR means that a part of the path before the last is not a directory; for the
        // operator the path leads nowhere in both cases.
        case ENOENT:
        case ENOTDIR:
            return QStringLiteral("o dispositivo não existe");
        // Unlike ENOENT, the path exists but no device answers behind it, as when an adapter is
        // gone and its node remains.
        case ENODEV:
        case ENXIO:
            return QStringLiteral("o dispositivo não está presente (foi desconectado?)");
        case EACCES:
        case EPERM:
            return noAccessReason();
        case EBUSY:
            return inUseReason();
        case EIO:
            return QStringLiteral("erro de entrada e saída no dispositivo (foi desconectado?)");
        // ENOTTY comes from a terminal request made on something that is no terminal, EISDIR from
        // opening a directory for writing.
        case ENOTTY:
        case EISDIR:
            return notSerialReason();
        // A non-blocking write gives this when the output buffer has no room, hence the talk of a
        // line that takes no more bytes.
        case EAGAIN:
            return QStringLiteral(
                "o dispositivo parou de aceitar bytes (a linha está travada ou ninguém lê "
                "do outro lado)");
        // errno values are an open set of integers, so a default is needed here. The cause is not
        // lost: describeSystemFailure adds the system's text for the number.
        default:
            break;
    }
    return QStringLiteral("erro do sistema");
}

QString reasonForSocketError(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral(
                "o servidor recusou a conexão (nada atende nessa porta TCP: confira a porta e "
                "se o ser2net está em execução)");
        case QAbstractSocket::RemoteHostClosedError:
            return QStringLiteral("o servidor encerrou a conexão");
        case QAbstractSocket::HostNotFoundError:
            return QStringLiteral("o servidor não foi encontrado (confira o nome ou o endereço)");
        case QAbstractSocket::SocketTimeoutError:
            return QStringLiteral("o servidor não respondeu a tempo");
        case QAbstractSocket::NetworkError:
            return QStringLiteral("a rede falhou (cabo, rede sem fio ou rota até o servidor)");
        case QAbstractSocket::SocketAccessError:
            return QStringLiteral("o sistema não permite a conexão");
        // The remaining socket errors share the general text; the system text given to
        // describeSocketFailure is what tells them apart.
        default:
            break;
    }
    return QStringLiteral("erro de rede");
}

QString inUseReason() {
    return QStringLiteral("a porta está em uso por outro programa");
}

QString describeFailure(const QString& what, QSerialPort::SerialPortError error,
                        const QString& systemText) {
    return withSystemText(what, reasonFor(error), systemText);
}

// The text is made from the number passed in, not from the current errno, so calls made since the
// failure cannot change the message.
QString describeSystemFailure(const QString& what, int systemError) {
    return withSystemText(what, reasonForSystemError(systemError), qt_error_string(systemError));
}

QString describeSocketFailure(const QString& what, QAbstractSocket::SocketError error,
                              const QString& systemText, const QString& serverWords) {
    QString reason = reasonForSocketError(error);
    // Skipped when the server wrote nothing, which would otherwise show empty quotes. With the
    // words "busy", a closed connection reads: o servidor encerrou a conexão, dizendo "busy".
    if (!serverWords.isEmpty()) {
        reason += QStringLiteral(", dizendo \"%1\"").arg(serverWords);
    }
    return withSystemText(what, reason, systemText);
}

QString describeReason(const QString& what, const QString& reason) {
    return withSystemText(what, reason, {});
}

QString describeOpenFailure(const QString& what, const platform::OpenProblem& problem,
                            QSerialPort::SerialPortError error, const QString& systemText) {
    switch (problem.kind) {
        // The errno found by the diagnosis is preferred to Qt's error because it is more exact:
        // EACCES gives the advice on access, where Qt's PermissionError can only offer two
        // possible causes.
        case platform::OpenProblem::Kind::SystemError:
            return describeSystemFailure(what, problem.systemError);
        case platform::OpenProblem::Kind::NotSerial:
            return withSystemText(what, notSerialReason(), {});
        case platform::OpenProblem::Kind::LockFile:
            return withSystemText(what, lockFileReason(problem), {});
        case platform::OpenProblem::Kind::NoLockDirectory:
            return withSystemText(
                what,
                QStringLiteral("o usuário não pode criar o arquivo de trava da porta em "
                               "/var/lock (peça ao administrador acesso a essa pasta)"),
                systemText);
        // The system text is made from the diagnosis's own errno here; the caller's text is not
        // used.
        case platform::OpenProblem::Kind::LockDirectoryFull:
            return withSystemText(
                what,
                QStringLiteral("o disco da pasta de travas %1 está cheio: não cabe nela o "
                               "arquivo de trava da porta (libere espaço nesse disco)")
                    .arg(problem.lockFile),
                qt_error_string(problem.systemError));
        case platform::OpenProblem::Kind::LockFileNotPlain:
            return withSystemText(
                what,
                QStringLiteral("o arquivo de trava da porta, %1, não é um arquivo comum "
                               "(peça ao administrador que o apague)")
                    .arg(problem.lockFile),
                {});
        // Nothing was found on the device, so control leaves the switch and Qt's error and text
        // make the message.
        case platform::OpenProblem::Kind::Unknown:
            break;
    }
    return describeFailure(what, error, systemText);
}

}  // namespace relay::port
