// The Secret Service store over libsecret, and the in-memory store.
#include "platform/credential_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <cstring>

namespace kovalo::platform {

// --- Secret Service ---------------------------------------------------------

namespace {

// Matching by attributes only (DONT_MATCH_NAME) finds entries whatever schema
// name their creator used, secret-tool's included.
const SecretSchema* entry_schema() {
    // The lambda runs once: a local static is initialised a single time even when threads race for
    // it. The zeroed struct leaves the slot after account with a null name, which is how libsecret
    // finds the end of the attributes.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "jp.melvane.kovalo.Credential";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// Turns a GError into text and takes ownership of it: the message is copied before the error is
// freed, so the caller must not use the pointer afterwards. A null error, or one without a
// message, gives the fallback.
std::string take_message(GError* error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

// An entry is only a name pair and a connection; nothing is looked up until a read or write.
// Opening an entry that does not exist therefore succeeds, and its absence shows as NoEntry in
// read_secret.
class SecretServiceEntry final : public CredentialEntry {
public:
    // Takes over the caller's reference to the service, which the destructor drops. Copying is
    // deleted because two copies would drop it twice.
    SecretServiceEntry(SecretService* service, std::string service_name, std::string account)
        : service_(service), service_name_(std::move(service_name)), account_(std::move(account)) {}
    ~SecretServiceEntry() override { g_object_unref(service_); }
    SecretServiceEntry(const SecretServiceEntry&) = delete;
    SecretServiceEntry& operator=(const SecretServiceEntry&) = delete;

    Result<std::size_t, CredentialReadError> read_secret(std::span<char> out) override {
        // Some services hide the items of a locked collection from searches,
        // so an empty search means "no entry" only once the collection that
        // entries are stored in is known to be unlocked.
        KV_TRY_VOID(unlock_default_collection());

        GHashTable* attributes = make_attributes();
        GError* error = nullptr;
        // UNLOCK asks the service to unlock a locked collection (the desktop
        // may prompt for the password); LOAD_SECRETS fetches the secrets of
        // the items that are then unlocked. Locked items are still listed.
        GList* items = secret_service_search_sync(
            service_, entry_schema(), attributes,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
            nullptr, &error);
        g_hash_table_unref(attributes);
        // The error is tested before the empty list, because a failed search brings no items
        // either and must not be answered as NoEntry.
        if (error) return fail(CredentialReadError{CredentialReadError::Kind::Other, take_message(error, "search failed")});
        if (!items) return fail(CredentialReadError{CredentialReadError::Kind::NoEntry, "no entry"});

        // Starts as the locked error, which only an unlocked item replaces. With one locked and
        // one readable match the loop skips the first and answers the second; with both locked
        // this error is returned.
        Result<std::size_t, CredentialReadError> result =
            fail(CredentialReadError{CredentialReadError::Kind::Other, "the keyring holding the entry is locked"});
        for (GList* it = items; it; it = it->next) {
            auto* item = static_cast<SecretItem*>(it->data);
            if (secret_item_get_locked(item)) continue;
            SecretValue* value = secret_item_get_secret(item);
            // The error is kept while later matches are tried, and a readable one overwrites it.
            if (!value) {
                result = fail(CredentialReadError{CredentialReadError::Kind::Other, "the entry's secret could not be loaded"});
                continue;
            }
            gsize length = 0;
            const gchar* data = secret_value_get(value, &length);
            // The length is passed explicitly, so a NUL inside the secret fails the check too.
            // Invalid text also reaches the break below, so no later match is tried after it.
            if (!g_utf8_validate(data, static_cast<gssize>(length), nullptr)) {
                result = fail(CredentialReadError{CredentialReadError::Kind::Other, "the stored secret is not valid text"});
            } else {
                // A 40-byte secret read into 32 bytes copies 32 and answers 40, so the caller must
                // compare the answer with its buffer size. No terminating NUL is added.
                std::memcpy(out.data(), data, std::min<std::size_t>(length, out.size()));
                result = static_cast<std::size_t>(length);
            }
            secret_value_unref(value);  // libsecret wipes its secure copy
            break;
        }
        g_list_free_full(items, g_object_unref);
        return result;
    }

    Result<void, std::string> write_secret(std::string_view secret) override {
        GHashTable* attributes = make_attributes();
        // The value takes its own copy of the bytes, and the explicit length means that the view
        // needs no terminating NUL.
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        GError* error = nullptr;
        // Writes to the default collection, the same one that read_secret unlocks before
        // searching; the two have to keep naming the same collection.
        gboolean stored = secret_service_store_sync(service_, entry_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                    "Kovalo database encryption key", value, nullptr, &error);
        secret_value_unref(value);
        g_hash_table_unref(attributes);
        if (!stored) return fail(take_message(error, "the secret could not be stored"));
        if (error) g_error_free(error);
        return {};
    }

private:
    // Success means that the default collection is unlocked or does not exist. Each failure is of
    // kind Other, so read_secret can pass it on without it being taken for a missing entry.
    Result<void, CredentialReadError> unlock_default_collection() {
        auto other = [](std::string message) {
            return fail(CredentialReadError{CredentialReadError::Kind::Other, std::move(message)});
        };
        GError* error = nullptr;
        SecretCollection* collection =
            secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        // The order matters: a null collection without an error means that there is none, while a
        // null one with an error means that the question was not answered.
        if (error) return other(take_message(error, "the default collection cannot be read"));
        if (!collection) return {};  // nothing stored yet: a first write creates it
        Result<void, CredentialReadError> result;
        if (secret_collection_get_locked(collection)) {
            GList* objects = g_list_append(nullptr, collection);
            GList* unlocked = nullptr;
            // May prompt for the keyring's password on a desktop.
            secret_service_unlock_sync(service_, objects, nullptr, &unlocked, &error);
            // An unlock can end without an error and still have unlocked nothing, for example
            // after a dismissed prompt, so the empty list is checked as well.
            if (error) result = other(take_message(error, "the keyring cannot be unlocked"));
            else if (!unlocked) result = other("the keyring holding the entry is locked");
            // The unlocked list owns a reference to each of its objects, while the other list only
            // borrows the collection, whose single reference is dropped below.
            g_list_free_full(unlocked, g_object_unref);
            g_list_free(objects);
        }
        g_object_unref(collection);
        return result;
    }

    // The table is made without free functions and points straight into the two member strings, so
    // it must be released while this entry lives and the strings must not change in between. The
    // casts only satisfy the non-const parameters.
    GHashTable* make_attributes() const {
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service_name_.c_str()));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account_.c_str()));
        return attributes;
    }

