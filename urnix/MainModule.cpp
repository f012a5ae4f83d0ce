/*
 * Runs one session's database work against Firebird: it reads the connection settings, opens a
 * SOCI session and wraps lookups, votes, tallies and account checks in transactions. Work given to
 * Exec, Ler or Instantaneo goes through Run, RunOnce and BeginTransaction, which differ by mode
 * and may run the work a second time after a lost connection. Lookups and votes write their audit
 * row in the same transaction, so both are stored or neither is. The settings must be read before
 * Connect can succeed, and the prepared account statement must be released before the session it
 * was prepared on.
 */
#include "MainModule.h"
#include "Cadeia.h"
#include "Esquema.h"

#include <chrono>
#include <cstdio>
#include <thread>

#define SI_CONVERT_ICU // as Debian builds the library
#include <SimpleIni.h>
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>
#include <soci/firebird/soci-firebird.h>
#include <ibase.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
const char* kSection = "Banco de dados";
// Read in this order; passed to the connection in the parameter order below.
const char* kReadOrder[] = {"Database", "User_Name", "Password", "DriverID",
                            "Server",   "Port",      "Protocol"};
// Sets the order of FParams, as ConnectionParams shows it. Lookups in this code go by name through
// ParamValue, so they don't depend on it. A key named here but not in kReadOrder would come out
// with an empty value.
const char* kParamOrder[] = {"DriverID", "Server", "Database", "User_Name",
                             "Password", "Port",   "Protocol"};

// The inner join drops a urnix row whose member is not in associado, while a missing company or
// status leaves those columns null. urnix.* comes first on purpose for Load, which keeps the first
// of two columns with the same name.
const char* kSelectAssociado =
    "select urnix.*, associado.codigo, associado.nome, associado.nascimento, associado.cpf, "
    "empresa.cnpj, empresa.razaosocial, situacao.descricao as status "
    "from urnix "
    "inner join associado on associado.codigo = urnix.cod_associado "
    "left join empresa on empresa.cnpj = associado.empresa "
    "left join situacao on situacao.codigo = associado.status "
    "where associado.codigo = :codassociado";

// Members, as the closing report counts them (a member with several rows once), with the
// integer arithmetic the tally has always had; an empty list is 0 percent.
const char* kResumo =
    "select q as quantidade, v as votos, q - v as falta, "
    "cast(case when q = 0 then 0 else (v * 100) / q end as numeric(15,2)) as percentual "
    "from (select count(distinct cod_associado) as q, "
    "count(distinct case when data_voto is not null then cod_associado end) as v from urnix)";
// The same numbers from the counters the database keeps (db/urnix-tally.sql), at any size.
const char* kResumoContagem =
    "select coalesce(sum(quantidade), 0) as quantidade, coalesce(sum(votos), 0) as votos, "
    "coalesce(sum(quantidade) - sum(votos), 0) as falta, "
    "cast(case when coalesce(sum(quantidade), 0) = 0 then 0 "
    "else (sum(votos) * 100) / sum(quantidade) end as numeric(15,2)) as percentual "
    "from urnix_contagem";
// Counters that count members; an earlier script's counted rows, and are left unread.
const char* kHasContagem =
    "select count(*) from rdb$triggers where rdb$trigger_name = 'URNIX_CONTAGEM_MEMBROS'";

