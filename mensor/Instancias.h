#pragma once
// The Mensor instances that share one queue, as WHATS_CONFIG shows them: one row per instance
// (its ID the instance's number) with its status and the time it last said so, and which
// running Mensor holds the number (IDENTIDADE, MAQUINA, DESDE). Other programs ask for a send
// pass by setting COMANDO on any row; every instance hears the event.
#include <QList>
#include <QtGlobal>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <functional>
#include <optional>

class TInstancias {
  public:
    // identidade: this running Mensor's (TEstadoFila::NovaIdentidade); maquina: where it runs,
    // machine and program folder (one Mensor per folder: a holder of the same place is gone).
    TInstancias(std::function<QSqlDatabase()> db, int instancia, QString identidade = {},
                QString maquina = {}, int limiteSegundos = kOnlineSegundos);
    // A running Mensor says it is there (its heartbeat, ULTIMA_VERIFICACAO_ONLINE) well within
    // this time; one silent for longer is gone (a killed instance leaves 'T' behind), and only
    // then may another Mensor take its number. Online: its row says so, and it is there.
    static constexpr int kOnlineSegundos = 120;
    int LimiteSegundos() const { return FLimite; }
    // How often the holder's heartbeat is written: a quarter of the limit.
    int PulsoMs() const { return qMax(1, FLimite / 4) * 1000; }
    // Where this Mensor runs, as WHATS_CONFIG.MAQUINA keeps it: host and folder, and a mark of
    // this machine's id (drawn once, kept in the settings folder) and of this boot, so that a
    // Mensor of the same folder on the same running machine takes its number back at once (the
    // folder's lock says the other is gone), and a cloned machine never does.
    static QString Maquina(const QString& host, const QString& pasta, const QString& idMaquina,
                           const QString& idBoot);
    // The machine's id in that folder (made there when missing); empty when it cannot be kept.
    static QString IdMaquina(const QString& pastaConfig);
    // This boot's id (Linux); empty elsewhere: then no Mensor takes a number back early.
    static QString IdBoot();

    int Numero() const { return FInstancia; }
    // Adds this instance's row when it is missing; the error, empty when it went.
    QString GarantirLinha();
    // Takes the number for this running Mensor unless another one holds it and is online (or
    // the database cannot say who holds it and the number is not 1). Dono() tells the outcome,
    // Recusa() why not; the error, empty when the database answered. With online, the status
    // is written with the number in the same statement.
    QString Tomar(std::optional<bool> online = std::nullopt);
    bool Dono() const { return FDono; }
    const QString& Recusa() const { return FRecusa; }
    // This instance's status: CONECTADO and the time of the check (the heartbeat), written only
    // while this Mensor holds the number (it tries to take it first: a refused Mensor takes it
    // once the holder is gone). Dono() false afterwards: another Mensor has it now.
    QString Status(bool online);
    // At the orderly end: the number is let go, so the next Mensor takes it at once.
    QString Liberar();
    // What sending is like on this instance (ENVIO: a pause, a limit reached; empty: it goes),
    // written while this Mensor holds the number; nothing without the column.
    QString Envio(const QString& situacao);
    // What WhatsApp says of the account (CONTA) and what the page lacks (PAGINA), the same way.
    QString Escrever(const QString& coluna, const QString& texto);
    // Whether the event asks for a pass: a row holds the command (then cleared), or no row
    // holds any command and this instance did not clear one (another instance cleared the one
    // that was set before this one read it). nullopt with the error when WHATS_CONFIG cannot
    // be read.
    std::optional<bool> PedeEnvio(const QString& comando, QString* erro);
    // The instances online now, in order; empty with the error when it cannot be read.
    QList<int> Online(QString* erro = nullptr);
    // WHATS_CONFIG's columns are read once (every pass asks); a connection made again reads
    // them again.
    void EsquecerColunas() { FColunas.reset(); }

    // The grid's state of a row: one whose sends another instance's page holds waits for it.
    static QString EstadoNaGrade(const QString& estado, int instanciaEnvios, bool enviada, int eu);
    // The grid's instance of a row: the one whose page has its sends, else the one holding it,
    // else the one it is routed to.
    static QString InstanciaNaGrade(int instanciaEnvios, int instancia, int rota);
    // The status bar's line: this instance and those online.
    static QString Resumo(int eu, const QList<int>& online);

  private:
    bool Exec(const QString& sql, QString* erro);
    void Recusar(const QString& porque);
    bool TemColuna(const QString& coluna);

    std::function<QSqlDatabase()> FDb;
    const int FInstancia;
    const QString FIdentidade, FMaquina;
    const int FLimite;
    bool FDono = false;
    QString FRecusa;
    // Clearings of the command by this instance whose event has not come back yet.
    int FLimpezas = 0;
    std::optional<QSqlRecord> FColunas;
};
