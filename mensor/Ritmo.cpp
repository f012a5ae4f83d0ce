#include "Ritmo.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace {
// The hour alone within a day from now ("até 00:00" is tonight).
QString Hora(const QDateTime& quando, const QDateTime& agora) {
    return agora.secsTo(quando) < 24 * 3600 ? quando.toString(QStringLiteral("HH:mm"))
                                            : quando.toString(QStringLiteral("dd/MM HH:mm"));
}
} // namespace

TRitmo::TRitmo(std::function<QSqlDatabase()> db, const IClock& clock, TLimites limites,
               int pausaSegundos, int pausaNovosHoras)
    : FDb(std::move(db)), FClock(clock), FLimites(limites),
      FPausaInicial(std::max(1, pausaSegundos)), FPausaNovosHoras(std::max(1, pausaNovosHoras)) {}

// ---- the pause

QDateTime TRitmo::Pausar(const QString& motivo) {
    const int teto = std::max(FPausaInicial, kPausaMaxima);
    FPausaSegundos = FPausaSegundos == 0 ? FPausaInicial : std::min(teto, FPausaSegundos * 2);
    FMotivo = motivo;
    FAte = FClock.Now().addSecs(FPausaSegundos);
    return FAte;
}

bool TRitmo::Retomar() {
    const bool estava = FPausaSegundos > 0;
    FPausaSegundos = 0;
    FAte = {};
    FMotivo.clear();
    return estava;
}

bool TRitmo::Pausado() const {
    return FPausaSegundos > 0 && FClock.Now() < FAte;
}

// ---- the limits

QString TRitmo::Chave(const QString& telefone) {
    QString n = telefone.trimmed();
    if (n.size() == 10) n.insert(2, u'9');
    return n;
}

void TRitmo::Virar() {
    const QDateTime agora = FClock.Now();
    const QDateTime dia(agora.date(), QTime(0, 0));
    const QDateTime hora(agora.date(), QTime(agora.time().hour(), 0));
    if (hora != FHoraDe) {
        FHoraDe = hora;
        FHora = 0;
    }
    if (dia != FDiaDe) {
        FDiaDe = dia;
        FDia = 0;
        FNovosHoje.clear();
        FOutrosHoje.clear();
    }
}

// ---- new contacts refused

QDateTime TRitmo::RestringirNovos(const QString& motivo) {
    FNovosAte = FClock.Now().addSecs(qint64(FPausaNovosHoras) * 3600);
    FNovosMotivo = motivo;
    return FNovosAte;
}

bool TRitmo::NovosRestritos() const {
    return FNovosAte.isValid() && FClock.Now() < FNovosAte;
}

bool TRitmo::NumeroNovo(const QString& telefone) {
    if (!Carregar()) return false;
    Virar();
    return Novo(Chave(telefone));
}

QString TRitmo::Contar(int instancia) {
    FInstancia = instancia;
    FLido = false;
    FErro.clear();
    if (!FLimites.Algum() && !NovosRestritos()) return {};
    Carregar();
    return FErro;
}

// The counts start again from the history: what this run sent is stamped there.
bool TRitmo::Carregar() {
    if (FLido) return FErro.isEmpty();
    FLido = true;
    FHoraDe = {};
    FDiaDe = {};
    Virar();
    if (FConhecidosDe != FDiaDe.date()) {
        FErro = LerConhecidos(FDiaDe);
        if (!FErro.isEmpty()) return false;
        FConhecidosDe = FDiaDe.date();
    }
    FErro = LerHoje(FInstancia);
    return FErro.isEmpty();
}

// Every number the queue wrote to before today: read once a day.
QString TRitmo::LerConhecidos(const QDateTime& dia) {
    QSqlQuery q(FDb());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select distinct TELEFONE from WHATS_FILA_ENVIO "
                             "where DATA_ENVIO < ?"));
    q.addBindValue(dia);
    if (!q.exec()) return q.lastError().text();
    FConhecidos.clear();
    while (q.next())
        FConhecidos.insert(Chave(q.value(0).toString()));
    return {};
}

