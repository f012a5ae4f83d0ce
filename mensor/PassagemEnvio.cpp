#include "PassagemEnvio.h"
#include "platform/Random.h"
#include "model/uZErezav.AdjustNumber.h"
#include "component/uZErezav.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>

namespace {
// Given-up rows (falhou) are not read again, nor rows routed to another instance or whose
// sends another instance's page holds; the rest oldest first, a batch at a time.
QString DaFila(const TEstadoFila& estado) {
    const QString eu = QString::number(estado.Instancia());
    QString s = QStringLiteral(
        "FROM WHATS_FILA_ENVIO\n"
        "  inner join USUARIO on USUARIO.CODIGO = WHATS_FILA_ENVIO.COD_USUARIO\n"
        "  left join WHATS_FILA_ESTADO on WHATS_FILA_ESTADO.ID = WHATS_FILA_ENVIO.ID\n"
        "where WHATS_FILA_ENVIO.DATA_ENVIO IS NULL and WHATS_FILA_ENVIO.ID > ?\n"
        "  and (WHATS_FILA_ESTADO.ESTADO is null or WHATS_FILA_ESTADO.ESTADO <> 'falhou')\n");
    if (estado.ComReservas())
        s += QStringLiteral("  and (WHATS_FILA_ESTADO.INSTANCIA_ENVIOS is null or "
                            "WHATS_FILA_ESTADO.INSTANCIA_ENVIOS = %1)\n")
                 .arg(eu);
    if (estado.ComRoteamento())
        s += QStringLiteral("  and (WHATS_FILA_ENVIO.INSTANCIA is null or "
                            "WHATS_FILA_ENVIO.INSTANCIA = %1)\n")
                 .arg(eu);
    // "+ 0": the unsent rows come from the DATA_ENVIO index and are sorted, rather than the
    // whole key index walked in order past every row already sent.
    return s + QStringLiteral("order by WHATS_FILA_ENVIO.ID + 0");
}
// The batch reads only the start of each text: a short text is whole there, a longer one is
// read when its row is taken, bounded. The start comes as a string in the text's own character
// set: as a blob each row of the batch cost a round trip to the server.
QString EnviarMensagem(const TEstadoFila& estado) {
    return QStringLiteral("SELECT first %1 WHATS_FILA_ENVIO.ID, WHATS_FILA_ENVIO.TELEFONE, "
                          "WHATS_FILA_ENVIO.ARQUIVO, cast(substring(WHATS_FILA_ENVIO.MENSAGEM "
                          "from 1 for %2) as varchar(%2))\n")
               .arg(TPassagemEnvio::kLote)
               .arg(TPassagemEnvio::kTextoNoLote + 1) +
           DaFila(estado);
}

// Characters as the database counts them (a pair of surrogates is one).
qsizetype Caracteres(const QString& s) {
    qsizetype n = 0;
    for (QChar c : s)
        n += c.isLowSurrogate() ? 0 : 1;
    return n;
}
// A refusal the page tied to the send's own arguments: the row's fault whatever else goes.
bool NamesTheRow(const TStepResult& r) {
    return r.ErrorKind == QLatin1String("argumento");
}
// The same rows in the same order, the ID alone: it reads where a whole row cannot.
QString ProximoId(const TEstadoFila& estado) {
    return QStringLiteral("SELECT first 1 WHATS_FILA_ENVIO.ID\n") + DaFila(estado);
}
} // namespace

TPassagemEnvio::TPassagemEnvio(Host host, IFacadeHost& facade, IRandom& random, const IClock& clock,
                               int maxPauseSeconds, TConfigFila config)
    : FHost(std::move(host)), FFacade(facade), FRandom(random), FMaxPauseSeconds(maxPauseSeconds),
      FConfig(std::move(config)),
      FAnexos(FConfig.TamanhoMaximoAnexo, FConfig.PastaAnexos, FConfig.Proibidos),
      FEstado(FHost.Db, FConfig.Instancia, FConfig.ReservaSegundos, FConfig.Identidade),
      FRitmo(FHost.Db, clock, FConfig.Limites, FConfig.PausaEnvioSegundos, FConfig.PausaNovosHoras),
      FVida(std::make_unique<QObject>()) {
    FConsultaTmr.setSingleShot(true);
    FRetomadaTmr.setSingleShot(true);
    QObject::connect(&FRetomadaTmr, &QTimer::timeout, FVida.get(), [this] {
        if (FHost.Retomar) FHost.Retomar();
    });
    // The lease of the row in work is renewed well before it ends.
    FReservaTmr.setInterval(FConfig.ReservaSegundos * 1000 / 3);
    QObject::connect(&FReservaTmr, &QTimer::timeout, FVida.get(), [this] {
        if (FAtual && FAtual->Estado.Reservada && !FEstado.Renovar(FAtual->Estado))
            FHost.Log(QStringLiteral("ID %1: a linha passou para outra instância")
                          .arg(FAtual->Estado.Id));
    });
    QObject::connect(&FConsultaTmr, &QTimer::timeout, FVida.get(), [this] {
        if (auto fim = std::exchange(FConsultaFim, nullptr)) fim(false);
    });
}

