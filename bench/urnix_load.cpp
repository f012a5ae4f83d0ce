// Load on Urnix: signed-in browser sessions, each searching and voting members, straight to
// Urnix over HTTP or through HAProxy over TLS, beside the same database work done directly
// through SOCI (the database's own limit): the statements Urnix runs for each request, in its
// transactions, the account check before each and audit rows sealed with Urnix's own key,
// which Urnix's chainer then chains as it chains its own. Each session comes from a loopback
// address of its own, as phones on the association's network do (the proxy limits
// connections per address).
//   ISC_PASSWORD=... URNIX_CODIGO=... URNIX_CHAVE=key file urnix_load URL SERVER_PID DATABASE
//   SESSIONS MEMBERS
// Phases: 200 page loads at once; closed loop over HTTP; closed loop direct; the tally's cost;
// an open loop offering a fixed number of votes per second at 50 % and 80 % of the maximum.
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>

#include "Cadeia.h"
#include "MainModule.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {
struct Stats {
    std::mutex lock;
    std::vector<double> ms;
    std::atomic<int> failures{0};
    std::atomic<int> resent{0};
    void Add(double v) {
        std::lock_guard<std::mutex> g(lock);
        ms.push_back(v);
    }
    double Pct(double p) {
        std::lock_guard<std::mutex> g(lock);
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))];
    }
};

long RssKb(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

double Since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

const char* kPhone = "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) Mobile/15E148";

// The statements one search and one vote of the voting screen run.
const char* kSelect =
    "select urnix.*, associado.codigo, associado.nome, associado.nascimento, associado.cpf, "
    "empresa.cnpj, empresa.razaosocial, situacao.descricao as status from urnix "
    "inner join associado on associado.codigo = urnix.cod_associado "
    "left join empresa on empresa.cnpj = associado.empresa "
    "left join situacao on situacao.codigo = associado.status where associado.codigo = :c";
// The screen's tally: members counted in full, or the counters.
const char* kTallyFull =
    "select q, v, q - v, cast(case when q = 0 then 0 else (v * 100) / q end as numeric(15,2)) "
    "from (select count(distinct cod_associado) as q, count(distinct case when data_voto is "
    "not null then cod_associado end) as v from urnix)";
const char* kTallyCounters =
    "select coalesce(sum(quantidade), 0), coalesce(sum(votos), 0), "
    "coalesce(sum(quantidade) - sum(votos), 0), cast(case when coalesce(sum(quantidade), 0) = 0 "
    "then 0 else (sum(votos) * 100) / sum(quantidade) end as numeric(15,2)) from urnix_contagem";
// What Urnix asks before each request of a session signed in with an account.
const char* kAccount = "select versao, ativo from urnix_operador where nome = 'carga'";

// An audit row as Urnix writes it: its number and instant from the database, sealed.
void SealedAudit(soci::session& sql, const std::string& key, const std::string& acao, int member,
                 std::optional<int> codVoto, const TUniMainModule::Carimbo& c) {
    cadeia::Linha l;
    l.id = std::to_string(c.id);
    l.momento = c.momento;
    l.acao = acao;
    l.codAssociado = std::to_string(member);
    l.endereco = "127.0.0.1";
    l.sessao = "direto";
    l.operador = "carga";
    l.dispositivo = "iPhone";
    if (codVoto) {
        l.codVoto = std::to_string(*codVoto);
        l.votoData = c.momento.substr(0, 10);
        l.votoHora = cadeia::TextoHora(c.momento.substr(11, 8));
    }
    const std::string selo = cadeia::Selo(key, l);
    soci::indicator voteInd = codVoto ? soci::i_ok : soci::i_null;
    const int cv = codVoto.value_or(0);
    const std::string vd = l.votoData.value_or(""), vh = l.votoHora.value_or("");
    long long id = c.id;
    sql << "insert into urnix_auditoria (id, momento, acao, cod_associado, endereco, sessao, "
           "operador, dispositivo, cod_voto, voto_data, voto_hora, selo) values (:id, "
           "cast(:m as timestamp), :acao, :cod, :endereco, :sessao, :operador, :dispositivo, "
           ":cv, cast(:vd as date), cast(:vh as time), :selo)",
        soci::use(id, "id"), soci::use(*l.momento, "m"), soci::use(acao, "acao"),
        soci::use(member, "cod"), soci::use(*l.endereco, "endereco"),
        soci::use(*l.sessao, "sessao"), soci::use(*l.operador, "operador"),
        soci::use(*l.dispositivo, "dispositivo"), soci::use(cv, voteInd, "cv"),
        soci::use(vd, voteInd, "vd"), soci::use(vh, voteInd, "vh"), soci::use(selo, "selo");
}

// One browser: its cookie, its connection, the page's event numbers. A request that fails on a
// reused connection before any answer arrived goes once more on a new connection, as a browser
// does; the event number makes that safe.
// The loopback address of phone number n.
std::string SourceOf(int n) {
    return "127.0." + std::to_string(1 + n / 250) + "." + std::to_string(1 + n % 250);
}

std::unique_ptr<httplib::Client> ClientFrom(const std::string& url, const std::string& source) {
    auto c = std::make_unique<httplib::Client>(url);
    c->enable_server_certificate_verification(false);
    c->set_socket_options([source](int sock) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &a.sin_addr);
        ::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a);
    });
    return c;
}

