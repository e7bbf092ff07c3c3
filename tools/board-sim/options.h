#pragma once
// The program's command line. Every option that takes a value accepts it as the next
// argument or after '=' ("--reply-delay 50", "--reply-delay=50").

#include <QString>
#include <QStringList>
#include <optional>

#include "tools/board-sim/sim_clock.h"
#include "tools/board-sim/transmitter.h"

namespace relay::sim {

struct Options {
    QString linkPath;                           // --link: a symlink to the port, empty for none
    QString transcriptPath;                     // --transcript: every byte sent, for checking
    QString heardPath;                          // --heard: every byte received, for checking
    ReplyShape replyShape;                      // --reply-delay, --pieces, --piece-gap
    bool silent = false;                        // --silent: changes still happen, no reply is sent
    std::optional<milliseconds> chatterPeriod;  // --chatter
    bool flood = false;                         // --flood
    std::optional<milliseconds> runFor;         // --max-seconds
};

struct ParsedOptions {
    std::optional<Options> options;  // empty on a mistake or when help was asked for
    QString mistake;                 // for the user, empty when all was understood
    bool helpWanted = false;
};

// `arguments` without the program name.
ParsedOptions parseOptions(const QStringList& arguments);

QString usageText();

}  // namespace relay::sim
