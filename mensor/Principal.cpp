#include "Principal.h"
#include "DbPassword.h"
#include "platform/TextCodec.h"
#include "GradeFila.h"
#include "IniConf.h"
#include "platform/Badge.h"
#include "platform/Random.h"
#include "component/uZErezav.ConsoleForm.h"
#include "component/uZErezav.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>
#include <QSysInfo>
#include <QStyleOptionButton>
#include <QTableView>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

namespace {
const QString kErroConexao = QStringLiteral("Erro na conexão - Verifique as Configurações");
const QString kEvento = QStringLiteral("WHATS_CONFIG");
const QString kComando = QStringLiteral("ENVIAR MENSAGEM");
#ifdef Q_OS_WIN
const QString kClientLibName = QStringLiteral("fbclient.dll");
#else
const QString kClientLibName = QStringLiteral("libfbclient.so.2");
#endif

QIcon Icone(QStyle::StandardPixmap p) {
    return QApplication::style()->standardIcon(p);
}

// A button with its picture above a caption that wraps (the captions are longer than the
// buttons are wide); text() stays the caption.
class CaptionButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        opt.text.clear();
        opt.icon = QIcon();
        style()->drawControl(QStyle::CE_PushButton, &opt, &p, this);
        const QRect r = rect().adjusted(4, 6, -4, -4);
        icon().paint(&p, QRect(r.left(), r.top(), r.width(), 24), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::ButtonText));
        p.drawText(QRect(r.left(), r.top() + 26, r.width(), r.height() - 26),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
    }
};

} // namespace

QString TfrmPrincipal::TestText() {
    return QStringLiteral("😄 Você esta recebendo uma msg de teste \r\n"
                          "Tudo certo 👍🏻\r\n"
                          "Sistema esta conectado ao WhatsApp com o numero : 📞");
}

TfrmPrincipal::TfrmPrincipal(QString programFolder, IMessageBoxes& boxes, QWidget* parent)
    : TfrmPrincipal(std::move(programFolder), Environment{&boxes, {}, {}, {}, 14, 5000, {}, {}},
                    parent) {}

TfrmPrincipal::TfrmPrincipal(QString programFolder, Environment env, QWidget* parent)
    : QMainWindow(parent), FProgramFolder(std::move(programFolder)),
      FBoxes(env.Boxes ? env.Boxes : &FOwnBoxes),
      FPause(env.Pause ? env.Pause : std::make_shared<TimerPause>()),
      FRandom(env.Random ? env.Random : ProcessRandom()),
      FClock(env.Clock ? env.Clock : std::make_shared<SystemClock>()), FEnv(env),
      FConnectionName(QStringLiteral("BaseDados_%1").arg(quintptr(this), 0, 16)) {
    setWindowTitle(QStringLiteral("Kelmo - Mensor"));
    resize(882, 499);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), FConnectionName);
    db.setUserName(DbUser());
    // Role, character set and dialect of the connection (dialect 3 is the driver's own).
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=WIN1252;ISC_DPB_SQL_ROLE_NAME=SYSDBA"));
    BuildWindow();
    BuildEngine();
    FEvents = std::make_unique<DbEvents>([this] { return BaseDados(); },
                                         [this] {
                                             ConectarBaseDados();
                                             return BaseDados().isOpen();
                                         },
                                         this);
    connect(FEvents.get(), &DbEvents::EventAlert, this,
            [this](const QString& name) { IB_Events1EventAlert(name); });
    connect(FEvents.get(), &DbEvents::Reconnected, this, [this] {
        AdicionarLog(QStringLiteral("conexão com o banco refeita; evento registrado de novo"));
        FInstancias->EsquecerColunas();
        FPassagem->WritePendingStamps();
        OpenGrid();
    });
    // The session manager ending the session: close in order, without asking.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { CloseWithoutQuestion(); });
    FormCreate();
}

