#include "PassagemEnvio.h"
#include "platform/Random.h"
#include "uZErezav.AdjustNumber.h"
#include "uZErezav.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>

namespace {
// Given-up rows (falhou) are not read again; the rest oldest first, a batch at a time.
const QString kDaFila = QStringLiteral(
    "FROM WHATS_FILA_ENVIO\n"
    "  inner join USUARIO on USUARIO.CODIGO = WHATS_FILA_ENVIO.COD_USUARIO\n"
    "  left join WHATS_FILA_ESTADO on WHATS_FILA_ESTADO.ID = WHATS_FILA_ENVIO.ID\n"
    "where WHATS_FILA_ENVIO.DATA_ENVIO IS NULL and WHATS_FILA_ENVIO.ID > ?\n"
    "  and (WHATS_FILA_ESTADO.ESTADO is null or WHATS_FILA_ESTADO.ESTADO <> 'falhou')\n"
    // "+ 0": the unsent rows come from the DATA_ENVIO index and are sorted, rather than the
    // whole key index walked in order past every row already sent.
    "order by WHATS_FILA_ENVIO.ID + 0");
const QString kEnviarMensagem =
    QStringLiteral("SELECT first %1 WHATS_FILA_ENVIO.ID, WHATS_FILA_ENVIO.TELEFONE, "
                   "WHATS_FILA_ENVIO.MENSAGEM,\n  WHATS_FILA_ENVIO.ARQUIVO\n")
        .arg(TPassagemEnvio::kLote) +
    kDaFila;
// The same rows in the same order, the ID alone: it reads where a whole row cannot.
const QString kProximoId = QStringLiteral("SELECT first 1 WHATS_FILA_ENVIO.ID\n") + kDaFila;
// How long the page may take to answer a lookup of messages.
constexpr int kConsultaMs = 10000;
} // namespace

TPassagemEnvio::TPassagemEnvio(Host host, IFacadeHost& facade, IRandom& random, int maxPauseSeconds,
                               TConfigFila config)
    : FHost(std::move(host)), FFacade(facade), FRandom(random), FMaxPauseSeconds(maxPauseSeconds),
      FConfig(std::move(config)), FEstado(FHost.Db) {}

void TPassagemEnvio::Listen(ZErezav& engine) {
    FEngine = &engine;
    // The page holds a message of the row being sent: its id is kept at once, so a message
    // WhatsApp may already have is never sent again, also after a crash.
    engine.OnSendAccepted = [this](QObject*, const QString& chat, const QString& id) {
        if (FEnviando.Linha > 0)
            FEstado.Aceita(FEnviando.Linha, FEnviando.Ordem, id);
        else if (FSemResposta.contains(chat))
            FEstado.Aceita(FSemResposta[chat].Linha, FSemResposta[chat].Ordem, id);
    };
    // A send that ended unanswered is answered after all: taken (its row may be complete
    // now) or refused (its row may go again).
    engine.OnSendAnswered = [this](QObject*, const QString& chat, const QString& id,
                                   const QString& error) {
        const bool waited = FSemResposta.contains(chat);
        const Enviando e = FSemResposta.take(chat);
        if (!error.isEmpty()) {
            if (!waited) return;
            FEstado.Esquecer(e.Linha, e.Ordem);
            Refused(e.Linha, error);
            return;
        }
        if (waited) FEstado.Aceita(e.Linha, e.Ordem, id);
        // WhatsApp's server has it: ack 1, also for an answer that came after its bound.
        MessageAck({id, chat, 1, true});
    };
    engine.OnMessageAck = [this](QObject*, const TMessageAck& a) { MessageAck(a); };
    engine.OnMessageAcks = [this](QObject*, const QList<TMessageAck>& acks) {
        FConsulta = acks;
        FConsultaRespondida = true;
        if (FConsultaFim) FConsultaFim();
    };
}

// ---- the pass

