#include "orvanti_tessel_lib/slot.hpp"

namespace orvanti_tessel_lib {

DossierSlot& DossierSlot::instance() {
  static DossierSlot slot;
  return slot;
}

std::expected<void, TesselError> DossierSlot::replace(tessel_storage::Dossier dossier) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(TesselError{kPoisonedText});
  dossier_.reset();  // the earlier connection closes under the lock, before the new one moves in
  dossier_.emplace(std::move(dossier));
  return {};
}

}  // namespace orvanti_tessel_lib
