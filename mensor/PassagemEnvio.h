#pragma once
// The send pass: reads the queue's unsent rows oldest first, sends each through the facade one
// send at a time, follows WhatsApp's answers and acks in WHATS_FILA_ESTADO, and stamps
// DATA_ENVIO once every send of a row reached WhatsApp's server. A row that cannot go is given
// up (falhou) and no longer read, so it never hides the rows after it. The main window shows
// what it logs and says when it runs.
#include "ConfigFila.h"
#include "EstadoFila.h"
#include "Pacing.h"
#include "WhatApp_Class.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <functional>

class IRandom;
class ZErezav;
struct TMessageAck;

// A queue row the send pass reads.
struct LinhaFila {
    int id;
    QString telefone, mensagem, arquivo;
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
    };
    TPassagemEnvio(Host host, IFacadeHost& facade, IRandom& random, int maxPauseSeconds,
                   TConfigFila config = {});

    // Takes the engine's answers to sends and their acks.
    void Listen(ZErezav& engine);
    // Creates WHATS_FILA_ESTADO when the database lacks it.
    bool Prepare(QString* error) { return FEstado.Garantir(error); }
    // One pass over the unsent rows.
    void Run();
    // Rows read per query; a pass reads on after the last row until the queue is done.
    static constexpr int kLote = 3000;
    const TConfigFila& Config() const { return FConfig; }
    bool Running() const { return FRunning; }
    // The operator sends a given-up row again.
    bool Reenviar(int id, QString* error) { return FEstado.Reenviar(id, error); }
    // Stamps that waited for the database, written now that it is back.
    void WritePendingStamps();

  private:
    // Up to kLote unsent rows after the given ID, oldest first. A row the database cannot
    // fetch is given up and read past (*after moves on); *full when the batch was full.
    std::vector<LinhaFila> ReadRows(int* after, bool* more);
    void RunRows(const std::vector<LinhaFila>& linhas, TWhatsApp& facade, bool* parar);
    // Whether a row is left for a later pass; given up when it cannot go at all.
    bool Skip(const LinhaFila& l, const TWhatsApp& facade);
    // The row will not go: falhou with the reason, said once in the log.
    void GiveUp(int id, const QString& reason);
    // The page refused a send of the row: given up at the refusal limit.
    void Refused(int id, const QString& reason);
    bool SendRow(TWhatsApp& facade, const LinhaFila& l);
    void PauseAfterRow();
    bool ConfirmRow(int id, const TEstadoFila::Linha& estado, const QList<int>& ordens);
    TEnvioLinha::Anterior AlreadySent(const LinhaFila& l, int ordem, const QString& texto,
                                      const QString& arquivo, const QString& numero, qint64 desde);
    // Asks the page (through ask) and waits for its MessageAcks answer, 10 s at most.
    bool AskPage(const std::function<void()>& ask);
    void MessageAck(const TMessageAck& a);
    bool Stamp(int id, const QDateTime& when);
    void StampRow(int id);

    Host FHost;
    IFacadeHost& FFacade;
    IRandom& FRandom;
    const int FMaxPauseSeconds;
    const TConfigFila FConfig;
    TEstadoFila FEstado;
    ZErezav* FEngine = nullptr;
    bool FRunning = false;
    // The row and place being sent now (the page's SendAccepted belongs to it).
    struct Enviando {
        int Linha = 0;
        int Ordem = 0;
    } FEnviando;
    // The places of the row being sent that WhatsApp's server confirmed (ack 1 or more), as the
    // pass saw it: what it knows when the database cannot be read after the row.
    QList<int> FConfirmados;
    // Rows sent whose stamp the database refused: written when it is back.
    QMap<int, QDateTime> FCarimbosPendentes;
    // Sends the page has not answered before it took them, by chat: their rows wait.
    QMap<QString, Enviando> FSemResposta;
    QList<TMessageAck> FConsulta;
    bool FConsultaRespondida = false;
    std::function<void()> FConsultaFim;
};
