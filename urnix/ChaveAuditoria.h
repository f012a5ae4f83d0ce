#pragma once
// Which key seals this database's audit trail, settled before Urnix seals anything.
#include <string>

namespace soci {
class session;
}

namespace cadeia {
struct Preparada {
    std::string chave;
    bool nova = false; // made now: the first start on this database
};
// The key of the file at path when it is this database's: its fingerprint is the one the
// database records, or none is recorded yet and the last chained row's seal holds with it (it is
// then recorded). With no file, a new key is made only when the database has no audit row and
// no key recorded (the first start on it); its fingerprint and origem (where it was made, as
// "host:path") are recorded at once. A trail an earlier Urnix wrote must have been upgraded
// first (urnix --selar-auditoria-anterior). Throws ErroChave with the operator's text;
// database errors pass as they come. Commits what it records.
Preparada Preparar(soci::session& sql, const std::string& path, const std::string& origem);

// For the commands on a server's folder: the file's key, which must be the one the database
// records (when it records one). Throws ErroChave (ChaveAusente when there is no file).
std::string Conferir(soci::session& sql, const std::string& path);
// Whether the trail never had a key: none recorded, no row sealed (its first key is made with
// the upgrade).
bool SemChaveNemSelos(soci::session& sql);
} // namespace cadeia
