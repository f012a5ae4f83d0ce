#pragma once
// The send pass: reads the queue's unsent rows oldest first, sends each through the facade one
// send at a time, follows WhatsApp's answers and acks in WHATS_FILA_ESTADO, and stamps
// DATA_ENVIO once every send of a row reached WhatsApp's server. A row that cannot go is given
// up (falhou) and no longer read, so it never hides the rows after it. The main window shows
// what it logs and says when it runs.
//
// A refusal counts against its row only when it names the row (kind "argumento"), or when a
// later row goes: while every row tried is refused, the fault is WhatsApp's or the page's, and
// the queue pauses instead (TRitmo), with no row's budget spent. The account's limits hold rows
// back until their window opens.
//
// A pass is a flow, not a loop: Run starts it and returns; each step goes on from an answer
// (the engine's result of a send, the page's answer to a lookup) or a timer (the pause after a
// row, a lookup's bound), and the pass tells Host::Ended once when it is over.
#include "Anexo.h"
#include "ConfigFila.h"
#include "EstadoFila.h"
#include "Pacing.h"
#include "Ritmo.h"
#include "SituacaoConta.h"
#include "WhatApp_Class.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <optional>

class IRandom;
class ZErezav;
struct TMessageAck;

// A queue row the send pass reads.
struct LinhaFila {
    int id;
    QString telefone, mensagem, arquivo;
    // The batch read the whole text (a short one): no read of its own when the row is taken.
    bool textoLido = false;
};

class TPassagemEnvio {
  public:
    // What the pass needs of the window.
    struct Host {
        std::function<QSqlDatabase()> Db;
        std::function<void(const QString&)> Log;
        // The engine is ready to send (the window updates its status on the way).
        std::function<bool()> Ready;
        // The window is closing: the pass stops before its next row.
        std::function<bool()> Closing;
        // The queue's state changed outside a pass (an ack): the window shows it again.
        std::function<void()> Changed;
        // The pass is over.
        std::function<void()> Ended;
        // What sending is like now (a pause, a limit reached; empty: it goes), when it changes.
        std::function<void(const QString&)> Situacao;
        // A pause or a limit's window ended: a pass may go now.
        std::function<void()> Retomar;
    };
    TPassagemEnvio(Host host, IFacadeHost& facade, IRandom& random, const IClock& clock,
                   int maxPauseSeconds, TConfigFila config = {});
    ~TPassagemEnvio();

    // Takes the engine's answers to sends and their acks.
    void Listen(ZErezav& engine);
    // Creates WHATS_FILA_ESTADO when the database lacks it, and the instances' columns.
    bool Prepare(QString* error) { return FEstado.Garantir(error); }
    // Starts a pass over the unsent rows; nothing when one is running.
    void Run();
    // The account the page is logged in to (its own number), kept with the sends it makes.
    void Conta(const QString& numero) { FEstado.Conta(numero); }
    // Rows read per query; a pass reads on after the last row until the queue is done.
    static constexpr int kLote = 3000;
    // The batch reads this much of each text (one character more tells a longer one).
    static constexpr int kTextoNoLote = 200;
    // How long the page may take to answer a lookup of messages.
    static constexpr int kConsultaMs = 10000;
    const TConfigFila& Config() const { return FConfig; }
    bool Running() const { return FRunning; }
    // The operator sends a given-up row again.
    bool Reenviar(int id, QString* error) { return FEstado.Reenviar(id, error); }
    // Stamps that waited for the database, written now that it is back.
    void WritePendingStamps();
    // What WhatsApp says of the account: rows to new contacts wait while it holds them (the
    // others go), and an account WhatsApp suspended sends nothing until it logs in again.
    void Conta(const TAccountStanding& standing);
    const QString& Suspensa() const { return FSuspensa; }
    const TEstadoFila& Estado() const { return FEstado; }
    // Statements the pass ran on the database since it was made.
    qint64 Statements() const { return FComandos + FEstado.Comandos(); }
    // Refused rows that took no refusal: each 3 in a row pause the queue; 10 when all were to
    // new numbers (a known one may still go: then new contacts are what WhatsApp refuses).
    static constexpr int kRecusasParaPausar = 3;
    static constexpr int kRecusasDeNovosParaPausar = 10;

  private:
    // The row the pass works on: its state is kept here and written once per change.
    struct Atual {
        LinhaFila Fila;
        TEstadoFila::Linha Estado;
        QList<int> Ordens;
        TEnvioLinha Envio;
        // A send's mark could not be written: the row stopped before the page had it.
        bool Parada = false;
        // Its send date is written.
        bool Carimbada = false;
    };

    // Up to kLote unsent rows after the given ID, oldest first. A row the database cannot
    // fetch is given up and read past (*after moves on); *full when the batch was full.
    std::vector<LinhaFila> ReadRows(int* after, bool* more);
    // The flow's steps, in the order a row goes through them.
    void NextRow();
    bool TakeRow(const LinhaFila& l);
    // The taken row's text: read, too long or unreadable (given up), or the database gone.
    enum class Texto { Lido, Desistido, SemBase };
    Texto ReadText(LinhaFila& l);
    void StartRow();
    void SendRow();
    void SendsEnded(const TFimEnvio& fim);
    void PauseAfterRow();
    void RowDone();
    void LeaveRow();
    void End();
    // Goes on from the event loop: a step never runs inside the call that answered it.
    void Later(std::function<void()> step);

