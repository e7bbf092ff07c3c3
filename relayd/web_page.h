#pragma once
// The operator's web page, served at "/" from the program's own resources (relayd/page/,
// compiled in by qt_add_resources): the page, its style sheet, its script and its icon, and
// nothing from anywhere else. The page reaches the boards only through the JSON API and the
// live events, as any other client does.
//
// Every asset goes out with kPageSecurityPolicy: scripts, styles, images and connections
// from this server only (no inline script or style, no other origin), no frames, no forms
// sent elsewhere; and with "X-Content-Type-Options: nosniff", so that a browser takes each
// asset only as the type given.

#include <QByteArray>
#include <QString>
#include <optional>

namespace relay::relayd {

inline constexpr char kPageSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct PageAsset {
    QByteArray body;
    QByteArray contentType;
};

// The asset at a URL's path ("/", "/page.css", "/page.js", "/icon.svg"); none for any
// other path.
std::optional<PageAsset> pageAsset(const QString& path);

}  // namespace relay::relayd
