// Keying, conversion and configuration of the SQLCipher connection.
//
// No cipher PRAGMA is issued: SQLCipher 4's defaults are the file format. The
// key is a raw 256-bit key (x'...'), so SQLCipher derives nothing from it.
#include "db/open.h"

#include "db/migrations.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

namespace kovalo::db {

void secure_zero(void* data, std::size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--) *p++ = 0;
}

// --- DatabaseKey ------------------------------------------------------------

namespace {

std::atomic<DatabaseKey::ReleaseObserver> g_release_observer{nullptr};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

void DatabaseKey::set_release_observer(ReleaseObserver observer) { g_release_observer.store(observer); }

DatabaseKey::DatabaseKey() : buf_(new char[kCapacity]()) {}

DatabaseKey::~DatabaseKey() { release(); }

DatabaseKey::DatabaseKey(DatabaseKey&& other) noexcept
    : buf_(std::exchange(other.buf_, nullptr)), valid_(std::exchange(other.valid_, false)) {}

DatabaseKey& DatabaseKey::operator=(DatabaseKey&& other) noexcept {
    if (this != &other) {
        release();
        buf_ = std::exchange(other.buf_, nullptr);
        valid_ = std::exchange(other.valid_, false);
    }
    return *this;
}

void DatabaseKey::release() {
    if (!buf_) return;
    secure_zero(buf_, kCapacity);
    if (auto observer = g_release_observer.load())
        observer(reinterpret_cast<const unsigned char*>(buf_), kCapacity);
    delete[] buf_;
    buf_ = nullptr;
    valid_ = false;
}

std::span<char> DatabaseKey::input_area() { return {buf_ + 2, kHexDigits + 1}; }

void DatabaseKey::frame() {
    buf_[0] = 'x';
    buf_[1] = '\'';
    buf_[2 + kHexDigits] = '\'';
    valid_ = true;
}

bool DatabaseKey::accept_input(std::size_t length) {
    bool ok = length == kHexDigits;
    for (std::size_t i = 0; ok && i < kHexDigits; ++i) ok = is_hex_digit(buf_[2 + i]);
    if (!ok) {
        secure_zero(buf_, kCapacity);
        valid_ = false;
        return false;
    }
    frame();
    return true;
}

// The raw bytes sit at the end of the buffer. Encoding runs forward: byte i
// is read before its two digits go to 2+2i and 3+2i, which lie below every
// byte not yet read (kRawStart + i + 1 and up), so nothing is lost.
constexpr std::size_t kRawStart = 2 + DatabaseKey::kHexDigits + 1 - DatabaseKey::kRawBytes;

std::span<unsigned char, DatabaseKey::kRawBytes> DatabaseKey::raw_area() {
    valid_ = false;
    return std::span<unsigned char, kRawBytes>(reinterpret_cast<unsigned char*>(buf_) + kRawStart, kRawBytes);
}

void DatabaseKey::encode_raw() {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < kRawBytes; ++i) {
        auto byte = static_cast<unsigned char>(buf_[kRawStart + i]);
        buf_[2 + 2 * i] = kDigits[byte >> 4];
        buf_[3 + 2 * i] = kDigits[byte & 0x0f];
    }
    frame();
}

std::string_view DatabaseKey::hex() const { return valid_ ? std::string_view(buf_ + 2, kHexDigits) : std::string_view(); }

std::string_view DatabaseKey::sql_literal() const {
    return valid_ ? std::string_view(buf_, kCapacity) : std::string_view();
}

// --- files ------------------------------------------------------------------

namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