// Changes ASCII letters alone ('a', 97, becomes 'A', 65), so the bytes of accented UTF-8 letters
// pass through and the locale has no effect. Field and parameter names are compared in this form.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// Pads to at least two digits: 7 gives "07", 12 stays "12".
std::string Two(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

// Dates as dd/mm/yyyy and times as hh:mm:ss, the regional formats of the association.
std::string FormatTm(const std::tm& t) {
    // A timestamp at exactly midnight counts as having no time, so it prints as the date alone.
    const bool hasTime = t.tm_hour || t.tm_min || t.tm_sec;
    if (t.tm_mday == 0) // a TIME value carries no date
        return Two(t.tm_hour) + ":" + Two(t.tm_min) + ":" + Two(t.tm_sec);
    // std::tm counts months from 0 and years from 1900: day 5, month 2, year 124 prints as
    // 05/03/2024.
    std::string s =
        Two(t.tm_mday) + "/" + Two(t.tm_mon + 1) + "/" + std::to_string(t.tm_year + 1900);
    if (hasTime) s += " " + Two(t.tm_hour) + ":" + Two(t.tm_min) + ":" + Two(t.tm_sec);
    return s;
}

// Gives the shortest text that reads back as the same double, with a point whatever the locale:
// 45.00 becomes "45" and 0.1 stays "0.1". The buffer holds the longest such text, so the error
// code is not looked at.
std::string FormatNumber(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// Null comes back as nullopt, which keeps it apart from an empty text. The indicator is tested
// first because row.get throws on a null, and each case asks for exactly the C++ type SOCI
// reports, since another type would throw too. Types not listed give an empty text.
std::optional<std::string> FieldAsText(const soci::row& row, std::size_t i) {
    if (row.get_indicator(i) == soci::i_null) return std::nullopt;
    switch (row.get_properties(i).get_data_type()) {
    case soci::dt_string:
        return row.get<std::string>(i);
    case soci::dt_integer:
        return std::to_string(row.get<int>(i));
    case soci::dt_long_long:
        return std::to_string(row.get<long long>(i));
    case soci::dt_unsigned_long_long:
        return std::to_string(row.get<unsigned long long>(i));
    case soci::dt_double:
        return FormatNumber(row.get<double>(i));
    case soci::dt_date:
        return FormatTm(row.get<std::tm>(i));
    default:
        return std::string();
    }
}

// The text of the registration field as the database layer reads an integer parameter:
// blanks around it are allowed, anything else is an error.
int IntegerParameter(const std::string& text) {
    // For " 42 " b is 1 and e is 2, so the slice is "42". Text of nothing but blanks has no first
    // position and becomes empty, which is refused below.
    auto b = text.find_first_not_of(" \t");
    auto e = text.find_last_not_of(" \t");
    const std::string t = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
    int value = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), value);
    // from_chars stops at the first character it can't use, so the end pointer must be checked to
    // refuse "12a". A leading plus sign is refused as well, and a number beyond int, such as
    // 3000000000, sets the error code. The message quotes the text as typed, blanks included.
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        throw DbError("'" + text + "' is not a valid integer value");
    return value;
}

// Looks through the whole status vector, because the telling code may stand behind a more general
// one.
bool IsLockTimeout(const soci::firebird_soci_error& e) {
    for (ISC_STATUS code : e.status_)
        if (code == isc_lock_timeout) return true;
    return false;
}

// The errors Vote treats as another transaction being in the way, and so worth another try until
// its time bound.
bool IsUpdateConflict(const soci::firebird_soci_error& e) {
    for (ISC_STATUS code : e.status_)
        if (code == isc_update_conflict || code == isc_deadlock || code == isc_lock_conflict)
            return true;
    return false;
}

// A value of the connection string: the library reads a word up to a blank, or everything
// between double quotes (with no way to write a quote inside them).
std::string Quote(const std::string& v) {
    // An empty value is quoted too; otherwise the next word of the connection string could be
    // taken for it. Being counted as blank here also keeps front() below from being called on an
    // empty string.
    const bool blank = v.empty() || v.find_first_of(" \t\r\n") != std::string::npos;
    if (!blank && v.front() != '"') return v;
    // Reached with a blank, empty or quote-led value. A quote in the middle of a value without
    // blanks has already been returned unchanged above.
    if (v.find('"') != std::string::npos)
        throw DbError("Valor de conexão com espaço e aspas ao mesmo tempo não é aceito");
    return "\"" + v + "\"";
}

