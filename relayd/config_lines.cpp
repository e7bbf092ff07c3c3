#include "relayd/config_lines.h"

#include <QByteArrayList>

namespace relay::relayd {

const ConfigLines::Group* ConfigLines::group(const QString& name) const {
    for (const Group& each : groups) {
        if (each.name == name) {
            return &each;
        }
    }
    return nullptr;
}

int ConfigLines::lineOf(const QString& groupName, const QString& key) const {
    const Group* found = group(groupName);
    if (found == nullptr) {
        return 0;
    }
    // Falls back to the group's own line when the key is absent, so an error about a missing key
    // still points somewhere useful.
    return found->keys.value(key, found->line);
}

namespace {

bool isSkipped(const QByteArray& line) {
    return line.isEmpty() || line.startsWith(';') || line.startsWith('#');
}

// Where the double quote that closes a value opened by one stands, or -1 when none does.
qsizetype closingQuote(const QByteArray& text) {
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
            ++i;
        } else if (text[i] == '"') {
            return i;
        }
    }
    return -1;
}

// The value of the text after a line's "=" (config_lines.h).
QString settingValue(const QByteArray& written) {
    QByteArray text = written.trimmed();
    if (text.startsWith('"') && closingQuote(text) == text.size() - 1) {
        text = text.mid(1, text.size() - 2);
    }
    text.replace("\\\"", "\"");
    return QString::fromUtf8(text);
}

}  // namespace

ConfigLines mapConfigLines(const QByteArray& text) {
    ConfigLines map;
    map.groups.append({QString(), 0, {}, {}, {}});
    // A byte order mark before the first line is no part of it: Windows editors write one
    // at the start of a file saved as UTF-8.
    const QByteArray kByteOrderMark = "\xEF\xBB\xBF";
    const QByteArrayList lines =
        (text.startsWith(kByteOrderMark) ? text.mid(kByteOrderMark.size()) : text).split('\n');
    for (int index = 0; index < lines.size(); ++index) {
        const int number = index + 1;
        const QByteArray line = lines[index].trimmed();
        if (isSkipped(line)) {
            continue;
        }
        if (line.startsWith('[') && line.endsWith(']')) {
            const QString name = QString::fromUtf8(line.mid(1, line.size() - 2).trimmed());
            if (map.group(name) != nullptr) {
                map.duplicates.append({number, u'[' + name + u']'});
            }
            map.groups.append({name, number, {}, {}, {}});
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0) {
            map.malformed.append(number);
            continue;
        }
        const QString key = QString::fromUtf8(line.left(equals).trimmed());
        ConfigLines::Group& group = map.groups.last();
        if (group.keys.contains(key)) {
            map.duplicates.append({number, key});
            continue;
        }
        group.keys.insert(key, number);
        group.values.insert(key, settingValue(line.mid(equals + 1)));
        group.keyOrder.append(key);
    }
    return map;
}

}  // namespace relay::relayd
