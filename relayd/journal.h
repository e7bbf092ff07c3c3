#pragma once
// relayd's log: every line goes to standard error, which the service manager keeps (the
// journal), as "relayd: " and the text, in UTF-8, each line written whole and flushed at
// once so that lines of different parts never mix. A part that is not the service as a
// whole names itself at the start of the text ("mqtt: ...").

#include <QString>

namespace relay::relayd {

void say(const QString& text);

}  // namespace relay::relayd
