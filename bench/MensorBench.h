#pragma once
// What Mensor's benchmarks share: a program folder and a fresh database for Mensor against the
// stand-in WhatsApp Web, boxes that only print, and the login through the stand-in's QR code.
#include "BrowserFixtures.h"
#include "Principal.h"
#include "Unpaced.h"

#include <cstdio>
#include <optional>

namespace mensorbench {

using unpaced::QuietBoxes;

// The folder's Ini.conf names a fresh database; the browser runtime is started. The database's
// path, empty (with the reason printed) when something could not be made.
inline QString PrepareMensor(const browser::StandIn& standIn, const QString& folder,
                             const QString& dbPrefix) {
    const QString db = testsupport::FreshDatabase(dbPrefix);
    if (db.isEmpty()) return {};
    qputenv("ZEREZAV_WHATSAPP_URL", standIn.Address().toUtf8());
    qputenv("MENSOR_DB_PASSWORD", testsupport::DatabasePassword().toUtf8());
    browser::PrepareProgramFolder(folder);
    testsupport::WriteFileBytes(
        folder + QStringLiteral("/Ini.conf"),
        QStringLiteral("Kelmo\r\n%1\r\n\r\n127.0.0.1\r\n\r\n\r\n\r\n\r\n").arg(db).toUtf8());
    if (!browser::StartRuntime(folder)) {
        fprintf(stderr, "browser runtime did not start\n");
        return {};
    }
    return db;
}

// Pairs the stand-in's phone once the window shows the QR code; true once the window is online.
inline bool LogIn(browser::StandIn& standIn, TfrmPrincipal& window) {
    using browser::WaitFor;
    if (!WaitFor([&] { return standIn.Get("/control/state").value("showingCode", false); },
                 30000)) {
        fprintf(stderr, "no QR code\n");
        return false;
    }
    standIn.Post("/control/pair");
    if (!WaitFor([&] { return window.StatusText() == QStringLiteral("OnLine"); }, 30000)) {
        fprintf(stderr, "not online\n");
        return false;
    }
    return true;
}

} // namespace mensorbench
