#pragma once
#include <QString>

// Writes the browser runtime's folders into ConfZErezav.ini, creates them, hands them to
// GlobalCEFApp and starts the runtime. Throws when the configuration cannot be used.
bool PrepareBrowserRuntime(const QString& programFolder);
// An installed Mensor's per-user folder: made at first start, with the packaged page script
// (again when the package brings a newer one) and the browser runtime's files linked in.
void PrepareInstalledFolder(const QString& programFolder, const QString& installedScript);

// The whole program: runtime first, then the main window and its message loop.
int MensorMain(int argc, char** argv);
