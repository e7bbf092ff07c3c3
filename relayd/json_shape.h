#pragma once
// A JSON object's shape: its keys, each null. QJsonObject keeps its keys sorted and
// encoded, and inserting a key is most of what building an object costs; a copy of a shape
// made once takes its values by assignment (object[key] = value) at under half the cost. The
// text QJsonDocument writes is the same, keys sorted either way. Every key of the shape must
// be given its value; a key that only some objects have is inserted into those.
//
//   static const QJsonObject shape = jsonShape({u"on", u"relay"});
//   QJsonObject relay = shape;
//   relay[u"on"] = true;
//   relay[u"relay"] = 3;

#include <QJsonObject>
#include <QStringView>
#include <initializer_list>

namespace relay::relayd {

QJsonObject jsonShape(std::initializer_list<QStringView> keys);

}  // namespace relay::relayd
