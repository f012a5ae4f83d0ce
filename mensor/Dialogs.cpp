/*
 * Shows the program's modal boxes through Qt's ready-made dialogs, each call blocking until the
 * user has answered.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

void QtMessageBoxes::Error(const QString& text) {
    QMessageBox::critical(nullptr, QStringLiteral("Erro"), text, QMessageBox::Ok);
}

void QtMessageBoxes::Warning(const QString& text) {
    QMessageBox::warning(nullptr, QApplication::applicationName(), text, QMessageBox::Ok);
}

bool QtMessageBoxes::Confirm(const QString& text) {
    // No is the default button, so Enter on an unread question declines it; any result but Yes
    // counts as false.
    return QMessageBox::warning(nullptr, QApplication::applicationName(), text,
                                QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> QtMessageBoxes::Input(const QString& caption, const QString& prompt,
                                             const QString& initial) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal, initial, &ok);
    // ok separates a cancelled box from an empty text that was accepted.
    if (!ok) return std::nullopt;
    return text;
}
