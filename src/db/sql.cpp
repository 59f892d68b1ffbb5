// The SQL layer over SQLCipher's C interface. See sql.h for the contract.
#include "db/sql.h"

#include <sqlite3.h>

#include <climits>

namespace kovalo::db {

std::string_view storage_class_name(StorageClass c) {
    switch (c) {
        case StorageClass::Null: return "Null";
        case StorageClass::Integer: return "Integer";
        case StorageClass::Real: return "Real";
        case StorageClass::Text: return "Text";
        case StorageClass::Blob: return "Blob";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "Unknown";
}

// --- SqlError ---------------------------------------------------------------

SqlError SqlError::sqlite(int code, int extended_code, std::string message) {
    // Like the other factories, this fills only the fields its kind uses. The rest keep their
    // defaults, so a column of -1 means that no column is involved.
    SqlError e;
    e.kind = Kind::Sqlite;
    e.code = code;
    e.extended_code = extended_code;
    e.message = std::move(message);
    return e;
}

SqlError SqlError::no_row() {
    SqlError e;
    e.kind = Kind::NoRow;
    return e;
}

SqlError SqlError::type_mismatch(int column, std::string column_name, StorageClass found) {
    SqlError e;
    e.kind = Kind::TypeMismatch;
    e.column = column;
    e.column_name = std::move(column_name);
    e.found = found;
    return e;
}

SqlError SqlError::integer_out_of_range(int column, int64_t value) {
    SqlError e;
    e.kind = Kind::IntegerOutOfRange;
    e.column = column;
    e.value = value;
    return e;
}

SqlError SqlError::conversion(int column, StorageClass found, std::string cause) {
    SqlError e;
    e.kind = Kind::Conversion;
    e.column = column;
    e.found = found;
    // The cause shares the message field with SQLite's own text. No column name is stored for this
    // kind, so text() reports the index alone.
    e.message = std::move(cause);
    return e;
}

SqlError SqlError::invalid_argument(std::string message) {
    SqlError e;
    e.kind = Kind::InvalidArgument;
    e.message = std::move(message);
    return e;
}

// Builds the text from the fields that belong to the kind. A Text value found in column 2, named
// `age`, gives "Invalid column type Text at index: 2, name: age".
std::string SqlError::text() const {
    switch (kind) {
        case Kind::Sqlite: return message;
        case Kind::NoRow: return "Query returned no rows";
        case Kind::TypeMismatch:
            return "Invalid column type " + std::string(storage_class_name(found)) + " at index: " +
                   std::to_string(column) + ", name: " + column_name;
        case Kind::IntegerOutOfRange:
            return "Integer " + std::to_string(value) + " out of range at index " + std::to_string(column);
        case Kind::Conversion:
            return "Conversion error from type " + std::string(storage_class_name(found)) + " at index: " +
                   std::to_string(column) + ", " + message;
        case Kind::InvalidArgument: return "Invalid argument: " + message;
    }
    return message;
}

// --- Connection -------------------------------------------------------------

namespace {

// Must run before another call on the same connection, because SQLite keeps only the latest error.
// With a handle, the codes come from the connection and rc is not used; without one, rc is all
// there is. A unique constraint failure has extended code 2067, and 2067 & 0xff gives the primary
// code 19.
SqlError error_of(sqlite3* db, int rc) {
    if (!db) return SqlError::sqlite(rc & 0xff, rc, sqlite3_errstr(rc));
    // Extended codes are on, so the primary code is the low byte of the extended one.
    int extended = sqlite3_extended_errcode(db);
    return SqlError::sqlite(extended & 0xff, extended, sqlite3_errmsg(db));
}

// SQLite's length arguments are ints; a longer text is refused rather than cut.
Result<int, SqlError> length_of(std::string_view text) {
    if (text.size() > static_cast<size_t>(INT_MAX)) return fail(SqlError::invalid_argument("text too long"));
    return static_cast<int>(text.size());
}

}  // namespace

Result<Connection, SqlError> Connection::open(const std::filesystem::path& path, OpenMode mode) {
    // No SQLite mutex: DbState's one mutex already serialises every use.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::ReadWriteCreate) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        SqlError e = db ? error_of(db, rc) : SqlError::sqlite(rc, rc, sqlite3_errstr(rc));
        // SQLite usually hands out a handle even when opening fails, and it has to be closed here.
        // The error is built first because its message is read from that handle. Closing null does
        // nothing.
        sqlite3_close(db);
        return fail(std::move(e));
    }
    sqlite3_extended_result_codes(db, 1);
    // From here the Connection owns the handle and closes it.
    return Connection(db);
}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this test a self-move would close the handle and leave the connection closed.
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
    if (!db_) return;
    // close_v2 defers the close until the last statement is finalized, so a
    // statement that outlives its connection cannot leave a dangling handle.
    sqlite3_close_v2(db_);
    // Clearing the pointer makes a second close() do nothing, so the destructor can follow an
    // explicit close.
    db_ = nullptr;
}