TPassagemEnvio::~TPassagemEnvio() = default;

void TPassagemEnvio::Listen(ZErezav& engine) {
    FEngine = &engine;
    // The page holds the message of a send: its id is kept at once, so a message WhatsApp may
    // already have is never sent again, also after a crash. The ticket says whose it is.
    engine.OnSendAccepted = [this](QObject*, const QString&, const QString& id, quint64 ticket) {
        if (ticket == 0) return;
        // The send under way: its mark is written already, and its id goes with the send's
        // answer, one write.
        if (FAtual && ticket == FEnviando.Bilhete) {
            FEstado.Aceita(FAtual->Estado, FEnviando.Ordem, id, false);
            return;
        }
        const auto s = FSemResposta.constFind(ticket);
        if (s == FSemResposta.cend()) return;
        std::optional<TEstadoFila::Linha> lida;
        if (TEstadoFila::Linha* l = StateOf(s->Linha, lida)) FEstado.Aceita(*l, s->Ordem, id);
    };
    // A send that ended unanswered is answered after all: taken (its row may be complete
    // now) or refused (its row may go again).
    engine.OnSendAnswered = [this](QObject*, const TStepResult& a) {
        // Still unanswered: it may go yet, so its row keeps waiting for it.
        if (a.kind == TStepResult::Kind::NoAnswer) return;
        const bool waited = a.Ticket != 0 && FSemResposta.contains(a.Ticket);
        const SemResposta s = waited ? FSemResposta.take(a.Ticket) : SemResposta{};
        if (waited) Say();
        std::optional<TEstadoFila::Linha> lida;
        TEstadoFila::Linha* l = waited ? StateOf(s.Linha, lida) : nullptr;
        if (a.kind != TStepResult::Kind::Sent) {
            if (NewContactRefused(a)) RestrictNew(QStringLiteral("código ") + a.ErrorCode);
            if (!l) return;
            FEstado.Esquecer(*l, s.Ordem);
            Refused(*l, a.Error, NamesTheRow(a) && !NewContactRefused(a), true);
            return;
        }
        if (l) FEstado.Aceita(*l, s.Ordem, a.MessageId);
        SendWent(QString());
        // WhatsApp's server has it: ack 1.
        MessageAck({a.MessageId, a.Chat, 1});
    };
    // The page that had them went away: their rows are looked up in the page that follows.
    engine.OnSendsLeft = [this](QObject*, const QList<quint64>& tickets) { SendsLeft(tickets); };
    engine.OnMessageAck = [this](QObject*, const TMessageAck& a) { MessageAck(a); };
    engine.OnMessageAcks = [this](QObject*, const QList<TMessageAck>& acks, quint64 key) {
        // After its bound the pass went on without it; another lookup's answer is not this one's.
        if (!FConsultaFim || key == 0 || key != FConsultaChave) return;
        FConsultaTmr.stop();
        FConsulta = acks;
        Later([fim = std::exchange(FConsultaFim, nullptr)] { fim(true); });
    };
}

void TPassagemEnvio::Later(std::function<void()> step) {
    QMetaObject::invokeMethod(FVida.get(), std::move(step), Qt::QueuedConnection);
}

// ---- the pass