TfrmPrincipal::~TfrmPrincipal() {
    FEvents.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(FConnectionName, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(FConnectionName);
}

QSqlDatabase TfrmPrincipal::BaseDados() const {
    return QSqlDatabase::database(FConnectionName, false);
}

// ---- window

void TfrmPrincipal::BuildWindow() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildButtons(central));
    layout->addWidget(BuildGrid(central), 1);
    FPainelConta = new TPainelConta(
        central,
        {[this](const QString& coluna, const QString& texto) {
             if (const QString e = FInstancias ? FInstancias->Escrever(coluna, texto) : QString();
                 !e.isEmpty())
                 AdicionarLog(
                     QStringLiteral("erro ao gravar %1 em WHATS_CONFIG: %2").arg(coluna, e));
         },
         [this](const QString& texto) { AdicionarLog(texto); }, [this] { return FClock->Now(); }});
    layout->addWidget(FPainelConta);
    layout->addWidget(BuildStatusBar(central));
    setCentralWidget(central);

    triTryIcon = new QSystemTrayIcon(QIcon(LetterBadge(32, u'M')), this);
    triTryIcon->setToolTip(QStringLiteral("Kelmo - Mensor"));
    triTryIcon->show();
    connect(triTryIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::DoubleClick) TrayDoubleClick();
            });

    tmrConectar.setInterval(FEnv.ConnectDelayMs);
    tmrEnviaMsg.setInterval(15000);
    tmrBateria.setInterval(1000);
    connect(&tmrConectar, &QTimer::timeout, this, [this] { tmrConectarTimer(); });
    connect(&tmrEnviaMsg, &QTimer::timeout, this, [this] { tmrEnviaMsgTimer(); });
    connect(&tmrBateria, &QTimer::timeout, this, [this] { tmrBateriaTimer(); });
    connect(&tmrPulso, &QTimer::timeout, this, [this] { Pulso(); });
}

// Said on its own timer, well inside the time after which another Mensor may take the number;
// a refused Mensor asks again each time and takes the number once its holder is gone.
void TfrmPrincipal::Pulso() {
    if (FClosing || FClosed || !FInstancias) return;
    const bool dono = FInstancias->Dono();
    if (const QString e = FInstancias->Status(TWhatsApp(*this).Esta_Conectado()); !e.isEmpty())
        AdicionarLog(QStringLiteral("erro no banco: ") + e);
    if (dono == FInstancias->Dono()) return;
    DizerSeNaoEnvia();
    if (FInstancias->Dono() && !FPassagem->Running()) tmrEnviaMsg.start();
}

// The top panel: the five buttons and the log box.
QWidget* TfrmPrincipal::BuildButtons(QWidget* central) {
    auto* Panel1 = new QWidget(central);
    Panel1->setFixedHeight(97);
    auto button = [Panel1](const QString& caption, QStyle::StandardPixmap icon, int x) {
        auto* b = new CaptionButton(Icone(icon), caption, Panel1);
        b->setGeometry(x, 7, 112, 66);
        return b;
    };
    btnAutenticar =
        button(QStringLiteral("Autenticar ou Conectar"), QStyle::SP_DialogApplyButton, 4);
    btnAutenticar->setToolTip(QStringLiteral("Adcionar um Celular ou Conectar aqui"));
    btnWhatsWeb = button(QStringLiteral("WhatsApp  Web"), QStyle::SP_ComputerIcon, 117);
    btnDesconectar = button(QStringLiteral("Desconectar"), QStyle::SP_DialogCancelButton, 230);
    btnDesconectar->setFlat(true);
    btnDesconectar->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(255,94,94); color: white; border: none; }"
                       "QPushButton:hover, QPushButton:pressed { background: rgb(255,62,62); }"
                       "QPushButton:disabled { background: rgb(255,180,180); }"));
    btnTestarEnvio = button(QStringLiteral("Testar"), QStyle::SP_MediaPlay, 343);
    cxButton1 = button(QStringLiteral("Sair"), QStyle::SP_DialogCloseButton, 457);
    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setGeometry(600, 2, 185, 89);
    Memo1->setReadOnly(true);
    Memo1->setMaximumBlockCount(kLogLines);
    Memo1->setPlainText(QStringLiteral("Memo1"));
    connect(btnAutenticar, &QPushButton::clicked, this, [this] { btnAutenticarClick(); });
    connect(btnWhatsWeb, &QPushButton::clicked, this, [this] { btnWhatsWebClick(); });
    connect(btnDesconectar, &QPushButton::clicked, this, [this] { btnDesconectarClick(); });
    connect(btnTestarEnvio, &QPushButton::clicked, this, [this] { btnTestarEnvioClick(); });
    connect(cxButton1, &QPushButton::clicked, this, [this] { cxButton1Click(); });
    return Panel1;
}

