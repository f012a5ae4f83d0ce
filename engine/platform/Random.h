#pragma once
#include <memory>
#include <mutex>
#include <random>

// Random whole numbers, behind an interface so tests can fix the draws.
class IRandom {
  public:
    virtual ~IRandom() = default;
    // A number from 0 to n - 1; 0 when n is 1 or less. Safe from any thread.
    virtual int Below(int n) = 0;
};

class SystemRandom final : public IRandom {
  public:
    SystemRandom() : FEngine(std::random_device{}()) {}
    int Below(int n) override {
        if (n <= 1) return 0;
        std::lock_guard lock(FMutex);
        return std::uniform_int_distribution<int>(0, n - 1)(FEngine);
    }

  private:
    std::mutex FMutex;
    std::mt19937 FEngine;
};

// The process-wide generator the engine's random waits draw from.
std::shared_ptr<IRandom> ProcessRandom();