std::vector<LinhaFila> TPassagemEnvio::ReadRows(int* after, bool* more) {
    std::vector<LinhaFila> linhas;
    *more = false;
    QSqlQuery q(FHost.Db());
    q.setForwardOnly(true);
    q.prepare(EnviarMensagem(FEstado));
    q.addBindValue(*after);
    ++FComandos;
    if (!q.exec()) {
        FHost.Log(QStringLiteral("erro ao ler a fila: ") + q.lastError().text());
        return linhas;
    }
    while (q.next()) {
        LinhaFila l{q.value(0).toInt(), q.value(1).toString(), q.value(3).toString(),
                    q.value(2).toString()};
        const qsizetype n = Caracteres(l.mensagem);
        // Also a short text over the setting goes through ReadText, which gives it up.
        l.textoLido = n <= kTextoNoLote && n <= FConfig.TamanhoMaximoTexto;
        if (!l.textoLido) l.mensagem.clear();
        linhas.push_back(std::move(l));
    }
    if (!linhas.empty()) *after = linhas.back().id;
    *more = int(linhas.size()) == kLote;
    if (!q.lastError().isValid()) return linhas;
    // The fetch stopped at a row it could not read (a text the connection's character set
    // cannot hold, say): that row is given up and the read goes on after it.
    const QString erro = q.lastError().text();
    FHost.Log(QStringLiteral("erro ao ler a fila depois do ID %1: %2").arg(*after).arg(erro));
    QSqlQuery id(FHost.Db());
    id.setForwardOnly(true);
    id.prepare(ProximoId(FEstado));
    id.addBindValue(*after);
    ++FComandos;
    if (id.exec() && id.next()) {
        *after = id.value(0).toInt();
        GiveUpUnread(*after, QStringLiteral("a linha não pode ser lida do banco: ") + erro);
        *more = true;
    }
    return linhas;
}

// A row the pass could not fetch is given up only once this instance holds it: another
// instance's row, or its sends, are not this one's to end.
void TPassagemEnvio::GiveUpUnread(int id, const QString& reason) {
    QString erro;
    std::optional<TEstadoFila::Linha> estado = FEstado.Reservar(id, &erro);
    if (!estado) {
        FHost.Log(QStringLiteral("ID %1: erro ao ler WHATS_FILA_ESTADO: %2").arg(id).arg(erro));
        return;
    }
    if (!estado->Reservada) {
        FHost.Log(QStringLiteral("ID %1: não pode ser lida, e é de outra instância").arg(id));
        return;
    }
    if (!FEstado.Falhou(*estado, reason))
        FHost.Log(QStringLiteral("ID %1: erro ao gravar WHATS_FILA_ESTADO").arg(id));
    FEstado.Liberar(*estado);
    FHost.Log(
        QStringLiteral("ID %1: falhou, não será enviado (use Reenviar): %2").arg(id).arg(reason));
}

void TPassagemEnvio::Run() {
    if (FRunning) return;
    FRunning = true;
    // WhatsApp suspended the account: nothing goes (the window says why).
    if (!FSuspensa.isEmpty()) return Later([this] { End(); });
    // Paused: nothing is read or tried until the pause ends (its timer asks for a pass); stamps
    // that waited for the database still go.
    if (FRitmo.Pausado()) {
        WritePendingStamps();
        return Later([this] { End(); });
    }
    if (const QString e = FRitmo.Contar(FEstado.ComReservas() ? FEstado.Instancia() : 0);
        !e.isEmpty())
        FHost.Log(QStringLiteral("erro ao contar os envios de hoje: ") + e);
    Say();
    FDepois = 0;
    FProxima = 0;
    FLinhas = ReadRows(&FDepois, &FMais);
    FHost.Log(QStringLiteral("enviando msg"));
    WritePendingStamps();
    if (!FHost.Ready()) {
        if (!FLinhas.empty())
            FHost.Log(QStringLiteral("componente não está pronto: %1 mensagem(ns) aguardando")
                          .arg(FLinhas.size()));
        FLinhas.clear();
        FMais = false;
    }
    if (!FEnvio) {
        FEnvio = std::make_unique<TWhatsApp>(FFacade);
        FEnvio->AvisarDesconectado = false;
    }
    Later([this] { NextRow(); });
}