// The queue's grid, with its "Nenhum registro" when empty.
QWidget* TfrmPrincipal::BuildGrid(QWidget* central) {
    cxGrid1 = new QTableView(central);
    FGridModel = new TGradeFila(cxGrid1);
    cxGrid1->setModel(FGridModel);
    for (int c = 0; c < FGridModel->columnCount(); ++c)
        cxGrid1->setColumnWidth(c, TGradeFila::Colunas()[size_t(c)].width);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setWordWrap(true);
    cxGrid1->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).lineSpacing() * 3 + 6);
    // A row given up (falhou) goes again when the operator asks.
    actReenviar = new QAction(QStringLiteral("Reenviar"), cxGrid1);
    cxGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    cxGrid1->addAction(actReenviar);
    connect(actReenviar, &QAction::triggered, this, [this] {
        const QModelIndex at = cxGrid1->currentIndex();
        if (!at.isValid()) return;
        if (const int id = FGridModel->IdDaLinha(at.row())) ReenviarLinha(id);
    });
    FEmptyGrid = new QLabel(QStringLiteral("Nenhum registro"), cxGrid1->viewport());
    FEmptyGrid->setAlignment(Qt::AlignCenter);
    FEmptyGrid->setStyleSheet(QStringLiteral("color: gray;"));
    FEmptyGrid->setGeometry(0, 10, 882, 30);
    return cxGrid1;
}

// The bottom panel: the status, the phone's number, the busy picture and the battery.
QWidget* TfrmPrincipal::BuildStatusBar(QWidget* central) {
    auto* Panel2 = new QWidget(central);
    Panel2->setFixedHeight(41);
    auto* bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(6, 2, 6, 2);
    lblStatusConexao = new QLabel(QString(61, u':'), Panel2);
    lblStatusConexao->setFixedWidth(427);
    QFont big(QStringLiteral("Tahoma"));
    big.setPixelSize(20);
    lblStatusConexao->setFont(big);
    lblNumeroCelular = new QLabel(QStringLiteral("Nº do celular"), Panel2);
    lblNumeroCelular->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont num(QStringLiteral("Tahoma"));
    num.setPixelSize(19);
    lblNumeroCelular->setFont(num);
    lblNumeroCelular->setForegroundRole(QPalette::Highlight);
    lblNumeroCelular->hide();
    imgCarregando = new QLabel(Panel2);
    imgCarregando->setFixedSize(22, 27);
    imgCarregando->setPixmap(Icone(QStyle::SP_BrowserReload).pixmap(20, 20));
    imgCarregando->hide();
    prgBateria = new QProgressBar(Panel2);
    prgBateria->setFixedSize(122, 21);
    prgBateria->setRange(0, 100);
    prgBateria->setValue(50);
    prgBateria->setAlignment(Qt::AlignCenter);
    prgBateria->setFormat(QStringLiteral("Na Energia"));
    prgBateria->setStyleSheet(
        QStringLiteral("QProgressBar { font-weight: bold; font-size: 9px; border: 1px solid gray; }"
                       "QProgressBar::chunk { background: rgb(40,211,0); }"));
    prgBateria->hide();
    // Which instance this is, and the instances sharing the queue that are online.
    lblInstancias = new QLabel(Panel2);
    lblInstancias->setForegroundRole(QPalette::PlaceholderText);
    bottom->addWidget(lblStatusConexao);
    bottom->addWidget(lblInstancias);
    lblEnvio = new QLabel(Panel2);
    lblEnvio->setStyleSheet(QStringLiteral("QLabel { color: rgb(200,90,0); font-weight: bold; }"));
    lblEnvio->hide();
    bottom->addWidget(lblEnvio);
    bottom->addStretch(1);
    bottom->addWidget(lblNumeroCelular);
    bottom->addWidget(imgCarregando);
    bottom->addWidget(prgBateria);

    return Panel2;
}

