#pragma once
// The measuring programs' few options, all "--name N" whole numbers with a default, so that
// bench/run.sh can make a run shorter or longer.

#include <QStringList>

namespace relay::bench {

// The number after `name` in `arguments`, or `fallback` when it is absent or not a number.
int intOption(const QStringList& arguments, const QString& name, int fallback);

}  // namespace relay::bench
