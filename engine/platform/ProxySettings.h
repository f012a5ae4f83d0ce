#pragma once
#include <QString>
#include <QStringList>

// The browser's proxy, as the proxy dialog edits it and "Config NetWork" stores it.
struct ProxySettings {
    enum Scheme { Http = 0, Socks4 = 1, Socks5 = 2 };
    enum Type { Direct = 0, Autodetect = 1, System = 2, FixedServers = 3, PacScript = 4 };
    static QStringList SchemeNames() {
        return {QStringLiteral("HTTP"), QStringLiteral("SOCKS4"), QStringLiteral("SOCKS5")};
    }
    static QStringList TypeNames() {
        return {QStringLiteral("Direct"), QStringLiteral("Autodetect"), QStringLiteral("System"),
                QStringLiteral("Fixed servers"), QStringLiteral("PAC script")};
    }

    int ProxyScheme = Http;
    int ProxyType = System;
    QString ProxyServer;
    int ProxyPort = 80;
    QString ProxyUsername;
    // Never written to the settings file; kept in the user's keyring.
    QString ProxyPassword;
    QString ProxyScriptURL;
    QString ProxyByPassList;
    QString CustomHeaderName;
    QString CustomHeaderValue;
    int MaxConnectionsPerProxy = 32; // 7 to 99

    // Chromium switches for this proxy (they apply when the browser starts).
    QStringList ChromiumSwitches() const;
    bool operator==(const ProxySettings&) const = default;
};
