#pragma once
// Delivery state of the queue's rows, in WHATS_FILA_ESTADO (WHATS_FILA_ENVIO stays as it is):
// one row per queue ID with the WhatsApp message ids of its sends and their acks, the state
// (aguardando, enviado, entregue, lido, falhou), the last error, the attempts, the page's
// refusals and the time of each change. falhou is final: the row was given up, and the send
// pass no longer reads it until the operator sends it again (Reenviar). Each change is one
// statement on the given connection, committed at once.
//
// Several Mensor share one queue: an instance takes a row (Reservar) before it sends it, with a
// lease it renews while it works on the row. The row's sends belong to the instance whose page
// took them: only that account can tell what became of them, so nobody else takes the row.
#include <QHash>
#include <QList>
#include <QQueue>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

class TEstadoFila {
  public:
    // One send of a row: its place in the row's send order (0 and 1 the text to the number
    // with and without the ninth digit, 2 and 3 the file), WhatsApp's message id, its ack.
    struct Envio {
        int Ordem = 0;
        QString Id;
        int Ack = 0;
        // A send handed to the page whose message id is not known yet: when it started
        // (milliseconds since the epoch). Left behind only when the program died meanwhile.
        qint64 Desde = 0;
        // The instance that made the send (0: before instances were kept).
        int Instancia = 0;
    };
    struct Linha {
        int Id = 0;
        QString Estado;
        QList<Envio> Envios;
        int EnviosEsperados = 0;
        int Tentativas = 0;
        int Recusas = 0;
        QString UltimoErro;
        // The instance whose page has the row's sends (0: none has).
        int InstanciaEnvios = 0;
        // This instance holds the row now; Perdida once another took it from this one.
        bool Reservada = false;
        bool Perdida = false;
        // The state as last written (empty when the row was never written), and whether the
        // row in memory has changes not written yet.
        QString Gravado;
        bool Pendente = false;
        bool Existe() const { return !Gravado.isEmpty(); }
        // The send at that place, when WhatsApp took it.
        const Envio* At(int ordem) const;
        // The send at that place that was handed to the page but never answered.
        const Envio* Iniciado(int ordem) const;
    };

    // identidade: this running Mensor's own (NovaIdentidade), beside its number in its claims:
    // a claim of the same number by another identity is not this one's.
    explicit TEstadoFila(std::function<QSqlDatabase()> db, int instancia = 1,
                         int reservaSegundos = kReservaSegundos, QString identidade = {})
        : FDb(std::move(db)), FInstancia(instancia), FReservaSegundos(reservaSegundos),
          FIdentidade(identidade.isEmpty() ? NovaIdentidade() : std::move(identidade)) {}
    // 16 random hexadecimal digits.
    static QString NovaIdentidade();
    const QString& Identidade() const { return FIdentidade; }
    // The WhatsApp account (its own number) whose page takes this Mensor's sends, kept with
    // them (CONTA_ENVIOS): another Mensor of the same number on another account never takes a
    // row whose sends that account's page holds (its page cannot find them, and would send
    // them again). Digits only; empty while the page has not said it.
    void Conta(const QString& numero);
    static constexpr int kReservaSegundos = 60;

