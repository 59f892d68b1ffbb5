// The SQL layer: a thin, value-returning wrapper over one SQLCipher connection.
// Everything the store does with SQL goes through here: opening, batches,
// prepared statements with bound parameters, typed column readers and the
// transaction and savepoint guards. Failures come back as SqlError values;
// nothing throws.
//
// Values from outside are always bound as parameters, never spliced into SQL
// text. A Connection is not thread-safe (it is opened without SQLite's own
// mutex); DbState's mutex serialises its use.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kovalo::db {

// SQLite's storage classes, as a column value reports them.
enum class StorageClass { Null, Integer, Real, Text, Blob };
std::string_view storage_class_name(StorageClass c);

// The SQL layer's error: either an error SQLite reports (result codes and its
// message) or a failure of the layer's own access to a value.
struct SqlError {
    enum class Kind {
        Sqlite,             // code, extended_code, message
        NoRow,              // a statement that had to give one row gave none
        TypeMismatch,       // column, column_name, found
        IntegerOutOfRange,  // column, value
        Conversion,         // column, found, message (the cause's text)
        InvalidArgument,    // message: a value the layer refuses to hand to SQLite
    };

    Kind kind = Kind::Sqlite;
    int code = 0;
    int extended_code = 0;
    int column = -1;
    std::string column_name;
    StorageClass found = StorageClass::Null;
    int64_t value = 0;
    std::string message;

    static SqlError sqlite(int code, int extended_code, std::string message);
    static SqlError no_row();
    static SqlError type_mismatch(int column, std::string column_name, StorageClass found);
    static SqlError integer_out_of_range(int column, int64_t value);
    // A column whose stored value could not be turned into the requested
    // kind (a date, a decimal, an enumeration); `cause` is the cause's text.
    static SqlError conversion(int column, StorageClass found, std::string cause);
    static SqlError invalid_argument(std::string message);

    // SQLite's message for an SQLite error, a short description otherwise.
    std::string text() const;
};

class Statement;

enum class OpenMode {
    ReadWriteCreate,  // the file is created when missing
    ReadWrite,        // the file must exist
};

class Connection {
public:
    static Result<Connection, SqlError> open(const std::filesystem::path& path,
                                             OpenMode mode = OpenMode::ReadWriteCreate);

    Connection() = default;
    Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    bool is_open() const { return db_ != nullptr; }
    void close();

    // Runs every statement of `sql` in turn, stopping at the first failure.
    // Rows that a statement returns (PRAGMA journal_mode answers one) are
    // not errors and are dropped.
    Result<void, SqlError> exec(std::string_view sql);

    // Prepares exactly the first statement of `sql`.
    Result<Statement, SqlError> prepare(std::string_view sql);

    int64_t last_insert_rowid() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    int64_t changes() const;
    // True while an explicit transaction is open.
    bool in_transaction() const;

    // The raw handle, for the few SQLCipher calls the layer does not wrap
    // (keying). Stays owned by the Connection.
    sqlite3* handle() const { return db_; }

