#pragma once
// Limits per client: events counted in a sliding window, and a wait that grows with each
// failed attempt. Both are shared by a server's request threads.
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace limites {
using Clock = std::chrono::steady_clock;

// At most Limit events per Window for each key.
class TJanela {
  public:
    TJanela(int limit, std::chrono::milliseconds window) : FLimit(limit), FWindow(window) {}
    // Counts the event and answers 0 when it is within the limit; otherwise counts nothing and
    // answers the milliseconds until it would be.
    long long Tentar(const std::string& key, Clock::time_point now = Clock::now());
    // Forgets keys with nothing in their window.
    void Podar(Clock::time_point now = Clock::now());
    size_t Chaves();

  private:
    int FLimit;
    std::chrono::milliseconds FWindow;
    std::mutex FLock;
    std::map<std::string, std::deque<Clock::time_point>> FEvents;
};

// After Free failures a key waits 1 s, then twice as long after each further failure, up to
// Max. A success clears the key.
class TTentativas {
  public:
    explicit TTentativas(int free = 3, std::chrono::seconds max = std::chrono::seconds(300))
        : FFree(free), FMax(max) {}
    // Milliseconds the key must still wait before its next attempt; 0 when it may try.
    long long Espera(const std::string& key, Clock::time_point now = Clock::now());
    // Records a failure; answers the wait it now has before its next attempt (ms).
    long long Falhou(const std::string& key, Clock::time_point now = Clock::now());
    // Takes an attempt before it is checked: answers the wait when the key must still wait
    // (nothing taken), else 0, with the attempt already counted as a failure, so attempts in
    // flight at once count one each. A success then clears the key with Acertou.
    long long Reservar(const std::string& key, Clock::time_point now = Clock::now());
    void Acertou(const std::string& key);
    // Forgets keys whose wait ended an hour ago.
    void Podar(Clock::time_point now = Clock::now());
    size_t Chaves();

  private:
    struct Estado {
        int failures = 0;
        Clock::time_point until;
    };
    long long FailLocked(Estado& e, Clock::time_point now);
    int FFree;
    std::chrono::seconds FMax;
    std::mutex FLock;
    std::map<std::string, Estado> FKeys;
};
// Failed sign-ins per account over the last hour, and from how many addresses: what the log
// and a supervisor are told. Never a reason to refuse anybody: names are not secret, and a
// count kept per account would let anyone keep its operator out.
class TFalhasConta {
  public:
    struct Resumo {
        std::string conta;
        int falhas = 0, enderecos = 0;
    };
    // Records a failure of the account from the address (a limits key); answers its hour.
    Resumo Falhou(const std::string& conta, const std::string& endereco,
                  Clock::time_point now = Clock::now());
    // Accounts with at least limiar failures in the last hour, the most first.
    std::vector<Resumo> Avisos(int limiar, Clock::time_point now = Clock::now());
    // Forgets what is older than an hour.
    void Podar(Clock::time_point now = Clock::now());
    size_t Chaves();

  private:
    // Per account, at most this many failures are kept (the oldest go).
    static constexpr size_t kPorConta = 1000;
    static Resumo Contar(const std::string& conta,
                         const std::deque<std::pair<Clock::time_point, std::string>>& f);
    std::mutex FLock;
    std::map<std::string, std::deque<std::pair<Clock::time_point, std::string>>> FFalhas;
};

// The key of a client address for the limits: an IPv6 address by its /64 (one subscriber's
// network), an IPv4 address (also written as IPv6-mapped) whole.
std::string ChaveEndereco(const std::string& address);

// At most Limit at once; the rest are told to wait rather than queued.
class TVagas {
  public:
    explicit TVagas(int limit) : FLimit(limit) {}
    bool Ocupar();
    void Liberar();

  private:
    int FLimit;
    std::mutex FLock;
    int FBusy = 0;
};
} // namespace limites
