/*
 * Exercises the SQLite wrapper: opening, prepared statements, typed column reads, scripts and
 * transactions, each against a database file in a temporary directory. The fixture opens one
 * connection and creates table t, which the tests change through db() and measure with count().
 * Tests that need to know what SQLite really ran call trace() first and then search the recorded
 * statements. Locking and isolation tests open a second connection on the same file, which is why
 * the database is not in memory.
 */
#include "tessel_storage/sqlite.hpp"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tessel_test/temp_dir.hpp"

namespace {

using tessel_storage::sql::Connection;
using tessel_storage::sql::Error;
using tessel_storage::sql::Transaction;
using tessel_test::TempDir;

constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

class SqliteLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open((dir / "layer.sqlite").string(), kFlags);
    ASSERT_TRUE(opened) << opened.error().text();
    conn.emplace(std::move(*opened));
    ASSERT_TRUE(db().execute("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b INTEGER, c TEXT NOT NULL DEFAULT '')"));
  }

  Connection& db() { return *conn; }

  // Gives -1 when the column cannot be read as an integer, a value that no COUNT can return.
  std::int64_t count(const char* sql) {
    auto stmt = db().prepare(sql);
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->step().value_or(false));
    return stmt->row().integer(0).value_or(-1);
  }

  // Records every statement SQLite starts on the connection.
  void trace() {
    statements.clear();
    // The lambda captures nothing, so it converts to the C callback SQLite expects, and the list
    // travels through the context pointer. For this event p is the statement being started, and
    // sqlite3_sql returns its text as prepared, without the bound values.
    sqlite3_trace_v2(
        db().handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* p, void*) {
          auto* out = static_cast<std::vector<std::string>*>(ctx);
          out->emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(p)));
          return 0;
        },
        &statements);
  }

  // Declared before the connection, so it is destroyed after it: the database is closed before its
  // directory goes away.
  TempDir dir;
  std::optional<Connection> conn;
  std::vector<std::string> statements;
};

TEST_F(SqliteLayer, BoundValuesAreDataNeverSql) {
  const std::string tricky = "'); DROP TABLE t; -- « é » \"q\" \\ \n";
  // The explicit length keeps the zero byte and the "b" after it. Without it the string would end
  // at "a" and the case would test nothing.
  const std::string with_nul("a\0b", 3);
  // The rows cover both integer limits, and keep NULL apart from empty text and from zero, which
  // the optional readers must not confuse.
  struct Case {
    std::optional<std::string> a;
    std::optional<std::int64_t> b;
  } cases[] = {
      {tricky, INT64_MIN},
      {with_nul, INT64_MAX},
      {std::nullopt, std::nullopt},
      {std::string(), 0},
  };
  auto insert = db().prepare("INSERT INTO t (id, a, b) VALUES (?1, ?2, ?3)");
  ASSERT_TRUE(insert);
  std::int64_t id = 0;
  for (const auto& c : cases) {
    // Identifiers run from 1 to 4 in the order of the cases, so the select ordered by id can be
    // checked against the same array.
    ASSERT_TRUE(insert->bind_all(++id, c.a, c.b));
    ASSERT_TRUE(insert->run());
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // round depends on this.
    insert->reset();
  }
  auto select = db().prepare("SELECT a, b FROM t ORDER BY id");
  ASSERT_TRUE(select);
  for (const auto& c : cases) {
    ASSERT_TRUE(select->step().value());
    auto row = select->row();
    EXPECT_EQ(row.optional_text(0).value(), c.a);
    EXPECT_EQ(row.optional_integer(1).value(), c.b);
  }
  EXPECT_FALSE(select->step().value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM t"), 4);
}

TEST_F(SqliteLayer, ColumnReadersCheckTheStorageClass) {
  // One row with every storage class. The last column is of class TEXT but holds the byte ff,
  // which is not valid UTF-8, so only a check of the content can refuse it.
  auto stmt = db().prepare("SELECT 7, 'texte', NULL, 1.5, x'00', CAST(x'ff' AS TEXT)");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value());
  auto row = stmt->row();
  enum Reader { Text, OptText, Int, OptInt };
  struct Case {
    int col;
    Reader reader;
    const char* error;  // nullptr: the read succeeds
  } cases[] = {
      {0, Int, nullptr},
      {0, OptInt, nullptr},
      {0, Text, "type de colonne invalide : 7 (index 0) contient INTEGER, TEXT attendu"},
      {1, Text, nullptr},
      {1, Int, "type de colonne invalide : 'texte' (index 1) contient TEXT, INTEGER attendu"},
      {2, OptText, nullptr},
      {2, OptInt, nullptr},
      {2, Text, "type de colonne invalide : NULL (index 2) contient NULL, TEXT attendu"},
      {2, Int, "type de colonne invalide : NULL (index 2) contient NULL, INTEGER attendu"},
      {3, Int, "type de colonne invalide : 1.5 (index 3) contient REAL, INTEGER attendu"},
      {4, OptText, "type de colonne invalide : x'00' (index 4) contient BLOB, TEXT attendu"},
      {5, Text, "texte UTF-8 invalide dans la colonne CAST(x'ff' AS TEXT) (index 5)"},
  };
  for (const auto& c : cases) {
    // Holds the error outside the results, whose types differ by reader, so that one set of checks
    // serves all four.
    std::optional<Error> error;
    switch (c.reader) {
      case Text:
        if (auto r = row.text(c.col); !r) error = r.error();
        break;
      case OptText:
        if (auto r = row.optional_text(c.col); !r) error = r.error();
        break;
      case Int:
        if (auto r = row.integer(c.col); !r) error = r.error();
        break;
      case OptInt:
        if (auto r = row.optional_integer(c.col); !r) error = r.error();
        break;
    }
    SCOPED_TRACE(testing::Message() << "column " << c.col << " reader " << c.reader);
    if (c.error == nullptr) {
      // The message is evaluated only when the check fails, that is, when there is an error to
      // dereference.
      EXPECT_FALSE(error) << error->text();
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->text(), c.error);
      EXPECT_EQ(error->kind(), Error::Kind::Conversion);
    }
  }
  EXPECT_EQ(row.text(1).value(), "texte");
  EXPECT_EQ(row.integer(0).value(), 7);
}