struct Browser {
    std::string url, source;
    std::unique_ptr<httplib::Client> client;
    std::string cookie;
    long long seq = 0;
    int sent = 0; // requests on the current connection

    Browser(std::string u, std::string src) : url(std::move(u)), source(std::move(src)) {
        Connect();
    }
    void Connect() {
        client = ClientFrom(url, source);
        client->set_keep_alive(true);
        client->set_read_timeout(60, 0);
        client->set_connection_timeout(10, 0);
        sent = 0;
    }
    httplib::Headers Headers() const { return {{"Cookie", cookie}, {"Origin", url}}; }
    // Loads the page and signs in with the operator's account ("carga", the password code):
    // the session and its cookie come with the sign-in.
    bool Open(const std::string& code) {
        auto r = client->Get("/", {{"User-Agent", kPhone}});
        if (!r || r->status != 200) return false;
        const nlohmann::json body = {{"control", "btnEntrar"},
                                     {"event", "click"},
                                     {"values", {{"edtOperador", "carga"}, {"edtSenha", code}}},
                                     {"seq", ++seq}};
        auto in = client->Post("/ui/event", {{"Origin", url}, {"User-Agent", kPhone}}, body.dump(),
                               "application/json");
        if (!in || in->status != 200 || in->body.find("\"reload\":true") == std::string::npos)
            return false;
        const std::string sc = in->get_header_value("Set-Cookie");
        cookie = sc.substr(0, sc.find(';'));
        auto f = client->Get("/ui/form", {{"Cookie", cookie}, {"User-Agent", kPhone}});
        sent = 3;
        return f && f->status == 200;
    }
    httplib::Result Event(const char* control, const std::string& member, Stats& stats) {
        nlohmann::json body = {{"control", control},
                               {"event", "click"},
                               {"values", {{"edtMatricula", member}}},
                               {"seq", ++seq}};
        const std::string text = body.dump();
        auto r = client->Post("/ui/event", Headers(), text, "application/json");
        const bool reused = sent++ > 0;
        if (!r && reused &&
            (r.error() == httplib::Error::Read || r.error() == httplib::Error::Write)) {
            ++stats.resent;
            Connect();
            r = client->Post("/ui/event", Headers(), text, "application/json");
            sent = 1;
        }
        return r;
    }
    // Search, then vote; true when the vote was recorded.
    bool Vote(const std::string& member, Stats& stats, Stats* perRequest) {
        for (const char* control : {"btnPesquisar", "edtVotar"}) {
            auto t = Clock::now();
            auto r = Event(control, member, stats);
            if (perRequest) perRequest->Add(Since(t));
            if (!r || r->status != 200) return false;
            if (std::string(control) == "edtVotar" &&
                r->body.find("\"Sucesso\"") == std::string::npos)
                return false;
        }
        return true;
    }
};

struct Db {
    std::string connect;
    std::unique_ptr<soci::session> Open() const {
        return std::make_unique<soci::session>(*soci::factory_firebird(), connect);
    }
    // Every member unvoted again (the counters follow through their triggers).
    void ResetVotes() const {
        auto sql = Open();
        *sql << "update urnix set data_voto = null, hora_voto = null where data_voto is not null";
        sql->commit();
    }
};

double MeanQueryMs(soci::session& sql, const char* query, int runs) {
    auto t = Clock::now();
    for (int i = 0; i < runs; ++i) {
        soci::row r;
        sql << query, soci::into(r);
        sql.commit();
    }
    return Since(t) / runs;
}