void TPassagemEnvio::NextRow() {
    LeaveRow();
    if (FHost.Closing()) return End();
    // Row after row refused, none sent between: the pass ends in a pause.
    const bool soNovos =
        std::all_of(FDuvidas.cbegin(), FDuvidas.cend(), [](const Duvida& d) { return d.Novo; });
    if (FDuvidas.size() >= (FRitmo.Sondando() ? 1
                            : soNovos         ? kRecusasDeNovosParaPausar
                                              : kRecusasParaPausar))
        return End();
    if (FProxima >= FLinhas.size()) {
        if (!FMais) return End();
        FLinhas = ReadRows(&FDepois, &FMais);
        FProxima = 0;
        return Later([this] { NextRow(); });
    }
    const LinhaFila& proxima = FLinhas[FProxima++];
    if (Waiting(proxima) || HeldBack(proxima) || !TakeRow(proxima))
        return Later([this] { NextRow(); });
    switch (FAtual->Fila.textoLido ? Texto::Lido : ReadText(FAtual->Fila)) {
    case Texto::Lido:
        break;
    case Texto::Desistido:
        return RowDone();
    case Texto::SemBase:
        return End();
    }
    const LinhaFila& l = FAtual->Fila;
    FAtual->Ordens = TEnvioLinha::Ordens(!l.mensagem.trimmed().isEmpty(), !l.arquivo.isEmpty());
    FEnvio->Telefone = l.telefone;
    FEnvio->Mensagem = l.mensagem;
    FEnvio->Arquivo_Caminho = l.arquivo;
    FEnvio->MontarVariantes();
    if (CannotGo(l)) return RowDone();
    StartRow();
}

// The text of the row just taken, at most one character past the limit: a text of any size
// costs no more than that to find too long.
TPassagemEnvio::Texto TPassagemEnvio::ReadText(LinhaFila& l) {
    QSqlQuery q(FHost.Db());
    q.setForwardOnly(true);
    // The bound is the setting's number, written into the statement: Firebird does not
    // prepare a parameter there.
    if (!q.prepare(QStringLiteral("select substring(MENSAGEM from 1 for %1) from "
                                  "WHATS_FILA_ENVIO where ID = ?")
                       .arg(FConfig.TamanhoMaximoTexto + 1))) {
        FHost.Log(QStringLiteral("erro ao ler o texto: ") + q.lastError().text());
        return Texto::SemBase;
    }
    q.addBindValue(l.id);
    ++FComandos;
    const bool leu = q.exec();
    // Gone since the batch was read (deleted by its program): nothing to send.
    if (leu && !q.next() && !q.lastError().isValid()) return Texto::Desistido;
    if (leu && q.isValid()) {
        l.mensagem = q.value(0).toString();
        if (Caracteres(l.mensagem) <= FConfig.TamanhoMaximoTexto) return Texto::Lido;
        l.mensagem.clear();
        GiveUp(l.id, QStringLiteral("texto com mais de %1 caracteres (\"Tamanho máximo do "
                                    "texto\")")
                         .arg(FConfig.TamanhoMaximoTexto));
        return Texto::Desistido;
    }
    // The row itself still reads: its text is what the database cannot give (a character the
    // connection's set cannot hold).
    const QString erro = q.lastError().text();
    QSqlQuery id(FHost.Db());
    id.prepare(QStringLiteral("select ID from WHATS_FILA_ENVIO where ID = ?"));
    id.addBindValue(l.id);
    ++FComandos;
    if (id.exec() && id.next()) {
        GiveUp(l.id, QStringLiteral("texto ilegível: ") + erro);
        return Texto::Desistido;
    }
    FHost.Log(QStringLiteral("ID %1: erro ao ler o texto (%2); a fila continua na próxima "
                             "passagem")
                  .arg(l.id)
                  .arg(erro));
    return Texto::SemBase;
}

// The row becomes this instance's; false when it is another's (or the state cannot be read).
bool TPassagemEnvio::TakeRow(const LinhaFila& l) {
    QString erro;
    auto estado = FEstado.Reservar(l.id, &erro);
    if (!estado) {
        FHost.Log(QStringLiteral("ID %1: erro ao ler WHATS_FILA_ESTADO: %2").arg(l.id).arg(erro));
        return false;
    }
    if (!estado->Reservada) return false;
    FAtual = Atual{l, *estado, {}, {}, false};
    if (FEstado.ComReservas()) FReservaTmr.start();
    return true;
}

// The row in work is left: its lease ends now, so another instance need not wait for it (a
// row stamped is nobody's to take: its lease just runs out). A row whose sends all reached
// WhatsApp's server is kept in memory for the acks still to come: they change it, and this
// instance's page alone has its sends, so nobody else writes it.
void TPassagemEnvio::LeaveRow() {
    FReservaTmr.stop();
    if (!FAtual) return;
    TEstadoFila::Linha& estado = FAtual->Estado;
    FEstado.Salvar(estado);
    if (!FAtual->Carimbada) FEstado.Liberar(estado);
    estado.Reservada = false;
    if (TEstadoFila::Enviado(estado.Estado)) {
        if (FFeitas.size() >= kFeitas) FFeitas.clear();
        FFeitas.insert(estado.Id, estado);
    }
    FAtual.reset();
}

