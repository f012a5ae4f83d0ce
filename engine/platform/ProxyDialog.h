#pragma once
#include "ProxySettings.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QSpinBox;

// What the proxy dialog edits: the settings, with the port as the text typed.
struct ProxyDialogValues {
    ProxySettings Settings;
    QString PortText;
};
// Shows the dialog filled with the values; true when the operator confirmed (values changed).
using TProxyDialog = std::function<bool(ProxyDialogValues&)>;

class TFrmProxy : public QDialog {
    Q_OBJECT
  public:
    TFrmProxy(const ProxyDialogValues& values, const QString& note, QWidget* parent = nullptr);
    ProxyDialogValues Values() const;

  private:
    QComboBox* FScheme;
    QComboBox* FType;
    QLineEdit *FServer, *FPort, *FUser, *FPassword, *FScript, *FByPass, *FHeaderName, *FHeaderValue;
    QSpinBox* FMaxConnections;
};

// The product's dialog; note is shown under the fields.
TProxyDialog QtProxyDialog(const QString& note, QWidget* parent = nullptr);
