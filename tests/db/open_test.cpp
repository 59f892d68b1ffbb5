// Keying, the plaintext-header check and the conversion, on real files read
// back by an independent SQLCipher reader.
#include "db/open.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/raw_sqlcipher.h"
#include "support/temp_dir.h"

namespace kovalo::db {
namespace {

// Two full 64-digit keys that differ from the first digit on, so a test can write a file under one
// and try to read it with the other.
const std::string kHex = "00112233445566778899aabbccddeeff0123456789abcdef0011223344556677";
const std::string kOtherHex = "ffeeddccbbaa99887766554433221100fedcba98765432100123456789abcdef";

// Fills the key in two steps: the text is copied into input_area(), then accept_input() is told
// its length. The copy stops at the end of the area, but the full length is still reported. EXPECT
// is used because gtest's ASSERT macros return without a value, which does not compile in a
// function that returns a key.
DatabaseKey key_of(const std::string& hex) {
    DatabaseKey key;
    auto area = key.input_area();
    std::memcpy(area.data(), hex.data(), std::min(hex.size(), area.size()));
    EXPECT_TRUE(key.accept_input(hex.size()));
    return key;
}

TEST(DatabaseKeyBuffer, AcceptsOnlyExactly64HexDigits) {
    struct Case {
        const char* shows;
        std::string text;
        bool accepted;
    };
    // The length cases hold 63, 65 and 0 characters. The quote and the letter g keep the length at
    // 64, so there the character check has to refuse them.
    const Case cases[] = {
        {"lower-case digits", kHex, true},
        {"upper-case digits", "ABCDEF" + kHex.substr(6), true},
        {"one digit short", kHex.substr(1), false},
        {"one digit more", kHex + "0", false},
        {"a quote that would end the literal", kHex.substr(0, 63) + "'", false},
        {"a non-hex letter", "g" + kHex.substr(1), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        DatabaseKey key;
        // This view is used again after accept_input(), to look at what a refusal leaves in the
        // buffer.
        auto area = key.input_area();
        // One place more than a key needs: a 65-digit text fits whole and is refused for its
        // length, instead of being cut to 64 digits that would pass.
        ASSERT_EQ(area.size(), 65u);
        std::memcpy(area.data(), c.text.data(), std::min(c.text.size(), area.size()));
        EXPECT_EQ(key.accept_input(c.text.size()), c.accepted);
        EXPECT_EQ(key.valid(), c.accepted);
        if (c.accepted) {
            // The digits come back in the case they were given, so the upper-case ABCDEF is not
            // folded.
            EXPECT_EQ(key.hex(), c.text);
            EXPECT_EQ(key.sql_literal(), "x'" + c.text + "'");
        } else {
            EXPECT_EQ(key.sql_literal(), "");
            // A refused text does not linger in the buffer either.
            EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](char ch) { return ch == 0; }));
        }
    }
}

TEST(DatabaseKeyBuffer, EncodesRawBytesAsLowerCaseHexInPlace) {
    DatabaseKey key;
    auto raw = key.raw_area();
    // Gives 32 bytes whose two hex digits mostly differ, so swapped digits or a byte overwritten
    // before it is read would show. Byte 1 is 8 + 15 = 23, hex 17; byte 2 is 16, hex 10; byte 31
    // is 248 + 15 = 263, which the cast wraps to 7, hex 07. That last one also checks that the
    // leading zero is kept.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(i * 8 + 0x0f * (i % 2));
    key.encode_raw();
    EXPECT_EQ(key.hex(), "00171027203730474057506760777087809790a7a0b7b0c7c0d7d0e7e0f7f007");
    EXPECT_EQ(key.sql_literal().front(), 'x');
}

// Global because the observer lambda captures nothing. It takes copies of the bytes, as the
// buffers themselves are gone by the time the test looks at them.
std::vector<std::vector<unsigned char>> g_released;

