#include "Dialogs.h"

#include <QMessageBox>

void QtMessageBoxes::Error(const QString& text) {
    QMessageBox::critical(nullptr, QStringLiteral("Erro"), text, QMessageBox::Ok);
}
