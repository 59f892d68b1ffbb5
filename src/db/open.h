// Opening the encrypted database: the key buffer, the plaintext-header check,
// the conversion of an unencrypted file into an encrypted copy, and the keyed,
// configured connection. The key's only home is one DatabaseKey buffer; it is
// handed to SQLCipher without copies of our own and zeroed when released.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.h"
#include "db/error.h"
#include "db/sql.h"

namespace kovalo::db {

// Overwrites the bytes in a way the optimiser may not drop.
void secure_zero(void* data, std::size_t size);

// The 256-bit database key as text, held the way SQLCipher takes a raw key:
// x'<64 hex digits>'. Move-only; its whole allocation is zeroed before it is
// freed, on every path.
class DatabaseKey {
public:
    static constexpr std::size_t kHexDigits = 64;
    static constexpr std::size_t kRawBytes = 32;

    DatabaseKey();
    ~DatabaseKey();
    DatabaseKey(DatabaseKey&& other) noexcept;
    DatabaseKey& operator=(DatabaseKey&& other) noexcept;
    DatabaseKey(const DatabaseKey&) = delete;
    DatabaseKey& operator=(const DatabaseKey&) = delete;

    // Where a stored secret is read into: room for the 64 digits and one
    // byte more, so that a longer secret cannot pass for a valid one.
    std::span<char> input_area();
    // Takes the first `length` bytes of input_area() as the key. False, with
    // the buffer wiped, unless they are exactly 64 hexadecimal digits.
    bool accept_input(std::size_t length);
    // Where the 32 random bytes of a new key are drawn into. They live in
    // the key's own buffer, so they are wiped with it and nowhere else.
    std::span<unsigned char, kRawBytes> raw_area();
    // Turns the bytes in raw_area() into 64 lower-case hex digits, in place.
    void encode_raw();

    bool valid() const { return valid_; }
    // The 64 digits, as stored in the credential store.
    std::string_view hex() const;
    // x'<digits>', as SQLCipher takes a raw key.
    std::string_view sql_literal() const;

    // Called with each buffer just before it is freed, after the wipe: the
    // way tests prove that no key survives in freed memory.
    using ReleaseObserver = void (*)(const unsigned char* bytes, std::size_t size);
    static void set_release_observer(ReleaseObserver observer);

private:
    static constexpr std::size_t kCapacity = 2 + kHexDigits + 1;
    void release();
    void frame();

    char* buf_ = nullptr;
    bool valid_ = false;
};

// The path with its "db" extension replaced: "db.enc" is the conversion's
// temporary copy, "db-wal" and "db-shm" are SQLite's side files.
std::filesystem::path with_extension(const std::filesystem::path& db_path, std::string_view extension);

// What start-up finds at the database path.
enum class DatabaseFileState {
    // No file, or a file of 0 bytes: what a first start that died before
    // its first write leaves behind. Created anew.
    NotCreated,
    // An unencrypted SQLite file, converted under the key.
    Plaintext,
    // Anything else, taken for our encrypted file: opened with the stored key.
    Encrypted,
};

// Looks at the file at `db_path` without changing it. A file that cannot be
// opened, or holds 1 to 15 bytes, is an Encryption error, as in
// has_plaintext_header.
Result<DatabaseFileState, AppError> inspect_database_file(const std::filesystem::path& db_path);

// True when the file at `path` begins with the plain SQLite header. A file
// that cannot be opened, or holds fewer than 16 bytes, is an Encryption error.
Result<bool, AppError> has_plaintext_header(const std::filesystem::path& path);

// Replaces the unencrypted database at `db_path` with an encrypted copy under
// `key`. On failure the plaintext file is left as it was.
Result<void, AppError> convert_plaintext_database(const std::filesystem::path& db_path, const DatabaseKey& key);

// Creates the database as a new file under a temporary name in its folder
// ("db.new"), keys it and applies every migration, then renames it over
// `db_path` (replacing a file of 0 bytes). A start killed at any moment thus
// leaves either a whole keyed, migrated database or none. Side files of a
// former file at `db_path` are removed first: a stale journal or log must
// never be applied to the new file.
Result<void, AppError> create_encrypted_database(const std::filesystem::path& db_path, const DatabaseKey& key);

// Opens (creating when missing) the database with `key`, proves the key and
// sets write-ahead logging, foreign keys and the busy timeout.
Result<Connection, AppError> open_encrypted_database(const std::filesystem::path& db_path, const DatabaseKey& key);

}  // namespace kovalo::db