SqlError Connection::last_error(int rc) const { return error_of(db_, rc); }

// SQLite compiles one statement per prepare call and sets tail to the text after it, so the loop
// prepares, runs and finalizes one statement, then continues from tail. Without a surrounding
// transaction, statements that finished before a failure stay applied. Empty text succeeds without
// running anything.
Result<void, SqlError> Connection::exec(std::string_view sql) {
    if (!db_) return fail(SqlError::invalid_argument("connection is closed"));
    const char* rest = sql.data();
    // The view need not end in a zero byte, so the end is computed and the remaining length is
    // passed on each round.
    const char* end = sql.data() + sql.size();
    while (rest < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db_, rest, static_cast<int>(end - rest), &stmt, &tail);
        if (rc != SQLITE_OK) return fail(error_of(db_, rc));
        if (!stmt) break;  // only white space or comments were left
        do {
            rc = sqlite3_step(stmt);
        } while (rc == SQLITE_ROW);
        if (rc != SQLITE_DONE) {
            // The error is copied before the finalize, since SQLite owns the message buffer and
            // later calls may overwrite it.
            SqlError e = error_of(db_, rc);
            sqlite3_finalize(stmt);
            return fail(std::move(e));
        }
        sqlite3_finalize(stmt);
        rest = tail;
    }
    return {};
}

