// The SQL layer on a real database file: batches, bound parameters, typed
// readers and their failures, and the guards that roll back.
#include "db/sql.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kovalo::db {
namespace {

// Exercises the SQL wrapper on a file database opened afresh by SetUp: batches, binding, typed
// column reads, error texts and the two rollback guards. Tests create their own tables, run
// statements through conn_ and examine either the returned value or the error's kind, code and
// text. A statement must be stepped onto a row before its columns are read, and a guard undoes its
// work at the end of its scope unless it was committed or released.
class SqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Connection::open(dir_ / "t.db");
        ASSERT_TRUE(opened.ok()) << opened.error().text();
        conn_ = std::move(opened).value();
    }

    // The table name is joined into the SQL because SQLite cannot bind an identifier. A failed
    // read gives -1, which no real count can equal.
    int64_t count(const char* table) {
        auto st = conn_.prepare(std::string("SELECT count(*) FROM ") + table);
        EXPECT_TRUE(st.ok());
        EXPECT_TRUE(st->step_row().ok());
        return st->read_i64(0).value_or(-1);
    }

    test::TempDir dir_;
    Connection conn_;
};

TEST_F(SqlTest, BatchRunsEveryStatementAndStopsAtTheFirstFailure) {
    // PRAGMA journal_mode answers a row; that is not an error.
    ASSERT_TRUE(conn_.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(v); -- comment\nINSERT INTO t VALUES (1);").ok());
    // No transaction surrounds the batch, so the first insert is already committed when the second
    // fails, and the third never runs.
    auto failed = conn_.exec("INSERT INTO t VALUES (2); INSERT INTO missing VALUES (3); INSERT INTO t VALUES (4);");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, SqlError::Kind::Sqlite);
    EXPECT_EQ(failed.error().code, SQLITE_ERROR);
    EXPECT_EQ(failed.error().text(), "no such table: missing");
    EXPECT_EQ(count("t"), 2);  // 1 and 2, but not 4
    EXPECT_TRUE(conn_.exec("").ok());
    // Text holding no statement at all is a success, like the empty batch above.
    EXPECT_TRUE(conn_.exec("  -- only a comment\n").ok());
}

TEST_F(SqlTest, BoundValuesComeBackWithTheirStorageClass) {
    ASSERT_TRUE(conn_.exec("CREATE TABLE t(a, b, c, d, e, f, g, h)").ok());
    auto ins = conn_.prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    ASSERT_TRUE(ins.ok());
    const std::optional<std::string> none;
    const std::optional<int64_t> some = 7;
    // Parameters count from 1 but columns from 0, so the empty string bound as ?6 is read back as
    // column 5, the empty optional as 6 and the filled one as 7.
    ASSERT_TRUE(ins->bind_all(int64_t{-9000000000}, 42, true, 1.5, "it's", std::string(), none, some).ok());
    ASSERT_TRUE(ins->run().ok());
    EXPECT_EQ(conn_.last_insert_rowid(), 1);
    EXPECT_EQ(conn_.changes(), 1);

    auto sel = conn_.prepare("SELECT a, b, c, d, e, f, g, h FROM t");
    ASSERT_TRUE(sel.ok());
    ASSERT_TRUE(sel->step_row().ok());
    EXPECT_EQ(sel->read_i64(0).value(), -9000000000);
    EXPECT_EQ(sel->read_i32(1).value(), 42);
    EXPECT_EQ(sel->read_bool(2).value(), true);
    EXPECT_EQ(sel->read_double(3).value(), 1.5);
    EXPECT_EQ(sel->read_text(4).value(), "it's");
    // An empty text is a value, not NULL.
    EXPECT_EQ(sel->column_type(5), StorageClass::Text);
    EXPECT_EQ(sel->read_optional_text(5).value(), std::optional<std::string>(""));
    EXPECT_EQ(sel->read_optional_text(6).value(), std::nullopt);
    EXPECT_EQ(sel->read_optional_i64(7).value(), std::optional<int64_t>(7));
    // After the single row, step answers false, which is a normal result and not an error.
    EXPECT_FALSE(sel->step().value());
}

