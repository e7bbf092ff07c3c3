#pragma once
// Where a service of this system keeps its configuration by default: the folder of the
// machine's own settings, shared by every user, with relay-panel's folder inside it.
//
// On Windows it is the ProgramData known folder's relay-panel (as a rule
// C:\ProgramData\relay-panel), asked of the shell (SHGetKnownFolderPath), so a system that
// keeps ProgramData elsewhere is followed; elsewhere (Unix, and with the portable seams) it
// is /etc/relay-panel.

#include <QString>

namespace relay::platform {

QString systemConfigFolder();

}  // namespace relay::platform