void TPassagemEnvio::End() {
    FEstado.GravarIndice();
    LeaveRow();
    if (!FDuvidas.isEmpty()) Pause();
    FConsultaFim = nullptr;
    FConsultaTmr.stop();
    FRunning = false;
    if (FHost.Ended) FHost.Ended();
}

void TPassagemEnvio::RowDone() {
    FEstado.GravarIndice();
    FEnvio->Envio = nullptr;
    FEnvio->Arquivo_Dados.reset();
    FEnviando = {};
    LeaveRow();
    Later([this] { NextRow(); });
}

// The row in work or any other: its state as the pass holds it, or read.
void TPassagemEnvio::GiveUp(int id, const QString& reason) {
    std::optional<TEstadoFila::Linha> lida;
    TEstadoFila::Linha* estado = StateOf(id, lida);
    if (!estado || !FEstado.Falhou(*estado, reason))
        FHost.Log(QStringLiteral("ID %1: erro ao gravar WHATS_FILA_ESTADO").arg(id));
    FHost.Log(
        QStringLiteral("ID %1: falhou, não será enviado (use Reenviar): %2").arg(id).arg(reason));
}

void TPassagemEnvio::Refused(TEstadoFila::Linha& estado, const QString& reason, bool daLinha,
                             bool late) {
    if (!daLinha) {
        FEstado.Recusada(estado, reason, FConfig.RecusasAteDesistir, false);
        FHost.Log(QStringLiteral("ID %1: não enviado: %2").arg(estado.Id).arg(reason));
        if (late) return;
        // Whether the number is new matters only if a known one goes next: read when it may.
        const QString telefone = FAtual ? FAtual->Fila.telefone : QString();
        FDuvidas.append(
            {estado.Id, reason, telefone, !telefone.isEmpty() && FRitmo.NumeroNovo(telefone)});
        return;
    }
    if (FEstado.Recusada(estado, reason, FConfig.RecusasAteDesistir))
        FHost.Log(
            QStringLiteral("ID %1: falhou após %2 recusas, não será enviado (use Reenviar): %3")
                .arg(estado.Id)
                .arg(FConfig.RecusasAteDesistir)
                .arg(reason));
    else
        FHost.Log(QStringLiteral("ID %1: não enviado: %2").arg(estado.Id).arg(reason));
}

bool TPassagemEnvio::Waiting(const LinhaFila& l) const {
    // Sent, its stamp waiting for the database: not sent again. Nor a row whose send the page
    // has not answered yet.
    if (FCarimbosPendentes.contains(l.id)) return true;
    return std::any_of(FSemResposta.cbegin(), FSemResposta.cend(),
                       [&l](const SemResposta& e) { return e.Linha == l.id; });
}

// What will not change by itself is given up at once; the other rows go on.
bool TPassagemEnvio::CannotGo(const LinhaFila& l) {
    if (FEnvio->ComNono().isEmpty()) {
        GiveUp(l.id, QStringLiteral("número inválido (%1)").arg(l.telefone));
        return true;
    }
    // The file is read now, once: what goes is what was checked.
    if (!l.arquivo.isEmpty()) {
        TAnexoLido anexo = FAnexos.Ler(l.arquivo);
        if (!anexo.Erro.isEmpty()) {
            GiveUp(l.id, anexo.Erro);
            return true;
        }
        FEnvio->Arquivo_Dados = std::move(anexo.Dados);
    }
    return false;
}

// One row: what WhatsApp has not taken yet goes, one send at a time; the row is stamped once
// every send reached WhatsApp's server.
void TPassagemEnvio::StartRow() {
    const TEstadoFila::Linha& estado = FAtual->Estado;
    for (int o : FAtual->Ordens)
        if (estado.At(o)) FAtual->Envio.JaAceitos << o;
    // Every send was taken earlier but not all are confirmed: ask the page (it keeps its
    // messages, also across a restart) instead of sending again.
    if (FAtual->Envio.JaAceitos.size() == FAtual->Ordens.size()) return ConfirmRow();
    // Written with the first send's mark.
    FEstado.NovaTentativa(FAtual->Estado, FAtual->Ordens.size(), false);
    SendRow();
}