    // Creates the table when the database lacks it, and the columns of the instances (the
    // queue's INSTANCIA too) when they are missing. False (with the error) when it cannot.
    bool Garantir(QString* error);
    // The row's state; nullopt when the database cannot be read.
    std::optional<Linha> Ler(int id, QString* error = nullptr);
    // Takes the row for this instance, in one statement, and answers its state: Reservada
    // false when the row is not this instance's to send (another holds it or has its sends,
    // it is routed to another, it was stamped or given up meanwhile). nullopt when the
    // database cannot be read. Without the instances' columns every row is this one's.
    std::optional<Linha> Reservar(int id, QString* error = nullptr);
    // The lease goes on while the row is in work; false when the row is no longer held.
    bool Renovar(Linha& l);
    // The row is left: others may take it (its sends, if any, still tie it to this instance).
    void Liberar(Linha& l);
    int Instancia() const { return FInstancia; }
    int ReservaSegundos() const { return FReservaSegundos; }
    // The database has the instances' columns (rows are claimed) and the queue's routing.
    bool ComReservas() const { return FReservas; }
    bool ComRoteamento() const { return FRoteamento; }
    // The changes below apply to the row as the caller holds it (read once with Ler) and
    // write it with one statement. The row in memory takes the change even when the write
    // fails (false): it is what the pass saw, and the next write carries it.
    // A pass starts on the row: aguardando, one attempt more; esperados sends in all. Without
    // gravar the change waits for the row's next write (Salvar writes it if none came).
    bool NovaTentativa(Linha& l, int esperados, bool gravar = true);
    // Send ordem is about to be handed to the page (at desde, ms since the epoch). Like every
    // change of a held row, it is written only while this instance still holds it (the lease
    // renewed with it): false means the send must not go.
    bool Iniciar(Linha& l, int ordem, qint64 desde);
    // The page took send ordem of the row as message msgId (ack 0 until it is answered).
    // Without gravar it waits for the row's next write, as above (the send's mark, written
    // before, already lets a restart find the message).
    bool Aceita(Linha& l, int ordem, const QString& msgId, bool gravar = true);
    // Writes what the row in memory holds that is not written yet.
    bool Salvar(Linha& l);
    // A message's ack changed; answers the row's new state when the state changed.
    QString Ack(Linha& l, const QString& msgId, int ack);
    // WhatsApp does not know send ordem (lost before it reached the server): sent again.
    bool Esquecer(Linha& l, int ordem);
    // The row is given up (falhou, with the reason): it is no longer read by the send pass.
    bool Falhou(Linha& l, const QString& erro);
    // The page refused a send of the row: the error is kept and, with contar, the refusal
    // counted; at the limit'th refusal the row is given up. True when it was given up now.
    bool Recusada(Linha& l, const QString& erro, int limite, bool contar = true);
    // The row waits (a limit of the account's pace): the reason is kept as its error.
    bool Esperando(Linha& l, const QString& motivo);
    // The operator sends a given-up row again: aguardando, refusals and error cleared (the
    // sends WhatsApp already took stay, so they are not sent twice).
    bool Reenviar(int id, QString* error = nullptr);
    // Statements this object ran (reads and writes), for the benchmark's figure.
    qint64 Comandos() const { return FComandos; }
    // The queue ID whose sends include the message; 0 when none.
    int LinhaDaMensagem(const QString& msgId);
    // Writes the index entries of the messages accepted without a write of their own (the
    // pass does at the end of each row): one statement.
    void GravarIndice();

    // The state of a row from its sends: aguardando until every expected send reached
    // WhatsApp's server (ack 1); then enviado, entregue or lido by the furthest ack (one of the
    // number's two forms is usually not an account, and its messages are never delivered).
    static QString EstadoDe(const QList<Envio>& envios, int esperados);
    static QString EnviosJson(const QList<Envio>& envios);
    static QList<Envio> EnviosDe(const QString& json);
    static bool Enviado(const QString& estado);

  private:
    // Writes the row; the time of its state when the state changed. A held row is written only
    // while this instance holds it (its lease renewed with the write).
    bool Gravar(Linha& l);
    bool Gravada(Linha& l);
    bool GarantirColunas(QString* error);
    static Linha LinhaDe(int id, const class QSqlQuery& q, int first);
    qint64 FComandos = 0;
    QSqlDatabase Db() const { return FDb(); }
    std::function<QSqlDatabase()> FDb;
    const int FInstancia;
    const int FReservaSegundos;
    const QString FIdentidade;
    QString FConta;
    bool FReservas = false;
    bool FRoteamento = false;
    // The rows of the latest messages taken, so an ack needs no search; the oldest go first.
    static constexpr qsizetype kLinhasEmMemoria = 5000;
    QHash<QString, int> FLinhas;
    QQueue<QString> FLinhasOrdem;
    void Lembrar(const QString& msgId, int id);
    // The message-to-row index (WHATS_FILA_MENSAGEM) is there.
    bool FIndice = false;
    // Entries not written yet: the acceptances inside a row go in one statement as it ends.
    QList<QPair<QString, int>> FIndicePendente;
    void IndexarAnteriores();
};
