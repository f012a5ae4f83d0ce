#pragma once
// The operators' access code: kept in ini.conf only as a salted slow hash (libsodium's
// crypto_pwhash), section "Acesso", key "CodigoAcesso".
#include <filesystem>
#include <mutex>
#include <string>

namespace acesso {
// Starts libsodium; false when it cannot run (no random source).
bool Iniciar();
// The hash of code as ini.conf keeps it. cheap: the library's smallest costs (tests only).
std::string Hash(const std::string& code, bool cheap = false);
// Whether code matches the stored hash; a malformed hash matches nothing.
bool Confere(const std::string& hash, const std::string& code);
// The stored hash of ini.conf at iniPath; empty when none is set.
std::string HashConfigurado(const std::string& iniPath);
// Writes the hash into ini.conf, keeping every other section and key. Empty when done,
// otherwise the reason.
std::string Gravar(const std::string& iniPath, const std::string& hash);
// The stored hash as a server reads it for every page load and sign-in: the file is parsed
// again only when its size or time changed, so a new code counts at once.
class THashConfigurado {
  public:
    explicit THashConfigurado(std::string iniPath) : FPath(std::move(iniPath)) {}
    std::string Atual();

  private:
    std::string FPath;
    std::mutex FLock;
    std::filesystem::file_time_type FTime{};
    std::uintmax_t FSize = 0;
    bool FRead = false;
    std::string FHash;
};
// The shortest code accepted.
constexpr size_t kTamanhoMinimo = 8;
} // namespace acesso
