#include "component/uZErezav.ConsoleForm.h"
#include "platform/Boxes.h"
#include "settings/uZErezav.ConfigCEF.h"
#include "component/uZErezav.h"

// The proxy settings dialog: its password from the keyring, and stored there again.
void TFrmConsoleForm::ConfigureNetWork(std::function<void(bool ok)> done) {
    if (!GlobalCEFApp) {
        if (done) done(false);
        return;
    }
    // The stored password is asked of the keyring only when the dialog would show it.
    const ProxySettings& current = GlobalCEFApp->Proxy;
    if (current.ProxyUsername.isEmpty() || !current.ProxyPassword.isEmpty())
        return AskProxySettings(std::move(done));
    GlobalCEFApp->LoadProxyPassword(this, [this, done = std::move(done)]() mutable {
        try {
            AskProxySettings(std::move(done));
        } catch (const EngineError& e) {
            FOwner.Boxes().Error(ApplicationTitle(), e.Message());
        }
    });
}

void TFrmConsoleForm::AskProxySettings(std::function<void(bool ok)> done) {
    ProxyDialogValues values;
    values.Settings = GlobalCEFApp->Proxy;
    values.PortText = QString::number(values.Settings.ProxyPort);
    TProxyDialog dialog =
        ProxyDialog ? ProxyDialog
                    : QtProxyDialog(FOwner.Translator().Text(TMsg::ProxyAppliesAtStart), this);
    if (!dialog(values)) {
        if (done) done(true);
        return;
    }
    bool isNumber = false;
    const int port = values.PortText.trimmed().toInt(&isNumber);
    if (!isNumber)
        throw EngineError(QStringLiteral("'%1' is not a valid integer value").arg(values.PortText));
    values.Settings.ProxyPort = port;
    const ProxySettings settings = values.Settings;
    GlobalCEFApp->WriteProxySettings(
        settings, this, [this, settings, done](bool ok, const QString& error) {
            if (!ok)
                FOwner.Boxes().Error(ApplicationTitle(),
                                     FOwner.Translator().Format(TMsg::ProxyKeyringMissing, error));
            if (ok && GlobalCEFApp) {
                GlobalCEFApp->Proxy = settings;
                // The browser takes the proxy when it starts: at the next connection.
                GlobalCEFApp->ApplyProxy();
            }
            if (done) done(ok);
        });
}
