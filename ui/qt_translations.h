#pragma once
// Qt's own texts in Portuguese: the edit menu of a text panel, the file dialog, the buttons
// of a message box. The panel is Portuguese whatever the system's language, so Qt's
// Brazilian Portuguese catalogue is loaded at start-up regardless of the locale, from Qt's
// translations folder (on Debian the package qt6-translations-l10n puts it there). The
// panel's own captions are Portuguese in the code and need no catalogue.
//
// Without a catalogue Qt's texts stay English; the panel works the same.

class QCoreApplication;

namespace relay::ui {

// Installs the first catalogue found: qtbase_pt_BR, qt_pt_BR, qtbase_pt, qt_pt. Whether
// one was.
bool installQtTranslations(QCoreApplication& application);

}  // namespace relay::ui