void remove_quietly(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

// A temporary copy and the side files SQLite may have left beside it.
void remove_with_side_files(const std::filesystem::path& p) {
    remove_quietly(p);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        auto side = p;
        side += suffix;
        remove_quietly(side);
    }
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        else if ((c & 0xe0) == 0xc0) { n = 1; cp = c & 0x1f; }
        else if ((c & 0xf0) == 0xe0) { n = 2; cp = c & 0x0f; }
        else if ((c & 0xf8) == 0xf0) { n = 3; cp = c & 0x07; }
        else return false;
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Overlong forms, surrogates and values beyond Unicode are not text.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

std::filesystem::path with_extension(const std::filesystem::path& db_path, std::string_view extension) {
    auto p = db_path;
    p.replace_extension(std::string(".") + std::string(extension));
    return p;
}

Result<bool, AppError> has_plaintext_header(const std::filesystem::path& path) {
    static constexpr char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                         'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(AppError::encryption("Cannot open DB file: " + errno_text(errno)));
    char head[16];
    std::size_t got = std::fread(head, 1, sizeof head, f);
    int err = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (got != sizeof head)
        return fail(AppError::encryption("Cannot read DB header: " +
                                         (err ? errno_text(err) : std::string("unexpected end of file"))));
    return std::memcmp(head, kHeader, sizeof head) == 0;
}

Result<DatabaseFileState, AppError> inspect_database_file(const std::filesystem::path& db_path) {
    std::error_code ec;
    const auto status = std::filesystem::status(db_path, ec);
    // Anything but a plain "not there" or an empty regular file is looked
    // at, so that an unreadable file is reported rather than taken for a
    // first start.
    if (status.type() == std::filesystem::file_type::not_found) return DatabaseFileState::NotCreated;
    if (status.type() == std::filesystem::file_type::regular && std::filesystem::file_size(db_path, ec) == 0 && !ec)
        return DatabaseFileState::NotCreated;
    KV_TRY(const bool plaintext, has_plaintext_header(db_path));
    return plaintext ? DatabaseFileState::Plaintext : DatabaseFileState::Encrypted;
}

namespace {

Result<Connection, AppError> open_keyed(const std::filesystem::path& path, const DatabaseKey& key) {
    KV_TRY(Connection conn, Connection::open(path, OpenMode::ReadWriteCreate));
    // sqlite3_key_v2 reads the key from our buffer; PRAGMA key would put it
    // into an SQL text that SQLite copies and frees without wiping.
    std::string_view literal = key.sql_literal();
    int rc = sqlite3_key_v2(conn.handle(), "main", literal.data(), static_cast<int>(literal.size()));
    if (rc != SQLITE_OK) return fail(AppError::encryption("PRAGMA key failed: " + conn.last_error(rc).text()));

    // Only the right key lets SQLite read the schema; which SQL error a wrong
    // key causes says nothing more, so it is not passed on.
    if (!conn.exec("SELECT count(*) FROM sqlite_master;").ok())
        return fail(AppError::encryption("Encryption key rejected by database"));
    return conn;
}

}  // namespace

Result<void, AppError> create_encrypted_database(const std::filesystem::path& db_path, const DatabaseKey& key) {
    const auto temp_path = with_extension(db_path, "db.new");
    if (!is_valid_utf8(temp_path.native())) return fail(AppError::encryption("Invalid new DB path"));
    // What an earlier first start that died part-way left.
    remove_with_side_files(temp_path);

    auto created = [&]() -> Result<void, AppError> {
        // The default rollback journal, not the log: once closed, the file
        // stands alone, with no side file to carry across the rename.
        KV_TRY(Connection conn, open_keyed(temp_path, key));
        KV_TRY_VOID(run_migrations(conn));
        return {};
    }();
    if (created.ok()) {
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            auto side = db_path;
            side += suffix;
            remove_quietly(side);
        }
        std::error_code ec;
        std::filesystem::rename(temp_path, db_path, ec);
        if (ec) created = fail(AppError::encryption("Failed to put the new DB file in place: " + ec.message()));
    }
    if (!created.ok()) remove_with_side_files(temp_path);
    return created;
}

Result<void, AppError> convert_plaintext_database(const std::filesystem::path& db_path, const DatabaseKey& key) {
    const auto temp_path = with_extension(db_path, "db.enc");
    // SQLite takes file names as UTF-8 text.
    if (!is_valid_utf8(temp_path.native())) return fail(AppError::encryption("Invalid encrypted DB path"));

    // A copy left by an interrupted conversion would make the export fail
    // (its tables already exist) or not even open under this key.
    remove_with_side_files(temp_path);

    auto exported = [&]() -> Result<void, AppError> {
        // ATTACH opens with the main file's flags, and it must create the copy.
        auto opened = Connection::open(db_path, OpenMode::ReadWriteCreate);
        if (!opened.ok()) return fail(AppError::encryption("Cannot open plaintext DB: " + opened.error().text()));
        Connection plain = std::move(opened).value();

        auto export_all = [&]() -> Result<void, SqlError> {
            {
                // Path and key go in as parameters: neither is ever part of
                // the SQL text, and the key is read straight from its buffer.
                KV_TRY(Statement attach, plain.prepare("ATTACH DATABASE ?1 AS encrypted KEY ?2"));
                KV_TRY_VOID(attach.bind(1, std::string_view(temp_path.native())));
                KV_TRY_VOID(attach.bind_borrowed(2, key.sql_literal()));
                KV_TRY_VOID(attach.run());
            }
            KV_TRY_VOID(plain.exec("SELECT sqlcipher_export('encrypted');"));
            return plain.exec("DETACH DATABASE encrypted;");
        }();
        if (!export_all.ok()) return fail(AppError::encryption("sqlcipher_export failed: " + export_all.error().text()));
        return {};
        // `plain` closes here, on both paths, before the file is replaced.
    }();

    if (exported.ok()) {
        std::error_code ec;
        std::filesystem::rename(temp_path, db_path, ec);
        if (ec) exported = fail(AppError::encryption("Failed to replace DB file: " + ec.message()));
    }
    if (!exported.ok()) {
        remove_with_side_files(temp_path);
        return exported;
    }
    // The side files belonged to the plaintext file that is now gone.
    remove_quietly(with_extension(db_path, "db-wal"));
    remove_quietly(with_extension(db_path, "db-shm"));
    return {};
}

Result<Connection, AppError> open_encrypted_database(const std::filesystem::path& db_path, const DatabaseKey& key) {
    KV_TRY(Connection conn, open_keyed(db_path, key));
    // A 64 MiB page cache (a ceiling, filled only as pages are read): a series
    // written date by date across many instruments spreads over ~20 MB of
    // pages, and with SQLite's default 2 MB every repeated read decrypts them
    // again (measured 14x slower for a repeated 5,000-row read).
    KV_TRY_VOID(conn.exec(
        "PRAGMA journal_mode=WAL;PRAGMA foreign_keys=ON;PRAGMA busy_timeout=5000;PRAGMA cache_size=-65536;"));
    return conn;
}

}  // namespace kovalo::db
