#pragma once
#include "Dialogs.h"

#include <QMainWindow>
#include <QSqlDatabase>
#include <QString>

// Mensor's main window: it holds the database connection and, later, the send queue.
class TfrmPrincipal : public QMainWindow {
    Q_OBJECT
  public:
    TfrmPrincipal(QString programFolder, IMessageBoxes& boxes, QWidget* parent = nullptr);
    ~TfrmPrincipal() override;

    QSqlDatabase BaseDados() const;
    // The connection settings last applied (the password is never kept here).
    const QString& ClientLib() const { return FClientLib; }
    const QString& Servidor() const { return FServidor; }
    const QString& Caminho() const { return FCaminho; }

  private:
    void FormCreate();
    void ConectarBaseDados();

    const QString FProgramFolder;
    IMessageBoxes& FBoxes;
    const QString FConnectionName;
    QString FClientLib, FServidor, FCaminho;
};
