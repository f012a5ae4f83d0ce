/*
 * Turns the proxy settings into browser command-line switches, one case per proxy type; a missing
 * server or script address yields no switch, and user name and password are not passed here.
 */
#include "ProxySettings.h"

QStringList ProxySettings::ChromiumSwitches() const {
    QStringList out;
    switch (ProxyType) {
    case Direct:
        out << QStringLiteral("--no-proxy-server");
        break;
    case Autodetect:
        out << QStringLiteral("--proxy-auto-detect");
        break;
    case FixedServers:
        if (!ProxyServer.isEmpty()) {
            static const char* schemes[] = {"http", "socks4", "socks5"};
            // Scheme 2 picks socks5; a number outside the table, such as 7, falls back to http
            // instead of reading past its end.
            const int s = ProxyScheme >= 0 && ProxyScheme <= 2 ? ProxyScheme : 0;
            out << QStringLiteral("--proxy-server=%1://%2:%3")
                       .arg(QLatin1String(schemes[s]), ProxyServer)
                       .arg(ProxyPort);
            if (!ProxyByPassList.isEmpty())
                out << QStringLiteral("--proxy-bypass-list=") + ProxyByPassList;
        }
        break;
    case PacScript:
        if (!ProxyScriptURL.isEmpty()) out << QStringLiteral("--proxy-pac-url=") + ProxyScriptURL;
        break;
    default: // System: Chromium's own default
        break;
    }
    // Switch values are one argument each: blanks would split them.
    for (QString& s : out)
        s.remove(u' ');
    return out;
}
