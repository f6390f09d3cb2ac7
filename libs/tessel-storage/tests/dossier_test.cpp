/*
 * Checks where the dossier lives by default, how paths are shown, how a connection is configured,
 * how dossiers are opened and created, and how identifier errors are converted. The directory
 * rules run on a fake environment, apart from one test that changes the real one and puts it back.
 * Tests that create files do so in a temporary folder of their own. Failures are mostly compared
 * by their full text, and often by the kind of error too, so rewording a message breaks tests
 * here. Where a test needs raw SQL on an open dossier, it reaches the underlying connection
 * through DossierConnection.
 */
#include "tessel_storage/dossier.hpp"

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dossier_ops.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_test/dossier_connection.hpp"
#include "tessel_test/temp_dir.hpp"

namespace {

using tessel_test::TempDir;
namespace fs = std::filesystem;
using tessel_storage::Dossier;
using tessel_storage::Environment;
using tessel_storage::StorageError;
using ::testing::StartsWith;

// Both closures own copies of their data, so the environment stays usable after the arguments are
// gone. An unset variable gives no value while an empty one gives an empty string, and the cases
// below need that difference.
Environment fake_environment(std::map<std::string, std::string> vars, std::optional<std::string> password_home) {
  return Environment{
      [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
      },
      [password_home] { return password_home; },
  };
}

TEST(DefaultDataDir, FollowsTheXdgRuleThenHomeThenTemporaryDirectory) {
  // The cases walk down the order of preference: absolute XDG_DATA_HOME, HOME, password database,
  // TMPDIR, /tmp, with empty values skipped. Only the two home directories get .local/share
  // inserted: HOME=/home/u gives /home/u/.local/share/orvanti-tessel, while TMPDIR=/t gives
  // /t/orvanti-tessel.
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::optional<std::string> password_home;
    const char* expected;
  } cases[] = {
      {"absolute XDG wins", {{"XDG_DATA_HOME", "/data/x"}, {"HOME", "/home/u"}}, "/home/pw", "/data/x/orvanti-tessel"},
      {"absolute XDG without any home", {{"XDG_DATA_HOME", "/data/x"}}, std::nullopt, "/data/x/orvanti-tessel"},
      {"relative XDG ignored",
       {{"XDG_DATA_HOME", "data/x"}, {"HOME", "/home/u"}},
       std::nullopt,
       "/home/u/.local/share/orvanti-tessel"},
      {"empty XDG ignored",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
       std::nullopt,
       "/home/u/.local/share/orvanti-tessel"},
      {"HOME before the password database", {{"HOME", "/home/u"}}, "/home/pw", "/home/u/.local/share/orvanti-tessel"},
      {"empty HOME falls back to the password database",
       {{"HOME", ""}},
       "/home/pw",
       "/home/pw/.local/share/orvanti-tessel"},
      {"unset HOME falls back to the password database", {}, "/home/pw", "/home/pw/.local/share/orvanti-tessel"},
      {"no home: TMPDIR", {{"TMPDIR", "/var/tmp"}}, std::nullopt, "/var/tmp/orvanti-tessel"},
      {"no home, no TMPDIR: /tmp", {}, std::nullopt, "/tmp/orvanti-tessel"},
      {"no home, empty TMPDIR: /tmp", {{"TMPDIR", ""}}, std::nullopt, "/tmp/orvanti-tessel"},
      {"empty password home counts as none", {{"TMPDIR", "/t"}}, "", "/t/orvanti-tessel"},
  };
  for (const auto& c : cases) {
    auto env = fake_environment(c.vars, c.password_home);
    EXPECT_EQ(tessel_storage::default_data_dir(env), fs::path(c.expected)) << c.name;
    EXPECT_EQ(tessel_storage::default_demo_dir(env), fs::path(c.expected) / "demo") << c.name;
  }
}

TEST(DefaultDataDir, ProcessEnvironmentIsRead) {
  const char* before = std::getenv("XDG_DATA_HOME");
  // The value is copied because the pointer from getenv may not survive the setenv below. No value
  // records that the variable was unset, which is not the same as empty.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_DATA_HOME", "/srv/xdg-test", 1);
  // The result is kept and compared only after the variable is restored, so later tests in this
  // process find the environment as it was.
  const fs::path demo = tessel_storage::default_demo_dir();
  if (saved)
    ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(demo, fs::path("/srv/xdg-test/orvanti-tessel/demo"));
}