// Matches the name without regard to case and returns the value as written: "Port" looks for
// "PORT=" and turns "Port=3052" into "3052". The equals sign in the prefix keeps a name from
// matching a longer one. The first match wins, and no match gives an empty text, the same as an
// empty setting.
std::string ParamValue(const std::vector<std::string>& params, const char* name) {
    const std::string prefix = Upper(name) + "=";
    for (const auto& p : params)
        if (Upper(p.substr(0, prefix.size())) == prefix) return p.substr(prefix.size());
    return {};
}
} // namespace

std::string DefaultIniPassword() {
    const char* v = std::getenv("URNIX_DEFAULT_DB_PASSWORD");
    // getenv answers null for an unset variable, and a std::string can't be built from null.
    return v ? v : "";
}

TUniMainModule::TUniMainModule(std::string programFolder)
    : FProgramFolder(std::move(programFolder)) {
    // File names are appended directly to the folder, so it must end in a slash. An empty folder
    // stays empty, which makes the names relative to the working directory instead of the root.
    if (!FProgramFolder.empty() && FProgramFolder.back() != '/') FProgramFolder += '/';
}

// The account check as a prepared statement with its own buffers. SOCI binds to the addresses of
// nome, versao and ativo, so the object must stay where it was built, and those members must be
// declared before st to exist when it binds them and to outlive it. Construction prepares the
// statement; ContaVale executes it.
struct TUniMainModule::ConsultaConta {
    std::string nome, ativo;
    int versao = 0;
    soci::statement st;
    explicit ConsultaConta(soci::session& sql)
        : st((sql.prepare << "select versao, ativo from urnix_operador where nome = :n",
              soci::use(nome, "n"), soci::into(versao), soci::into(ativo))) {}
};

// Runs read-only through Ler. The statement is made inside the work, because Run discards it when
// the connection is lost and the second run must prepare it on the new one.
bool TUniMainModule::ContaVale(const std::string& nome, int versao) {
    bool vale = false;
    Ler([&](soci::session& sql) {
        if (!FConta) FConta = std::make_unique<ConsultaConta>(sql);
        // Assigning to the bound member is what passes the parameter; nothing is bound again.
        // After a call that finds no row, versao and ativo may still hold an earlier answer, so
        // got_data is tested before either is read.
        FConta->nome = nome;
        FConta->st.execute(true);
        // CHAR(1) comes padded over UTF8.
        vale =
            FConta->st.got_data() && FConta->ativo.rfind('S', 0) == 0 && FConta->versao == versao;
    });
    return vale;
}

// Releases the statement before its session. A failed rollback is logged and swallowed, since an
// exception leaving a destructor would end the program.
TUniMainModule::~TUniMainModule() {
    FConta.reset();
    if (FSql) {
        // After a lost connection the session must be rolled back before it can go.
        try {
            FSql->rollback();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "rollback ao fechar a sessão: %s\n", e.what());
        }
        FSql.reset();
    }
}

// Can be called again: it drops the statement, session and settings first, in that order. When
// ini.conf is missing the default is written but not read, so FParams stays empty and Connect
// refuses until a later call reads the file.
void TUniMainModule::UniGUIMainModuleCreate(bool connect) {
    const std::string caminho = FProgramFolder + "ini.conf";
    FConta.reset();
    FSql.reset();
    FParams.clear();
    if (fs::exists(caminho)) {
        CSimpleIniA ini(true);
        ini.LoadFile(caminho.c_str());
        std::map<std::string, std::string> values;
        // The empty default stands in for a missing key, so GetValue has no null to hand to the
        // string.
        for (const char* key : kReadOrder)
            values[key] = ini.GetValue(kSection, key, "");
        for (const char* key : kParamOrder)
            FParams.push_back(std::string(key) + "=" + values[key]);
    } else {
        WriteDefaultIni(caminho);
    }
    FClientLib = FProgramFolder + "fbclient.dll";
    if (connect) Connect();
}