    // The error SQLite holds for this connection after a failed call.
    SqlError last_error(int rc) const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

// One prepared statement. Parameters are numbered from 1 and columns from 0,
// as in SQLite. After step() answered true, the column readers read the
// current row.
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept
        : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Result<void, SqlError> bind(int index, int64_t value);
    Result<void, SqlError> bind(int index, double value);
    Result<void, SqlError> bind(int index, std::string_view value);
    // A null pointer is bound as NULL.
    Result<void, SqlError> bind(int index, const char* value) {
        return value ? bind(index, std::string_view(value)) : bind(index, nullptr);
    }
    Result<void, SqlError> bind(int index, std::nullptr_t);
    // Every other integer (bool as 1/0); a uint64 above INT64_MAX is refused.
    template <std::integral I>
        requires(!std::same_as<I, int64_t>)
    Result<void, SqlError> bind(int index, I value) {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(int64_t)) {
            if (value > static_cast<I>(INT64_MAX))
                return fail(SqlError::invalid_argument("integer " + std::to_string(value) + " does not fit in 64 bits"));
        }
        return bind(index, static_cast<int64_t>(value));
    }
    // An absent value is bound as NULL.
    template <class T>
    Result<void, SqlError> bind(int index, const std::optional<T>& value) {
        if (!value) return bind(index, nullptr);
        return bind(index, *value);
    }
    // Binds text without SQLite taking a copy: for secrets, which must exist
    // only in the caller's buffer. The bytes must outlive every step of the
    // statement; clear_bindings() or destruction ends the borrow.
    Result<void, SqlError> bind_borrowed(int index, std::string_view value);

    // Binds the arguments to parameters 1, 2, 3, ... in order.
    template <class... Args>
    Result<void, SqlError> bind_all(const Args&... args) {
        int index = 0;
        Result<void, SqlError> result;
        (void)((result = bind(++index, args), result.ok()) && ...);
        return result;
    }

    // True when a row is ready, false when the statement has finished.
    Result<bool, SqlError> step();
    // Steps to the end, dropping any rows: for INSERT, UPDATE, DELETE, DDL.
    Result<void, SqlError> run();
    // Steps once and fails with NoRow unless a row came.
    Result<void, SqlError> step_row();
    void reset();
    void clear_bindings();

    int column_count() const;
    std::string column_name(int column) const;
    StorageClass column_type(int column) const;
    bool is_null(int column) const { return column_type(column) == StorageClass::Null; }

    // Typed readers of the current row. A NULL or a value of another storage
    // class is a TypeMismatch; the optional readers give nullopt for NULL.
    Result<int64_t, SqlError> read_i64(int column) const;
    Result<int32_t, SqlError> read_i32(int column) const;
    // Any non-zero integer is true.
    Result<bool, SqlError> read_bool(int column) const;
    Result<double, SqlError> read_double(int column) const;
    Result<std::string, SqlError> read_text(int column) const;
    Result<std::optional<int64_t>, SqlError> read_optional_i64(int column) const;
    Result<std::optional<int32_t>, SqlError> read_optional_i32(int column) const;
    Result<std::optional<std::string>, SqlError> read_optional_text(int column) const;

    // The text of a TEXT column without a copy; valid until the next step,
    // reset or read of the same column.
    Result<std::string_view, SqlError> read_text_view(int column) const;

    SqlError mismatch(int column) const;

    // The column without a Result around it, for bulk readers: false when
    // it is not of that storage class. Such a row is then read with the
    // typed readers above, which give the exact error.
    bool peek_text(int column, std::string_view& out) const;
    bool peek_i64(int column, int64_t& out) const;

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Result<void, SqlError> check_bind(int rc) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// An explicit transaction ("BEGIN DEFERRED") that rolls back when it goes out
// of scope without commit().
class TransactionGuard {
public:
    static Result<TransactionGuard, SqlError> begin(Connection& conn);

    TransactionGuard(TransactionGuard&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
    TransactionGuard& operator=(TransactionGuard&&) = delete;
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;
    ~TransactionGuard();

    Result<void, SqlError> commit();
    // Ends the transaction undoing its changes, and answers whether that
    // worked (the destructor's rollback cannot say).
    Result<void, SqlError> rollback();

private:
    explicit TransactionGuard(Connection& conn) : conn_(&conn) {}
    Connection* conn_;
};

// A savepoint that rolls back to where it began when it goes out of scope
// without release(). Savepoints nest, inside or outside a transaction.
class SavepointGuard {
public:
    static Result<SavepointGuard, SqlError> begin(Connection& conn);

    SavepointGuard(SavepointGuard&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
    SavepointGuard& operator=(SavepointGuard&&) = delete;
    SavepointGuard(const SavepointGuard&) = delete;
    SavepointGuard& operator=(const SavepointGuard&) = delete;
    ~SavepointGuard();

    Result<void, SqlError> release();

private:
    explicit SavepointGuard(Connection& conn) : conn_(&conn) {}
    Connection* conn_;
};

}  // namespace kovalo::db