TEST(DisplayPath, InvalidUtf8BecomesReplacementCharacters) {
  // Valid sequences, including the four-byte one, must come through unchanged. The literals
  // holding \xFF and the b after it are split because a hex escape would otherwise take the b as
  // another digit.
  struct Case {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"/home/é/dossier", "/home/é/dossier"},
      {"/a\xFF"
       "b",
       "/a\xEF\xBF\xBD"
       "b"},
      {"/a\xE2\x82", "/a\xEF\xBF\xBD"},                              // truncated sequence: one replacement
      {"/a\xED\xA0\x80", "/a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte
      {"/\xF0\x9F\x98\x80", "/\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(tessel_storage::display_path(c.raw), c.shown);
}

TEST(OpenConnection, ConfiguresJournalForeignKeysBusyTimeoutTemporaryStoreAndPageCache) {
  TempDir dir;
  auto conn = tessel_storage::open_connection(dir / "fresh.sqlite");
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_TRUE(fs::exists(dir / "fresh.sqlite"));
  // Steps once and moves the statement out to the caller, because the row is read through the
  // statement and must outlive the lambda.
  auto first_row = [&](const char* sql) {
    auto stmt = conn->prepare(sql);
    EXPECT_TRUE(stmt && stmt->step().value_or(false)) << sql;
    return std::move(*stmt);
  };
  auto journal = first_row("PRAGMA journal_mode");
  // SQLite records WAL mode in the file itself, whereas the settings checked below belong to each
  // connection and must be set again at every opening.
  EXPECT_EQ(journal.row().text(0).value(), "wal");
  auto foreign_keys = first_row("PRAGMA foreign_keys");
  EXPECT_EQ(foreign_keys.row().integer(0).value(), 1);
  auto busy = first_row("PRAGMA busy_timeout");
  // In milliseconds, so a blocked connection waits up to five seconds for a lock.
  EXPECT_EQ(busy.row().integer(0).value(), 5000);
  auto temp_store = first_row("PRAGMA temp_store");
  EXPECT_EQ(temp_store.row().integer(0).value(), 2);  // memory
  auto cache_size = first_row("PRAGMA cache_size");
  // SQLite reads a negative size as KiB and a positive one as a number of pages, so this is 64 MiB
  // whatever the page size.
  EXPECT_EQ(cache_size.row().integer(0).value(), -65536);  // KiB
}

TEST(OpenConnection, FailuresAreSqliteErrors) {
  TempDir dir;
  fs::create_directory(dir / "a-directory");
  // The temporary stream is closed at the end of this statement, so all 4096 bytes are on disk
  // before the file is opened as a database.
  std::ofstream(dir / "garbage.sqlite") << std::string(4096, 'x');
  // The path with a NUL is built with an explicit length of 8; without it the string would stop at
  // /tmp/a and the case would test an ordinary path.
  struct Case {
    fs::path path;
    const char* text;
  } cases[] = {
      {dir / "no-such-folder" / "x.sqlite", "sqlite : unable to open database file"},
      {dir / "garbage.sqlite", "sqlite : file is not a database"},
      {std::string("/tmp/a\0b", 8), "sqlite : chemin de fichier contenant un octet NUL"},
  };
  for (const auto& c : cases) {
    auto conn = tessel_storage::open_connection(c.path);
    ASSERT_FALSE(conn) << c.path;
    EXPECT_EQ(conn.error().text(), c.text);
    EXPECT_TRUE(std::holds_alternative<StorageError::Sqlite>(conn.error().value()));
  }
  // Only the failure is checked for a directory, not its text.
  EXPECT_FALSE(tessel_storage::open_connection(dir / "a-directory"));
}

TEST(DossierOpen, FolderWithoutTheFileIsRefusedAndLeftUntouched) {
  TempDir dir;
  const fs::path missing = dir / "never-made";
  // An existing folder without the file and a folder that does not exist must give the same
  // message.
  for (const fs::path& target : {dir.path(), missing}) {
    auto dossier = Dossier::open(target);
    ASSERT_FALSE(dossier);
    EXPECT_EQ(dossier.error().text(), "aucun dossier.sqlite dans " + target.string());
  }
  // The missing folder lies inside this one, so emptiness shows that neither a database file nor
  // the folder itself was made.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DossierOpen, DirectoryNamedLikeTheFilePassesTheTestThenFailsInSqlite) {
  TempDir dir;
  // A directory takes the file's name: opening gets past the existence test and fails in SQLite,
  // while creation sees the name as taken and refuses.
  fs::create_directory(dir / "dossier.sqlite");
  auto opened = Dossier::open(dir.path());
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error().text(), StartsWith("sqlite : "));
  auto created = Dossier::create(dir.path());
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(), "le dossier existe déjà : " + (dir / "dossier.sqlite").string());
}

