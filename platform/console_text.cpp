/*
 * Writes UTF-8 text by one of two paths, chosen on each call: a Windows console gets UTF-16, any
 * other stream gets the bytes through stdio. On either path, false can follow a partly written
 * text.
 */
#include "platform/console_text.h"

#include <QString>

#include "platform/system_seams.h"

#if RELAY_USE_WINDOWS_CALLS
#include <io.h>
#include <windows.h>
#endif

namespace relay::platform {
namespace {

bool writeBytes(std::FILE* stream, const QByteArray& bytes) {
    const size_t size = static_cast<size_t>(bytes.size());
    const bool whole = std::fwrite(bytes.constData(), 1, size, stream) == size;
    // The flush comes first in the test so that it runs even after a short write.
    return std::fflush(stream) == 0 && whole;
}

#if RELAY_USE_WINDOWS_CALLS

// The console behind the stream, or null when the stream is a file or a pipe.
HANDLE consoleOf(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
        return nullptr;
    }
    return handle;
}

bool writeToConsole(HANDLE console, const QByteArray& utf8) {
    const QString text = QString::fromUtf8(utf8);
    const auto* units = reinterpret_cast<const wchar_t*>(text.utf16());
    qsizetype left = text.size();
    while (left > 0) {
        DWORD written = 0;
        // 10000 units are offered as 8192, then 1808; a call that takes fewer just leaves more for
        // the next round.
        const DWORD chunk = static_cast<DWORD>(std::min<qsizetype>(left, 8192));
        if (!::WriteConsoleW(console, units, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        units += written;
        left -= written;
    }
    return true;
}

#endif

}  // namespace

bool writeText(std::FILE* stream, const QByteArray& utf8) {
#if RELAY_USE_WINDOWS_CALLS
    if (HANDLE console = consoleOf(stream)) {
        // WriteConsoleW bypasses stdio's buffer, so text already waiting there must go out first
        // to keep its order.
        std::fflush(stream);
        return writeToConsole(console, utf8);
    }
#endif
    return writeBytes(stream, utf8);
}

}  // namespace relay::platform