void TPassagemEnvio::SendRow() {
    TEnvioLinha& envio = FAtual->Envio;
    // A send handed to the page by a run that died before it heard back may be in WhatsApp.
    envio.JaEnviado = [this](int ordem, bool arquivo, const QString& numero,
                             TEnvioLinha::TResposta resposta) {
        AlreadySent(ordem, arquivo, numero, std::move(resposta));
    };
    // Marked before it is handed over: a restart then knows to ask before sending again. A
    // mark that cannot be written (the row lost to another instance, the database gone) stops
    // the row before the page has it.
    envio.Iniciando = [this](int ordem) {
        if (!FEstado.Iniciar(FAtual->Estado, ordem, QDateTime::currentMSecsSinceEpoch())) {
            FAtual->Parada = true;
            return false;
        }
        FEnviando = {ordem, 0};
        return true;
    };
    envio.Entregue = [this](int ordem, quint64 ticket) {
        if (FEnviando.Ordem == ordem) FEnviando.Bilhete = ticket;
    };
    envio.Terminou = [this](int ordem, const TStepResult& r) { SendEnded(ordem, r); };
    FEnvio->Envio = &envio;
    // While new contacts are held, the page writes only to chats WhatsApp lets it.
    if (FEngine) FEngine->SetKnownContactsOnly(FRitmo.SoConhecidos());
    if (!FEnvio->Enviar_Mensagem([this](const TFimEnvio& fim) { SendsEnded(fim); })) {
        FHost.Log(QStringLiteral("componente deixou de estar pronto; a fila "
                                 "continua na próxima passagem"));
        FEnvio->Envio = nullptr;
        End();
    }
}

// The one result of a send of the row in work.
void TPassagemEnvio::SendEnded(int ordem, const TStepResult& r) {
    FEnviando = {};
    TEstadoFila::Linha& estado = FAtual->Estado;
    // Refused: what the page had taken never reached WhatsApp; it goes again.
    if (r.kind == TStepResult::Kind::Refused) FEstado.Esquecer(estado, ordem);
    // Unanswered before the page took it: it may still go; the row waits for its answer
    // (unless its page has already gone: then it is looked up at its next turn).
    if (r.kind == TStepResult::Kind::NoAnswer && r.MessageId.isEmpty() && !r.Chat.isEmpty() &&
        r.Ticket != 0 && !FDeixados.contains(r.Ticket)) {
        FSemResposta.insert(r.Ticket, {estado.Id, ordem});
        estado.UltimoErro = QStringLiteral("aguardando resposta do WhatsApp desde %1")
                                .arg(FRitmo.Agora().toString(QStringLiteral("HH:mm")));
        estado.Pendente = true;
        Say();
    }
    // WhatsApp's server has it: ack 1. A message another row owns is not taken for this one.
    if (r.kind == TStepResult::Kind::Sent) SendWent(FAtual->Fila.telefone);
    if (r.kind == TStepResult::Kind::Sent && !r.MessageId.isEmpty()) {
        const int dono = FEstado.LinhaDaMensagem(r.MessageId);
        if (dono == 0 || dono == estado.Id) {
            FEstado.Aceita(estado, ordem, r.MessageId, false);
            FEstado.Ack(estado, r.MessageId, 1);
        }
    }
    // What the page took and no answer wrote yet.
    FEstado.Salvar(estado);
}

void TPassagemEnvio::SendsEnded(const TFimEnvio& fim) {
    TEstadoFila::Linha& estado = FAtual->Estado;
    if (FAtual->Parada) {
        FHost.Log(
            estado.Reservada
                ? QStringLiteral("ID %1: erro ao gravar WHATS_FILA_ESTADO; a linha fica "
                                 "para a próxima passagem")
                      .arg(estado.Id)
                : QStringLiteral("ID %1: a linha passou para outra instância").arg(estado.Id));
        return RowDone();
    }
    // The engine raised for a send: the number cannot be used (nothing will change that), or
    // the send is not known to have gone (never stamped; counted as a refusal).
    if (!fim.Erro.isEmpty()) {
        if (fim.NumeroInvalido)
            GiveUp(estado.Id, fim.Erro);
        else
            Refused(estado, fim.Erro, false);
        return RowDone();
    }
    if (const auto& parou = FAtual->Envio.Parou) {
        if (parou->kind == TStepResult::Kind::NoAnswer)
            FHost.Log(QStringLiteral("ID %1: sem resposta do WhatsApp (%2); a mensagem não será "
                                     "enviada de novo, espera-se a confirmação")
                          .arg(estado.Id)
                          .arg(parou->Error));
        else if (HeldAsNew(*parou)) {
            // Not tried: the account writes only to known chats now, and this is none.
            FRitmo.NovoRecusado(FAtual->Fila.telefone);
            if (!HoldNew(estado, FAtual->Fila.telefone))
                FHost.Log(QStringLiteral("ID %1: aguarda: %2").arg(estado.Id).arg(parou->Error));
        } else if (NewContactRefused(*parou)) {
            RestrictNew(QStringLiteral("código ") + parou->ErrorCode);
            // WhatsApp's server said this number is a new contact.
            FRitmo.NovoRecusado(FAtual->Fila.telefone);
            // A number the queue's history knows: refused like any other.
            if (!HoldNew(estado, FAtual->Fila.telefone)) Refused(estado, parou->Error, false);
        } else
            Refused(estado, parou->Error, NamesTheRow(*parou));
        return RowDone();
    }
    PauseAfterRow();
}

