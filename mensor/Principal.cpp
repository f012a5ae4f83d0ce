#include "Principal.h"
#include "DbPassword.h"
#include "IniConf.h"
#include "platform/Badge.h"
#include "platform/Random.h"
#include "uZErezav.ConsoleForm.h"
#include "uZErezav.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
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
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QVBoxLayout>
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

const QStringList kFilaEnvio = {
    QStringLiteral("SELECT first 3000 WHATS_FILA_ENVIO.*"),
    QStringLiteral("  , USUARIO.NOME as Usuario, WHATS_FILA_ESTADO.ESTADO as ESTADO_ENVIO"),
    QStringLiteral("FROM WHATS_FILA_ENVIO"),
    QStringLiteral("  inner join USUARIO on USUARIO.CODIGO = WHATS_FILA_ENVIO.COD_USUARIO"),
    QStringLiteral("  left join WHATS_FILA_ESTADO on WHATS_FILA_ESTADO.ID = WHATS_FILA_ENVIO.ID"),
    QString()};
const QStringList kEnviarMensagem =
    kFilaEnvio + QStringList{QStringLiteral("where WHATS_FILA_ENVIO.DATA_ENVIO IS NULL")};
// Read without "for update": Qt's Firebird driver fetches no rows for such a select, and
// Mensor writes the row through its own statements anyway.
const QStringList kWhatsConfig = {QStringLiteral("SELECT *"), QStringLiteral("FROM WHATS_CONFIG")};
const QStringList kStatusBase = {
    QStringLiteral(" update WHATS_CONFIG "),
    QStringLiteral(" set  WHATS_CONFIG.ULTIMA_VERIFICACAO_ONLINE = CURRENT_TIMESTAMP ")};
const QString kStatusLine = QStringLiteral("    , WHATS_CONFIG.CONECTADO = ");
const QStringList kStatusFechando = {
    QStringLiteral(" update WHATS_CONFIG set CONECTADO = 'F'"),
    QStringLiteral("                        ,ULTIMA_VERIFICACAO_ONLINE = CURRENT_TIMESTAMP ")};

// The grid's columns: caption, field, width.
struct Coluna {
    const char* caption;
    const char* field;
    int width;
};
const Coluna kColunas[] = {{"Cadastro", "DATA_CAD", 113},  {"Envio", "DATA_ENVIO", 120},
                           {"Estado", "ESTADO_ENVIO", 80}, {"Telefone", "TELEFONE", 94},
                           {"Mensagem", "MENSAGEM", 202},  {"Usuário", "USUARIO", 138},
                           {"Arquivo", "ARQUIVO", 186}};

// The phone column's display mask "(00)0 0000-0000": digits fill the places in order.
QString MascaraTelefone(const QString& telefone) {
    const QString mask = QStringLiteral("(00)0 0000-0000");
    QString out;
    qsizetype next = 0;
    for (QChar m : mask) {
        if (m == u'0')
            out += next < telefone.size() ? telefone[next++] : QChar(u' ');
        else
            out += m;
    }
    return out;
}

QString Texto(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    return v.toString();
}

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
    : TfrmPrincipal(std::move(programFolder), Environment{&boxes, {}, {}, {}, 14, 5000}, parent) {}