    // A row left for a later pass (its stamp or its page's answer pending).
    bool Waiting(const LinhaFila& l) const;
    // The row taken cannot go at all: given up.
    bool CannotGo(const LinhaFila& l);
    // The row will not go: falhou with the reason, said once in the log.
    void GiveUp(int id, const QString& reason);
    void GiveUpUnread(int id, const QString& reason);
    // The page refused a send of the row: counted (given up at the refusal limit) when the
    // refusal names the row, else held in doubt until a later send goes (then counted) or the
    // queue pauses (then not). Late: an answer after its row was left is never held.
    void Refused(TEstadoFila::Linha& estado, const QString& reason, bool daLinha,
                 bool late = false);
    // A send of a row to that number went (empty: not known): the refusals in doubt were the
    // rows' own, unless they were all to new numbers and this one is known (WhatsApp refuses
    // new contacts: they wait); a pause ends.
    void SendWent(const QString& telefone);
    // WhatsApp refuses messages to new numbers: rows to them wait, the others go.
    void RestrictNew(const QString& motivo);
    // The row to that number waits for the new contacts' pause, with the reason; false when
    // the number is not new.
    bool HoldNew(TEstadoFila::Linha& l, const QString& telefone);
    // WhatsApp's codes for a refused new contact (463) and the monthly cap reached (475).
    static bool NewContactRefused(const TStepResult& r) {
        return r.ErrorCode == u"463" || r.ErrorCode == u"475";
    }
    // The page held the send back: new contacts are held and the chat is not a known one.
    static bool HeldAsNew(const TStepResult& r) { return r.ErrorKind == u"novo-contato"; }
    // Every row tried since the last send that went was refused: the queue pauses.
    void Pause();
    // The next row cannot go yet: the pass ends (a limit for all) or the row waits.
    bool HeldBack(const LinhaFila& l);
    // Tells the window what sending is like, when that changed; then a pass at until.
    void Say();
    void SayAndSchedule(const QDateTime& until);
    void SendEnded(int ordem, const TStepResult& r);
    // Asks the page (ask returns the lookup's key); then has the MessageAcks answer of that
    // key, or false after its bound.
    void AskPage(const std::function<quint64()>& ask, std::function<void(bool answered)> then);
    void AlreadySent(int ordem, bool arquivo, const QString& numero,
                     TEnvioLinha::TResposta resposta);
    void ConfirmRow();
    void Confirmed(bool answered);
    // The state of the row with that queue ID: the row in work, or read (nullopt: unreadable).
    TEstadoFila::Linha* StateOf(int id, std::optional<TEstadoFila::Linha>& read);
    void MessageAck(const TMessageAck& a);
    bool Stamp(int id, const QDateTime& when);
    void StampRow(int id);

    Host FHost;
    IFacadeHost& FFacade;
    IRandom& FRandom;
    const int FMaxPauseSeconds;
    const TConfigFila FConfig;
    const TAnexos FAnexos;
    TEstadoFila FEstado;
    TRitmo FRitmo;
    // Refusals not yet counted (their rows in order), and what the window was last told.
    struct Duvida {
        int Linha = 0;
        QString Motivo, Telefone;
        // To a number the queue never sent to before.
        bool Novo = false;
    };
    QList<Duvida> FDuvidas;
    QString FSituacaoDita;
    // Why WhatsApp suspended the account (empty: it is not).
    QString FSuspensa;
    // Rows held back by a limit, with the reason their state holds.
    QHash<int, QString> FEsperando;
    // Runs a pass when a pause or a limit's window ends.
    QTimer FRetomadaTmr;
    ZErezav* FEngine = nullptr;
    // Context of the flow's timers and queued steps: they end with the pass.
    std::unique_ptr<QObject> FVida;
    std::unique_ptr<TWhatsApp> FEnvio;
    bool FRunning = false;
    // The batch read and where the pass is in it.
    std::vector<LinhaFila> FLinhas;
    size_t FProxima = 0;
    int FDepois = 0;
    bool FMais = false;
    std::optional<Atual> FAtual;
    // The send of the row in work under way: its place and its ticket (0 until handed over).
    struct Enviando {
        int Ordem = -1;
        quint64 Bilhete = 0;
    };
    Enviando FEnviando;
    // Rows sent whose stamp the database refused: written when it is back.
    QMap<int, QDateTime> FCarimbosPendentes;
    // Sends the page has not answered before it took them, by ticket: their rows wait.
    struct SemResposta {
        int Linha = 0;
        int Ordem = 0;
    };
    QHash<quint64, SemResposta> FSemResposta;
    // Tickets whose page went away (the latest few): their late "no answer" waits for nothing.
    static constexpr qsizetype kDeixados = 1000;
    std::set<quint64> FDeixados;
    void SendsLeft(const QList<quint64>& tickets);
    // The page lookup under way: its answer, its bound and who goes on from it.
    QList<TMessageAck> FConsulta;
    QTimer FConsultaTmr;
    // Renews the lease of the row in work.
    QTimer FReservaTmr;
    // Rows sent in this run, as last written, for their later acks (a read spared each).
    static constexpr int kFeitas = 2000;
    QHash<int, TEstadoFila::Linha> FFeitas;
    std::function<void(bool)> FConsultaFim;
    quint64 FConsultaChave = 0;
    qint64 FComandos = 0;
};
