#pragma once
// What WhatsApp says of the account (the page's report of its standing), in the queue's terms:
// the line the window and WHATS_CONFIG show, whether rows to new contacts wait and until when,
// and a login WhatsApp refused. WhatsApp keeps a monthly quota of messages to people who have
// not written to the account, warns as it fills, and can lock the account out of new contacts
// for a while; the queue keeps a share of the quota free for the association's own
// conversations.
#include "model/uZErezav.Standing.h"

#include <QDateTime>
#include <QString>

struct TRetencaoNovos {
    bool Ativa = false;
    QString Motivo;
    // When it is looked at again: the cycle's end, the lock's end.
    QDateTime Ate;
};

namespace situacao_conta {
// "WhatsApp: 180 de 200 novos contatos até 01/09", the lock and a refused login, joined by
// "; "; empty when WhatsApp said nothing worth telling.
QString Texto(const TAccountStanding& s, const QDateTime& agora);
// Rows to new contacts wait while the account is locked out of them, at the cap, or inside
// the reserve (reservaPct of the quota, rounded up).
TRetencaoNovos Retencao(const TAccountStanding& s, int reservaPct, const QDateTime& agora);
// A login refused: "Conta suspensa pelo WhatsApp: ..." for a ban or a lock, or what to
// update for a refused browser; empty when the login is not refused.
QString Recusa(const TAccountStanding& s, const QString& navegador);
// The account may not send at all (banned for now, locked).
bool Suspensa(const TAccountStanding& s);
} // namespace situacao_conta