TEST_F(SqliteLayer, SqliteErrorsCarryTheMessageAndExtendedCode) {
  // SQLite resolves column names while compiling, so the error comes from prepare, before any
  // step.
  auto bad = db().prepare("SELECT nope FROM t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "no such column: nope");
  EXPECT_EQ(bad.error().kind(), Error::Kind::Sqlite);

  ASSERT_TRUE(db().execute("INSERT INTO t (id) VALUES (1)"));
  auto dup = db().execute("INSERT INTO t (id) VALUES (1)");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), "UNIQUE constraint failed: t.id");
  // The message speaks of UNIQUE, and only the extended code tells that the primary key was hit.
  // The plain code would be SQLITE_CONSTRAINT for every kind of constraint.
  EXPECT_EQ(dup.error().code(), SQLITE_CONSTRAINT_PRIMARYKEY);
}

TEST_F(SqliteLayer, PrepareTakesExactlyOneStatement) {
  // Comments, blanks and lone semicolons after the statement do not count as a second one.
  EXPECT_TRUE(db().prepare("SELECT 1; -- fin\n ;"));
  auto two = db().prepare("SELECT 1; SELECT 2");
  ASSERT_FALSE(two);
  // The kind is Other because the wrapper itself refuses here; SQLite would compile the first
  // statement and leave the rest unread.
  EXPECT_EQ(two.error().kind(), Error::Kind::Other);
  auto none = db().prepare("-- rien");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), Error::Kind::Other);
}