TEST(DossierCreate, MakesMissingParentsAndAMigratedFile) {
  TempDir dir;
  const fs::path target = dir / "a/b/c";
  auto dossier = Dossier::create(target);
  ASSERT_TRUE(dossier) << dossier.error().text();
  EXPECT_EQ(dossier->dir(), target);
  EXPECT_TRUE(fs::is_regular_file(target / "dossier.sqlite"));
  // COALESCE turns the NULL that MAX gives on an empty table into 0, so a file with no recorded
  // migration would fail the comparison instead of the read.
  auto stmt = tessel_storage::DossierConnection::of(*dossier).prepare(
      "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value());
  // The highest schema version; adding a migration means raising this number.
  EXPECT_EQ(stmt->row().integer(0).value(), 2);
}

TEST(DossierCreate, SecondCreateIsRefusedWithTheFilePath) {
  TempDir dir;
  // The first dossier stays open during the second attempt, so the checks below can still use its
  // connection.
  auto first = Dossier::create(dir.path());
  ASSERT_TRUE(first) << first.error().text();
  auto second = Dossier::create(dir.path());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "le dossier existe déjà : " + (dir / "dossier.sqlite").string());
  EXPECT_TRUE(std::holds_alternative<StorageError::Message>(second.error().value()));
  // The refused call touched nothing: the first dossier and a later open still work.
  EXPECT_TRUE(tessel_storage::DossierConnection::of(*first).execute("SELECT 1 FROM organizations"));
  EXPECT_TRUE(Dossier::open(dir.path()));
}

TEST(DossierCreate, FolderThatCannotBeMadeIsAnIoError) {
  TempDir dir;
  // A regular file stands where a parent folder is needed, so the folder cannot be made whatever
  // the user's permissions.
  std::ofstream(dir / "plain-file") << "x";
  auto dossier = Dossier::create(dir / "plain-file" / "demo");
  ASSERT_FALSE(dossier);
  EXPECT_EQ(dossier.error().text(), "io : Not a directory");
  EXPECT_TRUE(std::holds_alternative<StorageError::Io>(dossier.error().value()));
}

TEST(DossierOpen, TwoOpeningsAreIndependentConnections) {
  TempDir dir;
  // The created dossier is a temporary and closes at the end of this statement, leaving only the
  // openings below.
  ASSERT_TRUE(Dossier::create(dir.path()));
  // Opened before the insert, so the count at the end shows that this connection sees a row
  // committed later by another and still works after that one has closed.
  auto b = Dossier::open(dir.path());
  ASSERT_TRUE(b);
  {
    auto a = Dossier::open(dir.path());
    ASSERT_TRUE(a);
    ASSERT_TRUE(tessel_storage::DossierConnection::of(*a).execute(
        "INSERT INTO organizations (id, name, created_at) VALUES ('O', 'n', 1)"));
  }  // the first connection closes here
  auto stmt = tessel_storage::DossierConnection::of(*b).prepare("SELECT COUNT(*) FROM organizations");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->row().integer(0).value(), 1);
}

TEST(MapId, BadIdentifierReadsAsASqliteConversionError) {
  auto parsed = tessel_core::ids::parse_ulid("pas-un-ulid");
  ASSERT_FALSE(parsed);
  // The text gains the storage layer's prefix while the original error stays attached, so callers
  // can still reach it through core().
  StorageError error = tessel_storage::map_id(parsed.error());
  EXPECT_EQ(error.text(), "sqlite : identifiant ULID invalide (26 caractères attendus) : pas-un-ulid");
  const auto& sqlite = std::get<StorageError::Sqlite>(error.value());
  EXPECT_EQ(sqlite.error.kind(), tessel_storage::sql::Error::Kind::Conversion);
  ASSERT_TRUE(sqlite.error.core());
  EXPECT_EQ(*sqlite.error.core(), parsed.error());
}

}  // namespace
