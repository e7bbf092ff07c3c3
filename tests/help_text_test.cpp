// relayctl's --help shows devices as the system it runs on writes them: an operator on
// Windows reads COM names, one on Linux device paths, and neither the other's.

#include <QRegularExpression>
#include <QTest>

#include "cli/help_text.h"

using relay::platform::DeviceSpelling;

// The test table holds its cells by meta-type, so addColumn and QFETCH need this one declared.
Q_DECLARE_METATYPE(DeviceSpelling)

class HelpTextTest : public QObject {
    Q_OBJECT

private slots:
    void devicesAreWrittenAsTheSystemWritesThem_data();
    void devicesAreWrittenAsTheSystemWritesThem();
};

void HelpTextTest::devicesAreWrittenAsTheSystemWritesThem_data() {
    QTest::addColumn<DeviceSpelling>("spelling");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("absent");
    // The line break and its padding are part of the expected text, so wrapping that help entry
    // differently fails the row.
    const QStringList unixTexts = {
        "caminho da porta (/dev/ttyUSB0, /dev/serial/by-id/...)",
        "(RELAY_PANEL_COM<N>, senão\n                       /dev/ttyS<N-1>)",
        "Exemplo: relayctl --port /dev/ttyUSB0 on 1"};
    const QStringList windowsTexts = {"nome da porta (COM3, \\\\.\\COM12)",
                                      "a porta \"Com N\" do painel (COM<N>)",
                                      "Exemplo: relayctl --port COM3 on 1"};
    const QStringList unixOnly = {"/dev/", "RELAY_PANEL_COM"};
    // The opening parenthesis matters: the Unix text holds "RELAY_PANEL_COM<N>", so a bare
    // "COM<N>" would be found there too.
    const QStringList windowsOnly = {"COM3", "(COM<N>)"};
    // These two rows pass their spelling explicitly, so both wordings are checked whichever system
    // runs the test.
    QTest::newRow("Unix") << relay::platform::unixDeviceSpelling() << unixTexts << windowsOnly;
    QTest::newRow("Windows") << relay::platform::windowsDeviceSpelling() << windowsTexts
                             << unixOnly;
#ifdef Q_OS_WIN
    QTest::newRow("this system") << relay::platform::deviceSpelling() << windowsTexts << unixOnly;
#else
    QTest::newRow("this system") << relay::platform::deviceSpelling() << unixTexts << windowsOnly;
#endif
}

void HelpTextTest::devicesAreWrittenAsTheSystemWritesThem() {
    QFETCH(DeviceSpelling, spelling);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, absent);
    // Only this row takes the overload without an argument, which tests the help's own choice of
    // spelling. The tag must match the row names above: a renamed row would quietly go through the
    // explicit overload.
    const bool thisSystem = QByteArray(QTest::currentDataTag()) == "this system";
    const QString help = thisSystem ? relay::cli::helpText() : relay::cli::helpText(spelling);
    for (const QString& text : shown) {
        QVERIFY2(help.contains(text), qPrintable(text + u'\n' + help));
    }
    for (const QString& text : absent) {
        QVERIFY2(!help.contains(text), qPrintable(text + u'\n' + help));
    }
    // Every placeholder filled, and the lines that name the system's devices fit a terminal
    // of 80 columns.
    QVERIFY2(!help.contains(QRegularExpression(QStringLiteral("%[0-9]"))), qPrintable(help));
    for (const QString& line : help.split(u'\n')) {
        // Other lines may be longer. The size counts UTF-16 units, so an accented letter such as
        // "ã" in composed form counts as one column, and a line of exactly 80 passes.
        if (line.contains(spelling.example) || line.contains(spelling.forPortNumber)) {
            QVERIFY2(line.size() <= 80, qPrintable(line));
        }
    }
}

QTEST_GUILESS_MAIN(HelpTextTest)
#include "help_text_test.moc"
