#include "tessel_storage/dossier.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dossier_ops.hpp"
#include "migrate.hpp"
#include "tessel_core/try.hpp"
#include "tessel_core/unicode.hpp"

namespace tessel_storage {

namespace fs = std::filesystem;

namespace {

constexpr const char* product_folder = "orvanti-tessel";
constexpr const char* demo_folder = "demo";
constexpr int open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(open_flags == 0x8046);
constexpr int busy_timeout_ms = 5000;

std::optional<std::string> password_database_home() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

// An empty value counts as none: it would make the data location relative to the working
// directory.
std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> home_dir(const Environment& env) {
  if (auto home = non_empty(env.variable("HOME"))) return home;
  return non_empty(env.password_home());
}

// Whether the file system gives metadata for the path, following symbolic links.
bool has_metadata(const fs::path& path) {
  const std::string& native = path.native();
  if (native.find('\0') != std::string::npos) return false;
  struct stat info{};
  return ::stat(native.c_str(), &info) == 0;
}

// Turning a new file to write-ahead logging takes the write lock from inside a read, which
// SQLite does not wait for: a second process switching the same new file at that moment fails
// at once. The switch is tried again, as a busy statement would be, until the busy timeout.
sql::Result<void> switch_to_write_ahead_log(sql::Connection& conn) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
  while (true) {
    auto switched = conn.set_pragma("journal_mode", "WAL");
    if (switched || (switched.error().code() & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
      return switched;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The process's own environment and password database.
Environment process_environment() {
  return Environment{
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read on the main thread
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      password_database_home,
  };
}

}  // namespace

fs::path default_data_dir(const Environment& env) {
  fs::path base;
  auto xdg = env.variable("XDG_DATA_HOME");
  if (xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else if (auto home = home_dir(env)) {
    base = fs::path(*home) / ".local/share";
  } else if (auto tmp = non_empty(env.variable("TMPDIR"))) {
    base = *tmp;
  } else {
    base = "/tmp";
  }
  return base / product_folder;
}

fs::path default_data_dir() { return default_data_dir(process_environment()); }

fs::path default_demo_dir(const Environment& env) { return default_data_dir(env) / demo_folder; }

fs::path default_demo_dir() { return default_demo_dir(process_environment()); }

std::string display_path(const fs::path& path) { return tessel_core::unicode::replace_invalid_utf8(path.native()); }

std::expected<sql::Connection, StorageError> open_connection(const fs::path& path) {
  auto conn = TESSEL_TRY(sql::Connection::open(path.native(), open_flags));
  TESSEL_TRY(conn.set_busy_timeout(busy_timeout_ms));
  TESSEL_TRY(switch_to_write_ahead_log(conn));
  TESSEL_TRY(conn.set_pragma("foreign_keys", "ON"));
  // Every load sorts a few megabytes of rows; spilled to temporary files, that sort cost more
  // than reading them.
  TESSEL_TRY(conn.set_pragma("temp_store", "MEMORY"));
  // Each command loads the whole dossier. SQLite keeps the pages it read while the file does not
  // change, but only 2 MiB of them by default: a larger file was read again from the system at
  // each load. Negative: in KiB, here 64 MiB.
  TESSEL_TRY(conn.set_pragma("cache_size", "-65536"));
  return conn;
}

sql::Error map_id(tessel_core::CoreError error) { return sql::Error::conversion(std::move(error)); }

std::expected<Dossier, StorageError> Dossier::open(const fs::path& dir) {
  const fs::path file = dir / database_file_name;
  if (!has_metadata(file)) {
    return std::unexpected(StorageError::message(fmt::format("aucun dossier.sqlite dans {}", display_path(dir))));
  }
  auto conn = TESSEL_TRY(open_connection(file));
  TESSEL_TRY(migrate(conn));
  return Dossier(dir, std::move(conn));
}

std::expected<std::optional<Dossier>, StorageError> Dossier::create_new(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(StorageError::io(ec));
  const fs::path file = dir / database_file_name;
  if (has_metadata(file)) return std::optional<Dossier>();
  auto conn = TESSEL_TRY(open_connection(file));
  TESSEL_TRY(migrate(conn));
  return std::optional<Dossier>(Dossier(dir, std::move(conn)));
}

std::expected<Dossier, StorageError> Dossier::create(const fs::path& dir) {
  auto created = TESSEL_TRY(create_new(dir));
  if (!created) {
    return std::unexpected(
        StorageError::message(fmt::format("le dossier existe déjà : {}", display_path(dir / database_file_name))));
  }
  return std::move(*created);
}

std::expected<Dossier, StorageError> Dossier::open_or_create(const fs::path& dir) {
  if (has_metadata(dir / database_file_name)) return open(dir);
  auto created = TESSEL_TRY(create_new(dir));
  if (!created) return open(dir);
  return std::move(*created);
}

}  // namespace tessel_storage
