#pragma once

// The faults that a write can meet on disk, each as a small object that sets it up and takes it
// away again: a file-size limit, a folder without write permission, a second connection holding
// the write lock, pages damaged under an open connection, a cut file and a file that is no
// database. Shared by the storage and the command tests.

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tessel_storage/dossier.hpp"

namespace write_faults {

namespace fs = std::filesystem;

enum class Fault {
  size_limit_at_once,   // no write of any file may go past its first byte
  size_limit_part_way,  // the first write goes through, a later one of the same operation fails
  read_only_folder,     // the dossier's folder and files lose their write permission
  write_lock_held,      // another connection holds the database's write lock
  corrupt_pages,        // every table's pages are damaged under the open connection
  truncated_file,       // the database file lost its last page
  not_a_database,       // the database file holds text
};

// The error texts the faults give, behind the product's prefixes.
inline const std::string kIoError = "sqlite : disk I/O error";
inline const std::string kLocked = "sqlite : database is locked";
inline const std::string kMalformed = "sqlite : database disk image is malformed";
inline const std::string kNotADatabase = "sqlite : file is not a database";
inline const std::string kReadOnly = "sqlite : attempt to write a readonly database";
inline const std::string kFileTooLarge = "io : " + std::make_error_code(std::errc::file_too_large).message();
inline const std::string kNoPermission = "io : " + std::make_error_code(std::errc::permission_denied).message();

inline std::string_view fault_name(Fault f) {
  switch (f) {
    case Fault::size_limit_at_once:
      return "SizeLimitAtOnce";
    case Fault::size_limit_part_way:
      return "SizeLimitPartWay";
    case Fault::read_only_folder:
      return "ReadOnlyFolder";
    case Fault::write_lock_held:
      return "WriteLockHeld";
    case Fault::corrupt_pages:
      return "CorruptPages";
    case Fault::truncated_file:
      return "TruncatedFile";
    case Fault::not_a_database:
      return "NotADatabase";
  }
  return "?";
}

// The size of a database page, which the file is cut by.
inline constexpr std::size_t kLastPage = 4096;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every entry of the folder with the bytes of its regular files, except the shared-memory
// index that every reader of the database rewrites and an empty write-ahead log, which holds
// nothing.
inline std::map<std::string, std::string> folder_contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with("-shm") || (name.ends_with("-wal") && it->file_size(ec) == 0)) continue;
    out[name] = it->is_regular_file() ? read_file(it->path()) : std::string("<folder>");
  }
  return out;
}

// The names only, but those of SQLite's log and index, which come and go with connections and
// checkpoints: what a failed operation may not add or remove.
inline std::vector<std::string> entry_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : folder_contents(dir)) {
    if (!name.ends_with("-wal")) names.push_back(name);
  }
  return names;
}

// The file-size limit of the process, with SIGXFSZ ignored so that a write past it fails with
// EFBIG instead of ending the process. `limit` bytes from the start of any file.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

// A second connection to the database file, as another process of the application would have.
inline tessel_storage::sql::Connection second_connection(const fs::path& file) {
  auto conn = tessel_storage::open_connection(file);
  EXPECT_TRUE(conn.has_value()) << conn.error().text();
  return std::move(*conn);
}

inline void run(tessel_storage::sql::Connection& conn, std::string_view sql) {
  auto done = conn.execute(sql);
  ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().text();
}

// Writes the log back into the database file and empties it, so that every page lives in the
// database file and the log's next frames start at its first byte.
inline void checkpoint(const fs::path& file) {
  auto conn = second_connection(file);
  run(conn, "PRAGMA wal_checkpoint(TRUNCATE)");
}

// Holds the write lock (BEGIN IMMEDIATE) from its own connection until dropped.
class WriteLockHolder {
 public:
  explicit WriteLockHolder(const fs::path& file) : conn_(second_connection(file)) { run(conn_, "BEGIN IMMEDIATE"); }
  ~WriteLockHolder() { (void)conn_.execute("ROLLBACK"); }
  WriteLockHolder(const WriteLockHolder&) = delete;
  WriteLockHolder& operator=(const WriteLockHolder&) = delete;

 private:
  tessel_storage::sql::Connection conn_;
};

// A connection keeps the pages it has read until another connection commits; this commit
// changes nothing that the dossier holds (the file's user version, and back).
inline void make_readers_drop_their_pages(const fs::path& file) {
  auto conn = second_connection(file);
  run(conn, "PRAGMA user_version = 7");
  run(conn, "PRAGMA user_version = 0");
}

// Overwrites every page of every table and index but the schema and the migration bookings
// with bytes that no page can hold, under the connections that are open; `restore` puts the
// pages back.
class CorruptPages {
 public:
  explicit CorruptPages(const fs::path& file) : file_(file) {
    checkpoint(file);
    {
      auto conn = second_connection(file);
      auto stmt = conn.prepare(
          "SELECT pageno FROM dbstat WHERE name NOT IN ('sqlite_schema', 'sqlite_master', 'schema_migrations') "
          "AND name NOT LIKE 'sqlite_autoindex_schema_migrations%' ORDER BY pageno");
      EXPECT_TRUE(stmt.has_value());
      while (stmt && stmt->step().value_or(false)) pages_.push_back(stmt->row().integer(0).value());
      auto size = conn.prepare("PRAGMA page_size");
      EXPECT_TRUE(size && size->step().value_or(false));
      page_size_ = static_cast<std::size_t>(size->row().integer(0).value());
    }
    EXPECT_FALSE(pages_.empty());
    original_ = read_file(file);
    std::string damaged = original_;
    for (auto page : pages_) {
      damaged.replace(static_cast<std::size_t>(page - 1) * page_size_, page_size_, page_size_, '\xff');
    }
    overwrite(damaged);
  }

  void restore() { overwrite(original_); }

 private:
  // In place, so that the open connections keep the same file.
  void overwrite(const std::string& bytes) {
    std::fstream out(file_, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    make_readers_drop_their_pages(file_);
  }

  fs::path file_;
  std::vector<std::int64_t> pages_;
  std::size_t page_size_ = 0;
  std::string original_;
};

// Takes the write permission away from the folder and every file in it until dropped.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path dir) : dir_(std::move(dir)) {
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.is_regular_file())
        fs::permissions(e.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    fs::permissions(dir_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  ~ReadOnlyFolder() {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add, ec);
    for (const auto& e : fs::directory_iterator(dir_, ec)) {
      if (e.is_regular_file()) fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  fs::path dir_;
};

// The superuser writes whatever the permission bits say, so a read-only folder means nothing
// to it: `body` then runs in a child process that gives `owned` to an unprivileged user and
// becomes that user. Otherwise it runs here. The child's failures show in its output and exit.
template <class Body>
void as_ordinary_user(const fs::path& owned, Body body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  constexpr uid_t kNobody = 65534;
  std::fflush(stdout);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool dropped = true;
    for (const auto& e : fs::recursive_directory_iterator(owned))
      dropped &= ::lchown(e.path().c_str(), kNobody, kNobody) == 0;
    dropped &= ::chown(owned.c_str(), kNobody, kNobody) == 0;
    dropped &= ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    if (!dropped) {
      std::printf("could not become an unprivileged user\n");
      std::fflush(stdout);
      ::_exit(77);
    }
    body();
    std::fflush(stdout);
    // No destructor runs here: the connections of the parent are not this process's to close.
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "running as root without the right to change user";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged run failed (status " << status << ")";
}

}  // namespace write_faults
