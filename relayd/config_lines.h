#pragma once
// The lines of a configuration file in INI form, read once: each "[group]" and each
// "key = value" under it, with the line it is on (counted from 1), so that every error can
// name its line, and which lines are neither: blank lines and comments (";" or "#" as the
// first character that is not a blank) are skipped, anything else is a malformed line. A
// group or a key given twice is noted as well; the value kept is the first one.
//
// A value is the text after the first "=", without the blanks at its ends, exactly as
// written: commas, "#" and ";" inside it, backslashes (C:\ProgramData\relay-panel\...) and
// UTF-8 stay as they are. A value that starts and ends with a double quote is the text
// between them, blanks at its ends included. In either form \" stands for a double quote;
// it is the one escape, so that a quoted value can hold one.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace relay::relayd {

struct ConfigLines {
    struct Group {
        QString name;
        int line = 0;
        QHash<QString, int> keys;        // key → its line
        QHash<QString, QString> values;  // key → its value
        QStringList keyOrder;            // as written

        // The key's value, or an empty text when the key is not there.
        QString value(const QString& key) const { return values.value(key); }
    };
    QList<Group> groups;                    // as written; keys before any group are in ""
    QList<int> malformed;                   // lines that are no group, key, comment or blank
    QList<QPair<int, QString>> duplicates;  // line, "[group]" or "key" given again

    const Group* group(const QString& name) const;
    // The line of a key in a group, or the group's own line when the key is not there.
    int lineOf(const QString& group, const QString& key = {}) const;
};

ConfigLines mapConfigLines(const QByteArray& text);

}  // namespace relay::relayd
