#pragma once
#include "DbEvents.h"
#include "DbPassword.h"
#include "EstadoFila.h"
#include "Instancias.h"
#include "Dialogs.h"
#include "Pacing.h"
#include "PainelConta.h"
#include "PassagemEnvio.h"
#include "WhatApp_Class.h"

#include <QDateTime>
#include <QMainWindow>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class TGradeFila;
class IRandom;
class IEngineBoxes;
class ZErezav;
struct TMessageAck;

// Mensor's main window: the database connection, the engine, the queue's grid and the status;
// it runs the send pass (TPassagemEnvio) on its timer and on the database's event.
class TfrmPrincipal : public QMainWindow, public IFacadeHost {
    Q_OBJECT
  public:
    // What the window needs from outside; anything left empty gets the product's own.
    struct Environment {
        IMessageBoxes* Boxes = nullptr;
        std::shared_ptr<IPause> Pause;
        std::shared_ptr<IRandom> Random;
        // The engine's modal boxes (the engine's own when empty).
        std::shared_ptr<IEngineBoxes> EngineBoxes;
        // Seconds of the random pause after a row: drawn from 1 to this (14 in the product).
        int MaxPauseSeconds = 14;
        // The engine starts its login 5 s after the window (tests may start it at once).
        int ConnectDelayMs = 5000;
        // The database password, taken at start before any browser process (else read from
        // the installation's setting when the window connects).
        std::optional<DbPasswordSetting> Password;
        // The clock of the account's limits (the system's when empty).
        std::shared_ptr<IClock> Clock;
    };
    TfrmPrincipal(QString programFolder, Environment env, QWidget* parent = nullptr);
    TfrmPrincipal(QString programFolder, IMessageBoxes& boxes, QWidget* parent = nullptr);
    ~TfrmPrincipal() override;

    QSqlDatabase BaseDados() const;
    // The connection settings last applied (the password is never kept here).
    const QString& ClientLib() const { return FClientLib; }
    const QString& Servidor() const { return FServidor; }
    const QString& Caminho() const { return FCaminho; }

    // ---- IFacadeHost
    ZErezav& Engine() override { return *ZErezav1; }
    IMessageBoxes& Boxes() override { return *FBoxes; }
    IPause& Pause() override { return *FPause; }
    bool& Verificou() override { return FVerificou; }
    bool& FoneWhatsapp() override { return FFoneWhatsapp; }

    // Ends the program without asking (signals, the session manager): status row 'F', the
    // engine shut down without its confirmation box, the window closed.
    void CloseWithoutQuestion();

    // ---- what tests and the demo look at
    QString StatusText() const;
    // This instance and the instances online, as the status bar shows them.
    QString InstancesText() const;
    QString SendingText() const;
    QString LogText() const;
    int LogLines() const;
    TGradeFila* GridModel() const { return FGridModel; }
    void OpenGridForTests() { OpenGrid(); }
    bool PassRunning() const { return FPassagem->Running(); }
    int PassesRun() const { return FPassesRun; }
    // Statements the send pass ran on the database (the benchmark's figure).
    qint64 PassStatements() const { return FPassagem->Statements(); }
    QTimer& SendTimer() { return tmrEnviaMsg; }
    QProgressBar* Battery() const { return prgBateria; }
    QLabel* Number() const { return lblNumeroCelular; }
    const TPainelConta& PainelConta() const { return *FPainelConta; }
    QPushButton* ButtonTestar() const { return btnTestarEnvio; }
    DbEvents& Events() { return *FEvents; }
    // The log keeps this many most recent lines.
    static constexpr int kLogLines = 5000;
    // The test text of "Testar", before the number.
    static QString TestText();

    // ---- the window's handlers
    void tmrConectarTimer();
    void tmrEnviaMsgTimer();
    // Says (log, status bar) when this Mensor stops or starts sending for its number's holder.
    void DizerSeNaoEnvia();
    void Pulso();
    void tmrBateriaTimer();
    void IB_Events1EventAlert(const QString& AEventName);
    void ZErezav1GetStatus();
    void ZErezav1GetMyNumber();
    void ZErezav1GetCheckIsValidNumber(const QString& number, bool isValid);
    void btnAutenticarClick();
    void btnWhatsWebClick();
    void btnDesconectarClick();
    void btnTestarEnvioClick();
    void cxButton1Click();
    void AdicionarLog(const QString& text);
    // Sends a given-up row again (the grid's "Reenviar").
    bool ReenviarLinha(int id);
    QAction* ReenviarAction() const { return actReenviar; }
    QTableView* Grid() const { return cxGrid1; }
    bool VerificarConexao();
    void AtualizarStatusConexao(bool online);

  protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    void BuildWindow();
    QWidget* BuildButtons(QWidget* central);
    QWidget* BuildGrid(QWidget* central);
    QWidget* BuildStatusBar(QWidget* central);
    void BuildEngine();
    void FormCreate();
    void ConectarBaseDados();
    void OpenGrid();
    void ApplicationMinimize();
    void TrayDoubleClick();
    void ShutDownEngine(bool warning);
    void EngineEnded();
    // After a pass: the grid again, the timers on, or the close asked for meanwhile.
    void PassEnded();
    void MostrarSituacao(const QString& situacao);

    const QString FProgramFolder;
    // The reason not to send last said (empty: it sends).
    QString FRecusaDita;
    QtMessageBoxes FOwnBoxes;
    IMessageBoxes* FBoxes;
    std::shared_ptr<IPause> FPause;
    std::shared_ptr<IRandom> FRandom;
    std::shared_ptr<IClock> FClock;
    Environment FEnv;
    const QString FConnectionName;
    QString FClientLib, FServidor, FCaminho;

    QPushButton *btnAutenticar, *btnWhatsWeb, *btnDesconectar, *btnTestarEnvio, *cxButton1;
    QPlainTextEdit* Memo1;
    QTableView* cxGrid1;
    QAction* actReenviar;
    TGradeFila* FGridModel;
    QLabel* FEmptyGrid;
    QLabel* lblStatusConexao;
    QLabel* lblInstancias;
    // What sending is like: a pause, a limit reached (hidden while the queue goes).
    QLabel* lblEnvio;
    QLabel* lblNumeroCelular;
    QLabel* imgCarregando;
    QProgressBar* prgBateria;
    QSystemTrayIcon* triTryIcon;
    QTimer tmrConectar, tmrEnviaMsg, tmrBateria;
    // This Mensor's heartbeat on its number's row, whatever a pass does.
    QTimer tmrPulso;
    ZErezav* ZErezav1 = nullptr;
    std::unique_ptr<DbEvents> FEvents;
    std::unique_ptr<TPassagemEnvio> FPassagem;
    std::unique_ptr<TInstancias> FInstancias;
    TPainelConta* FPainelConta = nullptr;
    // The operator's test sends under way.
    std::vector<std::unique_ptr<TWhatsApp>> FTestes;

    bool FVerificou = false;
    bool FFoneWhatsapp = false;
    int FPassesRun = 0;
    bool FClosing = false;
    bool FQuiet = false;
    bool FClosed = false;
    // Closing: the engine was asked to end and the window closes once it has.
    bool FAwaitingEnd = false;
};