void TfrmPrincipal::BuildEngine() {
    ZErezav::Environment env;
    env.Boxes = FEnv.EngineBoxes;
    env.FormFactory = &TFrmConsoleForm::Make;
    ZErezav1 = new ZErezav(this, env);
    connect(ZErezav1, &ZErezav::Ended, this, [this] { EngineEnded(); });
    ZErezav1->InjectJS().SetAutoUpdateTimeOut(10);
    ZErezav1->Config().SetAutoDelay(1000);
    ZErezav1->Config().SetZoom(0);
    ZErezav1->Config().SetLowBatteryIs(72);
    ZErezav1->AjustNumber().LengthPhone = 8;
    ZErezav1->AjustNumber().DDIDefault = 55;
    ZErezav1->SetFormQrCodeType(TFormQrCodeType::Ft_Http);
    ZErezav1->OnGetStatus = [this](QObject*) { ZErezav1GetStatus(); };
    ZErezav1->OnGetMyNumber = [this](QObject*) { ZErezav1GetMyNumber(); };
    ZErezav1->OnGetCheckIsValidNumber = [this](QObject*, const QString& n, bool ok) {
        ZErezav1GetCheckIsValidNumber(n, ok);
    };
    // Refusals and page errors are logged.
    ZErezav1->OnPageCapabilities = [this](QObject*, const QString& summary) {
        AdicionarLog(summary);
    };
    // What WhatsApp says of the account, and what the page lacks: above the status bar, in
    // WHATS_CONFIG and the log; the pass holds rows to new contacts by it.
    ZErezav1->OnAccountStanding = [this](QObject*, const TAccountStanding& s) {
        FPainelConta->Conta(s, GlobalCEFApp ? GlobalCEFApp->EffectiveUserAgent() : QString());
        FPassagem->Conta(s);
    };
    ZErezav1->OnPageMissing = [this](QObject*, const QString& version, const QStringList& missing) {
        FPainelConta->Pagina(version, missing);
    };
    // Each reload of the recycling policy, with the memory before and after.
    ZErezav1->OnPageRecycled = [this](QObject*, const ZErezav::TPageRecycle& r) {
        AdicionarLog(r.Summary);
    };
    ZErezav1->OnErroAndWarning = [this](QObject*, const QString& e, const QString& info) {
        AdicionarLog(info.isEmpty() ? e : e + QStringLiteral(" | ") + info);
    };
    // The page script was loaded with the engine, before anyone listened: a refused download
    // is said here.
    if (const QString why = ZErezav1->InjectJS().LastRefusal(); !why.isEmpty()) AdicionarLog(why);
    TConfigFila fila = TConfigFila::Ler(FProgramFolder + QStringLiteral("ConfZErezav.ini"));
    fila.Identidade = TEstadoFila::NovaIdentidade();
    // Mensor's own folders and secrets are never an attachment, whatever the folder says.
    fila.Proibidos = {FProgramFolder, QCoreApplication::applicationDirPath(), DbPasswordFile()};
    if (GlobalCEFApp)
        fila.Proibidos << GlobalCEFApp->EffectiveUserDataPath() << GlobalCEFApp->EffectiveCache();
    ZErezav1->Config().SetMaxFileBytes(fila.TamanhoMaximoAnexo);
    FPassagem = std::make_unique<TPassagemEnvio>(
        TPassagemEnvio::Host{[this] { return BaseDados(); },
                             [this](const QString& text) { AdicionarLog(text); },
                             [this] { return VerificarConexao(); },
                             // A Mensor that lost its number sends no next row.
                             [this] { return FClosing || (FInstancias && !FInstancias->Dono()); },
                             [this] { OpenGrid(); }, [this] { PassEnded(); },
                             [this](const QString& s) { MostrarSituacao(s); },
                             [this] {
                                 if (tmrEnviaMsg.isActive()) tmrEnviaMsgTimer();
                             }},
        *this, *FRandom, *FClock, FEnv.MaxPauseSeconds, fila);
    FPassagem->Listen(*ZErezav1);
    FInstancias = std::make_unique<TInstancias>(
        [this] { return BaseDados(); }, fila.Instancia, fila.Identidade,
        TInstancias::Maquina(QSysInfo::machineHostName(),
                             QFileInfo(FProgramFolder).absoluteFilePath(),
                             TInstancias::IdMaquina(FProgramFolder), TInstancias::IdBoot()),
        fila.SemSinalSegundos);
    tmrPulso.setInterval(FInstancias->PulsoMs());
}

