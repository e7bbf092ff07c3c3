/*
 * Derives paths from the test environment and starts Windows programs through wine, either on a
 * QProcess the caller keeps or as one run given a time limit. Both ways share wineEnvironment().
 */
#include "support/wine_programs.h"

#include <QDir>
#include <QFile>

namespace relay::testing {

QString windowsProgram(const QString& name) {
    return QDir(qEnvironmentVariable("RELAY_WINDOWS_BUILD")).filePath(name);
}

QString windowsPath(const QString& linuxPath) {
    // The result is absolute only if the input is: "/tmp/a" gives "Z:\tmp\a". On Linux
    // toNativeSeparators() changes nothing, so replace() does the work.
    return QStringLiteral("Z:") + QDir::toNativeSeparators(linuxPath).replace(u'/', u'\\');
}

QString qtBinFolder() {
    // The first folder WINEPATH names, on drive Z:.
    QString folder = qEnvironmentVariable("WINEPATH").section(u';', 0, 0);
    // "z:\qt\bin;Z:\other" comes out as "/qt/bin".
    if (folder.startsWith(u"Z:", Qt::CaseInsensitive)) {
        folder = folder.mid(2);
    }
    return folder.replace(u'\\', u'/');
}

QProcessEnvironment wineEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value already set is kept, even an empty one.
    if (!environment.contains(QStringLiteral("WINEDEBUG"))) {
        environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    }
    return environment;
}

void startUnderWine(QProcess& process, const QString& program, const QStringList& arguments) {
    process.setProcessEnvironment(wineEnvironment());
    // Returns without waiting for the start; that is left to the caller.
    process.start(QStringLiteral("wine"), QStringList{windowsProgram(program)} + arguments);
}

ProgramRun runUnderWine(const QString& name, const QStringList& arguments) {
    const QString program = name.endsWith(u".exe") ? windowsProgram(name) : name;
    return runProgram(QStringLiteral("wine"), QStringList{program} + arguments, kWineStepMs,
                      wineEnvironment());
}

ComLink::ComLink(int number, const QString& target)
    : path_(QDir(qEnvironmentVariable("WINEPREFIX"))
                .filePath(QStringLiteral("dosdevices/com%1").arg(number))) {
    linkTo(target);
}

ComLink::~ComLink() {
    QFile::remove(path_);
}

bool ComLink::linkTo(const QString& target) {
    // QFile::link() does not overwrite, so the old link must go first. Removing it leaves the
    // target alone.
    QFile::remove(path_);
    return QFile::link(target, path_);
}

}  // namespace relay::testing
