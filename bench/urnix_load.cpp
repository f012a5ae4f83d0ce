// Load on Urnix: N browser sessions over HTTP on loopback, each searching and voting members,
// beside the same database work done directly through SOCI (the database's own limit).
//   ISC_PASSWORD=... urnix_load HOST PORT SERVER_PID DATABASE SESSIONS MEMBERS
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {
struct Stats {
    std::mutex lock;
    std::vector<double> ms;
    std::atomic<int> failures{0};
    void Add(double v) {
        std::lock_guard<std::mutex> g(lock);
        ms.push_back(v);
    }
    double Pct(double p) {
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

// The statements one search and one vote of the voting screen run.
const char* kSelect =
    "select urnix.*, associado.codigo, associado.nome, associado.nascimento, associado.cpf, "
    "empresa.cnpj, empresa.razaosocial, situacao.descricao as status from urnix "
    "inner join associado on associado.codigo = urnix.cod_associado "
    "left join empresa on empresa.cnpj = associado.empresa "
    "left join situacao on situacao.codigo = associado.status where associado.codigo = :c";
const char* kTally =
    "select count(cod_voto), count(case when data_voto is not null then cod_voto end), "
    "count(case when data_voto is null then cod_voto end), cast(case when count(cod_voto) = 0 "
    "then 0 else (count(case when data_voto is not null then cod_voto end) * 100) / "
    "count(cod_voto) end as numeric(15,2)) from urnix";
} // namespace

int main(int argc, char** argv) {
    const char* pw = std::getenv("ISC_PASSWORD"); // never on the command line
    if (argc < 7 || !pw) {
        std::fprintf(
            stderr,
            "usage: ISC_PASSWORD=... urnix_load HOST PORT SERVER_PID DATABASE SESSIONS MEMBERS\n");
        return 2;
    }
    const std::string host = argv[1];
    const int port = std::atoi(argv[2]), pid = std::atoi(argv[3]);
    const std::string db = argv[4], password = pw;
    const int sessions = std::atoi(argv[5]), members = std::atoi(argv[6]);
    const int perSession = members / sessions / 2; // half for HTTP, half for direct
    const char* phone = "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) Mobile/15E148";

    // --- HTTP: every session opens the page, then searches and votes its members.
    const long rssBefore = RssKb(pid);
    std::vector<std::unique_ptr<httplib::Client>> clients;
    std::vector<std::string> cookies(sessions);
    Stats http;
    for (int s = 0; s < sessions; ++s) {
        auto c = std::make_unique<httplib::Client>(host, port);
        c->set_keep_alive(true);
        c->set_read_timeout(30, 0);
        auto r = c->Get("/", {{"User-Agent", phone}});
        if (!r || r->status != 200) return std::fprintf(stderr, "page failed\n"), 1;
        const std::string sc = r->get_header_value("Set-Cookie");
        cookies[s] = sc.substr(0, sc.find(';'));
        auto f = c->Get("/ui/form", {{"Cookie", cookies[s]}});
        if (!f || f->status != 200) return std::fprintf(stderr, "form failed\n"), 1;
        clients.push_back(std::move(c));
    }
    const long rssSessions = RssKb(pid);
    std::atomic<int> requests{0};
    auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int s = 0; s < sessions; ++s)
        threads.emplace_back([&, s] {
            for (int i = 0; i < perSession; ++i) {
                const std::string m = std::to_string(1 + s * perSession + i);
                for (const char* ev : {"btnPesquisar", "edtVotar"}) {
                    nlohmann::json body = {
                        {"control", ev}, {"event", "click"}, {"values", {{"edtMatricula", m}}}};
                    auto t = Clock::now();
                    auto r = clients[s]->Post("/ui/event", {{"Cookie", cookies[s]}}, body.dump(),
                                              "application/json");
                    http.Add(Since(t));
                    ++requests;
                    if (!r || r->status != 200)
                        ++http.failures;
                    else if (std::string(ev) == "edtVotar" &&
                             r->body.find("\"Sucesso\"") == std::string::npos)
                        ++http.failures;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    const double httpSecs = Since(t0) / 1000;
    threads.clear();

    // --- Direct: the same statements per member, one connection per worker, no HTTP.
    Stats direct;
    const std::string connect =
        "service=127.0.0.1/3050:" + db + " user=SYSDBA password=" + password + " charset=UTF8";
    std::vector<std::unique_ptr<soci::session>> conns;
    for (int s = 0; s < sessions; ++s)
        conns.push_back(std::make_unique<soci::session>(*soci::factory_firebird(), connect));
    const int offset = sessions * perSession;
    t0 = Clock::now();
    for (int s = 0; s < sessions; ++s)
        threads.emplace_back([&, s] {
            soci::session& sql = *conns[s];
            for (int i = 0; i < perSession; ++i) {
                int cod = offset + 1 + s * perSession + i;
                try {
                    auto t = Clock::now();
                    {
                        soci::rowset<soci::row> rs = (sql.prepare << kSelect, soci::use(cod, "c"));
                        for (auto& r : rs)
                            (void)r;
                    }
                    sql.commit();
                    direct.Add(Since(t));
                    t = Clock::now();
                    {
                        soci::row r;
                        sql << kTally, soci::into(r);
                    }
                    std::tm now{};
                    std::time_t tt = std::time(nullptr);
                    localtime_r(&tt, &now);
                    int codVoto = 0;
                    sql << "select cod_voto from urnix where cod_associado = :c",
                        soci::use(cod, "c"), soci::into(codVoto);
                    sql << "update urnix set data_voto = cast(:d as date), hora_voto = cast(:h as "
                           "time) "
                           "where cod_voto = :v and data_voto is null",
                        soci::use(now, "d"), soci::use(now, "h"), soci::use(codVoto, "v");
                    sql.commit();
                    {
                        soci::rowset<soci::row> rs = (sql.prepare << kSelect, soci::use(cod, "c"));
                        for (auto& r : rs)
                            (void)r;
                    }
                    {
                        soci::row r;
                        sql << kTally, soci::into(r);
                    }
                    sql.commit();
                    direct.Add(Since(t));
                } catch (const std::exception& e) {
                    ++direct.failures;
                    try {
                        sql.rollback();
                    } catch (...) {
                    }
                }
            }
        });
    for (auto& t : threads)
        t.join();
    const double directSecs = Since(t0) / 1000;

    const double httpRps = double(http.ms.size()) / httpSecs;
    const double directRps = double(direct.ms.size()) / directSecs;
    std::printf("sessions: %d, members voted per path: %d, server threads: 256\n", sessions,
                sessions * perSession);
    std::printf(
        "HTTP:   %zu requests in %.2f s = %.0f req/s, p50 %.1f ms, p99 %.1f ms, failures %d\n",
        http.ms.size(), httpSecs, httpRps, http.Pct(0.50), http.Pct(0.99), http.failures.load());
    std::printf(
        "direct: %zu operations in %.2f s = %.0f op/s, p50 %.1f ms, p99 %.1f ms, failures %d\n",
        direct.ms.size(), directSecs, directRps, direct.Pct(0.50), direct.Pct(0.99),
        direct.failures.load());
    std::printf("HTTP / direct throughput = %.2f (goal: at least 0.50); p99 goal: under 50 ms\n",
                httpRps / directRps);
    std::printf(
        "server memory: %.0f KiB per session (RSS %ld KiB before, %ld KiB with %d sessions)\n",
        double(rssSessions - rssBefore) / sessions, rssBefore, rssSessions, sessions);
    return http.failures || direct.failures ? 1 : 0;
}