TEST(DatabaseKeyBuffer, IsAllZerosWhenReleasedWhetherMovedOrRefused) {
    g_released.clear();
    DatabaseKey::set_release_observer(
        [](const unsigned char* bytes, size_t size) { g_released.emplace_back(bytes, bytes + size); });
    {
        DatabaseKey a = key_of(kHex);
        // After the move a owns no buffer and must report nothing when it is destroyed; a second
        // report would make the count below 3.
        DatabaseKey b = std::move(a);  // one buffer, released once
        DatabaseKey refused;
        // Neither hex nor long enough, so this key is refused, yet its buffer must still be
        // reported and be zero.
        std::memcpy(refused.input_area().data(), "zz", 2);
        EXPECT_FALSE(refused.accept_input(2));
    }
    // The inner scope has ended by now, so both releases were seen. The observer is static and
    // would otherwise go on recording keys from later tests.
    DatabaseKey::set_release_observer(nullptr);
    ASSERT_EQ(g_released.size(), 2u);
    for (const auto& bytes : g_released) {
        // 67 is the length of the whole SQL literal: x and a quote, 64 digits, and the closing
        // quote.
        EXPECT_EQ(bytes.size(), 67u);  // the whole allocation, not only the digits
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; }));
    }
}

// --- header check -------------------------------------------------------------

TEST(PlaintextHeader, RecognisesOnlyTheSqliteHeader) {
    test::TempDir dir;
    {
        auto plain = Connection::open(dir / "plain.db");
        ASSERT_TRUE(plain.ok());
        // SQLite writes nothing to a new file until the first change, so without a table there
        // would be no header to find. The scope then closes the connection before the file is
        // read.
        ASSERT_TRUE(plain->exec("CREATE TABLE t(v)").ok());
    }
    EXPECT_EQ(has_plaintext_header(dir / "plain.db").value(), true);
    // Long enough to hold a header, so the answer is a plain false and not the read error that a
    // short file gives.
    test::write_file(dir / "random.db", std::string(4096, '\x5a'));
    EXPECT_EQ(has_plaintext_header(dir / "random.db").value(), false);
    // The header with its zero byte missing is no header.
    test::write_file(dir / "almost.db", std::string("SQLite format 3 ", 16) + std::string(100, '\0'));
    // The real header is 15 characters and a zero byte, 16 in all. Here a space stands in the
    // sixteenth place, so a comparison of the visible text alone would wrongly accept it.
    EXPECT_EQ(has_plaintext_header(dir / "almost.db").value(), false);
}

TEST(PlaintextHeader, AShortOrMissingFileIsAnEncryptionError) {
    test::TempDir dir;
    test::write_file(dir / "empty.db", "");
    // These 13 bytes match the start of the header, but a file that ends inside it is an error,
    // neither true nor false.
    test::write_file(dir / "short.db", "SQLite format");
    for (const char* name : {"empty.db", "short.db"}) {
        auto r = has_plaintext_header(dir / name);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(format_app_error(r.error()), "Encryption error: Cannot read DB header: unexpected end of file");
    }
    auto missing = has_plaintext_header(dir / "missing.db");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(format_app_error(missing.error()), "Encryption error: Cannot open DB file: No such file or directory");
}

// --- opening ------------------------------------------------------------------

TEST(OpenEncrypted, WritesAFileOnlyItsKeyOpens) {
    test::TempDir dir;
    const auto path = dir / "kovalo.db";
    {
        auto conn = open_encrypted_database(path, key_of(kHex));
        ASSERT_TRUE(conn.ok()) << format_app_error(conn.error());
        ASSERT_TRUE(conn->exec("CREATE TABLE t(v); INSERT INTO t VALUES (41), (42);").ok());
        auto mode = conn->prepare("PRAGMA journal_mode");
        ASSERT_TRUE(mode.ok() && mode->step_row().ok());
        EXPECT_EQ(mode->read_text(0).value(), "wal");
        // These three settings belong to the connection and are not stored in the file, so they
        // have to be set at each open. The timeout is in milliseconds; a negative cache size
        // counts KiB, so -65536 means 64 MiB.
        for (auto [pragma, expected] : {std::pair{"PRAGMA foreign_keys", 1}, std::pair{"PRAGMA busy_timeout", 5000},
                                     std::pair{"PRAGMA cache_size", -65536}}) {
            auto st = conn->prepare(pragma);
            ASSERT_TRUE(st.ok() && st->step_row().ok());
            EXPECT_EQ(st->read_i64(0).value(), expected) << pragma;
        }
    }
    EXPECT_FALSE(test::has_sqlite_header(path));
    // 41 + 42 = 83, read after the connection has closed, so the rows did reach the disk.
    EXPECT_EQ(test::raw_query_int(path, kHex, "SELECT sum(v) FROM t"), 83);
    // A count gives one row even for an empty schema, so no value here means that the file could
    // not be read, not that it holds nothing.
    EXPECT_EQ(test::raw_query_int(path, std::nullopt, "SELECT count(*) FROM sqlite_master"), std::nullopt);
    EXPECT_EQ(test::raw_query_int(path, kOtherHex, "SELECT count(*) FROM sqlite_master"), std::nullopt);
}

