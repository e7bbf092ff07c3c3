/*
 * Builds the object by inserting a null per key; repeated keys leave one.
 */
#include "relayd/json_shape.h"

namespace relay::relayd {

QJsonObject jsonShape(std::initializer_list<QStringView> keys) {
    QJsonObject shape;
    for (const QStringView key : keys) {
        shape.insert(key, QJsonValue());
    }
    return shape;
}

}  // namespace relay::relayd
