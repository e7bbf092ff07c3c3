#include "relayd/json_writer.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <QLocale>
#include <QStringEncoder>
#include <cmath>

namespace relay::relayd {

struct JsonWriter::Writer {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> json{buffer};
    // A string's UTF-8, kept between strings so that converting one allocates nothing.
    // Stateless: a string that ends in half a surrogate pair has it replaced, not carried over.
    QByteArray utf8;
    QStringEncoder encoder{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
};

JsonWriter::JsonWriter() : writer_(std::make_unique<Writer>()) {}

JsonWriter::~JsonWriter() = default;

JsonWriter& JsonWriter::beginObject() {
    writer_->json.StartObject();
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    writer_->json.EndObject();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    writer_->json.StartArray();
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    writer_->json.EndArray();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    writer_->json.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    return *this;
}

// A UTF-16 unit takes at most three bytes of UTF-8; half a surrogate pair becomes U+FFFD.
JsonWriter& JsonWriter::value(QStringView text) {
    QByteArray& bytes = writer_->utf8;
    bytes.resize(text.size() * 3);
    const char* end = writer_->encoder.appendToBuffer(bytes.data(), text);
    return utf8(QByteArrayView(bytes.constData(), end - bytes.constData()));
}

JsonWriter& JsonWriter::utf8(QByteArrayView text) {
    writer_->json.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    writer_->json.Bool(flag);
    return *this;
}

JsonWriter& JsonWriter::value(int number) {
    writer_->json.Int(number);
    return *this;
}

JsonWriter& JsonWriter::value(qint64 number) {
    writer_->json.Int64(number);
    return *this;
}

// Qt's shortest form, as Qt's own JSON writer gives it ("3", "0.001298", "1e-04"): RapidJSON's
// would write 3 as "3.0" and some values with seventeen digits.
JsonWriter& JsonWriter::value(double number) {
    if (!std::isfinite(number)) {
        return null();
    }
    const QByteArray text = QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
    writer_->json.RawValue(text.constData(), static_cast<size_t>(text.size()),
                           rapidjson::kNumberType);
    return *this;
}

JsonWriter& JsonWriter::null() {
    writer_->json.Null();
    return *this;
}

QByteArray JsonWriter::text() const {
    return QByteArray(writer_->buffer.GetString(),
                      static_cast<qsizetype>(writer_->buffer.GetSize()));
}

}  // namespace relay::relayd