// Builds the text in memory, creates the file empty, narrows its permissions and only then writes
// the content, so the password is not on disk under the wider default permissions.
void TUniMainModule::WriteDefaultIni(const std::string& caminho) {
    CSimpleIniA ini(true);
    ini.SetValue(kSection, "Database", "C:\\Tirelo\\Dados\\BASE DE DADOS.FDB");
    ini.SetValue(kSection, "User_Name", "sysdba");
    ini.SetValue(kSection, "Password", DefaultIniPassword().c_str());
    ini.SetValue(kSection, "Protocol", "TCPIP");
    ini.SetValue(kSection, "Server", "localhost");
    ini.SetValue(kSection, "Port", "3052");
    ini.SetValue(kSection, "DriverID", "FB");
    std::string text;
    ini.Save(text);
    // The file holds a password: readable by its owner only, from the start.
    { std::ofstream create(caminho, std::ios::binary); }
    // With an error code permissions() reports instead of throwing, and the failure is judged
    // below together with that of the writing.
    std::error_code ec;
    fs::permissions(caminho, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, ec);
    std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes, so a write that fails late, as on a full disk, shows in the stream's state
    // before it is tested.
    out.close();
    // An installed server's settings folder is read-only to it: say which file is missing.
    if (ec || !out)
        throw DbError("Arquivo de configuração ausente e não pôde ser criado: " + caminho);
}

// Turns FParams into a SOCI connection string, opens the session, finds out whether the tally
// counters exist and has the audit tables ensured. Drivers other than FB are refused before any
// connection is tried.
void TUniMainModule::Connect() {
    FConta.reset();
    FSql.reset();
    if (FParams.empty()) throw DbError("Parâmetros de conexão ausentes (ini.conf)");
    if (Upper(ParamValue(FParams, "DriverID")) != "FB")
        throw DbError("Driver de banco de dados não suportado: " + ParamValue(FParams, "DriverID"));
    std::string service = ParamValue(FParams, "Database");
    // Over TCPIP the service reads host/port:database, for example "localhost/3052:" followed by
    // the database path; without a port the slash is left out. With another protocol the database
    // value is used alone.
    if (Upper(ParamValue(FParams, "Protocol")) == "TCPIP") {
        std::string host = ParamValue(FParams, "Server");
        const std::string port = ParamValue(FParams, "Port");
        if (!port.empty()) host += "/" + port;
        service = host + ":" + service;
    }
    const std::string connect =
        "service=" + Quote(service) + " user=" + Quote(ParamValue(FParams, "User_Name")) +
        " password=" + Quote(ParamValue(FParams, "Password")) + " charset=UTF8";
    try {
        FSql = std::make_unique<soci::session>(*soci::factory_firebird(), connect);
        int tables = 0;
        *FSql << kHasContagem, soci::into(tables);
        // Read once per connection; ResumoVotos chooses its query by it.
        FHasTallyCounters = tables > 0;
        FSql->commit();
        // Votes must be traceable: without the audit tables (and the right to make them)
        // every lookup and vote fails with the database's reason.
        esquema::Garantir(*FSql, service);
    } catch (const soci::soci_error& e) {
        // Dropping the session here lets the next RunOnce find none and connect afresh instead of
        // working on one that was not fully set up.
        FConta.reset();
        FSql.reset();
        throw DbError(e.get_error_message());
    }
}

bool TUniMainModule::Connected() const {
    return FSql && FSql->is_connected();
}

