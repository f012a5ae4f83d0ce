#pragma once
// One per browser session: the session's own Firebird connection and its two queries.
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace soci {
class session;
}

// A database error as the operator sees it: the database's own message.
class DbError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A row the vote needs is held by another transaction past the wait allowed: the operator is
// told to try again, nothing is written.
class RegistroEmUso : public DbError {
  public:
    using DbError::DbError;
};

class TUniMainModule;

// Member lookup, "qrAssociados": urnix.* with the member, company and status.
class TAssociadosQuery {
  public:
    explicit TAssociadosQuery(TUniMainModule& module) : FModule(module) {}
    void Close() {
        FRow.reset();
        FActive = false;
        FParam.clear();
    }
    // Binds the text to the integer parameter CODASSOCIADO (as the database layer reads it).
    void Open(const std::string& codAssociado);
    bool Active() const { return FActive; }
    bool IsEmpty() const { return !FRow.has_value(); }
    // The field's text as the database layer formats it; empty for null or no row.
    std::string FieldText(const std::string& field) const;
    bool IsNull(const std::string& field) const;

    enum class VoteOutcome { Recorded, AlreadyVoted };
    struct Voto {
        VoteOutcome outcome;
        std::string data, hora; // the member's stored vote, as text
        // Who recorded the stored vote, from its audit row (empty when it has none).
        std::string operador, dispositivo;
    };
    // Stamps DATA_VOTO and HORA_VOTO of the loaded row with the database's clock, only while no
    // row of the member has a vote; the row is then read again, so it shows what is stored.
    // Either way the attempt is written to URNIX_AUDITORIA in the same transaction. Throws
    // RegistroEmUso when another program holds the member's rows past the wait allowed.
    Voto Vote();

  private:
    void Load(const std::string& typed, bool audit);
    void RecordVote(soci::session& sql, int member, int codVoto, Voto& result);
    void WhoRecorded(soci::session& sql, int codVoto, Voto& result);
    TUniMainModule& FModule;
    bool FActive = false;
    std::string FParam;
    std::optional<std::map<std::string, std::optional<std::string>>> FRow; // upper-case names
};

struct TResumoVotos {
    std::string quantidade, votos, falta, percentual;
};

// Who is asking, for URNIX_AUDITORIA: the client's address, the session's public number
// (never its cookie), the operator signed in (empty with the shared code) and a summary of the
// session's device.
struct TCliente {
    std::string endereco, sessao, operador, dispositivo;
};

class TUniMainModule {
  public:
    explicit TUniMainModule(std::string programFolder);
    ~TUniMainModule();
    TUniMainModule(const TUniMainModule&) = delete;
    TUniMainModule& operator=(const TUniMainModule&) = delete;

    // Reads ini.conf (writing the default file when it is missing) and opens the connection,
    // or leaves it to the first query when connect is false. Throws DbError when the
    // connection cannot be opened.
    void UniGUIMainModuleCreate(bool connect = true);
    // Writes the default ini.conf at path; throws DbError naming it when it cannot.
    static void WriteDefaultIni(const std::string& path);

    TCliente Cliente;
    // The key that seals audit rows. Unset, rows go unsealed (and the check names them); set,
    // no row is written without the key it answers (DbError while it answers none).
    std::function<std::string()> ChaveAuditoria;
    // Seconds a statement waits for a row another transaction holds.
    int EsperaBloqueioSeg = 10;

    // "DriverID=...", "Server=", "Database=", "User_Name=", "Password=", "Port=", "Protocol=".
    const std::vector<std::string>& ConnectionParams() const { return FParams; }
    const std::string& ClientLibrary() const { return FClientLib; }
    bool Connected() const;

    TAssociadosQuery qrAssociados{*this};
    // The tally, "qrResumoVotos", opened afresh.
    TResumoVotos ResumoVotos();

    // Runs work on the connection in one transaction, reconnecting once when the connection
    // was lost; database errors come out as DbError.
    void Exec(const std::function<void(soci::session&)>& work);
    // The same for work that only reads: a read-only transaction, whose commit writes nothing.
    void Ler(const std::function<void(soci::session&)>& work);
    // Work that reads everything as of one instant: a read-only snapshot transaction.
    void Instantaneo(const std::function<void(soci::session&)>& work);
    // Whether the operator's account still holds as signed in (active, at that version), on a
    // statement prepared once per connection: it is asked before each of a session's requests.
    // Throws DbError.
    bool ContaVale(const std::string& nome, int versao);

    // An audit row's number and instant, both from the database (its sequence and its clock,
    // in whole seconds: "YYYY-MM-DD HH:MM:SS.0000"), taken before the row is written.
    struct Carimbo {
        long long id = 0;
        std::string momento;
    };
    static Carimbo Carimbar(soci::session& sql);
    // Writes the audit row of an action in the running transaction; the vote's columns when
    // codVoto is set (the vote's date and time are the row's instant).
    struct Registro {
        std::string acao;
        int codAssociado = 0;
        std::optional<int> codVoto;
    };
    void Auditar(soci::session& sql, const Registro& r, const Carimbo& c);
    void Auditar(soci::session& sql, const Registro& r) { Auditar(sql, r, Carimbar(sql)); }

  private:
    void Connect();
    enum class Modo { Escrita, Leitura, Instantaneo };
    void Run(const std::function<void(soci::session&)>& work, Modo modo);
    void RunOnce(const std::function<void(soci::session&)>& work, Modo modo);
    void BeginTransaction(Modo modo);

    std::string FProgramFolder;
    std::vector<std::string> FParams;
    std::string FClientLib;
    std::unique_ptr<soci::session> FSql;
    bool FHasTallyCounters = false; // the database keeps URNIX_CONTAGEM
    struct ConsultaConta;
    std::unique_ptr<ConsultaConta> FConta; // goes before the connection it was prepared on
    const void* FBackend = nullptr;        // the connection FTransaction belongs to
    void* FTransaction = nullptr;          // the connection's transaction handle
};

// Default password written into a new ini.conf: the installation's URNIX_DEFAULT_DB_PASSWORD.
std::string DefaultIniPassword();
