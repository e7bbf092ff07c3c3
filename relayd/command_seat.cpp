/*
 * Gives a command the name it is logged under, either from a client's header or from the source
 * alone. A header's text is only compared with a fixed table and never copied into the result.
 */
#include "relayd/command_seat.h"

#include <array>
#include <utility>

namespace relay::relayd {
namespace {

// The header's ASCII words and the names the log gives them.
constexpr std::array<std::pair<const char*, const char16_t*>, 3> kNamedSeats{{
    {"janela", u"janela"},
    {"pagina", u"página"},
    {"relayctl", u"relayctl"},
}};

}  // namespace

CommandSeat httpSeat(const QByteArray& header, const QString& client) {
    // Blanks and case are ignored, so " Janela " still matches "janela".
    const QByteArray word = header.trimmed().toLower();
    for (const auto& [ascii, name] : kNamedSeats) {
        if (word == ascii) {
            return {QString::fromUtf16(name), client};
        }
    }
    return {QStringLiteral("api"), client};
}

CommandSeat seatOf(CommandSource source) {
    switch (source) {
        case CommandSource::Http:
            return {QStringLiteral("api"), {}};
        case CommandSource::Mqtt:
            return {QStringLiteral("mqtt"), {}};
        case CommandSource::Poll:
            // Poll leaves the switch for the shared return below, which names relayd itself.
            break;
    }
    return {QStringLiteral("relayd"), {}};
}

}  // namespace relay::relayd
