// Start-up against a real Secret Service: the private gnome-keyring that
// scripts/with-keyring.sh starts (unlocked with the password below, in a
// throw-away HOME). Entries are read and written with secret-tool as well, to
// show the entry is the one a user or another tool sees.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/raw_sqlcipher.h"
#include "lib/setup.h"
#include "support/temp_dir.h"

namespace kovalo::lib {
namespace {

// The password with-keyring.sh gives the login collection.
constexpr const char* kKeyringPassword = "kovalo-test";

// The direction of the pipe depends on the input. With none, the command's standard output is
// collected and returned; with some, the text goes to its standard input and the result is an
// empty string. The exit status is not looked at, so a command that fails without printing and one
// that finds nothing look the same to the caller.
std::string run(const std::string& command, const std::string& input = "") {
    std::string out;
    if (input.empty()) {
        FILE* p = popen(command.c_str(), "r");
        if (!p) return out;
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    } else {
        FILE* p = popen(command.c_str(), "w");
        if (!p) return out;
        fwrite(input.data(), 1, input.size(), p);
        pclose(p);
    }
    return out;
}

// Starts with a space because it is appended straight after the subcommand. Lookup, store and
// clear share it, so all three address the same entry.
const std::string kAttributes = " service jp.melvane.kovalo account db_encryption_key";

// An empty result stands for "no entry", which SetUp relies on after clearing.
std::string secret_tool_lookup() { return run("secret-tool lookup" + kAttributes + " 2>/dev/null"); }
void secret_tool_store(const std::string& secret) {
    run("secret-tool store --label='stored by hand'" + kAttributes, secret);
}
void secret_tool_clear() { run("secret-tool clear" + kAttributes + " 2>/dev/null"); }

// Locks and unlocks the default collection over D-Bus, the way a desktop's
// screen lock or the user would.
class Keyring {
public:
    // Finds the object path of the default collection. If the bus or the alias cannot be had, bus_
    // stays null or collection_ stays empty; the constructor does not throw, and usable() tells
    // the caller.
    Keyring() {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus_) return;
        GVariant* alias = call("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
        if (alias) {
            const gchar* path = nullptr;
            // "&o" lends a pointer into alias rather than a copy, so the path has to be in
            // collection_ before alias is released.
            g_variant_get(alias, "(&o)", &path);
            collection_ = path;
            g_variant_unref(alias);
        }
    }
    ~Keyring() {
        if (bus_) g_object_unref(bus_);
    }
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;

    bool usable() const { return bus_ && !collection_.empty(); }

    bool lock() {
        GVariantBuilder paths;
        g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
        g_variant_builder_add(&paths, "o", collection_.c_str());
        // Building the "(ao)" value ends the builder, so it needs no clearing afterwards.
        GVariant* r = call("org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &paths));
        if (r) g_variant_unref(r);
        // The reply is already released here; only the pointer is compared with null, it is not
        // followed.
        return r != nullptr;
    }

    // gnome-keyring's own interface for unlocking without a prompt; the
    // password travels in a "plain" session of this connection.
    bool unlock() {
        GVariant* opened =
            call("org.freedesktop.Secret.Service", "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")));
        if (!opened) return false;
        GVariant* output = nullptr;
        const gchar* session = nullptr;
        // "v" hands out a new reference, released below, while "&o" only lends the session path
        // out of opened. That is why opened is released after the unlock call and not before it.
        g_variant_get(opened, "(v&o)", &output, &session);
        // A "plain" session does not encrypt, so the parameters of the secret are an empty byte
        // array and the value is the password's own bytes, without the terminating zero.
        GVariant* params = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
        GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kKeyringPassword, strlen(kKeyringPassword), 1);
        // "@ay" takes over the floating references of params and value, so neither is released
        // here.
        GVariant* r = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                           g_variant_new("(o(o@ay@ays))", collection_.c_str(), session, params, value, "text/plain"));
        g_variant_unref(output);
        g_variant_unref(opened);
        if (r) g_variant_unref(r);
        return r != nullptr;
    }

