#pragma once
// The tables Urnix keeps beside the association's (its audit trail and the trail's chain, its
// operators' accounts), made or completed when a database lacks them, as db/schema.sql has
// them.
#include <string>

namespace soci {
class session;
}

namespace esquema {
// Adds what is missing, once per process and database; each change is committed. Throws the
// database's error when a change is refused (a user without the right to make it): every
// lookup and vote then fails with that reason, rather than going unaudited.
void Garantir(soci::session& sql, const std::string& database);
} // namespace esquema
