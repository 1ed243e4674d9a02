#pragma once
// The sync account's password: kept in the desktop's secret store (Secret
// Service or KWallet, through QtKeychain), never in KV.INI or a log. For
// scripts and tests the environment variable KIVORA_SYNC_PASSWORD stands in
// for the store and wins over it.

#include <QString>

#include <optional>

namespace kv {

struct SyncConfig;

// The password of the account; nullopt with a message for the user when
// there is none or the secret store cannot be reached.
std::optional<QString> ReadSyncPassword(const SyncConfig &config, QString *error = nullptr);

// Stores (an empty password removes) it in the secret store. False with a
// message when no secret store runs: the password is then not kept anywhere.
bool StoreSyncPassword(const SyncConfig &config, const QString &password, QString *error = nullptr);

} // namespace kv
