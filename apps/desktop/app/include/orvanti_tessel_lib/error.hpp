#pragma once

#include <string>
#include <utility>

#include "tessel_core/error.hpp"
#include "tessel_storage/storage_error.hpp"

namespace orvanti_tessel_lib {

// The error every command returns to the page: one French message, nothing else. The domain's
// and the storage's errors become one by themselves, with their display text.
struct TesselError {
  explicit TesselError(std::string text) : message(std::move(text)) {}
  TesselError(const tessel_core::CoreError& e) : message(e.text()) {}        // NOLINT: implicit on purpose
  TesselError(const tessel_storage::StorageError& e) : message(e.text()) {}  // NOLINT: implicit on purpose

  std::string message;

  friend bool operator==(const TesselError&, const TesselError&) = default;
};

inline constexpr const char* kPoisonedText = "verrou du dossier empoisonné";
inline constexpr const char* kNoDossierText = "aucun dossier ouvert ; lancez d'abord demo_open";
inline constexpr const char* kCapabilityNotFoundText = "capacité introuvable";

}  // namespace orvanti_tessel_lib
