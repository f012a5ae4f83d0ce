#include "Principal.h"
#include "DbPassword.h"
#include "IniConf.h"

#include <QSqlError>
#include <exception>

namespace {
const QString kErroConexao = QStringLiteral("Erro na conexão - Verifique as Configurações");
#ifdef Q_OS_WIN
const QString kClientLibName = QStringLiteral("fbclient.dll");
#else
const QString kClientLibName = QStringLiteral("libfbclient.so.2");
#endif
} // namespace

TfrmPrincipal::TfrmPrincipal(QString programFolder, IMessageBoxes& boxes, QWidget* parent)
    : QMainWindow(parent), FProgramFolder(std::move(programFolder)), FBoxes(boxes),
      FConnectionName(QStringLiteral("BaseDados_%1").arg(quintptr(this), 0, 16)) {
    setWindowTitle(QStringLiteral("Kelmo - Mensor"));
    resize(882, 499);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), FConnectionName);
    db.setUserName(QStringLiteral("SYSDBA"));
    // Role, character set and dialect of the connection (dialect 3 is the driver's own).
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=WIN1252;ISC_DPB_SQL_ROLE_NAME=SYSDBA"));
    FormCreate();
}

TfrmPrincipal::~TfrmPrincipal() {
    {
        QSqlDatabase db = QSqlDatabase::database(FConnectionName, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(FConnectionName);
}

QSqlDatabase TfrmPrincipal::BaseDados() const {
    return QSqlDatabase::database(FConnectionName, false);
}

void TfrmPrincipal::FormCreate() {
    // Errors not handled below end the creation here and reach the operator as they are.
    try {
        ConectarBaseDados();
    } catch (const std::exception& e) {
        FBoxes.Error(QString::fromStdString(e.what()));
    }
}

void TfrmPrincipal::ConectarBaseDados() {
    QSqlDatabase db = BaseDados();
    db.close();
    // The platform's driver loads the Firebird client itself; this is where the program expects it.
    FClientLib = FProgramFolder + kClientLibName;
    const IniConf conf = IniConf::Read(FProgramFolder + QStringLiteral("Ini.conf"));
    const DbPasswordSetting password = ReadDbPassword();
    if (!password.problem.isEmpty()) {
        FBoxes.Error(kErroConexao + QStringLiteral("\r\n") + password.problem);
        return;
    }
    db.setPassword(password.password);
    FCaminho = conf.Path();
    FServidor = conf.Server();
    db.setDatabaseName(FCaminho);
    // The server text carries host and port exactly as configured ("host/port").
    db.setHostName(FServidor);
    db.setPort(-1);
    if (!db.open()) {
        QString message = db.lastError().databaseText();
        if (message.isEmpty()) message = db.lastError().text();
        FBoxes.Error(kErroConexao + QStringLiteral("\r\n") + message);
    }
    db.setPassword(QString());
}
