// Ends the browser form's protocol object and the application while deferred scripts are still
// pending. Exit code 0 when nothing ran on a destroyed object.
#include "QuietHost.h"
#include "protocol/uZErezav.Console.h"

#include <QCoreApplication>
#include <cstring>
#include <memory>
#include <thread>

int main(int argc, char** argv) {
    const bool formOutlivesApp = argc > 1 && std::strcmp(argv[1], "form-last") == 0;
    QuietHost host;
    std::unique_ptr<TFrmConsole> form;
    {
        QCoreApplication app(argc, argv);
        form = std::make_unique<TFrmConsole>();
        host.Watch(*form);
        form->SetConectado(true);
        for (int i = 0; i < 200; ++i)
            form->GetBatteryLevel();
        if (!formOutlivesApp) form.reset();
    }
    // Anything still in flight would now land on destroyed objects.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    form.reset();
    return 0;
}