TEST_F(SqlTest, AnUnsignedValueBeyondInt64IsRefusedNotWrapped) {
    ASSERT_TRUE(conn_.exec("CREATE TABLE t(a)").ok());
    auto ins = conn_.prepare("INSERT INTO t VALUES (?1)");
    ASSERT_TRUE(ins.ok());
    // 2 to the power 63 is 9223372036854775808, one more than a signed 64-bit integer holds;
    // wrapped, it would be stored as -9223372036854775808.
    auto r = ins->bind(1, uint64_t{1} << 63);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, SqlError::Kind::InvalidArgument);
    EXPECT_TRUE(ins->bind(1, uint64_t{INT64_MAX}).ok());
}

// One row holds a NULL, a wide integer, a small integer, a text and a blob, and each is read with
// fitting and unfitting readers. A failed read leaves the row in place, so the following reads
// still work.
TEST_F(SqlTest, ReadersReportTheFailureKindsTheRowMappersNeed) {
    ASSERT_TRUE(conn_.exec("CREATE TABLE t(n, big, two, txt, blob_col)").ok());
    ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (NULL, 3000000000, 2, 'x', x'00')").ok());
    auto sel = conn_.prepare("SELECT n, big, two, txt, blob_col FROM t");
    ASSERT_TRUE(sel.ok());
    ASSERT_TRUE(sel->step_row().ok());

    auto null_as_int = sel->read_i64(0);
    ASSERT_FALSE(null_as_int.ok());
    EXPECT_EQ(null_as_int.error().kind, SqlError::Kind::TypeMismatch);
    EXPECT_EQ(null_as_int.error().column, 0);
    EXPECT_EQ(null_as_int.error().column_name, "n");
    EXPECT_EQ(null_as_int.error().found, StorageClass::Null);
    EXPECT_EQ(null_as_int.error().text(), "Invalid column type Null at index: 0, name: n");

    // 3000000000 fits a 64-bit column but not a 32-bit one.
    EXPECT_EQ(sel->read_i64(1).value(), 3000000000);
    auto narrow = sel->read_i32(1);
    ASSERT_FALSE(narrow.ok());
    EXPECT_EQ(narrow.error().kind, SqlError::Kind::IntegerOutOfRange);
    EXPECT_EQ(narrow.error().value, 3000000000);
    EXPECT_EQ(narrow.error().column, 1);

    EXPECT_TRUE(sel->read_bool(2).value());  // any non-zero is true
    EXPECT_FALSE(sel->read_bool(0).ok());    // NULL is no boolean
    EXPECT_FALSE(sel->read_text(1).ok());    // an integer is no text
    EXPECT_FALSE(sel->read_i64(3).ok());     // nor a text an integer
    EXPECT_FALSE(sel->read_optional_text(4).ok());
    // The optional reader accepts the same NULL that read_i64 refused above.
    EXPECT_EQ(sel->read_optional_i64(0).value(), std::nullopt);
}

TEST(SqlErrorText, DescribesEveryKind) {
    EXPECT_EQ(SqlError::no_row().text(), "Query returned no rows");
    EXPECT_EQ(SqlError::integer_out_of_range(3, 3000000000).text(), "Integer 3000000000 out of range at index 3");
    EXPECT_EQ(SqlError::conversion(3, StorageClass::Text, "Unknown backtest status: done").text(),
              "Conversion error from type Text at index: 3, Unknown backtest status: done");
    // An error from SQLite shows only SQLite's own message; the two codes stay out of the text.
    EXPECT_EQ(SqlError::sqlite(19, 2067, "UNIQUE constraint failed: t.a").text(), "UNIQUE constraint failed: t.a");
}

