#pragma once
#include <QString>
#include <optional>

// The user's keyring (Secret Service on Linux, the credential store on Windows) through
// QtKeychain. Calls wait for the keyring; a keyring that cannot be reached answers an error
// and nothing is stored anywhere else.
namespace secrets {
// Service name under which the engine's secrets are kept.
inline const QString kService = QStringLiteral("ZErezav");

bool Write(const QString& key, const QString& value, QString* error = nullptr);
// The stored value; nullopt when there is none or the keyring failed (error says which).
std::optional<QString> Read(const QString& key, QString* error = nullptr);
bool Remove(const QString& key, QString* error = nullptr);
} // namespace secrets
