#include "SituacaoConta.h"

#include <QStringList>

namespace situacao_conta {
namespace {
QString Dia(const QDateTime& t) {
    return t.toString(QStringLiteral("dd/MM"));
}
QString DiaHora(const QDateTime& t) {
    return t.toString(QStringLiteral("dd/MM HH:mm"));
}
// The lock's end when WhatsApp gave one still ahead; else it is looked at again in an hour.
QDateTime Adiante(const QDateTime& t, const QDateTime& agora) {
    return t.isValid() && t > agora ? t : agora.addSecs(3600);
}
// Quota held back: the reserve's share, rounded up.
int Guardados(int total, int pct) {
    return pct <= 0 || total <= 0 ? 0 : (total * pct + 99) / 100;
}
} // namespace

QString Texto(const TAccountStanding& s, const QDateTime& agora) {
    QStringList partes;
    if (const QString r = Recusa(s, QString()); !r.isEmpty()) partes << r;
    const TAccountStanding::Cap& c = s.cap;
    if (c.Known && c.Total > 0 && (!c.CycleEnd.isValid() || c.CycleEnd > agora)) {
        QString cota = QStringLiteral("WhatsApp: %1 de %2 novos contatos").arg(c.Used).arg(c.Total);
        if (c.CycleEnd.isValid()) cota += QStringLiteral(" até ") + Dia(c.CycleEnd);
        if (c.Capped)
            cota += QStringLiteral(" (limite atingido)");
        else if (c.Status == QLatin1String("SECOND_WARNING"))
            cota += QStringLiteral(" (segundo aviso do WhatsApp)");
        else if (c.Status == QLatin1String("FIRST_WARNING"))
            cota += QStringLiteral(" (primeiro aviso do WhatsApp)");
        partes << cota;
    }
    if (s.timelock.Active)
        partes << (s.timelock.Ends.isValid() && s.timelock.Ends > agora
                       ? QStringLiteral("WhatsApp restringiu novos contatos até ") +
                             DiaHora(s.timelock.Ends)
                       : QStringLiteral("WhatsApp restringiu novos contatos"));
    return partes.join(QStringLiteral("; "));
}

TRetencaoNovos Retencao(const TAccountStanding& s, int reservaPct, const QDateTime& agora) {
    if (s.timelock.Active) {
        QString motivo = QStringLiteral("o WhatsApp restringiu novos contatos");
        if (!s.timelock.Enforcement.isEmpty() && s.timelock.Enforcement != QLatin1String("DEFAULT"))
            motivo += QStringLiteral(" (%1)").arg(s.timelock.Enforcement);
        if (s.timelock.Ends.isValid() && s.timelock.Ends > agora)
            motivo += QStringLiteral(" até ") + DiaHora(s.timelock.Ends);
        return {true, motivo, Adiante(s.timelock.Ends, agora)};
    }
    const TAccountStanding::Cap& c = s.cap;
    if (!c.Known || !c.CycleEnd.isValid() || c.CycleEnd <= agora) return {};
    if (c.Capped)
        return {true,
                QStringLiteral("limite mensal de novos contatos do WhatsApp atingido (%1 de %2) "
                               "até %3")
                    .arg(c.Used)
                    .arg(c.Total)
                    .arg(Dia(c.CycleEnd)),
                c.CycleEnd};
    const int guardados = Guardados(c.Total, reservaPct);
    if (guardados > 0 && c.Used >= c.Total - guardados)
        return {true,
                QStringLiteral("reserva de novos contatos: %1 de %2 usados, %3 guardados para "
                               "as conversas da associação até %4")
                    .arg(c.Used)
                    .arg(c.Total)
                    .arg(guardados)
                    .arg(Dia(c.CycleEnd)),
                c.CycleEnd};
    return {};
}

QString Recusa(const TAccountStanding& s, const QString& navegador) {
    switch (s.refused.Reason) {
    case TAccountStanding::kTempBanned:
        return s.refused.Until.isValid()
                   ? QStringLiteral("Conta suspensa pelo WhatsApp: banida temporariamente até ") +
                         DiaHora(s.refused.Until)
                   : QStringLiteral("Conta suspensa pelo WhatsApp: banida temporariamente");
    case TAccountStanding::kLocked:
        return QStringLiteral("Conta suspensa pelo WhatsApp: bloqueada (veja o WhatsApp no "
                              "celular para desbloquear)");
    case TAccountStanding::kBrowserRefused:
        return QStringLiteral("O WhatsApp recusou este navegador (versão antiga ou não aceita): "
                              "atualize o Chromium do sistema%1")
            .arg(navegador.isEmpty() ? QString() : QStringLiteral(" (hoje %1)").arg(navegador));
    default:
        return {};
    }
}

bool Suspensa(const TAccountStanding& s) {
    return s.refused.Reason == TAccountStanding::kTempBanned ||
           s.refused.Reason == TAccountStanding::kLocked;
}
} // namespace situacao_conta