// Each piece of work runs in a transaction of its own that reads what others committed and
// waits a bounded time for a row another transaction holds.
void TUniMainModule::BeginTransaction(Modo modo) {
    auto* be = dynamic_cast<soci::firebird_session_backend*>(FSql->get_backend());
    if (!be) throw soci::soci_error("conexão sem o Firebird");
    ISC_STATUS_ARRAY status;
    // The handle's address is kept with the backend it came from and fetched again when the
    // backend differs. The default transaction started by asking for it is rolled back, as it
    // lacks the settings chosen below.
    if (be != FBackend) {
        // The handle's place is the connection's; asking for it starts a default transaction.
        isc_tr_handle* tr = be->current_transaction();
        isc_rollback_transaction(status, tr);
        FBackend = be;
        FTransaction = tr;
    }
    auto* tr = static_cast<isc_tr_handle*>(FTransaction);
    if (*tr) isc_rollback_transaction(status, tr); // left open by a statement outside Exec
    // A wait of zero or less becomes one second.
    const unsigned wait = unsigned(std::max(1, EsperaBloqueioSeg));
    // A snapshot (concurrency) reads the database as of its start; the others read what other
    // transactions committed.
    std::vector<char> tpb = {isc_tpb_version3,
                             modo == Modo::Escrita ? char(isc_tpb_write) : char(isc_tpb_read)};
    if (modo == Modo::Instantaneo)
        tpb.push_back(isc_tpb_concurrency);
    else
        tpb.insert(tpb.end(), {isc_tpb_read_committed, isc_tpb_rec_version});
    // The timeout follows as a length of 4 and then the seconds, lowest byte first: 10 is 0a 00 00
    // 00, and 300 is 2c 01 00 00.
    tpb.insert(tpb.end(),
               {isc_tpb_wait, isc_tpb_lock_timeout, 4, char(wait & 0xff), char((wait >> 8) & 0xff),
                char((wait >> 16) & 0xff), char((wait >> 24) & 0xff)});
    if (isc_start_transaction(status, tr, 1, &be->dbhp_, short(tpb.size()), tpb.data())) {
        char text[512];
        const ISC_STATUS* p = status;
        std::string message;
        // fb_interpret writes one message per call and moves p along the status vector until none
        // is left; they are joined with "; ". Throwing the result as soci_error lets Run treat a
        // failed start like a failed statement, reconnecting included.
        while (fb_interpret(text, sizeof text, &p))
            message += std::string(message.empty() ? "" : "; ") + text;
        throw soci::soci_error(message);
    }
}

void TUniMainModule::RunOnce(const std::function<void(soci::session&)>& work, Modo modo) {
    // Connects on first use, or after a failed reconnect dropped the session. Connect reports
    // failure as DbError, which Run does not catch, so it reaches the caller without another try.
    if (!FSql) Connect();
    BeginTransaction(modo);
    work(*FSql);
    FSql->commit();
}

TUniMainModule::Carimbo TUniMainModule::Carimbar(soci::session& sql) {
    Carimbo c;
    // Number and instant come from one query on a one-row table. Firebird's sequences stand
    // outside transactions, so a rollback leaves a gap in the numbers.
    sql << "select next value for GEN_URNIX_AUDITORIA_ID, "
           "cast(current_timestamp(0) as varchar(24)) from rdb$database",
        soci::into(c.id), soci::into(c.momento);
    c.momento = cadeia::TextoMomento(c.momento);
    return c;
}