void TfrmPrincipal::FormCreate() {
    // Errors not handled below end the creation here and reach the operator as they are.
    try {
        ConectarBaseDados();
        if (!BaseDados().isOpen()) return;
        QString semTabela;
        if (!FPassagem->Prepare(&semTabela))
            AdicionarLog(QStringLiteral("erro ao criar WHATS_FILA_ESTADO: ") + semTabela);
        OpenGrid();
        tmrConectar.start();
        FEvents->Subscribe(kEvento);
        if (const QString e = FInstancias->GarantirLinha(); !e.isEmpty())
            AdicionarLog(QStringLiteral("erro no banco: ") + e);
        if (const QString e = FInstancias->Tomar(); !e.isEmpty())
            AdicionarLog(QStringLiteral("erro no banco: ") + e);
        tmrPulso.start();
        DizerSeNaoEnvia();
    } catch (const std::exception& e) {
        FBoxes->Error(QString::fromStdString(e.what()));
    }
}

void TfrmPrincipal::ConectarBaseDados() {
    QSqlDatabase db = BaseDados();
    db.close();
    // The platform's driver loads the Firebird client itself; this is where the program expects it.
    FClientLib = FProgramFolder + kClientLibName;
    const IniConf conf = IniConf::Read(FProgramFolder + QStringLiteral("Ini.conf"));
    const DbPasswordSetting password = FEnv.Password ? *FEnv.Password : ReadDbPassword();
    if (!password.problem.isEmpty()) {
        FBoxes->Error(kErroConexao + QStringLiteral("\r\n") + password.problem);
        return;
    }
    db.setPassword(password.password);
    FCaminho = conf.Path();
    FServidor = conf.Server();
    db.setConnectOptions(
        QStringLiteral("ISC_DPB_LC_CTYPE=%1;ISC_DPB_SQL_ROLE_NAME=SYSDBA").arg(conf.Charset()));
    db.setDatabaseName(FCaminho);
    // The server text carries host and port exactly as configured ("host/port").
    db.setHostName(FServidor);
    db.setPort(-1);
    if (!db.open()) {
        QString message = db.lastError().databaseText();
        if (message.isEmpty()) message = db.lastError().text();
        // A reconnect after the server went away is logged; only the first connect asks.
        if (FEvents && FEvents->Watchdog().isActive())
            AdicionarLog(kErroConexao + QStringLiteral(": ") + message);
        else
            FBoxes->Error(kErroConexao + QStringLiteral("\r\n") + message);
    }
    db.setPassword(QString());
}