// The pause that paces the account after a row: 1 to the maximum seconds, drawn. Acks that
// arrive meanwhile go into the row's state; then it is stamped when every send is confirmed.
void TPassagemEnvio::PauseAfterRow() {
    FRitmo.Enviada(FAtual->Fila.telefone);
    const auto then = [this] {
        if (TEstadoFila::Enviado(FAtual->Estado.Estado)) StampRow(FAtual->Estado.Id);
        RowDone();
    };
    if (FMaxPauseSeconds <= 0) return then();
    int seconds = 0;
    while (seconds == 0)
        seconds = FRandom.Below(FMaxPauseSeconds + 1);
    FFacade.Pause().After(seconds * 1000, FVida.get(), then);
}

void TPassagemEnvio::AskPage(const std::function<quint64()>& ask,
                             std::function<void(bool answered)> then) {
    FConsulta.clear();
    FConsultaFim = std::move(then);
    FConsultaTmr.start(kConsultaMs);
    FConsultaChave = ask();
    // Not asked (the engine refused the lookup): no answer will come.
    if (FConsultaChave == 0) {
        FConsultaTmr.stop();
        Later([fim = std::exchange(FConsultaFim, nullptr)] { fim(false); });
    }
}

// Asks the page whether this account sent the text (or file) to the number since the mark;
// a message found that no other row owns is this send's.
void TPassagemEnvio::AlreadySent(int ordem, bool arquivo, const QString& numero,
                                 TEnvioLinha::TResposta resposta) {
    const TEstadoFila::Envio* marca = FAtual->Estado.Iniciado(ordem);
    if (!marca) return resposta(TEnvioLinha::Anterior::Nao);
    const LinhaFila& l = FAtual->Fila;
    const QString texto = arquivo ? QString() : l.mensagem;
    const QString nome = arquivo ? l.arquivo : QString();
    const qint64 desde = marca->Desde;
    AskPage([=, this] { return FEngine->FindSentMessages(numero, texto, nome, desde); },
            [this, ordem, resposta](bool answered) {
                if (!answered) return resposta(TEnvioLinha::Anterior::Incerto);
                TEstadoFila::Linha& estado = FAtual->Estado;
                bool semCerteza = FConsulta.isEmpty();
                for (const TMessageAck& a : FConsulta) {
                    if (a.Lookup == TMessageAck::State::Unknown) semCerteza = true;
                    if (!a.Found() || a.Id.isEmpty()) continue;
                    const int dono = FEstado.LinhaDaMensagem(a.Id);
                    if (dono != 0 && dono != estado.Id) continue;
                    FEstado.Aceita(estado, ordem, a.Id);
                    FEstado.Ack(estado, a.Id, a.Ack);
                    FHost.Log(QStringLiteral("ID %1: a mensagem já estava no WhatsApp; não é "
                                             "enviada de novo")
                                  .arg(estado.Id));
                    return resposta(TEnvioLinha::Anterior::Sim);
                }
                // Sent again only when the page says the client's own store has no such
                // message; when it cannot tell, the row waits.
                resposta(semCerteza ? TEnvioLinha::Anterior::Incerto : TEnvioLinha::Anterior::Nao);
            });
}

