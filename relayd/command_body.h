#pragma once
// A command's JSON body, as an HTTP command request (command_request.h) and an MQTT set
// message (mqtt_topics.h) carry it: a JSON object whose keys are all among those the command
// takes, and a switch-on's timing in its "ms" (link/timing_ms.h), which the timing field then
// carries in decimal; without "ms" the field goes out as 0 (stay on). What breaks the rule is
// refused with a reason in Portuguese (for the answer, the journal, the error topic) before
// anything is sent.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace relay::relayd {

struct CommandBody {
    QJsonObject object;
    QString error;  // not empty: the body is refused
};
// `body` as an object with no key outside `allowed`; `notAnObject` is the reason when it is
// not a JSON object at all.
CommandBody readCommandBody(const QByteArray& body, const QStringList& allowed,
                            const QString& notAnObject);

struct BodySwitchOn {
    QByteArray command;
    QString error;  // not empty: nothing is to be sent
};
// Relay `relay` (1 to 7) on, with the timing of `body`'s "ms".
BodySwitchOn switchOnOfBody(int relay, const QJsonObject& body);

}  // namespace relay::relayd
