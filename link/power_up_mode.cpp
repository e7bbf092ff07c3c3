#include "link/power_up_mode.h"

namespace relay::link {
namespace {

struct PowerUpNames {
    PowerUpMode mode;
    const char* word;
    const char* caption;  // UTF-8
};
constexpr PowerUpNames kNames[] = {
    {PowerUpMode::RestoreLast, "last", "Último Estado"},
    {PowerUpMode::AllOn, "on", "Todos Ligados"},
    {PowerUpMode::AllOff, "off", "Todos Desligados"},
};

const PowerUpNames& namesOf(PowerUpMode mode) {
    for (const PowerUpNames& names : kNames) {
        if (names.mode == mode) {
            return names;
        }
    }
    return kNames[0];
}

}  // namespace

QString powerUpWord(PowerUpMode mode) {
    return QString::fromLatin1(namesOf(mode).word);
}

QString powerUpCaption(PowerUpMode mode) {
    return QString::fromUtf8(namesOf(mode).caption);
}

std::optional<PowerUpMode> powerUpModeFromWord(const QString& word) {
    for (const PowerUpNames& names : kNames) {
        if (word == QLatin1String(names.word)) {
            return names.mode;
        }
    }
    return std::nullopt;
}

std::optional<PowerUpMode> powerUpModeFromCaption(const QString& caption) {
    for (const PowerUpNames& names : kNames) {
        if (caption == QString::fromUtf8(names.caption)) {
            return names.mode;
        }
    }
    return std::nullopt;
}

}  // namespace relay::link