Result<Statement, SqlError> Connection::prepare(std::string_view sql) {
    if (!db_) return fail(SqlError::invalid_argument("connection is closed"));
    KV_TRY(int len, length_of(sql));
    sqlite3_stmt* stmt = nullptr;
    // The null last argument drops the tail: for "DELETE FROM a; DELETE FROM b" only the first
    // statement is compiled, and the second is ignored without an error.
    int rc = sqlite3_prepare_v2(db_, sql.data(), len, &stmt, nullptr);
    if (rc != SQLITE_OK) return fail(error_of(db_, rc));
    // SQLite reports success with a null statement for text that is empty or only comments. exec()
    // accepts that, but here the caller expects something to step, so it is an error.
    if (!stmt) return fail(SqlError::invalid_argument("no statement in SQL text"));
    // The Statement owns stmt and finalizes it; db_ is lent to it for looking up errors.
    return Statement(db_, stmt);
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// SQLite leaves autocommit mode on BEGIN and also on a SAVEPOINT outside a transaction, so both
// guards can rely on this. A closed connection answers false.
bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

// --- Statement --------------------------------------------------------------

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far is released before its pointer is replaced, or it would leak.
        // Finalizing null does nothing, so an empty or moved-from target needs no special case.
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Turns the result of a bind call into a Result. SQLite refuses an index outside the statement's
// parameters, such as 3 when there are two, and refuses to bind after a step until reset() has
// been called.
Result<void, SqlError> Statement::check_bind(int rc) const {
    if (rc != SQLITE_OK) return fail(error_of(db_, rc));
    return {};
}

Result<void, SqlError> Statement::bind(int index, int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<void, SqlError> Statement::bind(int index, double value) {
    return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Result<void, SqlError> Statement::bind(int index, std::string_view value) {
    KV_TRY(int len, length_of(value));
    // An empty view may carry a null pointer, which SQLite would bind as NULL.
    return check_bind(sqlite3_bind_text(stmt_, index, value.data() ? value.data() : "", len, SQLITE_TRANSIENT));
}

Result<void, SqlError> Statement::bind(int index, std::nullptr_t) {
    return check_bind(sqlite3_bind_null(stmt_, index));
}

// SQLITE_STATIC makes SQLite keep the caller's pointer, where bind() uses SQLITE_TRANSIENT to have
// the bytes copied before it returns.
Result<void, SqlError> Statement::bind_borrowed(int index, std::string_view value) {
    KV_TRY(int len, length_of(value));
    return check_bind(sqlite3_bind_text(stmt_, index, value.data() ? value.data() : "", len, SQLITE_STATIC));
}

// The column readers have a row to read only after true. Once this has answered false, another
// call makes SQLite run the statement again from the start.
Result<bool, SqlError> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(error_of(db_, rc));
}

// Leaves the statement finished but not reset, so reset() has to come before new values are bound
// for another run.
Result<void, SqlError> Statement::run() {
    for (;;) {
        KV_TRY(bool row, step());
        if (!row) return {};
    }
}

// Stays on the row so that the readers can be used next. Further rows are not looked for, so a
// query matching two rows succeeds with the first.
Result<void, SqlError> Statement::step_row() {
    KV_TRY(bool row, step());
    if (!row) return fail(SqlError::no_row());
    return {};
}

// SQLite's return value only repeats the error of the last step, which step() has already
// reported. Bound values survive a reset.
void Statement::reset() { sqlite3_reset(stmt_); }

void Statement::clear_bindings() { sqlite3_clear_bindings(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    // SQLite gives null when it has no name to return, and a std::string must not be built from a
    // null pointer.
    return name ? name : "";
}

// Reports the type of the value in the current row, not the declared type of the column; SQLite
// can hold an Integer and a Text in the same column in different rows. NULL falls under the
// default case.
StorageClass Statement::column_type(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER: return StorageClass::Integer;
        case SQLITE_FLOAT: return StorageClass::Real;
        case SQLITE_TEXT: return StorageClass::Text;
        case SQLITE_BLOB: return StorageClass::Blob;
        default: return StorageClass::Null;
    }
}

SqlError Statement::mismatch(int column) const {
    return SqlError::type_mismatch(column, column_name(column), column_type(column));
}

Result<int64_t, SqlError> Statement::read_i64(int column) const {
    // The type is checked first because SQLite would otherwise convert silently: the text "abc"
    // would read as 0.
    if (column_type(column) != StorageClass::Integer) return fail(mismatch(column));
    return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<int32_t, SqlError> Statement::read_i32(int column) const {
    KV_TRY(int64_t v, read_i64(column));
    // The full 64-bit value is tested before narrowing, so 3000000000 gives IntegerOutOfRange with
    // that value instead of wrapping to a negative number.
    if (v < INT32_MIN || v > INT32_MAX) return fail(SqlError::integer_out_of_range(column, v));
    return static_cast<int32_t>(v);
}

Result<bool, SqlError> Statement::read_bool(int column) const {
    KV_TRY(int64_t v, read_i64(column));
    return v != 0;
}

Result<double, SqlError> Statement::read_double(int column) const {
    // An Integer is refused too: a 3 stored as an integer gives TypeMismatch, not 3.0.
    if (column_type(column) != StorageClass::Real) return fail(mismatch(column));
    return sqlite3_column_double(stmt_, column);
}

Result<std::string_view, SqlError> Statement::read_text_view(int column) const {
    if (column_type(column) != StorageClass::Text) return fail(mismatch(column));
    // The text is fetched before its length, so that the byte count belongs to the UTF-8 form just
    // returned. Using the count also keeps any zero bytes inside the text.
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    int len = sqlite3_column_bytes(stmt_, column);
    if (!text) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(len));
}

// Through the column's value object: one column call instead of three
// (type, text, length), each of which checks the statement again. Safe
// here, where one connection is only ever used under one lock.
bool Statement::peek_text(int column, std::string_view& out) const {
    sqlite3_value* v = sqlite3_column_value(stmt_, column);
    if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
    const unsigned char* text = sqlite3_value_text(v);
    // Answering false leaves `out` untouched, as it does for a value of another type.
    if (!text) return false;
    out = std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(v)));
    return true;
}

// Does for integers what peek_text does for text: a NULL or another type answers false without
// building an error, and `out` keeps its old value.
bool Statement::peek_i64(int column, int64_t& out) const {
    sqlite3_value* v = sqlite3_column_value(stmt_, column);
    if (sqlite3_value_type(v) != SQLITE_INTEGER) return false;
    out = static_cast<int64_t>(sqlite3_value_int64(v));
    return true;
}