private:
    // Every request goes to the service's root object and waits at most 10000 ms. An error is
    // recorded as a non-fatal test failure and gives null, so callers only test for null; any
    // other reply belongs to the caller. A floating args is consumed by the call.
    GVariant* call(const char* interface, const char* method, GVariant* args) {
        GError* error = nullptr;
        GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface,
                                                  method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (error) {
            ADD_FAILURE() << method << ": " << error->message;
            g_error_free(error);
        }
        return r;
    }

    GDBusConnection* bus_ = nullptr;
    std::string collection_;
};

class KeyringSetupTest : public ::testing::Test {
protected:
    // The keyring outlives a single test, so each one begins by unlocking it and removing the
    // entry. The lookup then proves that a key seen later was put there by the test itself.
    void SetUp() override {
        ASSERT_TRUE(keyring_.usable()) << "no Secret Service: run under scripts/with-keyring.sh";
        ASSERT_TRUE(keyring_.unlock());
        secret_tool_clear();
        ASSERT_EQ(secret_tool_lookup(), "");
    }
    // Unlocks first because a test may stop at a failed assertion while the collection is still
    // locked, and the entry has to be cleared for the next test.
    void TearDown() override {
        keyring_.unlock();
        secret_tool_clear();
    }

    // Runs one start-up with a new registry that is gone on return. A second call in the same test
    // therefore has only the data folder, the keyring and the fixture's services in common with
    // the first.
    Result<void, std::string> start() {
        SetupServices services(store_, random_, crash_);
        services.app_data_dir = [this]() -> Result<std::filesystem::path, std::string> { return dir_.path() / "data"; };
        commands::StateRegistry registry;
        return setup_app(services, registry);
    }

    std::filesystem::path db_path() const { return dir_.path() / "data" / "kovalo.db"; }

    Keyring keyring_;
    test::TempDir dir_;
    platform::SecretServiceStore store_;
    platform::SystemRandom random_;
    platform::DisabledCrashReporter crash_;
};

// 64 digits are 32 bytes of key. Upper-case digits are refused too, so the check fixes the exact
// spelling of a stored key.
bool is_lower_hex_key(const std::string& s) {
    return s.size() == 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST_F(KeyringSetupTest, FirstStartStoresAKeyThatLaterStartsReuse) {
    auto first = start();
    ASSERT_TRUE(first.ok()) << first.error();
    const std::string key = secret_tool_lookup();
    EXPECT_TRUE(is_lower_hex_key(key)) << key;
    // Opening the file with the text secret-tool returned shows that this entry really is the
    // database key, not merely something shaped like one.
    EXPECT_EQ(test::raw_query_int(db_path(), key, "SELECT count(*) FROM _migrations"), 17);

    auto second = start();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(secret_tool_lookup(), key);
}

TEST_F(KeyringSetupTest, AnEntryStoredBySecretToolIsFound) {
    const std::string key = "0f1e2d3c4b5a69788796a5b4c3d2e1f00123456789abcdef0123456789abcdef";
    // The entry exists before the first start, so start-up has to adopt it: the database must open
    // with this key and the entry must be unchanged afterwards.
    secret_tool_store(key);
    ASSERT_EQ(secret_tool_lookup(), key);
    auto r = start();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(test::raw_query_int(db_path(), key, "SELECT count(*) FROM _migrations"), 17);
    EXPECT_EQ(secret_tool_lookup(), key);
}

TEST_F(KeyringSetupTest, ALockedKeyringIsAnErrorAndTheKeyIsNeverReplaced) {
    ASSERT_TRUE(start().ok());
    const std::string key = secret_tool_lookup();
    ASSERT_TRUE(is_lower_hex_key(key));

    ASSERT_TRUE(keyring_.lock());
    // No desktop can prompt here, so the collection stays locked.
    auto locked = start();
    ASSERT_FALSE(locked.ok());
    const std::string prefix = "Failed to open database: Encryption error: Keyring error: ";
    // rfind with position 0 can match only at the very beginning, so this is a "starts with" test;
    // the rest of the message is left open.
    EXPECT_EQ(locked.error().rfind(prefix, 0), 0u) << locked.error();

    // The entry is compared only after unlocking. The same key and a successful start show that
    // the failed attempt replaced neither the key nor the database.
    ASSERT_TRUE(keyring_.unlock());
    EXPECT_EQ(secret_tool_lookup(), key);
    auto again = start();
    EXPECT_TRUE(again.ok()) << again.error();
}

}  // namespace
}  // namespace kovalo::lib
