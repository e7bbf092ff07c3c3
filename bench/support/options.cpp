/*
 * Finds the first occurrence of a name and reads the argument after it as a decimal int; text that
 * overflows an int also gives the fallback.
 */
#include "support/options.h"

namespace relay::bench {

int intOption(const QStringList& arguments, const QString& name, int fallback) {
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size()) {
        return fallback;
    }
    bool ok = false;
    const int value = arguments.at(at + 1).toInt(&ok);
    return ok ? value : fallback;
}

}  // namespace relay::bench
