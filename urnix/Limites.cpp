#include "Limites.h"

#include <algorithm>

namespace limites {
using std::chrono::duration_cast;
using std::chrono::milliseconds;

long long TJanela::Tentar(const std::string& key, Clock::time_point now) {
    if (FLimit <= 0) return 0; // no limit set
    std::lock_guard<std::mutex> g(FLock);
    auto& events = FEvents[key];
    while (!events.empty() && now - events.front() >= FWindow)
        events.pop_front();
    if (int(events.size()) >= FLimit)
        return std::max<long long>(
            1, duration_cast<milliseconds>(events.front() + FWindow - now).count());
    events.push_back(now);
    return 0;
}

void TJanela::Podar(Clock::time_point now) {
    std::lock_guard<std::mutex> g(FLock);
    for (auto it = FEvents.begin(); it != FEvents.end();) {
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

long long TTentativas::Espera(const std::string& key, Clock::time_point now) {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FKeys.find(key);
    if (it == FKeys.end() || now >= it->second.until) return 0;
    return std::max<long long>(1, duration_cast<milliseconds>(it->second.until - now).count());
}

long long TTentativas::Falhou(const std::string& key, Clock::time_point now) {
    std::lock_guard<std::mutex> g(FLock);
    Estado& e = FKeys[key];
    ++e.failures;
    if (e.failures <= FFree) {
        e.until = now;
        return 0;
    }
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
} // namespace limites