// Closed loop: every session votes its share as fast as answers come. Returns votes/s.
double HttpClosed(int sessions, int votes, Stats& stats,
                  std::vector<std::unique_ptr<Browser>>& browsers) {
    const int per = votes / sessions;
    std::vector<std::thread> threads;
    auto t0 = Clock::now();
    for (int s = 0; s < sessions; ++s)
        threads.emplace_back([&, s] {
            for (int i = 0; i < per; ++i)
                if (!browsers[s]->Vote(std::to_string(1 + s * per + i), stats, &stats))
                    ++stats.failures;
        });
    for (auto& t : threads)
        t.join();
    return sessions * per / (Since(t0) / 1000);
}

// Open loop: vote k starts at t0 + k / rate on session k mod N, whether or not earlier votes
// have ended; its time counts from when it should have started.
void HttpOpen(std::vector<std::unique_ptr<Browser>>& browsers, double rate, int votes,
              Stats& perVote, Stats& stats) {
    const int sessions = int(browsers.size());
    std::vector<std::thread> threads;
    const auto t0 = Clock::now() + std::chrono::milliseconds(100);
    for (int s = 0; s < sessions; ++s)
        threads.emplace_back([&, s] {
            for (int k = s; k < votes; k += sessions) {
                const auto due = t0 + std::chrono::microseconds(long(k * 1e6 / rate));
                std::this_thread::sleep_until(due);
                if (!browsers[s]->Vote(std::to_string(1 + k), stats, nullptr)) ++stats.failures;
                perVote.Add(Since(due));
            }
        });
    for (auto& t : threads)
        t.join();
}

// The direct path: Urnix's statements and transactions per member, one connection per worker,
// no HTTP. A search: the account, then the member and its audit row. A vote: the account, the
// tally; the member's rows taken, the vote and its audit row; the member read again, the tally.
struct Direct {
    soci::session& sql;
    const std::string& key;
    const char* tallyQuery;
    double tally = 0;
    void Account() {
        soci::row r;
        sql << kAccount, soci::into(r);
        sql.commit();
    }
    void Member(int cod) {
        soci::rowset<soci::row> rs = (sql.prepare << kSelect, soci::use(cod, "c"));
        for (auto& r : rs)
            (void)r;
    }
    void Tally() {
        auto q = Clock::now();
        soci::row r;
        sql << tallyQuery, soci::into(r);
        sql.commit();
        tally += Since(q);
    }
    void Search(int cod) {
        Account();
        Member(cod);
        SealedAudit(sql, key, "pesquisa", cod, std::nullopt, TUniMainModule::Carimbar(sql));
        sql.commit();
    }
    // As Urnix does: a row held by another transaction means try again.
    void Vote(int cod, Stats& stats) {
        Account();
        Tally();
        for (int attempt = 0;; ++attempt) {
            try {
                sql << "update urnix set data_voto = data_voto where cod_associado = :a",
                    soci::use(cod, "a");
                soci::row voted;
                sql << "select first 1 data_voto, hora_voto, cod_voto from urnix "
                       "where cod_associado = :a and data_voto is not null",
                    soci::use(cod, "a"), soci::into(voted);
                int codVoto = 0;
                sql << "select cod_voto from urnix where cod_associado = :c", soci::use(cod, "c"),
                    soci::into(codVoto);
                const TUniMainModule::Carimbo c = TUniMainModule::Carimbar(sql);
                const std::string data = c.momento.substr(0, 10), hora = c.momento.substr(11, 8);
                soci::statement st =
                    (sql.prepare << "update urnix set data_voto = cast(:d as date), hora_voto = "
                                    "cast(:h as time) where cod_voto = :c and data_voto is null",
                     soci::use(data, "d"), soci::use(hora, "h"), soci::use(codVoto, "c"));
                st.execute(true);
                SealedAudit(sql, key, "voto", cod, codVoto, c);
                sql.commit();
                break;
            } catch (const soci::soci_error&) {
                sql.rollback();
                if (attempt >= 50) throw;
                ++stats.resent;
                std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt));
            }
        }
        Member(cod);
        sql.commit();
        Tally();
    }
};

double DirectClosed(const Db& db, const std::string& key, const char* tallyQuery, int sessions,
                    int votes, Stats& stats, double& tallyMs, double& totalMs) {
    const int per = votes / sessions;
    std::vector<std::unique_ptr<soci::session>> conns;
    for (int s = 0; s < sessions; ++s)
        conns.push_back(db.Open());
    std::atomic<long long> tallyUs{0}, totalUs{0};
    std::vector<std::thread> threads;
    auto t0 = Clock::now();
    for (int s = 0; s < sessions; ++s)
        threads.emplace_back([&, s] {
            soci::session& sql = *conns[s];
            for (int i = 0; i < per; ++i) {
                const int cod = 1 + s * per + i;
                Direct d{sql, key, tallyQuery};
                try {
                    auto t = Clock::now();
                    d.Search(cod);
                    stats.Add(Since(t));
                    t = Clock::now();
                    d.Vote(cod, stats);
                    const double vote = Since(t);
                    stats.Add(vote);
                    tallyUs += (long long)(d.tally * 1000);
                    totalUs += (long long)(vote * 1000);
                } catch (const std::exception&) {
                    ++stats.failures;
                    try {
                        sql.rollback();
                    } catch (...) {
                    }
                }
            }
        });
    for (auto& t : threads)
        t.join();
    tallyMs = tallyUs / 1000.0;
    totalMs = totalUs / 1000.0;
    return sessions * per / (Since(t0) / 1000);
}

