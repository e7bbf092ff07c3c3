#pragma once
// relayctl's --help, in Portuguese like the panel.

#include <QString>

namespace relay::cli {

QString helpText();
// The line that follows every usage error.
QString helpHint();

}  // namespace relay::cli