// Fills a Linha, seals it and inserts the same values, so what was sealed is what is stored. It
// opens no transaction of its own: if the caller's work fails, the row goes with it.
void TUniMainModule::Auditar(soci::session& sql, const Registro& r, const Carimbo& c) {
    long long id = c.id;
    cadeia::Linha l;
    l.id = std::to_string(id);
    l.momento = c.momento;
    l.acao = r.acao;
    l.codAssociado = std::to_string(r.codAssociado);
    // Texts are cut before the seal is computed, so the seal covers the shortened forms that are
    // inserted.
    l.endereco = Cliente.endereco.substr(0, 64);
    l.sessao = Cliente.sessao.substr(0, 16);
    if (!Cliente.operador.empty()) l.operador = Cliente.operador.substr(0, 40);
    if (!Cliente.dispositivo.empty()) l.dispositivo = Cliente.dispositivo.substr(0, 80);
    if (r.codVoto) {
        l.codVoto = std::to_string(*r.codVoto);
        // With the instant "2024-03-05 14:07:09.0000", positions 0 to 9 give the date and the 8
        // characters from position 11 give "14:07:09".
        l.votoData = l.momento->substr(0, 10);
        l.votoHora = cadeia::TextoHora(l.momento->substr(11, 8));
    }
    // An absent value is stored as null through its indicator. One indicator serves the vote's
    // number, date and time, so the three are set or null together.
    soci::indicator opInd = l.operador ? soci::i_ok : soci::i_null,
                    dispInd = l.dispositivo ? soci::i_ok : soci::i_null,
                    voteInd = r.codVoto ? soci::i_ok : soci::i_null;
    // use() binds by reference, so the optional values need named variables that last until the
    // insert has run. Where a value is absent the indicator overrides what stands here.
    const std::string operador = l.operador.value_or(""), dispositivo = l.dispositivo.value_or("");
    const int codVoto = r.codVoto.value_or(0);
    const std::string votoData = l.votoData.value_or(""), votoHora = l.votoHora.value_or("");
    std::string selo;
    // Without a key function the seal column is null. With one that answers an empty key, the
    // throw comes before the insert, and the work being audited is not committed either.
    if (ChaveAuditoria) {
        const std::string chave = ChaveAuditoria();
        if (chave.empty())
            throw DbError("auditoria sem chave: a chave ainda não foi conferida com o banco");
        selo = cadeia::Selo(chave, l);
    }
    soci::indicator seloInd = selo.empty() ? soci::i_null : soci::i_ok;
    sql << "insert into urnix_auditoria (id, momento, acao, cod_associado, endereco, sessao, "
           "operador, dispositivo, cod_voto, voto_data, voto_hora, selo) values (:id, "
           "cast(:m as timestamp), :acao, :cod, :endereco, :sessao, :operador, :dispositivo, "
           ":cv, cast(:vd as date), cast(:vh as time), :selo)",
        soci::use(id, "id"), soci::use(*l.momento, "m"), soci::use(r.acao, "acao"),
        soci::use(r.codAssociado, "cod"), soci::use(*l.endereco, "endereco"),
        soci::use(*l.sessao, "sessao"), soci::use(operador, opInd, "operador"),
        soci::use(dispositivo, dispInd, "dispositivo"), soci::use(codVoto, voteInd, "cv"),
        soci::use(votoData, voteInd, "vd"), soci::use(votoHora, voteInd, "vh"),
        soci::use(selo, seloInd, "selo");
}

void TUniMainModule::Exec(const std::function<void(soci::session&)>& work) {
    Run(work, Modo::Escrita);
}

void TUniMainModule::Ler(const std::function<void(soci::session&)>& work) {
    Run(work, Modo::Leitura);
}

void TUniMainModule::Instantaneo(const std::function<void(soci::session&)>& work) {
    Run(work, Modo::Instantaneo);
}

// Runs the work, and once more if the connection was lost on the first attempt. Work must
// therefore reset whatever it hands out when it starts, as Load and Vote do. Other SOCI errors
// roll back and come out as DbError, which carries the message but no status codes.
void TUniMainModule::Run(const std::function<void(soci::session&)>& work, Modo modo) {
    for (int attempt = 0;; ++attempt) {
        try {
            RunOnce(work, modo);
            return;
        } catch (const soci::soci_error& e) {
            // Asked before the rollback and the reconnect, which could change the answer.
            const bool lost = FSql && !FSql->is_connected();
            if (FSql) {
                try {
                    FSql->rollback();
                } catch (const std::exception& e) {
                    // Logged and no more, so that the caller hears of the first error and not of
                    // the rollback's.
                    std::fprintf(stderr, "rollback após erro: %s\n", e.what());
                }
            }
            if (lost && attempt == 0) {
                // The server went away and may be back: reconnect once and run again.
                FConta.reset();
                try {
                    FSql->reconnect();
                } catch (const soci::soci_error&) {
                    // With the session gone, the second attempt goes through Connect, whose
                    // DbError then tells why the server can't be reached.
                    FSql.reset();
                }
                continue;
            }
            throw DbError(e.get_error_message());
        }
    }
}

