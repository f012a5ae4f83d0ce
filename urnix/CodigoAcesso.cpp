/*
 * Keeps the access code as a libsodium password hash in the ini file and checks codes against it.
 * Iniciar has to succeed before hashes are made or compared. Gravar replaces the file through a
 * rename, and THashConfigurado notices the new time or size on its next call and parses it again.
 */
#include "CodigoAcesso.h"

#define SI_CONVERT_ICU // as Debian builds the library
#include <SimpleIni.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace acesso {
namespace {
const char* kSection = "Acesso";
const char* kKey = "CodigoAcesso";
} // namespace

bool Iniciar() {
    // sodium_init answers 1 when the library is already running, so repeated calls still count as
    // success.
    return sodium_init() >= 0;
}

std::string Hash(const std::string& code, bool cheap) {
    std::vector<char> out(crypto_pwhash_STRBYTES);
    const auto ops = cheap ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const auto mem = cheap ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str(out.data(), code.data(), code.size(), ops, mem) != 0)
        throw std::runtime_error("memória insuficiente para o hash do código de acesso");
    // The buffer holds a NUL-terminated string, and the conversion stops at that NUL. The string
    // carries its own salt and costs, so Confere needs no other setting.
    return out.data();
}

bool Confere(const std::string& hash, const std::string& code) {
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(hash.c_str(), code.data(), code.size()) == 0;
}

std::string HashConfigurado(const std::string& iniPath) {
    CSimpleIniA ini(true);
    if (ini.LoadFile(iniPath.c_str()) < 0) return {};
    return ini.GetValue(kSection, kKey, "");
}

std::string THashConfigurado::Atual() {
    std::error_code ec;
    const auto time = fs::last_write_time(FPath, ec);
    const auto size = ec ? 0 : fs::file_size(FPath, ec);
    // The file's time and size are read before the lock; the lock covers the cached fields, which
    // threads share.
    std::lock_guard<std::mutex> g(FLock);
    if (ec) { // no file: no code
        FRead = false;
        FHash.clear();
        return FHash;
    }
    if (!FRead || time != FTime || size != FSize) {
        FHash = HashConfigurado(FPath);
        FTime = time;
        FSize = size;
        FRead = true;
    }
    return FHash;
}

std::string Gravar(const std::string& iniPath, const std::string& hash) {
    CSimpleIniA ini(true);
    std::error_code ec;
    // A missing file is accepted and starts empty. An existing one that can't be read stops here,
    // or saving would drop its other settings.
    if (fs::exists(iniPath, ec) && ini.LoadFile(iniPath.c_str()) < 0)
        return "não foi possível ler " + iniPath;
    ini.SetSpaces(false); // as the file was written: "key=value"
    ini.SetValue(kSection, kKey, hash.c_str());
    std::string text;
    ini.Save(text);
    // Written beside it and renamed over it: a failure leaves the old file whole. The file
    // holds the database password too: its owner alone reads it.
    const std::string tmp = iniPath + ".novo";
    {
        // Created empty so that permissions and owner are set before any content goes in.
        std::ofstream create(tmp, std::ios::binary | std::ios::trunc);
        if (!create) return "não foi possível gravar " + tmp;
    }
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
#ifndef _WIN32
    // The administrator writes it for the service: the new file keeps the old one's owner.
    struct stat old {};
    // A failed chown is tolerated when the old file already belongs to the user running this.
    if (::stat(iniPath.c_str(), &old) == 0 && ::chown(tmp.c_str(), old.st_uid, old.st_gid) != 0 &&
        old.st_uid != ::geteuid()) {
        fs::remove(tmp, ec);
        return "não foi possível manter o dono de " + iniPath;
    }
#endif
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the last bytes, so the test below also catches a write that fails late.
    out.close();
    if (!out) {
        fs::remove(tmp, ec);
        return "não foi possível gravar " + tmp;
    }
    fs::rename(tmp, iniPath, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return "não foi possível substituir " + iniPath;
    }
    return {};
}
} // namespace acesso