// --- 200 phones at once, each on a new connection: the server's answer alone (ping), then
// the page, which opens a session (its database connection waits for its first query). The
// failures.
int Bursts(const std::string& url) {
    int failures = 0;
    for (const char* path : {"/ui/ping", "/"}) {
        const int n = 200;
        std::vector<double> ms(n);
        std::atomic<int> bad{0};
        std::barrier start(n);
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                auto client = ClientFrom(url, SourceOf(i));
                httplib::Client& c = *client;
                c.set_connection_timeout(10, 0);
                start.arrive_and_wait();
                auto t = Clock::now();
                auto r = c.Get(path, {{"User-Agent", kPhone}});
                ms[i] = Since(t);
                if (!r || r->status >= 300) ++bad;
                // A page load opens no session: nothing to end.
            });
        for (auto& t : threads)
            t.join();
        std::sort(ms.begin(), ms.end());
        std::printf("200 requests of %s at once on new connections: p50 %.0f ms, slowest %.0f ms, "
                    "failures %d\n",
                    path, ms[n / 2], ms.back(), bad.load());
        failures += bad;
    }
    return failures;
}

// What a run measured, phase by phase.
struct Figures {
    int members = 0, sessions = 0, votes = 0, failures = 0;
    long rssBefore = 0, rssSessions = 0;
    Stats http, directFull, direct, idle, idleStats, at50, at50s, at80, at80s;
    double httpVotes = 0, directFullVotes = 0, directVotes = 0;
    double fullTallyMs = 0, fullDbMs = 0, tallyMs = 0, dbMs = 0, fullMs = 0, countersMs = 0;
};

// --- closed loops: over HTTP, then the direct path twice (with the full count the screen's
// query makes, and with the counters); then the tally alone on one idle connection.
void ClosedLoops(Figures& f, const Db& db, const std::string& key,
                 std::vector<std::unique_ptr<Browser>>& browsers) {
    f.httpVotes = HttpClosed(f.sessions, f.votes, f.http, browsers);
    db.ResetVotes();
    f.directFullVotes = DirectClosed(db, key, kTallyFull, f.sessions, f.votes, f.directFull,
                                     f.fullTallyMs, f.fullDbMs);
    db.ResetVotes();
    f.directVotes =
        DirectClosed(db, key, kTallyCounters, f.sessions, f.votes, f.direct, f.tallyMs, f.dbMs);
    db.ResetVotes();
    auto sql = db.Open();
    f.fullMs = MeanQueryMs(*sql, kTallyFull, 20);
    f.countersMs = MeanQueryMs(*sql, kTallyCounters, 20);
}

// --- open loop: unloaded, then 50 % and 80 % of the measured maximum.
void OpenLoops(Figures& f, const Db& db, std::vector<std::unique_ptr<Browser>>& browsers) {
    HttpOpen(browsers, 5, std::min(40, f.votes), f.idle, f.idleStats);
    db.ResetVotes();
    HttpOpen(browsers, 0.5 * f.httpVotes, f.votes, f.at50, f.at50s);
    db.ResetVotes();
    HttpOpen(browsers, 0.8 * f.httpVotes, f.votes, f.at80, f.at80s);
    db.ResetVotes();
}

