/*
 * Answers a URL path with a file from the program's resources and its content type. The path
 * serves only as a key to a fixed table and never becomes part of a file name.
 */
#include "relayd/web_page.h"

#include <QFile>
#include <QHash>

namespace relay::relayd {
namespace {

struct AssetSource {
    QString resource;
    QByteArray contentType;
};

// Built at the first call and kept, so the iterators that pageAsset() compares belong to the same
// table.
const QHash<QString, AssetSource>& assets() {
    static const QHash<QString, AssetSource> table{
        {QStringLiteral("/"),
         {QStringLiteral(":/relayd/page/index.html"), "text/html; charset=utf-8"}},
        {QStringLiteral("/page.css"),
         {QStringLiteral(":/relayd/page/page.css"), "text/css; charset=utf-8"}},
        {QStringLiteral("/page.js"),
         {QStringLiteral(":/relayd/page/page.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/icon.svg"), {QStringLiteral(":/relayd/page/icon.svg"), "image/svg+xml"}},
    };
    return table;
}

}  // namespace

std::optional<PageAsset> pageAsset(const QString& path) {
    const auto found = assets().constFind(path);
    if (found == assets().constEnd()) {
        return std::nullopt;
    }
    QFile file(found->resource);
    // A resource that cannot be opened gives the same answer as an unknown path.
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return PageAsset{file.readAll(), found->contentType};
}

}  // namespace relay::relayd