// A row whose sends WhatsApp took earlier: their acks come from the page; a message the page
// does not know was lost before it reached WhatsApp, and its send goes again next pass.
void TPassagemEnvio::ConfirmRow() {
    const TEstadoFila::Linha& estado = FAtual->Estado;
    if (TEstadoFila::Enviado(estado.Estado)) {
        StampRow(estado.Id);
        return RowDone();
    }
    QStringList ids;
    for (int o : FAtual->Ordens)
        ids << estado.At(o)->Id;
    AskPage([this, ids] { return FEngine->CheckMessages(ids); },
            [this](bool answered) { Confirmed(answered); });
}

void TPassagemEnvio::Confirmed(bool answered) {
    TEstadoFila::Linha& estado = FAtual->Estado;
    if (!answered) {
        FHost.Log(QStringLiteral("ID %1: aguardando a confirmação do WhatsApp").arg(estado.Id));
        return RowDone();
    }
    for (const TMessageAck& a : FConsulta) {
        if (a.Found()) {
            FEstado.Ack(estado, a.Id, a.Ack);
            continue;
        }
        // Unknown: the page cannot tell; the row waits for a later pass rather than resend.
        if (a.Lookup != TMessageAck::State::Absent) continue;
        for (int o : FAtual->Ordens)
            if (const TEstadoFila::Envio* e = estado.At(o); e && e->Id == a.Id)
                FEstado.Esquecer(estado, o);
    }
    if (TEstadoFila::Enviado(estado.Estado)) {
        FHost.Log(QStringLiteral("ID %1: confirmado pelo WhatsApp").arg(estado.Id));
        StampRow(estado.Id);
    }
    RowDone();
}

TEstadoFila::Linha* TPassagemEnvio::StateOf(int id, std::optional<TEstadoFila::Linha>& read) {
    if (FAtual && FAtual->Estado.Id == id) return &FAtual->Estado;
    if (auto it = FFeitas.find(id); it != FFeitas.end()) return &it.value();
    read = FEstado.Ler(id);
    return read ? &*read : nullptr;
}

bool TPassagemEnvio::Stamp(int id, const QDateTime& when) {
    // Only the send date, and only while it is still empty: other columns may have changed.
    QSqlQuery q(FHost.Db());
    q.prepare(QStringLiteral("update WHATS_FILA_ENVIO set DATA_ENVIO = ? "
                             "where ID = ? and DATA_ENVIO is null"));
    q.addBindValue(when);
    q.addBindValue(id);
    ++FComandos;
    if (q.exec()) return true;
    FHost.Log(
        QStringLiteral("ID %1: erro ao gravar o envio: %2").arg(id).arg(q.lastError().text()));
    return false;
}

// The row went: its stamp is written, or kept until the database is back (the row is not
// sent again meanwhile).
void TPassagemEnvio::StampRow(int id) {
    const QDateTime when = FCarimbosPendentes.value(id, FRitmo.Agora());
    if (Stamp(id, when)) {
        FCarimbosPendentes.remove(id);
        if (FAtual && FAtual->Estado.Id == id) FAtual->Carimbada = true;
        return;
    }
    FCarimbosPendentes.insert(id, when);
    FHost.Log(QStringLiteral("ID %1: enviado; a data será gravada quando o banco voltar").arg(id));
}

void TPassagemEnvio::WritePendingStamps() {
    for (int id : FCarimbosPendentes.keys())
        if (Stamp(id, FCarimbosPendentes.value(id))) FCarimbosPendentes.remove(id);
}

// A message's ack changed: the row's state follows, and a row whose every send reached
// WhatsApp's server gets its send date (the row in work gets it when its pause ends).
void TPassagemEnvio::MessageAck(const TMessageAck& a) {
    const int linha = FEstado.LinhaDaMensagem(a.Id);
    if (linha <= 0) return;
    std::optional<TEstadoFila::Linha> lida;
    TEstadoFila::Linha* l = StateOf(linha, lida);
    if (!l) return;
    const bool emTrabalho = FAtual && FAtual->Estado.Id == linha;
    // A row already sent got its stamp then (or gets it from the next pass).
    const bool jaEnviada = TEstadoFila::Enviado(l->Estado);
    const QString estado = FEstado.Ack(*l, a.Id, a.Ack);
    if (estado.isEmpty()) return;
    if (TEstadoFila::Enviado(estado)) FHost.Log(QStringLiteral("ID %1: %2").arg(linha).arg(estado));
    if (TEstadoFila::Enviado(estado) && !jaEnviada && !emTrabalho) StampRow(linha);
    // A pass refreshes the window when it ends.
    if (!FRunning) FHost.Changed();
}