TResumoVotos TUniMainModule::ResumoVotos() {
    TResumoVotos r;
    Ler([&](soci::session& sql) {
        soci::row row;
        // The choice is made inside the work because RunOnce may connect just before it, and
        // Connect sets the flag. Both queries give one row with the same four columns in the same
        // order. The percentage is an integer division: 1 vote of 3 members is 100 / 3, so 33.
        sql << (FHasTallyCounters ? kResumoContagem : kResumo), soci::into(row);
        r.quantidade = FieldAsText(row, 0).value_or("");
        r.votos = FieldAsText(row, 1).value_or("");
        r.falta = FieldAsText(row, 2).value_or("");
        r.percentual = FieldAsText(row, 3).value_or("");
    });
    return r;
}

void TAssociadosQuery::Open(const std::string& typed) {
    Load(typed, true);
}

// Looks up a member by the typed code, with an audit row when audit is set. Closing first and
// parsing before any query means that bad text or a failed query leaves the query closed, not
// showing the previous member.
void TAssociadosQuery::Load(const std::string& typed, bool audit) {
    const std::string codAssociado = typed; // may be our own FParam, which Close clears
    Close();
    const int cod = IntegerParameter(codAssociado);
    std::optional<std::map<std::string, std::optional<std::string>>> found;
    FModule.Exec([&](soci::session& sql) {
        // The work may run twice, so a row from a failed first run is discarded.
        found.reset();
        {
            // The inner block ends the row set before the audit statements use the same session.
            soci::rowset<soci::row> rs =
                (sql.prepare << kSelectAssociado, soci::use(cod, "codassociado"));
            for (const soci::row& row : rs) {
                std::map<std::string, std::optional<std::string>> fields;
                for (std::size_t i = 0; i < row.size(); ++i) {
                    const std::string name = Upper(row.get_properties(i).get_name());
                    // The first column of a name is kept, so urnix's own columns win over joined
                    // ones.
                    if (!fields.count(name)) fields[name] = FieldAsText(row, i);
                }
                found = std::move(fields);
                break; // the screen works on the first row
            }
        }
        // Written even when no row was found: the search itself is what is recorded.
        if (audit) FModule.Auditar(sql, {"pesquisa", cod, std::nullopt});
    });
    // Set after Exec has committed. Active becomes true without a row as well, and IsEmpty tells
    // the two apart.
    FRow = std::move(found);
    FParam = codAssociado;
    FActive = true;
}

// No row, an unknown field and a null all read as empty text; the name's case doesn't matter.
std::string TAssociadosQuery::FieldText(const std::string& field) const {
    if (!FRow) return {};
    auto it = FRow->find(Upper(field));
    return (it == FRow->end() || !it->second) ? std::string() : *it->second;
}

// An unknown field counts as null. A stored empty text does not, which FieldText can't show.
bool TAssociadosQuery::IsNull(const std::string& field) const {
    if (!FRow) return true;
    auto it = FRow->find(Upper(field));
    return it == FRow->end() || !it->second;
}

