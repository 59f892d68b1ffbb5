// The credential store that keeps the database key, behind a small interface:
// the desktop's Secret Service through libsecret, and an in-memory store for
// tests with failures that can be switched on.
//
// Reading an entry has three outcomes: the secret, "no such entry", or another
// error. Only a store that has really been searched and holds no entry may
// answer NoEntry: the caller then writes a new key over the entry, so a
// locked or unreachable keyring answering NoEntry would destroy the real key.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace kovalo::platform {

struct CredentialReadError {
    enum class Kind { NoEntry, Other };
    Kind kind = Kind::Other;
    std::string message;
};

// One entry: a secret under (service, account).
class CredentialEntry {
public:
    virtual ~CredentialEntry() = default;
    // Copies as many bytes of the secret as fit into `out` and answers the
    // secret's full length, so a caller can tell an over-long secret. The
    // secret is never copied anywhere but `out`.
    virtual Result<std::size_t, CredentialReadError> read_secret(std::span<char> out) = 0;
    // Creates the entry or replaces its secret.
    virtual Result<void, std::string> write_secret(std::string_view secret) = 0;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Reaches the store for one entry; failing here means the store itself
    // cannot be used (no Secret Service on the session bus, for one).
    virtual Result<std::unique_ptr<CredentialEntry>, std::string> open_entry(std::string_view service,
                                                                             std::string_view account) = 0;
};

// The Secret Service of the desktop session (gnome-keyring, KWallet, ...).
// Entries carry the attributes `service` and `account` and are matched by
// them alone, whatever schema name stored them, so that an entry made with
// `secret-tool store service ... account ...` is found too. A search unlocks
// the collection when it can (the desktop may prompt); an entry that stays
// locked is an error, never NoEntry.
class SecretServiceStore final : public CredentialStore {
public:
    Result<std::unique_ptr<CredentialEntry>, std::string> open_entry(std::string_view service,
                                                                     std::string_view account) override;
};

// A store in memory for tests. The failures below, while set, make the
// matching operation fail with the given text.
class MemoryCredentialStore final : public CredentialStore {
public:
    Result<std::unique_ptr<CredentialEntry>, std::string> open_entry(std::string_view service,
                                                                     std::string_view account) override;

    void fail_open(std::string message);
    // Reading fails with an error other than a missing entry (a locked keyring).
    void fail_read(std::string message);
    void fail_write(std::string message);
    void clear_failures();

    void set_secret(std::string_view service, std::string_view account, std::string secret);
    void remove(std::string_view service, std::string_view account);
    std::optional<std::string> secret(std::string_view service, std::string_view account) const;
    // How many writes succeeded.
    int write_count() const;

private:
    class Entry;
    using Key = std::pair<std::string, std::string>;

    mutable std::mutex mutex_;
    std::map<Key, std::string> secrets_;
    std::optional<std::string> open_failure_, read_failure_, write_failure_;
    int writes_ = 0;
};

}  // namespace kovalo::platform
