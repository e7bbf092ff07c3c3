#pragma once
// A JSON document written straight out as UTF-8 text, with RapidJSON's writer: no tree of
// values is built, so a command's answer (its exchanges and the seven relays) costs a tenth of
// what building a QJsonObject and writing it did. Strings are escaped by the writer; numbers
// take Qt's shortest form, and one that is not finite is written null. Keys are ASCII names
// given as they are.
//
//   JsonWriter json;
//   json.beginObject().field("relay", 3).field("on", true).endObject();
//   socket.write(json.text());  // {"relay":3,"on":true}
//
// The text is a document once every object and array begun has been ended.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <cstddef>
#include <memory>
#include <string_view>

namespace relay::relayd {

class JsonWriter {
public:
    JsonWriter();
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);

    JsonWriter& value(QStringView text);
    JsonWriter& value(bool flag);
    JsonWriter& value(int number);
    JsonWriter& value(qint64 number);
    JsonWriter& value(double number);
    // u"text" is a string; any other pointer, "text" among them, or a char would otherwise
    // be taken as a bool or a number, and is no value.
    JsonWriter& value(const char16_t* text) { return value(QStringView(text)); }
    template <typename Pointee>
    JsonWriter& value(const Pointee*) = delete;
    JsonWriter& value(char) = delete;
    JsonWriter& utf8(QByteArrayView text);  // text already in UTF-8
    JsonWriter& null();

    template <typename Value>
    JsonWriter& field(std::string_view name, const Value& value) {
        key(name);
        return this->value(value);
    }

    QByteArray text() const;

private:
    struct Writer;
    std::unique_ptr<Writer> writer_;
};

}  // namespace relay::relayd