TEST(OpenEncrypted, AWrongKeyOrAForeignFileIsRejected) {
    test::TempDir dir;
    {
        auto conn = open_encrypted_database(dir / "kovalo.db", key_of(kHex));
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(conn->exec("CREATE TABLE t(v)").ok());
    }
    test::write_file(dir / "noise.db", std::string(8192, '\x33'));
    // SQLCipher takes a key without checking it; a wrong one shows up when the first page is read.
    // A database under another key and a file of noise then look the same, hence one message for
    // both.
    for (const char* name : {"kovalo.db", "noise.db"}) {
        SCOPED_TRACE(name);
        auto r = open_encrypted_database(dir / name, key_of(kOtherHex));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, AppError::Kind::Encryption);
        EXPECT_EQ(format_app_error(r.error()), "Encryption error: Encryption key rejected by database");
    }
}

TEST(OpenEncrypted, AFolderThatCannotHoldTheFileIsADatabaseError) {
    test::TempDir dir;
    // SQLite creates a missing file but not a missing folder. The failure has nothing to do with
    // the key, so its kind is Database and not Encryption.
    auto r = open_encrypted_database(dir / "missing" / "kovalo.db", key_of(kHex));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, AppError::Kind::Database);
    EXPECT_EQ(format_app_error(r.error()), "Database error: unable to open database file");
}

// --- conversion ---------------------------------------------------------------

// A plaintext database in WAL mode whose last rows exist only in its -wal
// file: copied while the writer still has them uncheckpointed.
void make_plaintext_with_wal_rows(const std::filesystem::path& target, const std::filesystem::path& scratch) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(scratch.c_str(), &db), SQLITE_OK);
    // The TRUNCATE checkpoint moves rows a and b into the main file and empties the log. With
    // automatic checkpoints off, the third row then stays in the -wal file alone.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "CREATE TABLE t(v INTEGER PRIMARY KEY AUTOINCREMENT, s TEXT);"
                           "INSERT INTO t (s) VALUES ('a'), ('b');"
                           "PRAGMA wal_checkpoint(TRUNCATE);"
                           "INSERT INTO t (s) VALUES ('only in the wal');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The copy has to come before sqlite3_close(), since closing the last connection checkpoints
    // the log and deletes it. The -shm file is not needed: SQLite rebuilds it from the -wal.
    for (const char* suffix : {"", "-wal"}) {
        std::filesystem::path from = scratch, to = target;
        // += appends to the file name itself, giving kovalo.db-wal; the / operator would make a
        // path inside a folder.
        from += suffix;
        to += suffix;
        std::filesystem::copy_file(from, to);
    }
    sqlite3_close(db);
}

TEST(Conversion, EveryRowSurvivesIncludingThoseOnlyInTheWal) {
    test::TempDir dir;
    const auto path = dir / "kovalo.db";
    make_plaintext_with_wal_rows(path, dir / "scratch.db");
    // A failed ASSERT in the helper leaves only the helper, so its result is checked here before
    // the conversion runs.
    ASSERT_TRUE(std::filesystem::exists(dir / "kovalo.db-wal"));
    ASSERT_TRUE(test::has_sqlite_header(path));

    auto converted = convert_plaintext_database(path, key_of(kHex));
    ASSERT_TRUE(converted.ok()) << format_app_error(converted.error());

    EXPECT_FALSE(test::has_sqlite_header(path));
    // A -wal left from the plaintext file would keep readable rows beside the encrypted database.
    for (const char* gone : {"kovalo.db-wal", "kovalo.db-shm", "kovalo.db.enc", "kovalo.db.enc-journal"})
        EXPECT_FALSE(std::filesystem::exists(dir / gone)) << gone;
    EXPECT_EQ(test::raw_query_int(path, kHex, "SELECT count(*) FROM t"), 3);
    EXPECT_EQ(test::raw_query_int(path, kHex, "SELECT count(*) FROM t WHERE s = 'only in the wal'"), 1);
    // The AUTOINCREMENT counter travels with the rows.
    EXPECT_EQ(test::raw_query_int(path, kHex, "SELECT seq FROM sqlite_sequence WHERE name = 't'"), 3);
    EXPECT_EQ(test::raw_query_int(path, std::nullopt, "SELECT count(*) FROM t"), std::nullopt);
}

