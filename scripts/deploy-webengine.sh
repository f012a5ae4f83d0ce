#!/usr/bin/env bash
# Puts Qt WebEngine's runtime files (helper process, resources, locales) into a program
# folder's CEF tree, where Mensor hands them to the runtime. Links, not copies.
set -euo pipefail
dest=${1:?usage: deploy-webengine.sh PROGRAM_FOLDER}
libexec=$(qtpaths6 --query QT_INSTALL_LIBEXECS 2>/dev/null || echo /usr/lib/qt6/libexec)
data=$(qtpaths6 --query QT_INSTALL_DATA 2>/dev/null || echo /usr/share/qt6)
trans=$(qtpaths6 --query QT_INSTALL_TRANSLATIONS 2>/dev/null || echo /usr/share/qt6/translations)
mkdir -p "$dest/CEF/locales"
ln -sfn "$libexec/QtWebEngineProcess" "$dest/CEF/QtWebEngineProcess"
for f in "$data"/resources/*; do ln -sfn "$f" "$dest/CEF/$(basename "$f")"; done
for f in "$trans"/qtwebengine_locales/*.pak; do ln -sfn "$f" "$dest/CEF/locales/$(basename "$f")"; done
