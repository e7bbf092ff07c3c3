#pragma once
// A relay's on-timing given as a number of milliseconds, the way the service's clients give
// it (the "ms" of an HTTP request or an MQTT message, relayctl's --ms sent through the
// service): a whole number from 0 to kMostTimingMs, which the timing field of the switch-on
// then carries in decimal (0 keeps the relay on). The window and relayctl on a port send
// the timing text as typed instead (command_set.h); this rule is for the clients whose
// timing must be a number.
//
// A value that breaks the rule gives no number but a reason, in Portuguese, written to
// follow the name of what carried it: "\"ms\" deve ser um número inteiro de 0 a 3600000".

#include <QJsonValue>
#include <QString>
#include <optional>

namespace relay::link {

inline constexpr int kMostTimingMs = 3'600'000;

// The timing field of a switch-on that was given no timing: stay on.
inline const QString kNoTiming = QStringLiteral("0");

struct TimingReading {
    std::optional<int> ms;
    QString reason;  // empty when `ms` holds the timing
};

// A JSON value: a number, whole, within the range; no value at all (a key that an object
// does not have: QJsonValue::Undefined) is the timing 0. A null is no number.
TimingReading timingFromJson(const QJsonValue& value);

// A text: ASCII digits only, no sign, no blanks and no leading zero ("0" itself is the
// timing 0), within the range: the number as the timing field would write it.
TimingReading timingFromText(const QString& text);

}  // namespace relay::link