// An empty result is an error for step_row, while plain step reports the end of the rows as false.
TEST_F(SqlTest, StepRowFailsWithNoRowOnAnEmptyResult) {
    ASSERT_TRUE(conn_.exec("CREATE TABLE t(a)").ok());
    auto sel = conn_.prepare("SELECT a FROM t");
    ASSERT_TRUE(sel.ok());
    auto r = sel->step_row();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, SqlError::Kind::NoRow);
}

TEST_F(SqlTest, ConstraintFailuresCarryTheirResultCodes) {
    ASSERT_TRUE(conn_.exec("CREATE TABLE t(a UNIQUE); INSERT INTO t VALUES (1)").ok());
    auto r = conn_.exec("INSERT INTO t VALUES (1)");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT);
    // The extended code tells a UNIQUE violation from other constraint failures, which share the
    // primary code.
    EXPECT_EQ(r.error().extended_code, SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(r.error().text(), "UNIQUE constraint failed: t.a");
}

TEST_F(SqlTest, TransactionRollsBackUnlessCommitted) {
    ASSERT_TRUE(conn_.exec("CREATE TABLE t(a)").ok());
    {
        auto tx = TransactionGuard::begin(conn_);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (1)").ok());
        // Confirms that the insert ran inside the guard's transaction, so that the empty table
        // below is the work of the rollback.
        EXPECT_TRUE(conn_.in_transaction());
    }
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(count("t"), 0);
    {
        auto tx = TransactionGuard::begin(conn_);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (1)").ok());
        ASSERT_TRUE(tx->commit().ok());
        // The refused second commit must not disturb the first: the row is still there once the
        // guard has gone.
        EXPECT_FALSE(tx->commit().ok());  // only once
    }
    EXPECT_EQ(count("t"), 1);
}

// Four inserts at different depths: 1 in the transaction, 2 in a released savepoint, 3 in one
// dropped inside it, 4 in one dropped later. Rows 1 and 2 remain.
TEST_F(SqlTest, SavepointUndoesOnlyItsOwnWorkInsideATransaction) {
    ASSERT_TRUE(conn_.exec("CREATE TABLE t(a)").ok());
    auto tx = TransactionGuard::begin(conn_);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (1)").ok());
    {
        auto outer = SavepointGuard::begin(conn_);
        ASSERT_TRUE(outer.ok());
        ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (2)").ok());
        {
            auto inner = SavepointGuard::begin(conn_);
            ASSERT_TRUE(inner.ok());
            ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (3)").ok());
        }  // dropped: 3 goes, 2 stays
        EXPECT_EQ(count("t"), 2);
        // Releasing inside a transaction only hands the work to that transaction; row 2 becomes
        // permanent with the commit further down.
        ASSERT_TRUE(outer->release().ok());
    }
    {
        auto dropped = SavepointGuard::begin(conn_);
        ASSERT_TRUE(dropped.ok());
        ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (4)").ok());
    }
    EXPECT_TRUE(conn_.in_transaction());  // the outer transaction carries on
    ASSERT_TRUE(tx->commit().ok());
    EXPECT_EQ(count("t"), 2);
}

// In SQLite a savepoint opened with no transaction active starts one itself, and releasing that
// outermost savepoint commits it.
TEST_F(SqlTest, SavepointOutsideATransactionCommitsOnRelease) {
    ASSERT_TRUE(conn_.exec("CREATE TABLE t(a)").ok());
    {
        auto sp = SavepointGuard::begin(conn_);
        ASSERT_TRUE(sp.ok());
        ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (1)").ok());
    }
    // Rolling back to a savepoint leaves it open in SQLite, so this shows that the dropped guard
    // also ended it and left no transaction behind.
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(count("t"), 0);
    {
        auto sp = SavepointGuard::begin(conn_);
        ASSERT_TRUE(sp.ok());
        ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (1)").ok());
        ASSERT_TRUE(sp->release().ok());
    }
    // The release closed the transaction that the savepoint had started, so no separate commit is
    // needed for the row to stay.
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(count("t"), 1);
}

}  // namespace
}  // namespace kovalo::db
