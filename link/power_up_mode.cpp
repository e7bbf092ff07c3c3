/*
 * Translates between a power-up mode and its two texts through one table, searched by mode to get
 * a text and by text to get a mode. Because both directions read the same rows, a text produced
 * here is read back as the mode it came from.
 */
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
    // Reached only by a value outside the table, such as a number cast to the enum; it gets the
    // names of RestoreLast.
    return kNames[0];
}

// The mode whose name `name` is `text`, to the letter.
std::optional<PowerUpMode> modeNamed(const QString& text, const char* PowerUpNames::*name) {
    for (const PowerUpNames& names : kNames) {
        // The member pointer picks the column to compare, so one loop serves words and captions.
        if (text == QString::fromUtf8(names.*name)) {
            return names.mode;
        }
    }
    return std::nullopt;
}

}  // namespace

QString powerUpWord(PowerUpMode mode) {
    return QString::fromLatin1(namesOf(mode).word);
}

QString powerUpCaption(PowerUpMode mode) {
    return QString::fromUtf8(namesOf(mode).caption);
}

std::optional<PowerUpMode> powerUpModeFromWord(const QString& word) {
    return modeNamed(word, &PowerUpNames::word);
}

std::optional<PowerUpMode> powerUpModeFromCaption(const QString& caption) {
    return modeNamed(caption, &PowerUpNames::caption);
}

}  // namespace relay::link