std::vector<LinhaFila> TPassagemEnvio::ReadRows(int* after, bool* more) {
    std::vector<LinhaFila> linhas;
    *more = false;
    QSqlQuery q(FHost.Db());
    q.setForwardOnly(true);
    q.prepare(kEnviarMensagem);
    q.addBindValue(*after);
    if (!q.exec()) {
        FHost.Log(QStringLiteral("erro ao ler a fila: ") + q.lastError().text());
        return linhas;
    }
    while (q.next())
        linhas.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                          q.value(3).toString()});
    if (!linhas.empty()) *after = linhas.back().id;
    *more = int(linhas.size()) == kLote;
    if (!q.lastError().isValid()) return linhas;
    // The fetch stopped at a row it could not read (a text the connection's character set
    // cannot hold, say): that row is given up and the read goes on after it.
    const QString erro = q.lastError().text();
    FHost.Log(QStringLiteral("erro ao ler a fila depois do ID %1: %2").arg(*after).arg(erro));
    QSqlQuery id(FHost.Db());
    id.setForwardOnly(true);
    id.prepare(kProximoId);
    id.addBindValue(*after);
    if (id.exec() && id.next()) {
        *after = id.value(0).toInt();
        GiveUp(*after, QStringLiteral("a linha não pode ser lida do banco: ") + erro);
        *more = true;
    }
    return linhas;
}

void TPassagemEnvio::Run() {
    if (FRunning) return;
    FRunning = true;
    int after = 0;
    bool more = false;
    std::vector<LinhaFila> linhas = ReadRows(&after, &more);
    FHost.Log(QStringLiteral("enviando msg"));
    WritePendingStamps();
    if (!FHost.Ready()) {
        if (!linhas.empty())
            FHost.Log(QStringLiteral("componente não está pronto: %1 mensagem(ns) aguardando")
                          .arg(linhas.size()));
    } else {
        TWhatsApp facade(FFacade);
        facade.AvisarDesconectado = false;
        bool parar = false;
        while (!parar) {
            RunRows(linhas, facade, &parar);
            if (parar || !more) break;
            linhas = ReadRows(&after, &more);
        }
    }
    FRunning = false;
}

void TPassagemEnvio::RunRows(const std::vector<LinhaFila>& linhas, TWhatsApp& facade, bool* parar) {
    for (const LinhaFila& l : linhas) {
        if (FHost.Closing()) {
            *parar = true;
            return;
        }
        facade.Telefone = l.telefone;
        facade.Mensagem = l.mensagem;
        facade.Arquivo_Caminho = l.arquivo;
        facade.MontarVariantes();
        if (Skip(l, facade)) continue;
        if (!SendRow(facade, l)) {
            *parar = true;
            return;
        }
    }
}

void TPassagemEnvio::GiveUp(int id, const QString& reason) {
    if (!FEstado.Falhou(id, reason))
        FHost.Log(QStringLiteral("ID %1: erro ao gravar WHATS_FILA_ESTADO").arg(id));
    FHost.Log(
        QStringLiteral("ID %1: falhou, não será enviado (use Reenviar): %2").arg(id).arg(reason));
}

void TPassagemEnvio::Refused(int id, const QString& reason) {
    if (FEstado.Recusada(id, reason, FConfig.RecusasAteDesistir))
        FHost.Log(
            QStringLiteral("ID %1: falhou após %2 recusas, não será enviado (use Reenviar): %3")
                .arg(id)
                .arg(FConfig.RecusasAteDesistir)
                .arg(reason));
    else
        FHost.Log(QStringLiteral("ID %1: não enviado: %2").arg(id).arg(reason));
}

bool TPassagemEnvio::Skip(const LinhaFila& l, const TWhatsApp& facade) {
    // Sent, its stamp waiting for the database: not sent again. Nor a row whose send the page
    // has not answered yet.
    if (FCarimbosPendentes.contains(l.id)) return true;
    if (std::any_of(FSemResposta.cbegin(), FSemResposta.cend(),
                    [&l](const Enviando& e) { return e.Linha == l.id; }))
        return true;
    // What will not change by itself is given up at once; the other rows go on.
    if (facade.ComNono().isEmpty()) {
        GiveUp(l.id, QStringLiteral("número inválido (%1)").arg(l.telefone));
        return true;
    }
    if (!l.arquivo.isEmpty()) {
        if (const QString problema = FConfig.ProblemaDoArquivo(l.arquivo); !problema.isEmpty()) {
            GiveUp(l.id, problema);
            return true;
        }
    }
    return false;
}

