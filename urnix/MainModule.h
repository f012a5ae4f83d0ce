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
    };
    // Stamps DATA_VOTO and HORA_VOTO of the loaded row, only while no row of the member has a
    // vote; the row is then read again, so it shows what is stored. Either way the attempt is
    // written to URNIX_AUDITORIA in the same transaction.
    Voto Vote(const std::tm& now);

  private:
    void Load(const std::string& typed, bool audit);
    TUniMainModule& FModule;
    bool FActive = false;
    std::string FParam;
    std::optional<std::map<std::string, std::optional<std::string>>> FRow; // upper-case names
};

struct TResumoVotos {
    std::string quantidade, votos, falta, percentual;
};

// Who is asking, for URNIX_AUDITORIA: the client's address and the session's public number
// (never its cookie).
struct TCliente {
    std::string endereco, sessao;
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

  private:
    void Connect();
    void RunOnce(const std::function<void(soci::session&)>& work);

    std::string FProgramFolder;
    std::vector<std::string> FParams;
    std::string FClientLib;
    std::unique_ptr<soci::session> FSql;
    bool FHasTallyCounters = false; // the database keeps URNIX_CONTAGEM
};

// Default password written into a new ini.conf: the installation's URNIX_DEFAULT_DB_PASSWORD.
std::string DefaultIniPassword();