TEST(Conversion, AStaleTemporaryCopyDoesNotGetInTheWay) {
    test::TempDir dir;
    const auto path = dir / "kovalo.db";
    {
        auto plain = Connection::open(path);
        ASSERT_TRUE(plain->exec("CREATE TABLE t(v); INSERT INTO t VALUES (1);").ok());
    }
    // An interrupted earlier conversion: a half-written copy under the same
    // key (its table exists already) and a side file of it.
    {
        auto stale = open_encrypted_database(dir / "kovalo.db.enc", key_of(kHex));
        ASSERT_TRUE(stale->exec("CREATE TABLE t(v)").ok());
    }
    test::write_file(dir / "kovalo.db.enc-journal", "junk");

    auto converted = convert_plaintext_database(path, key_of(kHex));
    ASSERT_TRUE(converted.ok()) << format_app_error(converted.error());
    // The stale copy had the same table without rows, so a count of 1 shows that the data came
    // from the plaintext file.
    EXPECT_EQ(test::raw_query_int(path, kHex, "SELECT count(*) FROM t"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "kovalo.db.enc-journal"));
}

TEST(Conversion, AFailedExportLeavesThePlaintextAsItWas) {
    test::TempDir dir;
    const auto path = dir / "kovalo.db";
    {
        auto plain = Connection::open(path);
        ASSERT_TRUE(plain->exec("CREATE TABLE t(v); INSERT INTO t VALUES (1);").ok());
    }
    // A valid header on damaged pages: the export fails part-way.
    auto bytes = test::file_bytes(path);
    ASSERT_GE(bytes.size(), 8192u);
    // With 4096-byte pages the first page, holding header and schema, stays whole and the table's
    // page is ruined. The file still passes as a plaintext database and fails once its rows are
    // read.
    std::fill(bytes.begin() + 4096, bytes.end(), 0xee);
    test::write_file(path, std::string(bytes.begin(), bytes.end()));

    auto r = convert_plaintext_database(path, key_of(kHex));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, AppError::Kind::Encryption);
    // rfind with position 0 tests for a prefix; the text after it may vary.
    EXPECT_EQ(r.error().message.rfind("sqlcipher_export failed: ", 0), 0u) << r.error().message;
    // Compared with the damaged bytes, not the first ones: the conversion must not write to its
    // source, not even to the header.
    EXPECT_EQ(test::file_bytes(path), bytes);
    EXPECT_FALSE(std::filesystem::exists(dir / "kovalo.db.enc"));
}

TEST(Conversion, WorksInAFolderWithAnApostrophe) {
    // Path and key are bound, not quoted into SQL, so the folder's name
    // cannot break the statement.
    test::TempDir dir;
    std::filesystem::create_directory(dir / "O'Brien");
    const auto path = dir / "O'Brien" / "kovalo.db";
    {
        auto plain = Connection::open(path);
        ASSERT_TRUE(plain->exec("CREATE TABLE t(v); INSERT INTO t VALUES (1);").ok());
    }
    auto converted = convert_plaintext_database(path, key_of(kHex));
    ASSERT_TRUE(converted.ok()) << format_app_error(converted.error());
    EXPECT_EQ(test::raw_query_int(path, kHex, "SELECT count(*) FROM t"), 1);
}

TEST(Conversion, APathThatIsNotUtf8IsRefused) {
    test::TempDir dir;
    std::filesystem::path folder = dir.path() / std::string("bad\xff");
    // The byte 0xff never occurs in UTF-8. The folder does exist but holds no database, and the
    // error still names the path, so the path is judged before a missing file is reported.
    std::filesystem::create_directory(folder);
    auto r = convert_plaintext_database(folder / "kovalo.db", key_of(kHex));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(format_app_error(r.error()), "Encryption error: Invalid encrypted DB path");
}

}  // namespace
}  // namespace kovalo::db
