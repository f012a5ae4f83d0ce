#pragma once
// The account's pace: the queue's pause while WhatsApp refuses every send, and the limits on
// how many rows go per hour, per day and to new numbers per day. WhatsApp restricts or bans
// accounts that send too much too steadily, and refuses new recipients for days at a time; a
// row held back here loses nothing and goes once its window opens.
//
// The counts come from the queue's own history (DATA_ENVIO) when a pass starts, and follow the
// pass's own sends in memory until the next one. With the instance columns they are this
// instance's sends (its account); the numbers already written to are the whole queue's.
#include "ConfigFila.h"
#include "SituacaoConta.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

class TRitmo {
  public:
    // pausaSegundos: the first pause; each one after it doubles, up to kPausaMaxima.
    TRitmo(std::function<QSqlDatabase()> db, const IClock& clock, TLimites limites,
           int pausaSegundos, int pausaNovosHoras = 24);
    static constexpr int kPausaMaxima = 30 * 60;

    // ---- the pause
    // Sends failed for every row tried: no row is tried before the answer.
    QDateTime Pausar(const QString& motivo);
    // A send went: the queue goes on. True when it was paused.
    bool Retomar();
    bool Pausado() const;
    // The pause ran out and no send went since: the next refusal pauses at once.
    bool Sondando() const { return FPausaSegundos > 0 && !Pausado(); }
    const QDateTime& PausadoAte() const { return FAte; }
    const QString& Motivo() const { return FMotivo; }
    QDateTime Agora() const { return FClock.Now(); }

    // ---- new contacts refused
    // WhatsApp refuses messages to numbers this account never wrote to: rows to new numbers
    // wait for the new contacts' pause (the others go). Answers until when.
    QDateTime RestringirNovos(const QString& motivo);
    bool NovosRestritos() const;
    // Whether the queue never sent to the number before (either form), as its history and this
    // run's sends say; the history is read when first needed in a pass. False when it cannot
    // be read.
    bool NumeroNovo(const QString& telefone);

    // ---- what WhatsApp says of the account
    // Rows to new contacts wait while WhatsApp's standing says so (a lock, the cap, the
    // reserve); an inactive hold lifts it.
    void ReterNovos(const TRetencaoNovos& retencao) { FConta = retencao; }
    bool ContaRetem() const { return FConta.Ativa && FClock.Now() < FConta.Ate; }
    const TRetencaoNovos& Retencao() const { return FConta; }
    // While new contacts are held for either reason, sends go to known chats only: the page
    // refuses the others, and their numbers wait without being tried again.
    bool SoConhecidos() const { return NovosRestritos() || ContaRetem(); }
    void NovoRecusado(const QString& telefone);

    // ---- the limits
    // Reads this pass's counts (nothing without limits): instancia > 0 counts that instance's
    // sends only. The error, empty when the database answered.
    QString Contar(int instancia);
    // Why a row to that number waits now, and until when; nullopt when it may go. Todas: no
    // row may go (the hour's or the day's limit), else only rows to new numbers wait.
    struct Espera {
        QString Motivo;
        QDateTime Ate;
        bool Todas = false;
    };
    std::optional<Espera> Limite(const QString& telefone);
    // The error of the last read of the history, when it failed.
    const QString& ErroLeitura() const { return FErro; }
    // A row to that number went.
    void Enviada(const QString& telefone);

    // What the window and WHATS_CONFIG say of sending: the pause or a limit reached; empty when
    // the queue goes.
    QString Situacao();
    // The number as the queue's history is compared: its form with the ninth digit.
    static QString Chave(const QString& telefone);

  private:
    // The windows follow the clock: a new hour or day starts its count from zero.
    void Virar();
    bool Novo(const QString& chave) const;
    QString LerConhecidos(const QDateTime& dia);
    QString LerHoje(int instancia);
    // Reads the history for this pass (once).
    bool Carregar();

    std::function<QSqlDatabase()> FDb;
    const IClock& FClock;
    const TLimites FLimites;
    const int FPausaInicial;
    const int FPausaNovosHoras;
    QDateTime FNovosAte;
    QString FNovosMotivo;
    // This pass's instance, whether its history was read, and the last read's error.
    int FInstancia = 0;
    bool FLido = false;
    QString FErro;
    int FPausaSegundos = 0;
    QDateTime FAte;
    QString FMotivo;
    // The current windows and what went in them.
    QDateTime FHoraDe, FDiaDe;
    int FHora = 0, FDia = 0;
    // Numbers written to before today (read once a day), and today: by this instance for the
    // first time (its new contacts), or by others.
    QDate FConhecidosDe;
    QSet<QString> FConhecidos, FNovosHoje, FOutrosHoje;
    TRetencaoNovos FConta;
    // Numbers the page refused as new contacts during the hold.
    QSet<QString> FNovosDaPagina;
};