// Today's sends (the DATA_ENVIO index finds them): the hour's and the day's counts, and the
// numbers written to today.
QString TRitmo::LerHoje(int instancia) {
    QSqlQuery q(FDb());
    q.setForwardOnly(true);
    q.prepare(instancia > 0
                  ? QStringLiteral("select e.TELEFONE, e.DATA_ENVIO, s.INSTANCIA_ENVIOS "
                                   "from WHATS_FILA_ENVIO e left join WHATS_FILA_ESTADO s "
                                   "on s.ID = e.ID where e.DATA_ENVIO >= ?")
                  : QStringLiteral("select TELEFONE, DATA_ENVIO from WHATS_FILA_ENVIO "
                                   "where DATA_ENVIO >= ?"));
    q.addBindValue(FDiaDe);
    if (!q.exec()) return q.lastError().text();
    while (q.next()) {
        const QString chave = Chave(q.value(0).toString());
        const bool minha = instancia <= 0 || q.value(2).toInt() == instancia;
        if (!minha) {
            FOutrosHoje.insert(chave);
            continue;
        }
        ++FDia;
        if (q.value(1).toDateTime() >= FHoraDe) ++FHora;
        if (!FConhecidos.contains(chave)) FNovosHoje.insert(chave);
    }
    return {};
}

bool TRitmo::Novo(const QString& chave) const {
    return !FConhecidos.contains(chave) && !FNovosHoje.contains(chave) &&
           !FOutrosHoje.contains(chave);
}

void TRitmo::NovoRecusado(const QString& telefone) {
    if (FNovosDaPagina.size() >= 100000) FNovosDaPagina.clear();
    FNovosDaPagina.insert(Chave(telefone));
}

std::optional<TRitmo::Espera> TRitmo::Limite(const QString& telefone) {
    if (!SoConhecidos()) FNovosDaPagina.clear();
    if (!FLimites.Algum() && !SoConhecidos()) return std::nullopt;
    const bool recusadoPelaPagina = !telefone.isEmpty() && FNovosDaPagina.contains(Chave(telefone));
    if (ContaRetem() && recusadoPelaPagina) return Espera{FConta.Motivo, FConta.Ate, false};
    Virar();
    const QDateTime amanha = FDiaDe.addDays(1);
    if (FLimites.PorDia > 0 && FDia >= FLimites.PorDia)
        return Espera{QStringLiteral("limite diário %1/%2 até %3")
                          .arg(FDia)
                          .arg(FLimites.PorDia)
                          .arg(Hora(amanha, FClock.Now())),
                      amanha, true};
    if (FLimites.PorHora > 0 && FHora >= FLimites.PorHora) {
        const QDateTime proxima = FHoraDe.addSecs(3600);
        return Espera{QStringLiteral("limite por hora %1/%2 até %3")
                          .arg(FHora)
                          .arg(FLimites.PorHora)
                          .arg(Hora(proxima, FClock.Now())),
                      proxima, true};
    }
    if (NovosRestritos() && recusadoPelaPagina)
        return Espera{QStringLiteral("o WhatsApp recusa novos contatos (%1); aguardando até %2")
                          .arg(FNovosMotivo, Hora(FNovosAte, FClock.Now())),
                      FNovosAte, false};
    if (FLimites.NovosPorDia > 0 && FNovosHoje.size() >= FLimites.NovosPorDia &&
        Novo(Chave(telefone)))
        return Espera{QStringLiteral("limite de novos contatos %1/%2 até %3")
                          .arg(FNovosHoje.size())
                          .arg(FLimites.NovosPorDia)
                          .arg(Hora(amanha, FClock.Now())),
                      amanha, false};
    return std::nullopt;
}

void TRitmo::Enviada(const QString& telefone) {
    if (!FLido) return;
    Virar();
    ++FHora;
    ++FDia;
    const QString chave = Chave(telefone);
    if (Novo(chave)) FNovosHoje.insert(chave);
}

QString TRitmo::Situacao() {
    if (Pausado())
        return QStringLiteral("Envio pausado até %1: %2").arg(Hora(FAte, FClock.Now()), FMotivo);
    if (Sondando()) return QStringLiteral("Envio pausado, tentando uma linha: %1").arg(FMotivo);
    if (auto todas = Limite(QString()); todas && todas->Todas) return todas->Motivo;
    if (NovosRestritos())
        return QStringLiteral("novos contatos recusados pelo WhatsApp até %1: %2")
            .arg(Hora(FNovosAte, FClock.Now()), FNovosMotivo);
    if (ContaRetem()) return QStringLiteral("novos contatos retidos: ") + FConta.Motivo;
    if (FLimites.NovosPorDia > 0 && FNovosHoje.size() >= FLimites.NovosPorDia)
        return QStringLiteral("limite de novos contatos %1/%2 até %3")
            .arg(FNovosHoje.size())
            .arg(FLimites.NovosPorDia)
            .arg(Hora(FDiaDe.addDays(1), FClock.Now()));
    return {};
}
