#pragma once
// How a line ends in the text files written for the operator (a saved traffic log): CR LF
// on Windows, where the system's own editors and tools expect it, LF elsewhere.

#include <QByteArrayView>
#include <QtGlobal>

namespace relay::platform {

inline QByteArrayView textLineEnd() {
#ifdef Q_OS_WIN
    return "\r\n";
#else
    return "\n";
#endif
}

}  // namespace relay::platform
