// The credential stores' outcomes: the in-memory store that most tests use,
// and the Secret Service store when no Secret Service can be reached (a
// running gnome-keyring is tested under tests/keyring).
#include "platform/credential_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kovalo::platform {
namespace {

TEST(MemoryCredentialStore, ReadsWritesAndFailsOnRequest) {
    MemoryCredentialStore store;
    auto entry = store.open_entry("svc", "acct");
    ASSERT_TRUE(entry.ok());
    char buf[8] = {};
    auto missing = (*entry)->read_secret(buf);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, CredentialReadError::Kind::NoEntry);

    ASSERT_TRUE((*entry)->write_secret("0123456789").ok());
    EXPECT_EQ(store.secret("svc", "acct"), "0123456789");
    EXPECT_EQ(store.secret("svc", "other"), std::nullopt);
    auto read = (*entry)->read_secret(buf);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, 10u);  // the full length, though only 8 bytes fit
    EXPECT_EQ(std::string(buf, 8), "01234567");

    store.fail_read("locked");
    auto locked = (*entry)->read_secret(buf);
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().kind, CredentialReadError::Kind::Other);
    EXPECT_EQ(locked.error().message, "locked");
    store.fail_write("read-only");
    EXPECT_EQ((*entry)->write_secret("x").error(), "read-only");
    store.fail_open("gone");
    EXPECT_EQ(store.open_entry("svc", "acct").error(), "gone");
    store.clear_failures();
    EXPECT_TRUE(store.open_entry("svc", "acct").ok());
    EXPECT_EQ(store.write_count(), 1);
}

TEST(SecretServiceStore, AnUnreachableServiceIsAnAccessFailureNotAMissingEntry) {
    // Points the session bus at nothing before libsecret first connects.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kovalo-test-bus", 1);
    SecretServiceStore store;
    auto entry = store.open_entry("jp.melvane.kovalo", "db_encryption_key");
    ASSERT_FALSE(entry.ok());
    EXPECT_FALSE(entry.error().empty());
}

}  // namespace
}  // namespace kovalo::platform
