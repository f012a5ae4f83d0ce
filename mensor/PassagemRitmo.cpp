// The send pass and the account's pace: pauses while every send is refused, limits that hold
// rows back until their window opens.
#include "PassagemEnvio.h"

void TPassagemEnvio::SendWent(const QString& telefone) {
    const QList<Duvida> duvidas = std::exchange(FDuvidas, {});
    // Refused to new numbers while a known one goes: WhatsApp's restriction, not the rows'.
    const bool novosRecusados =
        !telefone.isEmpty() &&
        std::any_of(duvidas.cbegin(), duvidas.cend(), [](const Duvida& d) { return d.Novo; }) &&
        !FRitmo.NumeroNovo(telefone);
    if (novosRecusados) RestrictNew(duvidas.constLast().Motivo);
    // Other rows go: the refusals held in doubt were their rows' own.
    for (const Duvida& d : duvidas) {
        std::optional<TEstadoFila::Linha> lida;
        TEstadoFila::Linha* l = StateOf(d.Linha, lida);
        if (!l) continue;
        if (novosRecusados && d.Novo) {
            FRitmo.NovoRecusado(d.Telefone);
            HoldNew(*l, d.Telefone);
        } else {
            Refused(*l, d.Motivo, true);
        }
    }
    if (!FRitmo.Retomar()) return;
    FHost.Log(QStringLiteral("Envio retomado: o WhatsApp aceitou uma mensagem"));
    FRetomadaTmr.stop();
    Say();
}

void TPassagemEnvio::RestrictNew(const QString& motivo) {
    if (FRitmo.NovosRestritos()) return;
    const QDateTime ate = FRitmo.RestringirNovos(motivo);
    FHost.Log(QStringLiteral("O WhatsApp recusa mensagens a números novos (%1): as linhas para "
                             "quem não conversou com a conta aguardam até %2; as outras seguem")
                  .arg(motivo, ate.toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
    SayAndSchedule(ate);
}

bool TPassagemEnvio::HoldNew(TEstadoFila::Linha& l, const QString& telefone) {
    const std::optional<TRitmo::Espera> espera = FRitmo.Limite(telefone);
    if (!espera) return false;
    FEstado.Esperando(l, espera->Motivo);
    FEsperando.insert(l.Id, espera->Motivo);
    FHost.Log(QStringLiteral("ID %1 aguarda: %2").arg(l.Id).arg(espera->Motivo));
    return true;
}

void TPassagemEnvio::Pause() {
    const QString motivo = FDuvidas.constLast().Motivo;
    const qsizetype linhas = FDuvidas.size();
    FDuvidas.clear();
    const QDateTime ate = FRitmo.Pausar(motivo);
    FHost.Log(QStringLiteral("Envio pausado até %1: %2 (%3 linha(s) recusada(s) sem nenhuma "
                             "enviada entre elas; nenhuma perde tentativa, e uma é tentada "
                             "de novo ao fim da pausa)")
                  .arg(ate.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), motivo)
                  .arg(linhas));
    SayAndSchedule(ate);
}

// The hour's or the day's limit stops the pass; the new contacts' limit only the rows to new
// numbers. The first row held keeps the reason in its state (written once).
bool TPassagemEnvio::HeldBack(const LinhaFila& l) {
    const std::optional<TRitmo::Espera> espera = FRitmo.Limite(l.telefone);
    if (!espera) return false;
    if (espera->Todas) {
        FProxima = FLinhas.size();
        FMais = false;
    }
    // Said once per row and reason: a held row costs no statement in the passes after.
    if (FEsperando.value(l.id) == espera->Motivo) return true;
    if (FEsperando.size() > 10000) FEsperando.clear();
    if (TakeRow(l)) {
        FEsperando.insert(l.id, espera->Motivo);
        const bool novo = FAtual->Estado.UltimoErro != espera->Motivo;
        FEstado.Esperando(FAtual->Estado, espera->Motivo);
        if (novo) FHost.Log(QStringLiteral("ID %1 aguarda: %2").arg(l.id).arg(espera->Motivo));
        LeaveRow();
    }
    SayAndSchedule(espera->Ate);
    return true;
}

void TPassagemEnvio::SendsLeft(const QList<quint64>& tickets) {
    for (quint64 t : tickets) {
        // Its own answer may still be on its way to the pass: it is not waited for then.
        FDeixados.insert(t);
        if (FDeixados.size() > kDeixados) FDeixados.erase(FDeixados.begin());
        if (const auto s = FSemResposta.find(t); s != FSemResposta.end()) {
            FHost.Log(QStringLiteral("ID %1: a página que tinha o envio acabou; ele é procurado "
                                     "na próxima página")
                          .arg(s->Linha));
            FSemResposta.erase(s);
        }
    }
    Say();
}

void TPassagemEnvio::Say() {
    QString agora = FRitmo.Situacao();
    if (!FSemResposta.isEmpty())
        agora =
            (agora.isEmpty() ? QString() : agora + QStringLiteral("; ")) +
            QStringLiteral("%1 envio(s) aguardando resposta do WhatsApp").arg(FSemResposta.size());
    if (agora == FSituacaoDita) return;
    FSituacaoDita = agora;
    if (FHost.Situacao) FHost.Situacao(agora);
}

void TPassagemEnvio::SayAndSchedule(const QDateTime& until) {
    Say();
    // A second past the window's start, so the pass finds it open.
    const qint64 ms = FRitmo.Agora().msecsTo(until) + 1000;
    if (!FRetomadaTmr.isActive() || FRetomadaTmr.remainingTime() > ms)
        FRetomadaTmr.start(int(std::clamp<qint64>(ms, 1000, 24 * 3600 * 1000)));
}

void TPassagemEnvio::Conta(const TAccountStanding& standing) {
    const TRetencaoNovos antes = FRitmo.Retencao();
    const bool retinha = FRitmo.ContaRetem();
    const TRetencaoNovos agora =
        situacao_conta::Retencao(standing, FConfig.ReservaNovos, FRitmo.Agora());
    FRitmo.ReterNovos(agora);
    const QString suspensa = situacao_conta::Suspensa(standing)
                                 ? situacao_conta::Recusa(standing, QString())
                                 : QString();
    if (suspensa != FSuspensa) {
        FSuspensa = suspensa;
        FHost.Log(suspensa.isEmpty() ? QStringLiteral("O WhatsApp aceitou a conta de novo")
                                     : suspensa + QStringLiteral(": o envio parou"));
    }
    if (agora.Ativa && agora.Motivo != antes.Motivo) {
        FHost.Log(QStringLiteral("Novos contatos retidos (%1): as linhas para quem não conversou "
                                 "com a conta aguardam até %2; as outras seguem")
                      .arg(agora.Motivo, agora.Ate.toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
        SayAndSchedule(agora.Ate);
    } else if (!agora.Ativa && retinha) {
        FHost.Log(QStringLiteral("Novos contatos liberados: as linhas que aguardavam seguem"));
        FEsperando.clear();
        Say();
        if (FHost.Retomar) FHost.Retomar();
    }
}
