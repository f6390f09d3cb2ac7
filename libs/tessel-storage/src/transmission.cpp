// The transmission pack: its preview, and its Markdown written beside the database.

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tessel_core/pack.hpp"
#include "tessel_core/try.hpp"
#include "tessel_storage/dossier.hpp"

namespace tessel_storage {

namespace fs = std::filesystem;
namespace pack = tessel_core::pack;
using tessel_core::bundle::DemoBundle;
using tessel_core::sheet::MissionSheet;

namespace {

constexpr const char* transmission_pack_file_name = "transmission-pack.md";

StorageError io_error(int err) { return StorageError::io(std::error_code(err, std::generic_category())); }

// An open descriptor, closed when dropped unless close() already did.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // close(2) reports late write errors on some file systems, so its result counts.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::expected<void, StorageError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// How the names of the temporary files that `replace_file` writes beside `target` begin.
std::string temporary_prefix(const fs::path& target) { return fmt::format(".{}.", target.filename().native()); }

// Whether the name is "<prefix><pid>-<n>.tmp" of a process that no longer runs: the temporary
// file of an export killed before its rename. A live writer's file, ours included, is kept.
bool left_by_dead_process(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return false;
  name.remove_prefix(prefix.size());
  name.remove_suffix(4);
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return false;
  const std::string_view pid_text = name.substr(0, dash);
  const std::string_view counter_text = name.substr(dash + 1);
  auto digits = [](std::string_view t) { return t.find_first_not_of("0123456789") == std::string_view::npos; };
  if (!digits(pid_text) || !digits(counter_text) || pid_text.size() > 9) return false;
  pid_t pid = 0;
  for (char c : pid_text) pid = pid * 10 + (c - '0');
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes what earlier exports of the same folder left behind when they were killed; a file
// that cannot be listed or removed stays, which harms nothing.
void remove_left_over_temporaries(const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string prefix = temporary_prefix(target);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (left_by_dead_process(name, prefix)) ::unlink(it->path().c_str());
  }
}

// Replaces `target` whole with `bytes`: a new file beside it (mode 0666 before the umask, as
// for a direct write) takes the text, reaches the disk, then is renamed over the target, so a
// reader or a crash sees either the earlier file or the new one, never a truncated mix. The
// temporary file is removed on every failure.
std::expected<void, StorageError> replace_file(const fs::path& target, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const fs::path folder = target.parent_path();
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder / fmt::format("{}{}-{}.tmp", temporary_prefix(target), ::getpid(), counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::unexpected(io_error(errno));
  }
  if (fd < 0) return std::unexpected(io_error(EEXIST));
  Fd file(fd);
  auto discard = [&](int err) {
    ::unlink(temp.c_str());
    return std::unexpected(io_error(err));
  };
  if (auto written = write_all(file.get(), bytes); !written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::fsync(file.get()) != 0) return discard(errno);
  if (file.close() != 0) return discard(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return discard(errno);
  // The new name reaches the disk with its folder; a failure here leaves the complete file in
  // place, so it is not reported.
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

}  // namespace

namespace {

// The stored dossier and its sheets, read as one state of the file; `conn` is the dossier's own.
std::expected<std::pair<DemoBundle, std::vector<MissionSheet>>, StorageError> read_pack_sources(Dossier& dossier,
                                                                                                sql::Connection& conn) {
  return sql::in_transaction(
      conn, [&](sql::Transaction&) -> std::expected<std::pair<DemoBundle, std::vector<MissionSheet>>, StorageError> {
        auto bundle = TESSEL_TRY(dossier.load_bundle(JournalEvents::checked_only));  // the pack lists no event
        auto sheets = TESSEL_TRY(dossier.list_sheets());
        return std::pair(std::move(bundle), std::move(sheets));
      });
}

}  // namespace

std::expected<pack::TransmissionPack, StorageError> Dossier::transmission_preview() {
  const auto [bundle, sheets] = TESSEL_TRY(read_pack_sources(*this, conn()));
  return pack::preview_pack(bundle, sheets);
}

std::expected<ExportedPack, StorageError> Dossier::export_transmission_pack() {
  const auto [bundle, sheets] = TESSEL_TRY(read_pack_sources(*this, conn()));
  const pack::TransmissionPack preview = pack::preview_pack(bundle, sheets);
  std::string markdown = pack::pack_markdown(bundle, preview, sheets);
  fs::path path = dir() / transmission_pack_file_name;
  remove_left_over_temporaries(path);
  TESSEL_TRY(replace_file(path, markdown));
  return ExportedPack{std::move(path), std::move(markdown)};
}

}  // namespace tessel_storage
