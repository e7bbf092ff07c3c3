/*
 * Builds the path of the machine-wide configuration folder without creating it or checking that it
 * exists.
 */
#include "platform/config_folder.h"

#include "platform/system_seams.h"

#if RELAY_USE_WINDOWS_CALLS
#include <shlobj.h>
#include <windows.h>

#include <QDir>
#endif

namespace relay::platform {

#if RELAY_USE_WINDOWS_CALLS

QString systemConfigFolder() {
    PWSTR folder = nullptr;
    // Stays in use if the shell call fails.
    QString path = QStringLiteral("C:\\ProgramData");
    // The shell allocates the string, so it is copied into `path` before being freed.
    if (::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder) == S_OK) {
        path = QString::fromWCharArray(folder);
    }
    ::CoTaskMemFree(folder);
    return QDir::toNativeSeparators(path + QStringLiteral("/relay-panel"));
}

#else

QString systemConfigFolder() {
    return QStringLiteral("/etc/relay-panel");
}

#endif

}  // namespace relay::platform
