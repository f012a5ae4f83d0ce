/*
 * Puts the engine's messages and questions on screen as modal Qt boxes without a parent window;
 * each call blocks until its box is closed.
 */
#include "platform/Boxes.h"

#include <QApplication>
#include <QMessageBox>

void QtEngineBoxes::Error(const QString& caption, const QString& text) {
    QMessageBox::critical(nullptr, caption, text, QMessageBox::Ok);
}

void QtEngineBoxes::Warning(const QString& caption, const QString& text) {
    QMessageBox::warning(nullptr, caption, text, QMessageBox::Ok);
}

bool QtEngineBoxes::Confirm(const QString& caption, const QString& text) {
    // Dismissing the box without choosing Yes counts as a refusal.
    return QMessageBox::question(nullptr, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString ApplicationTitle() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Mensor") : name;
}