    SecretService* service_;
    std::string service_name_;
    std::string account_;
};

}  // namespace

Result<std::unique_ptr<CredentialEntry>, std::string> SecretServiceStore::open_entry(std::string_view service,
                                                                                     std::string_view account) {
    GError* error = nullptr;
    // Asks for the transfer session at once, so that a failure to set it up shows here and not at
    // the first read. The returned reference passes to the entry.
    SecretService* secret_service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!secret_service) return fail(take_message(error, "the Secret Service cannot be reached"));
    if (error) g_error_free(error);
    return std::unique_ptr<CredentialEntry>(
        new SecretServiceEntry(secret_service, std::string(service), std::string(account)));
}

// --- in memory --------------------------------------------------------------

class MemoryCredentialStore::Entry final : public CredentialEntry {
public:
    // The store must outlive the entry, which refers to it. Nothing is cached: each call locks the
    // store and looks the key up again, so changes made through the store reach entries that are
    // already open.
    Entry(MemoryCredentialStore& store, Key key) : store_(store), key_(std::move(key)) {}

    Result<std::size_t, CredentialReadError> read_secret(std::span<char> out) override {
        std::lock_guard lock(store_.mutex_);
        // Comes before the lookup, so while a read failure is set even a missing entry answers
        // Other.
        if (store_.read_failure_) return fail(CredentialReadError{CredentialReadError::Kind::Other, *store_.read_failure_});
        auto it = store_.secrets_.find(key_);
        if (it == store_.secrets_.end()) return fail(CredentialReadError{CredentialReadError::Kind::NoEntry, "no entry"});
        std::memcpy(out.data(), it->second.data(), std::min(it->second.size(), out.size()));
        return it->second.size();
    }

    Result<void, std::string> write_secret(std::string_view secret) override {
        std::lock_guard lock(store_.mutex_);
        if (store_.write_failure_) return fail(*store_.write_failure_);
        store_.secrets_[key_] = std::string(secret);
        ++store_.writes_;
        return {};
    }

private:
    MemoryCredentialStore& store_;
    Key key_;
};

Result<std::unique_ptr<CredentialEntry>, std::string> MemoryCredentialStore::open_entry(std::string_view service,
                                                                                        std::string_view account) {
    std::lock_guard lock(mutex_);
    if (open_failure_) return fail(*open_failure_);
    return std::unique_ptr<CredentialEntry>(new Entry(*this, Key(service, account)));
}

void MemoryCredentialStore::fail_open(std::string message) {
    std::lock_guard lock(mutex_);
    open_failure_ = std::move(message);
}

void MemoryCredentialStore::fail_read(std::string message) {
    std::lock_guard lock(mutex_);
    read_failure_ = std::move(message);
}

void MemoryCredentialStore::fail_write(std::string message) {
    std::lock_guard lock(mutex_);
    write_failure_ = std::move(message);
}

void MemoryCredentialStore::clear_failures() {
    std::lock_guard lock(mutex_);
    open_failure_.reset();
    read_failure_.reset();
    write_failure_.reset();
}

// Bypasses the failure switches and leaves write_count unchanged, since only an entry's
// write_secret counts.
void MemoryCredentialStore::set_secret(std::string_view service, std::string_view account, std::string secret) {
    std::lock_guard lock(mutex_);
    secrets_[Key(service, account)] = std::move(secret);
}

void MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    secrets_.erase(Key(service, account));
}

// Answers a copy, which stays valid after the lock is released and the stored secret changes.
std::optional<std::string> MemoryCredentialStore::secret(std::string_view service, std::string_view account) const {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(Key(service, account));
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
}

int MemoryCredentialStore::write_count() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

}  // namespace kovalo::platform
