#pragma once
// A fresh shared-schema database per suite, and an Urnix program folder pointing at it.
#include <string>

namespace urnixtest {
// Creates the database with the demo rows plus the members the tests need; returns its path.
std::string FreshDatabase(const std::string& name);
// The operators' access code of the tests' servers.
extern const char* const kCodigo;
// Writes ini.conf for the database into folder: the database, the access code's hash (unless
// withCode is false), and extra lines (further sections) as given.
void WriteIniConf(const std::string& folder, const std::string& database,
                  const std::string& extra = "", bool withCode = true);
// Runs one statement on the database (setup and checks), outside Urnix.
void Execute(const std::string& database, const std::string& sql);
// First column of the first row as text ("" for null).
std::string Scalar(const std::string& database, const std::string& sql);
std::string Password();
} // namespace urnixtest