TEST_F(SqliteLayer, ScriptStopsAtTheFirstFailingStatement) {
  // The first CREATE succeeds, the lone semicolon is skipped, the second CREATE fails and b is
  // never reached. Table a stays, since the script is not wrapped in a transaction of its own.
  auto ran =
      db().execute_script("-- a comment line\nCREATE TABLE a (x);\n;\nCREATE TABLE a (x);\nCREATE TABLE b (x);\n");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().text(), "table a already exists");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'a'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'"), 0);

  EXPECT_TRUE(db().execute_script("CREATE TABLE c (x); /* trailing */ \n-- done\n"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'c'"), 1);
}

TEST_F(SqliteLayer, TransactionCommitsOrRollsBackWhenDropped) {
  {
    // Leaving this block without a commit makes the guard's destructor undo the insert; the second
    // block commits and keeps its row.
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx);
    EXPECT_FALSE(db().autocommit());
    ASSERT_TRUE(db().execute("INSERT INTO t (id) VALUES (1)"));
  }
  EXPECT_TRUE(db().autocommit());
  EXPECT_EQ(count("SELECT COUNT(*) FROM t"), 0);
  {
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db().execute("INSERT INTO t (id) VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM t"), 1);
}

TEST_F(SqliteLayer, FailedStatementInsideATransactionIsRolledBackWhole) {
  trace();
  {
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db().execute("INSERT INTO t (id) VALUES (1)"));
    // A constraint failure undoes only its own statement and leaves the transaction open. The
    // first insert disappears because the guard is dropped, with exactly one ROLLBACK.
    ASSERT_FALSE(db().execute("INSERT INTO t (id) VALUES (1)"));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM t"), 0);
  EXPECT_EQ(std::count(statements.begin(), statements.end(), "ROLLBACK"), 1);
}

TEST_F(SqliteLayer, NoRollbackOnceSqliteHasLeftTheTransaction) {
  trace();
  {
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db().execute("INSERT INTO t (id) VALUES (1)"));
    ASSERT_TRUE(db().execute("COMMIT"));  // ended behind the guard's back
  }
  // The guard has to look at the connection's state before it acts: in SQLite, a ROLLBACK without
  // an open transaction is an error. The committed row stays.
  EXPECT_EQ(std::count(statements.begin(), statements.end(), "ROLLBACK"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM t"), 1);
}

// Inside a transaction, a transaction is a savepoint: dropping it undoes only its own writes,
// and committing it leaves the decision to the outer one.
TEST_F(SqliteLayer, ATransactionInsideATransactionIsASavepoint) {
  trace();
  {
    auto outer = Transaction::begin(db());
    ASSERT_TRUE(outer);
    ASSERT_TRUE(db().execute("INSERT INTO t (id) VALUES (1)"));
    {
      auto dropped = Transaction::begin(db());
      ASSERT_TRUE(dropped);
      ASSERT_TRUE(db().execute("INSERT INTO t (id) VALUES (2)"));
    }
    {
      auto kept = Transaction::begin(db());
      ASSERT_TRUE(kept);
      ASSERT_TRUE(db().execute("INSERT INTO t (id) VALUES (3)"));
      ASSERT_TRUE(kept->commit());
    }
    // Committing the inner transaction does not end the outer one, so autocommit is still off.
    EXPECT_FALSE(db().autocommit());
    ASSERT_TRUE(outer->commit());
  }
  auto ids = db().prepare("SELECT group_concat(id, ',') FROM t ORDER BY id");
  ASSERT_TRUE(ids && *ids->step());
  EXPECT_EQ(ids->row().text(0).value(), "1,3");
  // Compares the whole statement text, so a rollback to a savepoint does not count. Zero means
  // that dropping the inner guard never rolled back the outer transaction, which would have lost
  // row 1.
  EXPECT_EQ(std::count(statements.begin(), statements.end(), "ROLLBACK"), 0);
}

// An immediate transaction holds the write lock from its start: a second connection cannot
// begin one until it ends.
TEST_F(SqliteLayer, AnImmediateTransactionHoldsTheWriteLockFromItsStart) {
  auto other = Connection::open((dir / "layer.sqlite").string(), kFlags);
  ASSERT_TRUE(other);
  // A short wait, in milliseconds, so that the expected refusal comes quickly.
  ASSERT_TRUE(other->set_busy_timeout(10));
  {
    auto tx = Transaction::begin_immediate(db());
    ASSERT_TRUE(tx);
    auto refused = Transaction::begin_immediate(*other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "database is locked");
    // A refused begin must leave no transaction open on the connection that asked.
    EXPECT_TRUE(other->autocommit());
    ASSERT_TRUE(tx->commit());
  }
  auto later = Transaction::begin_immediate(*other);
  EXPECT_TRUE(later);
}

// The write helper takes the lock before its body reads anything, commits what succeeds and
// undoes what fails; a lock that cannot be had comes back as the body's own error.
TEST_F(SqliteLayer, AWriteTransactionLocksFirstAndCommitsOnlyASuccess) {
  auto other = Connection::open((dir / "layer.sqlite").string(), kFlags);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->set_busy_timeout(10));
  using Outcome = tessel_storage::sql::Result<int>;
  auto insert = [&](int id, bool succeed) {
    return tessel_storage::sql::in_write_transaction(db(), [&](Transaction&) -> Outcome {
      // Tried before the body's first statement, so the lock must come from the helper and not
      // from the insert.
      EXPECT_FALSE(Transaction::begin_immediate(*other)) << "the lock is not held";
      if (!db().execute(fmt::format("INSERT INTO t (id) VALUES ({})", id))) return std::unexpected(Error::other("?"));
      if (!succeed) return std::unexpected(Error::other("refusé"));
      return id;
    });
  };
  EXPECT_EQ(insert(1, true), Outcome(1));
  EXPECT_EQ(insert(2, false), Outcome(std::unexpected(Error::other("refusé"))));
  EXPECT_TRUE(db().autocommit());
  EXPECT_EQ(count("SELECT COUNT(*) FROM t WHERE id = 1"), 1);
  // Row 2 was inserted and then undone because the body returned an error, which leaves row 1
  // alone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM t"), 1);

  // Stays in scope until the test ends, so the other connection keeps the lock during the attempt
  // below.
  auto held = Transaction::begin_immediate(*other);
  ASSERT_TRUE(held);
  ASSERT_TRUE(db().set_busy_timeout(10));
  bool ran = false;
  auto locked = tessel_storage::sql::in_write_transaction(db(), [&](Transaction&) -> Outcome {
    ran = true;
    return 3;
  });
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().text(), "database is locked");
  // The lock failed before the body was called, so a body may rely on holding the lock from its
  // first line.
  EXPECT_FALSE(ran);
}