TfrmPrincipal::TfrmPrincipal(QString programFolder, Environment env, QWidget* parent)
    : QMainWindow(parent), FProgramFolder(std::move(programFolder)),
      FBoxes(env.Boxes ? env.Boxes : &FOwnBoxes),
      FPause(env.Pause ? env.Pause : std::make_shared<EventLoopPause>()),
      FRandom(env.Random ? env.Random : ProcessRandom()), FEnv(env),
      FConnectionName(QStringLiteral("BaseDados_%1").arg(quintptr(this), 0, 16)) {
    setWindowTitle(QStringLiteral("Kelmo - Mensor"));
    resize(882, 499);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), FConnectionName);
    db.setUserName(QStringLiteral("SYSDBA"));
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
        GravarCarimbosPendentes();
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

    cxGrid1 = new QTableView(central);
    FGridModel = new QStandardItemModel(0, int(std::size(kColunas)), cxGrid1);
    for (int c = 0; c < int(std::size(kColunas)); ++c)
        FGridModel->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(kColunas[c].caption));
    cxGrid1->setModel(FGridModel);
    for (int c = 0; c < int(std::size(kColunas)); ++c)
        cxGrid1->setColumnWidth(c, kColunas[c].width);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setWordWrap(true);
    cxGrid1->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).lineSpacing() * 3 + 6);
    FEmptyGrid = new QLabel(QStringLiteral("Nenhum registro"), cxGrid1->viewport());
    FEmptyGrid->setAlignment(Qt::AlignCenter);
    FEmptyGrid->setStyleSheet(QStringLiteral("color: gray;"));
    FEmptyGrid->setGeometry(0, 10, 882, 30);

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
    bottom->addWidget(lblStatusConexao);
    bottom->addStretch(1);
    bottom->addWidget(lblNumeroCelular);
    bottom->addWidget(imgCarregando);
    bottom->addWidget(prgBateria);

    layout->addWidget(Panel1);
    layout->addWidget(cxGrid1, 1);
    layout->addWidget(Panel2);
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
}

void TfrmPrincipal::BuildEngine() {
    ZErezav::Environment env;
    env.Boxes = FEnv.EngineBoxes;
    env.FormFactory = &TFrmConsoleForm::Make;
    ZErezav1 = new ZErezav(this, env);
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
    // Each reload of the recycling policy, with the memory before and after.
    ZErezav1->OnPageRecycled = [this](QObject*, const ZErezav::TPageRecycle& r) {
        AdicionarLog(r.Summary);
    };
    ZErezav1->OnErroAndWarning = [this](QObject*, const QString& e, const QString& info) {
        AdicionarLog(info.isEmpty() ? e : e + QStringLiteral(" | ") + info);
    };
    // The page holds a message of the row being sent: its id is kept at once, so a message
    // WhatsApp may already have is never sent again, also after a crash.
    ZErezav1->OnSendAccepted = [this](QObject*, const QString& chat, const QString& id) {
        if (FEnviando.Linha > 0)
            FEstado.Aceita(FEnviando.Linha, FEnviando.Ordem, id);
        else if (FSemResposta.contains(chat))
            FEstado.Aceita(FSemResposta[chat].Linha, FSemResposta[chat].Ordem, id);
    };
    // A send that ended unanswered is answered after all: taken (its row may be complete
    // now) or refused (its row may go again).
    ZErezav1->OnSendAnswered = [this](QObject*, const QString& chat, const QString& id,
                                      const QString& error) {
        const bool waited = FSemResposta.contains(chat);
        const Enviando e = FSemResposta.take(chat);
        if (!error.isEmpty()) {
            if (!waited) return;
            FEstado.Esquecer(e.Linha, e.Ordem);
            FEstado.Falhou(e.Linha, error);
            AdicionarLog(QStringLiteral("ID %1: não enviado: %2").arg(e.Linha).arg(error));
            return;
        }
        if (waited) FEstado.Aceita(e.Linha, e.Ordem, id);
        // WhatsApp's server has it: ack 1, also for an answer that came after its bound.
        MensagemAck({id, chat, 1, true});
    };
    ZErezav1->OnMessageAck = [this](QObject*, const TMessageAck& a) { MensagemAck(a); };
    ZErezav1->OnMessageAcks = [this](QObject*, const QList<TMessageAck>& acks) {
        FConsulta = acks;
        FConsultaRespondida = true;
        if (FConsultaEspera) FConsultaEspera->quit();
    };
}

// A message's ack changed: the row's state follows, and a row whose every send reached
// WhatsApp's server gets its send date.
void TfrmPrincipal::MensagemAck(const TMessageAck& a) {
    const int linha = FEstado.LinhaDaMensagem(a.Id);
    if (linha <= 0) return;
    const QString estado = FEstado.Ack(linha, a.Id, a.Ack);
    if (estado.isEmpty()) return;
    if (TEstadoFila::Enviado(estado))
        AdicionarLog(QStringLiteral("ID %1: %2").arg(linha).arg(estado));
    if (TEstadoFila::Enviado(estado) && linha != FEnviando.Linha) Carimbar(linha);
    // A pass refreshes the grid when it ends.
    if (!FPassRunning) OpenGrid();
}