void Report(Figures& f, const std::string& url) {
    const double shareCounters = f.tallyMs / f.dbMs;
    const double shareFull = f.fullTallyMs / f.fullDbMs;
    const double max = f.httpVotes;
    const int resent = f.http.resent + f.idleStats.resent + f.at50s.resent + f.at80s.resent;
    std::printf("%s: members %d, sessions %d, votes per phase %d\n", url.c_str(), f.members,
                f.sessions, f.votes);
    std::printf("closed loop  HTTP: %.0f votes/s (%.0f req/s), request p50 %.1f ms, p99 %.1f ms, "
                "failures %d\n",
                f.httpVotes, 2 * f.httpVotes, f.http.Pct(0.5), f.http.Pct(0.99),
                f.http.failures.load());
    std::printf("closed loop  direct: %.0f votes/s with the counters (%.0f with the full count), "
                "failures %d, "
                "votes tried again after a conflict %d; HTTP/direct = %.2f (goal >= 0.9)\n",
                f.directVotes, f.directFullVotes, f.direct.failures + f.directFull.failures,
                f.direct.resent + f.directFull.resent, f.httpVotes / f.directVotes);
    std::printf("tally alone on an idle connection: full count %.2f ms, counters %.2f ms; its "
                "share of the database's "
                "time per vote under load: full count %.1f %%, counters %.1f %%\n",
                f.fullMs, f.countersMs, 100 * shareFull, 100 * shareCounters);
    std::printf("open loop (search + vote, from its due time): unloaded p50 %.1f ms; at 50 %% "
                "(%.0f votes/s) p50 %.1f ms "
                "p99 %.1f ms; at 80 %% (%.0f votes/s) p50 %.1f ms p99 %.1f ms; p99 at 50 %% / "
                "unloaded p50 = %.2f "
                "(goal < 3)\n",
                f.idle.Pct(0.5), 0.5 * max, f.at50.Pct(0.5), f.at50.Pct(0.99), 0.8 * max,
                f.at80.Pct(0.5), f.at80.Pct(0.99), f.at50.Pct(0.99) / f.idle.Pct(0.5));
    std::printf("requests sent again on a new connection: %d; failures in all phases: %d\n", resent,
                f.failures);
    std::printf(
        "server memory: %.0f KiB per session (RSS %ld KiB before, %ld KiB with %d sessions)\n",
        double(f.rssSessions - f.rssBefore) / f.sessions, f.rssBefore, f.rssSessions, f.sessions);
    std::printf("TABLE|%d|%d|%.0f|%.0f|%.0f|%.2f|%.2f|%.2f|%.1f|%.1f|%.1f|%.1f|%.1f|%d\n",
                f.members, f.sessions, f.httpVotes, f.directFullVotes, f.directVotes,
                f.httpVotes / f.directVotes, f.fullMs, f.countersMs, 100 * shareFull,
                100 * shareCounters, f.idle.Pct(0.5), f.at50.Pct(0.99), f.at80.Pct(0.99),
                f.failures);
}
} // namespace

int main(int argc, char** argv) {
    // A TLS write to a connection the proxy closed must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const char* pw = std::getenv("ISC_PASSWORD"); // never on the command line
    const char* code = std::getenv("URNIX_CODIGO");
    const char* keyFile = std::getenv("URNIX_CHAVE");
    if (argc < 6 || !pw || !code || !keyFile) {
        std::fprintf(stderr, "usage: ISC_PASSWORD=... URNIX_CODIGO=... URNIX_CHAVE=... urnix_load "
                             "URL SERVER_PID DATABASE SESSIONS MEMBERS\n");
        return 2;
    }
    const std::string key = cadeia::Chave(keyFile);
    const std::string url = argv[1];
    const int pid = std::atoi(argv[2]);
    const Db db{"service=127.0.0.1/3050:" + std::string(argv[3]) + " user=SYSDBA password=" + pw +
                " charset=UTF8"};
    Figures f;
    f.sessions = std::atoi(argv[4]);
    f.members = std::atoi(argv[5]);
    // The same number of votes at every size: what changes with size is the database's work.
    f.votes = std::min(f.members, 2000) / f.sessions * f.sessions;
    if (f.votes == 0) return std::fprintf(stderr, "more members than sessions needed\n"), 2;
    f.failures = Bursts(url);
    // --- sessions open their pages.
    f.rssBefore = RssKb(pid);
    std::vector<std::unique_ptr<Browser>> browsers;
    for (int s = 0; s < f.sessions; ++s) {
        browsers.push_back(std::make_unique<Browser>(url, SourceOf(s)));
        if (!browsers.back()->Open(code))
            return std::fprintf(stderr, "page or sign-in failed\n"), 1;
    }
    f.rssSessions = RssKb(pid);
    ClosedLoops(f, db, key, browsers);
    OpenLoops(f, db, browsers);
    // The pages are left: their sessions end, for the next run against this server.
    for (auto& b : browsers)
        b->client->Post("/ui/close", b->Headers(), "", "text/plain");
    f.failures += f.http.failures + f.direct.failures + f.directFull.failures +
                  f.idleStats.failures + f.at50s.failures + f.at80s.failures;
    Report(f, url);
    return f.failures ? 1 : 0;
}
