#pragma once
// Qt's own texts in Portuguese: the edit menu of a text panel, the file dialog, the buttons
// of a message box, and the system's words that close a port's message ("[Conexão
// recusada]", "[Não existe o arquivo ou pasta]": Qt's texts for sockets and for the common
// errno values). The panel and relayctl are Portuguese whatever the system's language, so
// both load Qt's Brazilian Portuguese catalogue at start-up regardless of the locale, from
// Qt's translations folder (on Debian the package qt6-translations-l10n puts it there), and
// one failure reads the same in the window and in a script. Their own texts are Portuguese
// in the code and need no catalogue.
//
// Without a catalogue Qt's texts stay English; the programs work the same.

class QCoreApplication;

namespace relay::platform {

// Installs the first catalogue found: qtbase_pt_BR, qt_pt_BR, qtbase_pt, qt_pt. Whether
// one was.
bool installQtTranslations(QCoreApplication& application);

}  // namespace relay::platform