void TfrmPrincipal::OpenGrid() {
    const TEstadoFila& estado = FPassagem->Estado();
    QSqlQuery q(BaseDados());
    q.setForwardOnly(true);
    if (!q.exec(TGradeFila::Consulta(estado.ComReservas(), estado.ComRoteamento()))) {
        AdicionarLog(QStringLiteral("erro ao ler a fila: ") + q.lastError().text());
        return;
    }
    // The row the operator stands on stays current when it is still shown.
    const int atual = FGridModel->IdDaLinha(cxGrid1->currentIndex().row());
    const int coluna = std::max(0, cxGrid1->currentIndex().column());
    if (const QString erro = FGridModel->Ler(q, FInstancias->Numero()); !erro.isEmpty())
        AdicionarLog(QStringLiteral("erro ao ler a fila para a grade: ") + erro);
    if (const int linha = atual ? FGridModel->LinhaDoId(atual) : -1; linha >= 0)
        cxGrid1->setCurrentIndex(FGridModel->index(linha, coluna));
    FEmptyGrid->setVisible(FGridModel->rowCount() == 0);
    // Before the number is asked for (the grid is read first), nothing has refused it.
    const QString& recusa = FInstancias->Recusa();
    lblInstancias->setText(TInstancias::Resumo(FInstancias->Numero(), FInstancias->Online()) +
                           (FInstancias->Dono() || recusa.isEmpty()
                                ? QString()
                                : QStringLiteral(" · não envia: ") + recusa));
}

void TfrmPrincipal::AdicionarLog(const QString& text) {
    // Numbers, paths and the page's reasons come from others: one entry stays one line.
    const QString linha = textcodec::LogLine(text);
    Memo1->appendPlainText(linha);
    // An unattended Mensor leaves its trace where its starter keeps standard error.
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + linha +
         u'\n')
            .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

bool TfrmPrincipal::ReenviarLinha(int id) {
    QString erro;
    if (!FPassagem->Reenviar(id, &erro)) {
        AdicionarLog(QStringLiteral("ID %1: erro ao reenviar: %2").arg(id).arg(erro));
        return false;
    }
    AdicionarLog(QStringLiteral("ID %1: reenviar pedido pelo operador").arg(id));
    OpenGrid();
    return true;
}

QString TfrmPrincipal::LogText() const {
    return Memo1->toPlainText();
}

int TfrmPrincipal::LogLines() const {
    return Memo1->blockCount();
}

QString TfrmPrincipal::StatusText() const {
    return lblStatusConexao->text();
}

QString TfrmPrincipal::InstancesText() const {
    return lblInstancias->text();
}

QString TfrmPrincipal::SendingText() const {
    return lblEnvio->text();
}

// A pause or a limit: in the status bar and on this instance's WHATS_CONFIG row.
void TfrmPrincipal::MostrarSituacao(const QString& situacao) {
    lblEnvio->setText(situacao);
    lblEnvio->setVisible(!situacao.isEmpty());
    if (const QString e = FInstancias->Envio(situacao); !e.isEmpty())
        AdicionarLog(QStringLiteral("erro ao gravar ENVIO em WHATS_CONFIG: ") + e);
}

// ---- timers and the send pass

void TfrmPrincipal::tmrConectarTimer() {
    tmrConectar.stop();
    // A window that is closing starts no browser: it would outlive the window.
    if (FClosing || FClosed) return;
    AdicionarLog(QStringLiteral("iniciando conexao"));
    lblStatusConexao->setText(QStringLiteral("Iniciando Conexão"));
    try {
        TWhatsApp(*this).Autenticar();
    } catch (const std::exception& e) {
        AdicionarLog(QString::fromStdString(e.what()));
    }
}

void TfrmPrincipal::ZErezav1GetStatus() {
    if (FClosed) return;
    QPalette p = lblStatusConexao->palette();
    if (VerificarConexao()) {
        p.setColor(QPalette::WindowText, QColor(0, 128, 0));
        lblStatusConexao->setText(QStringLiteral("OnLine"));
        if (!FPassagem->Running()) tmrEnviaMsg.start();
    } else {
        p.setColor(QPalette::WindowText, QColor(255, 0, 0));
        lblStatusConexao->setText(QStringLiteral("Off Line"));
    }
    lblStatusConexao->setPalette(p);
}

bool TfrmPrincipal::VerificarConexao() {
    const bool online = TWhatsApp(*this).Esta_Conectado();
    AtualizarStatusConexao(online);
    return online;
}

