/*
 * Computes how many boards fit under a limit of open files, and words the refusal for those that
 * do not.
 */
#include "relayd/board_room.h"

#include <algorithm>

namespace relay::relayd {

BoardRoom boardRoom(std::optional<qint64> fileLimit, bool mqtt) {
    if (!fileLimit) {
        return {};
    }
    const qint64 each = kDescriptorsPerBoard + (mqtt ? kDescriptorsPerMqttLink : 0);
    const qint64 free = *fileLimit - kBaseDescriptors - kClientDescriptors;
    // With 50 descriptors free and 8 per board, 6 boards fit. A limit below the reserve makes
    // `free` negative, which counts as 0 boards.
    return {fileLimit, std::max<qint64>(0, free / each)};
}

QString BoardRoom::refusal() const {
    return QStringLiteral(
               "sem descritores de arquivo para esta placa: o limite de %1 arquivos abertos "
               "dá para %2 placa(s) (LimitNOFILE no serviço)")
        .arg(fileLimit.value_or(0))
        .arg(boards);
}

}  // namespace relay::relayd
