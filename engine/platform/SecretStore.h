#pragma once
#include <QString>
#include <functional>
#include <optional>

// The user's keyring (Secret Service on Linux, the credential store on Windows) through
// QtKeychain. Each call starts a keyring job and returns; its answer follows once from the
// event loop. A keyring that cannot be reached answers an error and nothing is stored anywhere
// else.
namespace secrets {
// Service name under which the engine's secrets are kept.
inline const QString kService = QStringLiteral("ZErezav");

using Done = std::function<void(bool ok, const QString& error)>;
void Write(const QString& key, const QString& value, Done done);
// The stored value; nullopt when there is none or the keyring failed (error says which).
void Read(const QString& key,
          std::function<void(std::optional<QString> value, const QString& error)> done);
// Removing what is not there succeeds.
void Remove(const QString& key, Done done);
} // namespace secrets