void TfrmPrincipal::AtualizarStatusConexao(bool online) {
    if (online) {
        lblNumeroCelular->show();
        btnWhatsWeb->setEnabled(true);
        btnDesconectar->setEnabled(true);
        btnTestarEnvio->setEnabled(true);
        if (!FPassagem->Running()) tmrBateria.start();
        // Until the page tells a level, the bar says it is unknown, not the design's caption.
        if (ZErezav1->BatteryLevel() < 0) {
            prgBateria->setValue(0);
            prgBateria->setFormat(QStringLiteral("Bateria desconhecida"));
        }
        prgBateria->show();
        imgCarregando->show();
    } else {
        btnAutenticar->setEnabled(true);
        lblNumeroCelular->hide();
        lblNumeroCelular->clear();
        btnWhatsWeb->setEnabled(false);
        btnDesconectar->setEnabled(false);
        btnTestarEnvio->setEnabled(false);
        prgBateria->setValue(0);
        prgBateria->hide();
        imgCarregando->hide();
        tmrBateria.stop();
    }
    if (const QString e = FInstancias->Status(online); !e.isEmpty())
        AdicionarLog(QStringLiteral("erro no banco: ") + e);
}

void TfrmPrincipal::DizerSeNaoEnvia() {
    const QString recusa = FInstancias->Dono() ? QString() : FInstancias->Recusa();
    if (recusa == FRecusaDita) return;
    FRecusaDita = recusa;
    AdicionarLog(
        recusa.isEmpty()
            ? QStringLiteral("este Mensor envia pela instância %1").arg(FInstancias->Numero())
            : QStringLiteral("Envio parado: ") + recusa);
    OpenGrid();
}

void TfrmPrincipal::tmrEnviaMsgTimer() {
    // One pass at a time: the timers stay off while it runs; it says when it has ended.
    if (FPassagem->Running() || FClosing) return;
    // Another running Mensor holds this number: it sends, this one does not.
    DizerSeNaoEnvia();
    if (!FInstancias->Dono()) return;
    ++FPassesRun;
    tmrEnviaMsg.stop();
    tmrBateria.stop();
    FPassagem->Run();
}

void TfrmPrincipal::PassEnded() {
    OpenGrid();
    if (FClosing) {
        // A close asked for during the pass happens now.
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
        return;
    }
    tmrEnviaMsg.start();
    tmrBateria.start();
}

void TfrmPrincipal::IB_Events1EventAlert(const QString& AEventName) {
    if (AEventName != kEvento) return;
    QString erro;
    const std::optional<bool> pede = FInstancias->PedeEnvio(kComando, &erro);
    if (!erro.isEmpty()) AdicionarLog(QStringLiteral("erro em WHATS_CONFIG: ") + erro);
    if (!pede.value_or(false)) return;
    if (tmrEnviaMsg.isActive()) tmrEnviaMsgTimer();
}

void TfrmPrincipal::tmrBateriaTimer() {
    AdicionarLog(QStringLiteral("verificando bateria"));
    tmrBateria.stop();
    if (ZErezav1->Status() == TStatusType::Inject_Initialized) {
        ZErezav1->GetBatteryStatus();
        const int level = ZErezav1->BatteryLevel();
        // The phone no longer tells linked devices its level: while it is unknown the bar says
        // so, and once the page has answered it is asked again only every 5 minutes.
        if (level < 0) {
            prgBateria->setValue(0);
            prgBateria->setFormat(QStringLiteral("Bateria desconhecida"));
            if (ZErezav1->BatteryAnswered()) tmrBateria.setInterval(300000);
        } else {
            prgBateria->setValue(qBound(0, level, 100));
            if (level > 0) tmrBateria.setInterval(300000);
            prgBateria->setFormat(level == 100 ? QStringLiteral("Na Energia")
                                               : QStringLiteral("%p%"));
        }
    }
    tmrBateria.start();
}

void TfrmPrincipal::ZErezav1GetMyNumber() {
    lblNumeroCelular->setText(ZErezav1->MyNumber());
    FPassagem->Conta(ZErezav1->MyNumber());
}

