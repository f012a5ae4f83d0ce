/*
 * Builds the proxy form from a set of values and reads the fields back into a new set.
 * QtProxyDialog wraps this in a callable that opens a fresh dialog per call, waits for the
 * operator and copies the result out only after OK. The port passes through as text, since nothing
 * here turns it into a number.
 */
#include "ProxyDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

TFrmProxy::TFrmProxy(const ProxyDialogValues& v, const QString& note, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Proxy"));
    auto* form = new QFormLayout;
    FScheme = new QComboBox(this);
    FScheme->addItems(ProxySettings::SchemeNames());
    // List positions stand for the enum values, so SchemeNames and TypeNames must keep the order
    // of Scheme and Type: "SOCKS5" at index 2 is Socks5 = 2.
    FScheme->setCurrentIndex(v.Settings.ProxyScheme);
    FType = new QComboBox(this);
    FType->addItems(ProxySettings::TypeNames());
    FType->setCurrentIndex(v.Settings.ProxyType);
    // The dialog is the parent of each field and frees it.
    auto edit = [this](const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setMinimumWidth(260);
        return e;
    };
    FServer = edit(v.Settings.ProxyServer);
    FPort = edit(v.PortText);
    FUser = edit(v.Settings.ProxyUsername);
    FPassword = edit(v.Settings.ProxyPassword);
    FPassword->setEchoMode(QLineEdit::Password);
    FScript = edit(v.Settings.ProxyScriptURL);
    FByPass = edit(v.Settings.ProxyByPassList);
    FHeaderName = edit(v.Settings.CustomHeaderName);
    FHeaderValue = edit(v.Settings.CustomHeaderValue);
    FMaxConnections = new QSpinBox(this);
    FMaxConnections->setRange(7, 99);
    // The spin box clamps: a stored 3 shows as 7 and comes back as 7 on OK.
    FMaxConnections->setValue(v.Settings.MaxConnectionsPerProxy);
    form->addRow(QStringLiteral("Tipo"), FType);
    form->addRow(QStringLiteral("Esquema"), FScheme);
    form->addRow(QStringLiteral("Servidor"), FServer);
    form->addRow(QStringLiteral("Porta"), FPort);
    form->addRow(QStringLiteral("Usuário"), FUser);
    form->addRow(QStringLiteral("Senha"), FPassword);
    form->addRow(QStringLiteral("Script PAC"), FScript);
    form->addRow(QStringLiteral("Exceções"), FByPass);
    form->addRow(QStringLiteral("Cabeçalho (nome)"), FHeaderName);
    form->addRow(QStringLiteral("Cabeçalho (valor)"), FHeaderValue);
    form->addRow(QStringLiteral("Máx. conexões por proxy"), FMaxConnections);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    if (!note.isEmpty()) {
        auto* label = new QLabel(note, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addWidget(buttons);
}

// Starts from default settings, so ProxyPort stays 80 whatever was typed; the caller has to take
// the port from PortText.
ProxyDialogValues TFrmProxy::Values() const {
    ProxyDialogValues v;
    v.Settings.ProxyScheme = FScheme->currentIndex();
    v.Settings.ProxyType = FType->currentIndex();
    v.Settings.ProxyServer = FServer->text().trimmed();
    v.PortText = FPort->text().trimmed();
    // User name, password and header value keep their outer blanks, which can be part of them; the
    // other text fields are trimmed.
    v.Settings.ProxyUsername = FUser->text();
    v.Settings.ProxyPassword = FPassword->text();
    v.Settings.ProxyScriptURL = FScript->text().trimmed();
    v.Settings.ProxyByPassList = FByPass->text().trimmed();
    v.Settings.CustomHeaderName = FHeaderName->text().trimmed();
    v.Settings.CustomHeaderValue = FHeaderValue->text();
    v.Settings.MaxConnectionsPerProxy = FMaxConnections->value();
    return v;
}

TProxyDialog QtProxyDialog(const QString& note, QWidget* parent) {
    // The note is copied, but parent is a bare pointer: unless null, it must still exist whenever
    // the callable runs.
    return [note, parent](ProxyDialogValues& values) {
        TFrmProxy dialog(values, note, parent);
        // Cancelling leaves the caller's values untouched.
        if (dialog.exec() != QDialog::Accepted) return false;
        values = dialog.Values();
        return true;
    };
}
