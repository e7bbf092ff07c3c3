// The operator's messages for serial failures, one table: the shape every message keeps
// (what, reason, the system's words) and what each common cause tells the operator to do.
// The same causes on real devices are opened end to end in port_test.

#include <QtTest>
#include <cerrno>

#include "port/serial_errors.h"

using relay::platform::OpenProblem;

// Qt Test runs each slot once per row of the function with the same name plus `_data`. No port is
// opened here: the slots pass invented failures straight to the describing functions, so the
// results don't depend on the devices of the machine.
class PortMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void systemErrorsAreExplainedInPortuguese_data();
    void systemErrorsAreExplainedInPortuguese();
    void lockFilesNameTheirFileAndProcess_data();
    void lockFilesNameTheirFileAndProcess();
    void systemTextsEndInOneFullStop_data();
    void systemTextsEndInOneFullStop();
};

namespace {

// The system's words as they stand inside the bracket: a Windows text ends in a full stop,
// which the message's own after the bracket replaces.
QString withoutClosingStop(QString systemText) {
    // Takes off one stop at most, and an empty text comes back as it is, since `endsWith` is false
    // for it.
    return systemText.endsWith(u'.') ? systemText.chopped(1) : systemText;
}

}  // namespace

// `reason` is looked for anywhere in the message, so a row may hold the whole reason, as EACCES
// does, or only the fragment that matters.
void PortMessagesTest::systemErrorsAreExplainedInPortuguese_data() {
    QTest::addColumn<int>("systemError");
    QTest::addColumn<QString>("reason");
    QTest::newRow("ENOENT") << ENOENT << "o dispositivo não existe";
    QTest::newRow("ENODEV") << ENODEV << "o dispositivo não está presente";
    QTest::newRow("EACCES") << EACCES
                            << "o usuário não tem permissão para usar o dispositivo (no Debian, "
                               "dê o acesso com \"sudo usermod -aG dialout $USER\" e entre de "
                               "novo na sessão)";
    // Only the command is required here: EPERM has to give the same way out as EACCES, whatever
    // words stand around it.
    QTest::newRow("EPERM") << EPERM << "sudo usermod -aG dialout $USER";
    QTest::newRow("EBUSY") << EBUSY << "a porta está em uso por outro programa";
    QTest::newRow("EIO") << EIO << "erro de entrada e saída no dispositivo";
    QTest::newRow("ENOTTY") << ENOTTY << "não é uma porta serial";
    QTest::newRow("EISDIR") << EISDIR << "não é uma porta serial";
    QTest::newRow("EAGAIN") << EAGAIN << "o dispositivo parou de aceitar bytes";
    // EDOM stands for the numbers without an explanation of their own, which still get a general
    // reason instead of an empty one.
    QTest::newRow("no row of its own") << EDOM << "erro do sistema";
}

