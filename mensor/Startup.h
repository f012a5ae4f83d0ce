#pragma once
#include <QString>

// Writes the browser runtime's folders into ConfZErezav.ini, creates them, hands them to
// GlobalCEFApp and starts the runtime. Throws when the configuration cannot be used.
bool PrepareBrowserRuntime(const QString& programFolder);

// The whole program: runtime first, then the main window and its message loop.
int MensorMain(int argc, char** argv);