void TfrmPrincipal::ZErezav1GetCheckIsValidNumber(const QString&, bool isValid) {
    FVerificou = true;
    FFoneWhatsapp = isValid;
}

// ---- buttons

void TfrmPrincipal::btnAutenticarClick() {
    TWhatsApp(*this).Autenticar();
}

void TfrmPrincipal::btnWhatsWebClick() {
    TWhatsApp(*this).Abrir_Tela_Zap();
}

void TfrmPrincipal::btnDesconectarClick() {
    if (!FBoxes->Confirm(QStringLiteral("Deseja realmente desvincular o celular ?"))) return;
    TWhatsApp(*this).Desconectar();
}

void TfrmPrincipal::btnTestarEnvioClick() {
    const auto answer = FBoxes->Input(QStringLiteral("Nº do celular"),
                                      QStringLiteral("Informe o nº do telefone"), {});
    if (!answer || answer->isEmpty()) return;
    auto facade = std::make_unique<TWhatsApp>(*this);
    TWhatsApp* f = facade.get();
    f->Telefone = *answer;
    f->Mensagem = TestText() + ZErezav1->MyNumber();
    // The test goes on by itself; a later click starts another beside it.
    const bool started = f->Enviar_Mensagem([this, f](const TFimEnvio& fim) {
        if (!fim.Erro.isEmpty()) FBoxes->Error(fim.Erro);
        std::erase_if(FTestes, [f](const auto& t) { return t.get() == f; });
    });
    if (started) FTestes.push_back(std::move(facade));
}

void TfrmPrincipal::cxButton1Click() {
    close();
}

// ---- tray and closing

void TfrmPrincipal::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QMetaObject::invokeMethod(
            this, [this] { ApplicationMinimize(); }, Qt::QueuedConnection);
}

void TfrmPrincipal::ApplicationMinimize() {
    hide();
    setWindowState(windowState() | Qt::WindowMinimized);
    triTryIcon->show();
    triTryIcon->showMessage(QString(), QString());
}

void TfrmPrincipal::TrayDoubleClick() {
    triTryIcon->hide();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
    raise();
    activateWindow();
}

void TfrmPrincipal::CloseWithoutQuestion() {
    if (FClosed) return;
    FQuiet = true;
    if (FPassagem->Running()) {
        FClosing = true; // the pass stops at its next row and closes the window
        return;
    }
    close();
}

void TfrmPrincipal::ShutDownEngine(bool warning) {
    ZErezav1->ShutDown(warning);
}

void TfrmPrincipal::closeEvent(QCloseEvent* e) {
    if (FClosed) {
        e->accept();
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return;
    }
    if (FPassagem->Running()) {
        // Closing waits for the row in progress; the pass closes the window when it ends.
        FClosing = true;
        e->ignore();
        return;
    }
    if (FAwaitingEnd) {
        e->ignore(); // the engine is ending; EngineEnded closes the window
        return;
    }
    FClosing = true;
    tmrPulso.stop();
    FInstancias->Liberar();
    FAwaitingEnd = true;
    try {
        // Nobody may be there to answer when a signal or the session manager ends the program.
        ShutDownEngine(!FQuiet);
    } catch (const SilentAbort&) {
        FAwaitingEnd = false;
        FClosing = false;
        e->ignore();
        tmrEnviaMsg.start();
        tmrBateria.start();
        return;
    } catch (const std::exception& ex) {
        AdicionarLog(QString::fromUtf8(ex.what()));
        FAwaitingEnd = false;
    }
    tmrConectar.stop();
    tmrEnviaMsg.stop();
    tmrBateria.stop();
    if (FAwaitingEnd) {
        e->ignore();
        return;
    }
    FClosed = true;
    e->accept();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TfrmPrincipal::EngineEnded() {
    if (!FAwaitingEnd) return; // a disconnection the operator asked for: the window stays
    FAwaitingEnd = false;
    FClosed = true;
    close();
}
