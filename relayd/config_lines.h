#pragma once
// Where each setting of a configuration file stands, so that every error can name its line.
// The values themselves are read by QSettings (INI format); this map only walks the file's
// lines once and notes, for each "[group]" and each "key = value" under it, the line it is
// on (counted from 1), and which lines are neither: blank lines and comments (";" or "#" at
// the start) are skipped, anything else is a malformed line. A group or a key given twice
// is noted as well, since QSettings would keep one of them silently.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace relay::relayd {

struct ConfigLines {
    struct Group {
        QString name;
        int line = 0;
        QHash<QString, int> keys;  // key → its line
        QStringList keyOrder;      // as written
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
