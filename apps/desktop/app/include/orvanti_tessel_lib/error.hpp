#pragma once

#include <string>

#include "tessel_core/error.hpp"
#include "tessel_storage/storage_error.hpp"

namespace orvanti_tessel_lib {

// The error every command returns to the page: one French message, nothing else.
struct TesselError {
  std::string message;

  static TesselError from(const tessel_core::CoreError& e) { return {e.text()}; }
  static TesselError from(const tessel_storage::StorageError& e) { return {e.text()}; }

  friend bool operator==(const TesselError&, const TesselError&) = default;
};

inline constexpr const char* kPoisonedText = "verrou du dossier empoisonné";
inline constexpr const char* kNoDossierText = "aucun dossier ouvert ; lancez d'abord demo_open";
inline constexpr const char* kCapabilityNotFoundText = "capacité introuvable";

}  // namespace orvanti_tessel_lib
