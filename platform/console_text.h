#pragma once
// Writing relayctl's text (UTF-8) to its standard output or error. Where the stream is a
// file or a pipe, its bytes go out as they are: scripts read UTF-8 on every system. Where it
// is a Windows console (cmd.exe, PowerShell), the console would read the bytes in its own
// code page and garble the accents ("AÃ§Ã£o"), so the text is handed to it as UTF-16
// (WriteConsoleW), which every console shows right whatever its code page.
//
// Returns whether every byte was taken (and flushed).

#include <QByteArray>
#include <cstdio>

namespace relay::platform {

bool writeText(std::FILE* stream, const QByteArray& utf8);

}  // namespace relay::platform