Result<std::string, SqlError> Statement::read_text(int column) const {
    KV_TRY(std::string_view v, read_text_view(column));
    // The copy detaches the text from SQLite's buffer, so it stays valid after the next step or
    // reset.
    return std::string(v);
}

Result<std::optional<int64_t>, SqlError> Statement::read_optional_i64(int column) const {
    // NULL has to be caught before the plain reader, which treats it as a mismatch. A value of
    // another type still fails, here and in the two optional readers below.
    if (is_null(column)) return std::optional<int64_t>();
    KV_TRY(int64_t v, read_i64(column));
    return std::optional<int64_t>(v);
}

Result<std::optional<int32_t>, SqlError> Statement::read_optional_i32(int column) const {
    if (is_null(column)) return std::optional<int32_t>();
    KV_TRY(int32_t v, read_i32(column));
    return std::optional<int32_t>(v);
}

Result<std::optional<std::string>, SqlError> Statement::read_optional_text(int column) const {
    if (is_null(column)) return std::optional<std::string>();
    KV_TRY(std::string v, read_text(column));
    return std::optional<std::string>(std::move(v));
}

// --- guards -----------------------------------------------------------------

Result<TransactionGuard, SqlError> TransactionGuard::begin(Connection& conn) {
    // DEFERRED takes no lock until the first read or write, so a busy database shows up at a later
    // statement, not here. SQLite refuses a BEGIN inside an open transaction, and then no guard is
    // made. The guard keeps a pointer to conn, which must outlive it and stay in place.
    KV_TRY_VOID(conn.exec("BEGIN DEFERRED"));
    return TransactionGuard(conn);
}

Result<void, SqlError> TransactionGuard::commit() {
    if (!conn_) return fail(SqlError::invalid_argument("transaction already finished"));
    KV_TRY_VOID(conn_->exec("COMMIT"));
    // Cleared only once COMMIT has succeeded. After a failed one, such as a busy database, the
    // guard is still active: the caller may try again, or the destructor rolls back.
    conn_ = nullptr;
    return {};
}

Result<void, SqlError> TransactionGuard::rollback() {
    if (!conn_) return fail(SqlError::invalid_argument("transaction already finished"));
    // Cleared before the attempt, unlike in commit(), so the guard counts as finished even if
    // ROLLBACK fails and the destructor does not try again.
    Connection* conn = std::exchange(conn_, nullptr);
    // SQLite may already have rolled back on its own.
    if (!conn->in_transaction()) return {};
    return conn->exec("ROLLBACK");
}

TransactionGuard::~TransactionGuard() {
    // SQLite may already have rolled back on its own (a full disk, for
    // one); then there is nothing left to undo.
    if (conn_ && conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
}

// One fixed name serves every level: ROLLBACK TO and RELEASE act on the
// innermost savepoint of that name, which is always this guard's.
Result<SavepointGuard, SqlError> SavepointGuard::begin(Connection& conn) {
    // Sharing a name requires nested guards to end in reverse order of their creation; an outer
    // guard ended first would act on the inner savepoint. Outside a transaction, SAVEPOINT opens
    // one itself.
    KV_TRY_VOID(conn.exec("SAVEPOINT kovalo_savepoint"));
    return SavepointGuard(conn);
}

Result<void, SqlError> SavepointGuard::release() {
    if (!conn_) return fail(SqlError::invalid_argument("savepoint already released"));
    // Inside a transaction this keeps the changes as part of it; for an outermost savepoint that
    // opened the transaction, RELEASE commits. If it fails, conn_ stays set and the destructor
    // undoes the work.
    KV_TRY_VOID(conn_->exec("RELEASE kovalo_savepoint"));
    conn_ = nullptr;
    return {};
}

SavepointGuard::~SavepointGuard() {
    // When SQLite has rolled back the whole transaction by itself, the savepoint went with it and
    // both commands below would fail.
    if (!conn_ || !conn_->in_transaction()) return;
    // ROLLBACK TO undoes the work but keeps the savepoint open; RELEASE then
    // removes it, so an outer transaction carries on as before the guard.
    (void)conn_->exec("ROLLBACK TO kovalo_savepoint");
    (void)conn_->exec("RELEASE kovalo_savepoint");
}

}  // namespace kovalo::db
