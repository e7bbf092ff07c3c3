#pragma once
// The Windows build's programs run by a Linux test under wine (scripts/test-windows.sh names
// the build in RELAY_WINDOWS_BUILD, the prefix in WINEPREFIX and Qt's DLLs in WINEPATH).
//
// windowsProgram() is a program of that build; startUnderWine() and runUnderWine() start
// one through wine with WINEDEBUG quiet unless the caller set it. windowsPath() gives the
// name a Windows program knows a Linux path by (wine's drive Z: is the Linux root), and
// qtBinFolder() the Linux folder of the Qt DLLs that WINEPATH names, for a program that
// must find them beside itself (a service, whose environment is the service manager's).
//
// ComLink makes COM<number> of the prefix a link to a board's pseudo-terminal (again when
// the board changes), removed at the end.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "support/program_run.h"

namespace relay::testing {

// Every step under wine gets this long: a start of wine on a loaded machine can take
// several seconds.
inline constexpr int kWineStepMs = 30000;

QString windowsProgram(const QString& name);
QString windowsPath(const QString& linuxPath);
QString qtBinFolder();
QProcessEnvironment wineEnvironment();
void startUnderWine(QProcess& process, const QString& program, const QStringList& arguments);
// A program of the build, or of wine itself ("sc", "cmd") when `name` has no ".exe".
ProgramRun runUnderWine(const QString& name, const QStringList& arguments);

class ComLink {
public:
    ComLink(int number, const QString& target);
    ~ComLink();
    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;

    bool linkTo(const QString& target);

private:
    QString path_;
};

}  // namespace relay::testing