// One row of the pass: what WhatsApp has not taken yet goes, one send at a time; the row is
// stamped once every send reached WhatsApp's server. False when the engine stopped being ready.
bool TPassagemEnvio::SendRow(TWhatsApp& facade, const LinhaFila& l) {
    const QList<int> ordens =
        TEnvioLinha::Ordens(!l.mensagem.trimmed().isEmpty(), !l.arquivo.isEmpty());
    QString erro;
    auto estado = FEstado.Ler(l.id, &erro);
    if (!estado) {
        FHost.Log(QStringLiteral("ID %1: erro ao ler WHATS_FILA_ESTADO: %2").arg(l.id).arg(erro));
        return true;
    }
    TEnvioLinha envio;
    FConfirmados.clear();
    for (int o : ordens) {
        const TEstadoFila::Envio* feito = estado->At(o);
        if (!feito) continue;
        envio.JaAceitos << o;
        if (feito->Ack >= 1) FConfirmados << o;
    }
    // Every send was taken earlier but not all are confirmed: ask the page (it keeps its
    // messages, also across a restart) instead of sending again.
    if (envio.JaAceitos.size() == ordens.size()) return ConfirmRow(l.id, *estado, ordens);
    FEstado.NovaTentativa(l.id, ordens.size());
    // A send handed to the page by a run that died before it heard back may be in WhatsApp.
    envio.JaEnviado = [this, &l, &estado](int ordem, bool arquivo, const QString& numero) {
        const TEstadoFila::Envio* marca = estado->Iniciado(ordem);
        if (!marca) return TEnvioLinha::Anterior::Nao;
        return AlreadySent(l, ordem, arquivo ? QString() : l.mensagem,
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
        if (r.kind == TStepResult::Kind::Sent) FConfirmados << ordem;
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
    } catch (const InvalidNumberError& e) {
        // The number cannot be used: nothing will change that.
        facade.Envio = nullptr;
        FEnviando = {};
        GiveUp(l.id, QString::fromUtf8(e.what()));
        return true;
    } catch (const std::exception& e) {
        // Not known to have gone: never stamped; counted as a refusal.
        facade.Envio = nullptr;
        FEnviando = {};
        Refused(l.id, QString::fromUtf8(e.what()));
        return true;
    }
    facade.Envio = nullptr;
    FEnviando = {};
    if (!pronto) {
        FHost.Log(QStringLiteral("componente deixou de estar pronto; a fila "
                                 "continua na próxima passagem"));
        return false;
    }
    if (envio.Parou) {
        const TStepResult& r = *envio.Parou;
        if (r.kind == TStepResult::Kind::NoAnswer) {
            FHost.Log(QStringLiteral("ID %1: sem resposta do WhatsApp (%2); a mensagem não será "
                                     "enviada de novo, espera-se a confirmação")
                          .arg(l.id)
                          .arg(r.Error));
        } else {
            Refused(l.id, r.Error);
        }
        return true;
    }
    PauseAfterRow();
    auto depois = FEstado.Ler(l.id, &erro);
    if (depois) {
        if (TEstadoFila::Enviado(depois->Estado)) StampRow(l.id);
        return true;
    }
    // The state cannot be read now: stamped only when this pass saw WhatsApp's server confirm
    // every send of the row; otherwise a later pass looks again.
    const bool todos = std::all_of(ordens.cbegin(), ordens.cend(),
                                   [this](int o) { return FConfirmados.contains(o); });
    if (todos)
        StampRow(l.id);
    else
        FHost.Log(QStringLiteral("ID %1: estado não pôde ser lido (%2); a confirmação fica para a "
                                 "próxima passagem")
                      .arg(l.id)
                      .arg(erro));
    return true;
}

// The pause that paces the account after a row: 1 to the maximum seconds, drawn.
void TPassagemEnvio::PauseAfterRow() {
    if (FMaxPauseSeconds <= 0) return;
    int seconds = 0;
    while (seconds == 0)
        seconds = FRandom.Below(FMaxPauseSeconds + 1);
    FFacade.Pause().Wait(seconds * 1000);
}

// The answer (OnMessageAcks) ends the wait; the timer bounds it. The window runs meanwhile.
bool TPassagemEnvio::AskPage(const std::function<void()>& ask) {
    FConsultaRespondida = false;
    FConsulta.clear();
    QEventLoop loop;
    FConsultaFim = [&loop] { loop.quit(); };
    QTimer::singleShot(kConsultaMs, &loop, &QEventLoop::quit);
    ask();
    if (!FConsultaRespondida) loop.exec();
    FConsultaFim = nullptr;
    return FConsultaRespondida;
}

// Asks the page whether this account sent the text (or file) to the number since the mark;
// a message found that no other row owns is this send's.
TEnvioLinha::Anterior TPassagemEnvio::AlreadySent(const LinhaFila& l, int ordem,
                                                  const QString& texto, const QString& arquivo,
                                                  const QString& numero, qint64 desde) {
    if (!AskPage([&] { FEngine->FindSentMessages(numero, texto, arquivo, desde); }))
        return TEnvioLinha::Anterior::Incerto;
    for (const TMessageAck& a : FConsulta) {
        if (!a.Found || a.Id.isEmpty()) continue;
        const int dono = FEstado.LinhaDaMensagem(a.Id);
        if (dono != 0 && dono != l.id) continue;
        FEstado.Aceita(l.id, ordem, a.Id);
        FEstado.Ack(l.id, a.Id, a.Ack);
        if (a.Ack >= 1) FConfirmados << ordem;
        FHost.Log(QStringLiteral("ID %1: a mensagem já estava no WhatsApp; não é enviada de novo")
                      .arg(l.id));
        return TEnvioLinha::Anterior::Sim;
    }
    return TEnvioLinha::Anterior::Nao;
}

// A row whose sends WhatsApp took earlier: their acks come from the page; a message the page
// does not know was lost before it reached WhatsApp, and its send goes again next pass.
bool TPassagemEnvio::ConfirmRow(int id, const TEstadoFila::Linha& estado,
                                const QList<int>& ordens) {
    if (TEstadoFila::Enviado(estado.Estado)) {
        StampRow(id);
        return true;
    }
    QStringList ids;
    for (int o : ordens)
        ids << estado.At(o)->Id;
    if (!AskPage([&] { FEngine->CheckMessages(ids); })) {
        FHost.Log(QStringLiteral("ID %1: aguardando a confirmação do WhatsApp").arg(id));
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
        FHost.Log(QStringLiteral("ID %1: confirmado pelo WhatsApp").arg(id));
        StampRow(id);
    }
    return true;
}

bool TPassagemEnvio::Stamp(int id, const QDateTime& when) {
    // Only the send date, and only while it is still empty: other columns may have changed.
    QSqlQuery q(FHost.Db());
    q.prepare(QStringLiteral("update WHATS_FILA_ENVIO set DATA_ENVIO = ? "
                             "where ID = ? and DATA_ENVIO is null"));
    q.addBindValue(when);
    q.addBindValue(id);
    if (q.exec()) return true;
    FHost.Log(
        QStringLiteral("ID %1: erro ao gravar o envio: %2").arg(id).arg(q.lastError().text()));
    return false;
}

// The row went: its stamp is written, or kept until the database is back (the row is not
// sent again meanwhile).
void TPassagemEnvio::StampRow(int id) {
    const QDateTime when = FCarimbosPendentes.value(id, QDateTime::currentDateTime());
    if (Stamp(id, when)) {
        FCarimbosPendentes.remove(id);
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
// WhatsApp's server gets its send date.
void TPassagemEnvio::MessageAck(const TMessageAck& a) {
    const int linha = FEstado.LinhaDaMensagem(a.Id);
    if (linha <= 0) return;
    const QString estado = FEstado.Ack(linha, a.Id, a.Ack);
    if (estado.isEmpty()) return;
    if (TEstadoFila::Enviado(estado)) FHost.Log(QStringLiteral("ID %1: %2").arg(linha).arg(estado));
    if (TEstadoFila::Enviado(estado) && linha != FEnviando.Linha) StampRow(linha);
    // A pass refreshes the window when it ends.
    if (!FRunning) FHost.Changed();
}
