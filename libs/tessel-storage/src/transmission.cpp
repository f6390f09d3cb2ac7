// The transmission pack: its preview, and its Markdown written beside the database.

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tessel_core/pack.hpp"
#include "tessel_storage/dossier_ops.hpp"

namespace tessel_storage {

namespace fs = std::filesystem;
namespace pack = tessel_core::pack;

namespace {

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
    temp = folder / fmt::format(".{}.{}-{}.tmp", target.filename().native(), ::getpid(), counter++);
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

std::expected<pack::TransmissionPack, StorageError> Dossier::transmission_preview() {
  auto bundle = load_bundle();
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  auto sheets = list_sheets();
  if (!sheets) return std::unexpected(std::move(sheets.error()));
  return pack::preview_pack(*bundle, *sheets);
}

std::expected<ExportedPack, StorageError> Dossier::export_transmission_pack() {
  auto bundle = load_bundle();
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  auto sheets = list_sheets();
  if (!sheets) return std::unexpected(std::move(sheets.error()));
  const pack::TransmissionPack preview = pack::preview_pack(*bundle, *sheets);
  std::string markdown = pack::pack_markdown(*bundle, preview, *sheets);
  fs::path path = dir() / transmission_pack_file_name;
  if (auto written = replace_file(path, markdown); !written) return std::unexpected(std::move(written.error()));
  return ExportedPack{std::move(path), std::move(markdown)};
}

}  // namespace tessel_storage
