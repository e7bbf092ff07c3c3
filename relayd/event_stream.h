#pragma once
// The WebSocket clients of the live events, and the hub's signals turned into their JSON
// messages (api_json.h), one text message per event. A client may keep to one board. A
// client that does not read what it is sent is dropped once kMostBacklog bytes wait for it,
// so a stalled client never makes relayd hold an unbounded queue.

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QWebSocket;
class QJsonObject;

namespace relay::relayd {

class BoardHub;

class EventStream : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMostBacklog = 1 << 20;

    explicit EventStream(BoardHub& hub, QObject* parent = nullptr);
    ~EventStream() override;

    // Takes the client; `board` empty for every board.
    void add(std::unique_ptr<QWebSocket> socket, const QString& board);

private:
    struct Client;
    void publish(const QString& board, const QJsonObject& event);
    void drop(QWebSocket* socket);

    std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace relay::relayd