// Locks the member's rows, looks for a vote on any of them, and then either records one or reports
// the one found. Each attempt is a transaction of its own, repeated while others conflict with it.
TAssociadosQuery::Voto TAssociadosQuery::Vote() {
    if (!FRow) throw DbError("Nenhum associado carregado");
    // Both codes are parsed before any transaction starts; a null one reads as empty text and is
    // refused with DbError.
    const int codVoto = IntegerParameter(FieldText("COD_VOTO"));
    const int member = IntegerParameter(FieldText("COD_ASSOCIADO"));
    const std::string param = FParam;
    Voto result{VoteOutcome::AlreadyVoted, {}, {}, {}, {}};
    // Firebird reports a lock wait that ran out as an update conflict: the time tells them
    // apart from a holder that committed.
    const auto start = std::chrono::steady_clock::now();
    // With a wait of 10 seconds the bound is 9800 ms. A conflict reported after that is taken for
    // a wait that ran out, an earlier one for a holder that has finished. The clock starts once,
    // so the bound covers all attempts together.
    const auto bound =
        std::chrono::milliseconds(std::max(1, FModule.EsperaBloqueioSeg) * 1000 - 200);
    for (int attempt = 0;; ++attempt) {
        // Exec would reduce a lock error to a DbError without its codes, so the work catches it
        // and passes the message out in one of these, for the loop to decide on.
        std::string conflict, busy;
        FModule.Exec([&](soci::session& sql) {
            result = {VoteOutcome::AlreadyVoted, {}, {}, {}, {}};
            try {
                // Every row of the member is taken first, so two sessions voting two rows of
                // one member meet here: the later waits or conflicts, then sees the vote.
                sql << "update urnix set data_voto = data_voto where cod_associado = :a",
                    soci::use(member, "a");
                soci::row voted;
                sql << "select first 1 data_voto, hora_voto, cod_voto from urnix "
                       "where cod_associado = :a and data_voto is not null",
                    soci::use(member, "a"), soci::into(voted);
                if (!sql.got_data()) {
                    RecordVote(sql, member, codVoto, result);
                    return;
                }
                result.data = FieldAsText(voted, 0).value_or("");
                result.hora = FieldAsText(voted, 1).value_or("");
                WhoRecorded(sql, voted.get<int>(2), result);
                // No vote number is given, so the vote columns of a refusal's row are null.
                FModule.Auditar(sql, {"voto recusado", member, std::nullopt});
            } catch (const soci::firebird_soci_error& e) {
                if (IsLockTimeout(e)) {
                    busy = e.get_error_message();
                    return;
                }
                // Other errors go on to Run, which can still reconnect or turn them into DbError.
                if (!IsUpdateConflict(e)) throw;
                conflict = e.get_error_message();
            }
        });
        if (!busy.empty()) throw RegistroEmUso(busy);
        if (conflict.empty()) break;
        if (std::chrono::steady_clock::now() - start >= bound) throw RegistroEmUso(conflict);
        // Another transaction held a row of this member or a tally row and has ended: try
        // again, which then sees a vote that transaction stored.
        if (attempt >= 50) throw DbError(conflict);
        // The pause grows by a millisecond per attempt: 1, 2, 3 and so on. Fifty of them add up to
        // 1275 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt));
    }
    // Reloads without an audit row, as the attempt has already been through the auditing above.
    Load(param, false);
    if (result.outcome == VoteOutcome::Recorded) {
        // A new vote is reported from the reloaded row, as stored. For an earlier vote the values
        // read inside the transaction stay, since it may be on another of the member's rows.
        result.data = FieldText("DATA_VOTO");
        result.hora = FieldText("HORA_VOTO");
    }
    return result;
}

// The vote, stamped with the database's clock, and its audit row with the same instant.
void TAssociadosQuery::RecordVote(soci::session& sql, int member, int codVoto, Voto& result) {
    // Taken before the update, so the vote and its audit row can share one instant; Auditar gets
    // it below instead of taking a second one.
    const TUniMainModule::Carimbo agora = TUniMainModule::Carimbar(sql);
    const std::string data = agora.momento.substr(0, 10), hora = agora.momento.substr(11, 8);
    soci::statement st = (sql.prepare << "update urnix set data_voto = cast(:d as date), "
                                         "hora_voto = cast(:h as time) "
                                         "where cod_voto = :c and data_voto is null",
                          soci::use(data, "d"), soci::use(hora, "h"), soci::use(codVoto, "c"));
    st.execute(true);
    // The update applies only while the row has no vote. Unless exactly one row changed, the
    // outcome stays AlreadyVoted.
    if (st.get_affected_rows() != 1) return;
    result.outcome = VoteOutcome::Recorded;
    FModule.Auditar(sql, {"voto", member, codVoto}, agora);
}

// Takes the newest 'voto' audit row of that vote, by highest id. Without one, operador and
// dispositivo stay empty.
void TAssociadosQuery::WhoRecorded(soci::session& sql, int codVoto, Voto& result) {
    soci::row who;
    sql << "select first 1 operador, dispositivo from urnix_auditoria "
           "where acao = 'voto' and cod_voto = :c order by id desc",
        soci::use(codVoto, "c"), soci::into(who);
    if (!sql.got_data()) return;
    result.operador = FieldAsText(who, 0).value_or("");
    result.dispositivo = FieldAsText(who, 1).value_or("");
}
