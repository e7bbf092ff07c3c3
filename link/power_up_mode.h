#pragma once
// The state the board takes at power-up, configured by the command "1;1;<mode>;": its wire
// number, the word a script or a client of the service names it by, and the caption the
// operator reads (the window's choices, the MQTT select's options, the simulated board's
// log). Every front end names a mode here, so that the names stay the same everywhere.

#include <QString>
#include <array>
#include <optional>

namespace relay::link {

enum class PowerUpMode {
    RestoreLast = 1,
    AllOn = 2,
    AllOff = 3,
};

// In the order the window lists them.
inline constexpr std::array<PowerUpMode, 3> kPowerUpModes = {
    PowerUpMode::RestoreLast, PowerUpMode::AllOn, PowerUpMode::AllOff};

// "last", "on" or "off".
QString powerUpWord(PowerUpMode mode);
// "Último Estado", "Todos Ligados" or "Todos Desligados".
QString powerUpCaption(PowerUpMode mode);

// The mode a word names, exactly as powerUpWord() writes it (in that case); nothing for any
// other word.
std::optional<PowerUpMode> powerUpModeFromWord(const QString& word);
// The mode a caption names, exactly as powerUpCaption() writes it; nothing for any other text.
std::optional<PowerUpMode> powerUpModeFromCaption(const QString& caption);

}  // namespace relay::link