// Under write-ahead logging, a read transaction sees the file as it was at its first read,
// whatever another connection commits meanwhile; the next one sees the commit.
TEST_F(SqliteLayer, AReadTransactionSeesOneStateWhileAnotherConnectionCommits) {
  // With the default rollback journal, the other connection could not commit while this one was in
  // the middle of its read transaction.
  ASSERT_TRUE(db().set_pragma("journal_mode", "WAL"));
  auto other = Connection::open((dir / "layer.sqlite").string(), kFlags);
  ASSERT_TRUE(other);
  using Counts = tessel_storage::sql::Result<std::pair<std::int64_t, std::int64_t>>;
  auto read_twice = [&] {
    return tessel_storage::sql::in_transaction(db(), [&](Transaction&) -> Counts {
      // This first read fixes the state the transaction sees; the insert that follows commits at
      // once on the other connection.
      const std::int64_t first = count("SELECT COUNT(*) FROM t");
      if (!other->execute("INSERT INTO t (a) VALUES ('autre')")) return std::unexpected(Error::other("?"));
      return std::pair(first, count("SELECT COUNT(*) FROM t"));
    });
  };
  // The first call reads 0, the other connection adds a row, and the second read still gives 0.
  // The next call starts from 1 and does not see the row added during it either.
  EXPECT_EQ(read_twice(), Counts(std::pair(0, 0)));
  EXPECT_EQ(read_twice(), Counts(std::pair(1, 1)));
}

TEST(SqliteConnection, PathWithNulIsRefusedBeforeSqlite) {
  // The length of 8 takes in the zero byte and the "b". SQLite receives paths as C strings and
  // would have opened "/tmp/a" instead, so the wrapper has to refuse first.
  auto opened = Connection::open(std::string("/tmp/a\0b", 8), kFlags);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), Error::Kind::Other);
}

TEST(SqliteConnection, MissingFileWithoutCreateFlagFails) {
  TempDir dir;
  auto opened = Connection::open((dir / "absent.sqlite").string(), SQLITE_OPEN_READWRITE);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "unable to open database file");
  // The failed open must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.sqlite"));
}

}  // namespace
