#pragma once
// How the page host starts the browser: settings only, read by the engine's runtime object.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

struct TBrowserOptions {
    // The executable: a name looked up on the path, or a path. "chromium" on Debian; Chrome or
    // Edge elsewhere.
    QString Executable = QStringLiteral("chromium");
    // The profile folder (the login lives there) and the cache folder (empty: inside the profile).
    QString ProfileDir, CacheDir;
    // Only pages of this origin may be loaded in the page's main frame (empty: the first
    // address loaded).
    QString AllowedOrigin;
    // Empty: the browser's own user agent, without "Headless".
    QString UserAgent;
    // The proxy's switches (--proxy-server ...) and logging; the proxy's credentials and a
    // header for every request.
    QStringList ExtraSwitches;
    QString ProxyUser, ProxyPassword;
    QByteArray HeaderName, HeaderValue;
    // The page's size at zoom 1 (CSS pixels).
    QSize Viewport{1000, 569};
    // A command the page never answers within this is a page that stopped answering.
    int CommandBoundMs = 30000;
    // How long the browser may take to come up and attach to its page.
    int StartBoundMs = 20000;
};