void TfrmPrincipal::FormCreate() {
    // Errors not handled below end the creation here and reach the operator as they are.
    try {
        ConectarBaseDados();
        if (!BaseDados().isOpen()) return;
        QString semTabela;
        if (!FEstado.Garantir(&semTabela))
            AdicionarLog(QStringLiteral("erro ao criar WHATS_FILA_ESTADO: ") + semTabela);
        OpenGrid();
        tmrConectar.start();
        FEvents->Subscribe(kEvento);
        QString comando;
        bool empty = false;
        if (OpenWhatsConfig(&comando, &empty) && empty)
            ExecScript({QStringLiteral(" insert into WHATS_CONFIG (ID) values (1)")});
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
    const DbPasswordSetting password = ReadDbPassword();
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

// Each statement runs on its own and is committed at once (the driver's autocommit).
bool TfrmPrincipal::ExecScript(const QStringList& lines) {
    QSqlQuery q(BaseDados());
    if (q.exec(lines.join(u'\n'))) return true;
    AdicionarLog(QStringLiteral("erro no banco: ") + q.lastError().text());
    return false;
}

void TfrmPrincipal::OpenGrid() {
    QSqlQuery q(BaseDados());
    q.setForwardOnly(true);
    if (!q.exec(kFilaEnvio.join(u'\n'))) {
        AdicionarLog(QStringLiteral("erro ao ler a fila: ") + q.lastError().text());
        return;
    }
    FGridModel->removeRows(0, FGridModel->rowCount());
    const QSqlRecord rec = q.record();
    int fields[std::size(kColunas)];
    for (size_t c = 0; c < std::size(kColunas); ++c)
        fields[c] = rec.indexOf(QString::fromLatin1(kColunas[c].field));
    while (q.next()) {
        QList<QStandardItem*> row;
        for (size_t c = 0; c < std::size(kColunas); ++c) {
            QString text = fields[c] < 0 ? QString() : Texto(q.value(fields[c]));
            if (qstrcmp(kColunas[c].field, "TELEFONE") == 0) text = MascaraTelefone(text);
            row << new QStandardItem(text);
        }
        FGridModel->appendRow(row);
    }
    FEmptyGrid->setVisible(FGridModel->rowCount() == 0);
}

bool TfrmPrincipal::OpenWhatsConfig(QString* comando, bool* empty) {
    QSqlQuery q(BaseDados());
    if (!q.exec(kWhatsConfig.join(u'\n'))) {
        AdicionarLog(QStringLiteral("erro ao ler WHATS_CONFIG: ") + q.lastError().text());
        return false;
    }
    *empty = !q.next();
    *comando = *empty ? QString() : q.value(QStringLiteral("COMANDO")).toString();
    return true;
}

bool TfrmPrincipal::Stamp(int id, const QDateTime& when) {
    // Only the send date, and only while it is still empty: other columns may have changed.
    QSqlQuery q(BaseDados());
    q.prepare(QStringLiteral("update WHATS_FILA_ENVIO set DATA_ENVIO = ? "
                             "where ID = ? and DATA_ENVIO is null"));
    q.addBindValue(when);
    q.addBindValue(id);
    if (q.exec()) return true;
    AdicionarLog(
        QStringLiteral("ID %1: erro ao gravar o envio: %2").arg(id).arg(q.lastError().text()));
    return false;
}

// The row went: its stamp is written, or kept until the database is back (the row is not
// sent again meanwhile).
void TfrmPrincipal::Carimbar(int id) {
    const QDateTime when = FCarimbosPendentes.value(id, QDateTime::currentDateTime());
    if (Stamp(id, when)) {
        FCarimbosPendentes.remove(id);
        return;
    }
    FCarimbosPendentes.insert(id, when);
    AdicionarLog(
        QStringLiteral("ID %1: enviado; a data será gravada quando o banco voltar").arg(id));
}

void TfrmPrincipal::GravarCarimbosPendentes() {
    for (int id : FCarimbosPendentes.keys())
        if (Stamp(id, FCarimbosPendentes.value(id))) FCarimbosPendentes.remove(id);
}

void TfrmPrincipal::AdicionarLog(const QString& text) {
    Memo1->appendPlainText(text);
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

// ---- timers and the send pass

void TfrmPrincipal::tmrConectarTimer() {
    AdicionarLog(QStringLiteral("iniciando conexao"));
    tmrConectar.stop();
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
        if (!FPassRunning) tmrEnviaMsg.start();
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
    QStringList script = kStatusBase;
    script << kStatusLine + (online ? QStringLiteral("'T'") : QStringLiteral("'F'"));
    if (online) {
        lblNumeroCelular->show();
        btnWhatsWeb->setEnabled(true);
        btnDesconectar->setEnabled(true);
        btnTestarEnvio->setEnabled(true);
        if (!FPassRunning) tmrBateria.start();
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
    ExecScript(script);
}

void TfrmPrincipal::tmrEnviaMsgTimer() {
    // One pass at a time: the pass's pauses run the event loop, where a second one could start.
    if (FPassRunning || FClosing) return;
    FPassRunning = true;
    ++FPassesRun;
    tmrEnviaMsg.stop();
    std::vector<LinhaFila> linhas;
    {
        QSqlQuery q(BaseDados());
        q.setForwardOnly(true);
        if (q.exec(kEnviarMensagem.join(u'\n'))) {
            while (q.next())
                linhas.push_back({q.value(QStringLiteral("ID")).toInt(),
                                  q.value(QStringLiteral("TELEFONE")).toString(),
                                  q.value(QStringLiteral("MENSAGEM")).toString(),
                                  q.value(QStringLiteral("ARQUIVO")).toString()});
        } else {
            AdicionarLog(QStringLiteral("erro ao ler a fila: ") + q.lastError().text());
        }
    }
    AdicionarLog(QStringLiteral("enviando msg"));
    tmrBateria.stop();
    GravarCarimbosPendentes();
    if (!VerificarConexao()) {
        if (!linhas.empty())
            AdicionarLog(QStringLiteral("componente não está pronto: %1 mensagem(ns) aguardando")
                             .arg(linhas.size()));
    } else if (!linhas.empty()) {
        TWhatsApp facade(*this);
        facade.AvisarDesconectado = false;
        for (const LinhaFila& l : linhas) {
            if (FClosing) break;
            // Sent, its stamp waiting for the database: not sent again. Nor a row whose send
            // the page has not answered yet.
            if (FCarimbosPendentes.contains(l.id)) continue;
            if (std::any_of(FSemResposta.cbegin(), FSemResposta.cend(),
                            [&l](const Enviando& e) { return e.Linha == l.id; }))
                continue;
            facade.Telefone = l.telefone;
            facade.Mensagem = l.mensagem;
            facade.Arquivo_Caminho = l.arquivo;
            // Rows that cannot go are logged and left unsent; the others go on.
            facade.MontarVariantes();
            if (facade.ComNono().isEmpty()) {
                AdicionarLog(QStringLiteral("ID %1: número inválido (%2), não enviado")
                                 .arg(l.id)
                                 .arg(l.telefone));
                continue;
            }
            if (!l.arquivo.isEmpty() && !QFileInfo(l.arquivo).isReadable()) {
                AdicionarLog(QStringLiteral("ID %1: arquivo não pode ser lido (%2), não enviado")
                                 .arg(l.id)
                                 .arg(l.arquivo));
                continue;
            }
            if (!EnviarLinha(facade, l)) break;
        }
    }
    OpenGrid();
    FPassRunning = false;
    if (FClosing) {
        // A close asked for during the pass happens now.
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
        return;
    }
    tmrEnviaMsg.start();
    tmrBateria.start();
}

// One row of the pass: what WhatsApp has not taken yet goes, one send at a time; the row is
// stamped once every send reached WhatsApp's server. False when the engine stopped being ready.
bool TfrmPrincipal::EnviarLinha(TWhatsApp& facade, const LinhaFila& l) {
    const QList<int> ordens =
        TEnvioLinha::Ordens(!l.mensagem.trimmed().isEmpty(), !l.arquivo.isEmpty());
    QString erro;
    auto estado = FEstado.Ler(l.id, &erro);
    if (!estado) {
        AdicionarLog(
            QStringLiteral("ID %1: erro ao ler WHATS_FILA_ESTADO: %2").arg(l.id).arg(erro));
        return true;
    }
    TEnvioLinha envio;
    for (int o : ordens)
        if (estado->At(o)) envio.JaAceitos << o;
    // Every send was taken earlier but not all are confirmed: ask the page (it keeps its
    // messages, also across a restart) instead of sending again.
    if (envio.JaAceitos.size() == ordens.size()) return ConfirmarLinha(l.id, *estado, ordens);
    FEstado.NovaTentativa(l.id, ordens.size());
    // A send handed to the page by a run that died before it heard back may be in WhatsApp.
    envio.JaEnviado = [this, &l, &estado](int ordem, bool arquivo, const QString& numero) {
        const TEstadoFila::Envio* marca = estado->Iniciado(ordem);
        if (!marca) return TEnvioLinha::Anterior::Nao;
        return JaEnviado(l, ordem, arquivo ? QString() : l.mensagem,
                         arquivo ? l.arquivo : QString(), numero, marca->Desde);
    };
    // Marked before it is handed over: a restart then knows to ask before sending again.
    envio.Iniciando = [this, &l](int ordem) {
        FEstado.Iniciar(l.id, ordem, QDateTime::currentMSecsSinceEpoch());
        FEnviando = {l.id, ordem};
    };
    envio.Terminou = [this, &l](int ordem, const TStepResult& r) {
        // Refused: what the page had taken never reached WhatsApp; it goes again.
        if (r.kind == TStepResult::Kind::Refused) FEstado.Esquecer(l.id, ordem);
        // Unanswered before the page took it: it may still go; the row waits for its answer.
        if (r.kind == TStepResult::Kind::NoAnswer && r.MessageId.isEmpty() && !r.Chat.isEmpty())
            FSemResposta.insert(r.Chat, {l.id, ordem});
        // The page's answer already set ack 1 (OnSendAnswered); only an id the page never
        // announced is recorded here.
        if (r.kind == TStepResult::Kind::Sent && !r.MessageId.isEmpty() &&
            !FEstado.LinhaDaMensagem(r.MessageId)) {
            FEstado.Aceita(l.id, ordem, r.MessageId);
            FEstado.Ack(l.id, r.MessageId, 1);
        }
        FEnviando = {};
    };
    facade.Envio = &envio;
    bool pronto = true;
    try {
        pronto = facade.Enviar_Mensagem();
    } catch (const std::exception& e) {
        AdicionarLog(QStringLiteral("ID %1: %2").arg(l.id).arg(QString::fromUtf8(e.what())));
        FEstado.Falhou(l.id, QString::fromUtf8(e.what()));
    }
    facade.Envio = nullptr;
    FEnviando = {};
    if (!pronto) {
        AdicionarLog(QStringLiteral("componente deixou de estar pronto; a fila "
                                    "continua na próxima passagem"));
        return false;
    }
    if (envio.Parou) {
        const TStepResult& r = *envio.Parou;
        if (r.kind == TStepResult::Kind::NoAnswer) {
            AdicionarLog(QStringLiteral("ID %1: sem resposta do WhatsApp (%2); a mensagem não será "
                                        "enviada de novo, espera-se a confirmação")
                             .arg(l.id)
                             .arg(r.Error));
        } else {
            AdicionarLog(QStringLiteral("ID %1: não enviado: %2").arg(l.id).arg(r.Error));
            FEstado.Falhou(l.id, r.Error);
        }
        return true;
    }
    if (FEnv.MaxPauseSeconds > 0) {
        int seconds = 0;
        while (seconds == 0)
            seconds = FRandom->Below(FEnv.MaxPauseSeconds + 1);
        FPause->Wait(seconds * 1000);
    }
    auto depois = FEstado.Ler(l.id);
    if (depois && TEstadoFila::Enviado(depois->Estado))
        Carimbar(l.id);
    else if (!depois)
        Carimbar(l.id); // the database went away meanwhile: every send was answered as sent
    return true;
}

// Asks the page whether this account sent the text (or file) to the number since the mark;
// a message found that no other row owns is this send's.
TEnvioLinha::Anterior TfrmPrincipal::JaEnviado(const LinhaFila& l, int ordem, const QString& texto,
                                               const QString& arquivo, const QString& numero,
                                               qint64 desde) {
    FConsultaRespondida = false;
    FConsulta.clear();
    QEventLoop loop;
    FConsultaEspera = &loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    ZErezav1->FindSentMessages(numero, texto, arquivo, desde);
    if (!FConsultaRespondida) loop.exec();
    FConsultaEspera = nullptr;
    if (!FConsultaRespondida) return TEnvioLinha::Anterior::Incerto;
    for (const TMessageAck& a : FConsulta) {
        if (!a.Found || a.Id.isEmpty()) continue;
        const int dono = FEstado.LinhaDaMensagem(a.Id);
        if (dono != 0 && dono != l.id) continue;
        FEstado.Aceita(l.id, ordem, a.Id);
        FEstado.Ack(l.id, a.Id, a.Ack);
        AdicionarLog(
            QStringLiteral("ID %1: a mensagem já estava no WhatsApp; não é enviada de novo")
                .arg(l.id));
        return TEnvioLinha::Anterior::Sim;
    }
    return TEnvioLinha::Anterior::Nao;
}

// A row whose sends WhatsApp took earlier: their acks come from the page; a message the page
// does not know was lost before it reached WhatsApp, and its send goes again next pass.
bool TfrmPrincipal::ConfirmarLinha(int id, const TEstadoFila::Linha& estado,
                                   const QList<int>& ordens) {
    if (TEstadoFila::Enviado(estado.Estado)) {
        Carimbar(id);
        return true;
    }
    QStringList ids;
    for (int o : ordens)
        ids << estado.At(o)->Id;
    FConsultaRespondida = false;
    FConsulta.clear();
    // The answer quits the wait (OnMessageAcks); the timer bounds it.
    QEventLoop loop;
    FConsultaEspera = &loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    ZErezav1->CheckMessages(ids);
    if (!FConsultaRespondida) loop.exec();
    FConsultaEspera = nullptr;
    if (!FConsultaRespondida) {
        AdicionarLog(QStringLiteral("ID %1: aguardando a confirmação do WhatsApp").arg(id));
        return true;
    }
    QString ultimo;
    for (const TMessageAck& a : FConsulta) {
        if (!a.Found) {
            for (int o : ordens)
                if (estado.At(o)->Id == a.Id) FEstado.Esquecer(id, o);
            continue;
        }
        const QString e = FEstado.Ack(id, a.Id, a.Ack);
        if (!e.isEmpty()) ultimo = e;
    }
    auto depois = FEstado.Ler(id);
    if (depois && TEstadoFila::Enviado(depois->Estado)) {
        AdicionarLog(QStringLiteral("ID %1: confirmado pelo WhatsApp").arg(id));
        Carimbar(id);
    }
    return true;
}

void TfrmPrincipal::IB_Events1EventAlert(const QString& AEventName) {
    if (AEventName != kEvento) return;
    QString comando;
    bool empty = false;
    if (!OpenWhatsConfig(&comando, &empty)) return;
    if (comando != kComando) return;
    ExecScript({QStringLiteral("update WHATS_CONFIG set WHATS_CONFIG.COMANDO = null")});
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
    TWhatsApp facade(*this);
    facade.Telefone = *answer;
    facade.Mensagem = TestText() + ZErezav1->MyNumber();
    try {
        facade.Enviar_Mensagem();
    } catch (const std::exception& e) {
        FBoxes->Error(QString::fromUtf8(e.what()));
    }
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
    if (FPassRunning) {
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
    if (FPassRunning) {
        // Closing waits for the row in progress; the pass closes the window when it ends.
        FClosing = true;
        e->ignore();
        return;
    }
    FClosing = true;
    ExecScript(kStatusFechando);
    try {
        // Nobody may be there to answer when a signal or the session manager ends the program.
        ShutDownEngine(!FQuiet);
    } catch (const SilentAbort&) {
        FClosing = false;
        e->ignore();
        tmrEnviaMsg.start();
        tmrBateria.start();
        return;
    } catch (const std::exception& ex) {
        AdicionarLog(QString::fromUtf8(ex.what()));
    }
    FClosed = true;
    tmrEnviaMsg.stop();
    tmrBateria.stop();
    e->accept();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}
