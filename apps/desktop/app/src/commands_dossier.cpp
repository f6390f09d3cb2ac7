// dossier_status and demo_open: the two commands that work on the demo dossier's place on disk.
#include <filesystem>
#include <system_error>

#include "orvanti_tessel_lib/commands.hpp"
#include "orvanti_tessel_lib/slot.hpp"
#include "tessel_core/try.hpp"
#include "tessel_storage/dossier.hpp"

namespace orvanti_tessel_lib {

namespace fs = std::filesystem;

namespace {

// Whether the file's metadata can be read.
bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

DossierStatus dossier_status() {
  const fs::path dir = tessel_storage::default_demo_dir();
  const fs::path file = dir / tessel_storage::Dossier::database_file_name;
  DossierStatus status;
  if (file_exists(file)) {
    // A private connection of its own, without the slot's lock; every failure reads as false.
    if (auto dossier = tessel_storage::Dossier::open(dir)) {
      if (auto sessions = dossier->list_sessions()) {
        for (const auto& session : *sessions) {
          if (session.run.state == tessel_core::exercise::ExerciseRunState::in_progress) status.in_progress = true;
        }
      }
    }
  }
  status.demo_exists = file_exists(file);
  status.path = tessel_storage::display_path(dir);
  status.platform = "linux";
  return status;
}

CommandResult<tessel_core::bundle::DemoBundle> demo_open() {
  const fs::path dir = tessel_storage::default_demo_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  // This failure does not pass through storage: the file system's own text, without prefix.
  if (ec) return std::unexpected(TesselError{ec.message()});

  auto dossier = TESSEL_TRY(tessel_storage::Dossier::open_or_create(dir));
  auto bundle = TESSEL_TRY(dossier.seed_atelier_corvel());
  TESSEL_TRY(DossierSlot::instance().replace(std::move(dossier)));
  return bundle;
}

}  // namespace orvanti_tessel_lib