void PortMessagesTest::systemErrorsAreExplainedInPortuguese() {
    QFETCH(int, systemError);
    QFETCH(QString, reason);
    const QString what = QStringLiteral("Não foi possível abrir a porta /dev/ttyUSB0");
    const QString message = relay::port::describeSystemFailure(what, systemError);
    QVERIFY2(message.startsWith(what + QStringLiteral(": ")), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    // The expected bracket is built from `qt_error_string` at run time, so the check holds in
    // whatever language the system answers. Where ENOENT reads "No such file or directory", the
    // message must end in " [No such file or directory].".
    QVERIFY2(message.endsWith(
                 QStringLiteral(" [%1].").arg(withoutClosingStop(qt_error_string(systemError)))),
             qPrintable(message));

    OpenProblem problem;
    problem.kind = OpenProblem::Kind::SystemError;
    problem.systemError = systemError;
    // The same failure must give the identical text through the opening's own path. Qt's
    // UnknownError and "Unknown error" are passed along to show that they leave no trace once the
    // system's error number is known.
    QCOMPARE(relay::port::describeOpenFailure(what, problem, QSerialPort::UnknownError,
                                              QStringLiteral("Unknown error")),
             message);
}

// There is no row for this process with `runs` false, because a process that is asking is running.
void PortMessagesTest::lockFilesNameTheirFileAndProcess_data() {
    QTest::addColumn<bool>("runs");
    QTest::addColumn<bool>("thisProcess");
    QTest::addColumn<QString>("state");
    QTest::newRow("owner runs") << true << false << "que ainda está em execução";
    QTest::newRow("owner gone") << false << false << "que não está mais em execução";
    QTest::newRow("this program") << true << true << "em uso por este mesmo programa";
}

void PortMessagesTest::lockFilesNameTheirFileAndProcess() {
    QFETCH(bool, runs);
    QFETCH(bool, thisProcess);
    QFETCH(QString, state);
    OpenProblem problem;
    problem.kind = OpenProblem::Kind::LockFile;
    problem.lockFile = QStringLiteral("/var/lock/LCK..ttyUSB0");
    problem.lockOwner = 4242;
    problem.ownerRuns = runs;
    problem.ownerIsThisProcess = thisProcess;
    // Qt reports a lock file as a permission error. These arguments repeat that, so that the last
    // check can prove the lock file's explanation wins over Qt's.
    const QString message = relay::port::describeOpenFailure(
        QStringLiteral("Não foi possível abrir a porta /dev/ttyUSB0"), problem,
        QSerialPort::PermissionError, QStringLiteral("Permission error while locking the device"));
    QVERIFY2(message.contains(problem.lockFile), qPrintable(message));
    QVERIFY2(message.contains(state), qPrintable(message));
    // The process number is required only when another process owns the lock. The row for this
    // same program passes with or without it.
    QVERIFY2(thisProcess || message.contains(QStringLiteral("4242")), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("permiss")), qPrintable(message));
}

void PortMessagesTest::systemTextsEndInOneFullStop_data() {
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<QString>("bracket");  // what follows the reason; empty: nothing
    QTest::newRow("a text without a stop") << "No such file or directory"
                                           << " [No such file or directory]";
    QTest::newRow("a Windows text") << "Acesso negado."
                                    << " [Acesso negado]";
    // The line end has to go before the stop is looked for: with "\r\n" still in place the text
    // would not end in a stop, and the stop would stay inside the bracket.
    QTest::newRow("with its line end") << "Access is denied.\r\n"
                                       << " [Access is denied]";
    QTest::newRow("stops inside kept") << "Erro 5. O acesso foi negado."
                                       << " [Erro 5. O acesso foi negado]";
    // All the closing stops go, not just one, while the row above keeps the stop after "Erro 5"
    // because text follows it.
    QTest::newRow("an ellipsis") << "Tempo esgotado..."
                                 << " [Tempo esgotado]";
    QTest::newRow("blanks around") << "  Unknown error \t"
                                   << " [Unknown error]";
    QTest::newRow("nothing") << ""
                             << "";
    // Trimming leaves "." and removing the stop leaves nothing, so the bracket is dropped whole
    // instead of being shown as " []".
    QTest::newRow("only a stop") << " . "
                                 << "";
}

// One full stop closes every message, wherever the system's own words end it already.
void PortMessagesTest::systemTextsEndInOneFullStop() {
    QFETCH(QString, systemText);
    QFETCH(QString, bracket);
    const QString what = QStringLiteral("Não foi possível abrir a porta Com 7 (COM7)");
    // The comparison is exact, so a doubled stop or a stray blank fails it. The reason comes from
    // `reasonFor`, which leaves its wording free to change without touching these rows.
    QCOMPARE(relay::port::describeFailure(what, QSerialPort::PermissionError, systemText),
             what + QStringLiteral(": ") + relay::port::reasonFor(QSerialPort::PermissionError) +
                 bracket + u'.');
}

// This main creates an application object without a GUI, so the test runs where there is no
// display.
QTEST_GUILESS_MAIN(PortMessagesTest)
#include "port_messages_test.moc"
