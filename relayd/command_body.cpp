/*
 * Checks a JSON command body against the keys its command accepts, and builds a timed switch-on
 * from the checked object. Callers look at the error text first, since the object or command
 * beside it is empty on refusal.
 */
#include "relayd/command_body.h"

#include <QJsonDocument>

#include "link/command_set.h"
#include "link/timing_ms.h"

namespace relay::relayd {

CommandBody readCommandBody(const QByteArray& body, const QStringList& allowed,
                            const QString& notAnObject) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return {{}, notAnObject};
    }
    const QJsonObject object = document.object();
    // The first unknown key ends the check, so one key is reported even when several are wrong.
    for (const QString& key : object.keys()) {
        if (!allowed.contains(key)) {
            return {{},
                    allowed.isEmpty()
                        ? QStringLiteral("este comando não leva campos (veio \"%1\")").arg(key)
                        : QStringLiteral("campo desconhecido \"%1\" (use %2)")
                              .arg(key, allowed.join(u", "))};
        }
    }
    return {object, {}};
}

BodySwitchOn switchOnOfBody(int relay, const QJsonObject& body) {
    // value() gives an undefined JSON value when "ms" is missing, so timingFromJson decides that
    // case as well.
    const link::TimingReading timing = link::timingFromJson(body.value(u"ms"));
    if (!timing.ms) {
        return {{}, QStringLiteral("\"ms\" ") + timing.reason};
    }
    return {link::switchOnCommand(relay, QString::number(*timing.ms)), {}};
}

}  // namespace relay::relayd
