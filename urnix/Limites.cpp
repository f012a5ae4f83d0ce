/*
 * Keeps limits and failure counts in memory, per key, with the current time passed in by the
 * caller. Where a method answers with a wait, it is in milliseconds and 0 means go ahead. Public
 * methods take FLock themselves, so they must not call one another while holding it. The maps gain
 * an entry for each new key, so Podar has to be run from time to time to drop the stale ones.
 */
#include "Limites.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <set>

namespace limites {
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// With a limit of 30 in 60 s, a 31st attempt 20 s after the first gets 40000. A refused attempt is
// not recorded, so insisting does not lengthen the wait.
long long TJanela::Tentar(const std::string& key, Clock::time_point now) {
    if (FLimit <= 0) return 0; // no limit set
    std::lock_guard<std::mutex> g(FLock);
    auto& events = FEvents[key];
    while (!events.empty() && now - events.front() >= FWindow)
        events.pop_front();
    // The cast cuts fractions, so the last part of a millisecond would become 0 and read as
    // allowed; hence the minimum of 1.
    if (int(events.size()) >= FLimit)
        return std::max<long long>(
            1, duration_cast<milliseconds>(events.front() + FWindow - now).count());
    events.push_back(now);
    return 0;
}

void TJanela::Podar(Clock::time_point now) {
    std::lock_guard<std::mutex> g(FLock);
    for (auto it = FEvents.begin(); it != FEvents.end();) {
        // Events are appended in order of time, so when the newest has left the window the older
        // ones have too.
        if (it->second.empty() || now - it->second.back() >= FWindow)
            it = FEvents.erase(it);
        else
            ++it;
    }
}

size_t TJanela::Chaves() {
    std::lock_guard<std::mutex> g(FLock);
    return FEvents.size();
}

// Only looks: find, unlike [], adds no entry for a key that never failed.
long long TTentativas::Espera(const std::string& key, Clock::time_point now) {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FKeys.find(key);
    if (it == FKeys.end() || now >= it->second.until) return 0;
    return std::max<long long>(1, duration_cast<milliseconds>(it->second.until - now).count());
}

long long TTentativas::Falhou(const std::string& key, Clock::time_point now) {
    std::lock_guard<std::mutex> g(FLock);
    return FailLocked(FKeys[key], now);
}

// Counts the attempt as failed before its outcome is known, under the same lock as the check, so
// parallel attempts cannot all pass before the first one fails. A success must therefore be
// reported with Acertou. During a wait nothing is counted.
long long TTentativas::Reservar(const std::string& key, Clock::time_point now) {
    std::lock_guard<std::mutex> g(FLock);
    Estado& e = FKeys[key];
    if (now < e.until)
        return std::max<long long>(1, duration_cast<milliseconds>(e.until - now).count());
    FailLocked(e, now);
    return 0;
}

// The caller holds FLock. With FFree at 3, failures 1 to 3 bring no wait, the 4th 1 s, the 5th 2
// s, the 6th 4 s, and so on up to FMax.
long long TTentativas::FailLocked(Estado& e, Clock::time_point now) {
    ++e.failures;
    if (e.failures <= FFree) {
        e.until = now;
        return 0;
    }
    // The cap bounds the shift: 1000 << 20 is about 12 days in milliseconds, far from overflowing,
    // and FMax then cuts it down.
    const int doublings = std::min(e.failures - FFree - 1, 20);
    const auto wait = std::min<milliseconds>(milliseconds(1000LL << doublings), FMax);
    e.until = now + wait;
    return wait.count();
}

void TTentativas::Acertou(const std::string& key) {
    std::lock_guard<std::mutex> g(FLock);
    FKeys.erase(key);
}

void TTentativas::Podar(Clock::time_point now) {
    std::lock_guard<std::mutex> g(FLock);
    for (auto it = FKeys.begin(); it != FKeys.end();) {
        // Measured from the end of the wait, so a key keeps its failure count for an hour after it
        // may try again.
        if (now - it->second.until > std::chrono::hours(1))
            it = FKeys.erase(it);
        else
            ++it;
    }
}

size_t TTentativas::Chaves() {
    std::lock_guard<std::mutex> g(FLock);
    return FKeys.size();
}
TFalhasConta::Resumo
TFalhasConta::Contar(const std::string& conta,
                     const std::deque<std::pair<Clock::time_point, std::string>>& f) {
    // The set counts distinct addresses: five failures from two addresses give 5 and 2. The
    // callers hold FLock.
    std::set<std::string> enderecos;
    for (const auto& [when, endereco] : f)
        enderecos.insert(endereco);
    return {conta, int(f.size()), int(enderecos.size())};
}

TFalhasConta::Resumo TFalhasConta::Falhou(const std::string& conta, const std::string& endereco,
                                          Clock::time_point now) {
    std::lock_guard<std::mutex> g(FLock);
    auto& f = FFalhas[conta];
    // Besides the expired failures, the oldest go when the list is full, so the reported count
    // stops at kPorConta.
    while (!f.empty() && (now - f.front().first >= std::chrono::hours(1) || f.size() >= kPorConta))
        f.pop_front();
    f.emplace_back(now, endereco);
    return Contar(conta, f);
}

std::vector<TFalhasConta::Resumo> TFalhasConta::Avisos(int limiar, Clock::time_point now) {
    std::vector<Resumo> out;
    {
        std::lock_guard<std::mutex> g(FLock);
        for (auto& [conta, f] : FFalhas) {
            while (!f.empty() && now - f.front().first >= std::chrono::hours(1))
                f.pop_front();
            if (int(f.size()) >= limiar) out.push_back(Contar(conta, f));
        }
    }
    // Sorted outside the lock, since out holds copies; the accounts with the most failures come
    // first.
    std::sort(out.begin(), out.end(),
              [](const Resumo& a, const Resumo& b) { return a.falhas > b.falhas; });
    return out;
}

void TFalhasConta::Podar(Clock::time_point now) {
    std::lock_guard<std::mutex> g(FLock);
    for (auto it = FFalhas.begin(); it != FFalhas.end();) {
        auto& f = it->second;
        while (!f.empty() && now - f.front().first >= std::chrono::hours(1))
            f.pop_front();
        it = f.empty() ? FFalhas.erase(it) : std::next(it);
    }
}

size_t TFalhasConta::Chaves() {
    std::lock_guard<std::mutex> g(FLock);
    return FFalhas.size();
}

// IPv6 addresses are grouped by their first 64 bits, because one host can usually choose freely
// among the rest. An IPv4 address mapped into IPv6 becomes its dotted form, so both spellings
// share a key. Text that is not IPv6, plain IPv4 included, is returned unchanged.
std::string ChaveEndereco(const std::string& address) {
    in6_addr a{};
    if (inet_pton(AF_INET6, address.c_str(), &a) != 1) return address;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    char text[INET6_ADDRSTRLEN] = {};
    if (std::memcmp(a.s6_addr, mapped, sizeof mapped) == 0) {
        inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof text);
        return text;
    }
    std::memset(a.s6_addr + 8, 0, 8);
    inet_ntop(AF_INET6, &a, text, sizeof text);
    return std::string(text) + "/64";
}

// Never waits: false means that all places are taken. Each true must be matched by one Liberar, or
// the place stays lost.
bool TVagas::Ocupar() {
    std::lock_guard<std::mutex> g(FLock);
    if (FBusy >= FLimit) return false;
    ++FBusy;
    return true;
}

void TVagas::Liberar() {
    std::lock_guard<std::mutex> g(FLock);
    // Stops at zero, so a surplus call cannot raise the capacity above FLimit.
    if (FBusy > 0) --FBusy;
}
} // namespace limites
