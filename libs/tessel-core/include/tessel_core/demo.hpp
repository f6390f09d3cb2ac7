#pragma once

// The demo dossier: the organisation "Atelier Corvel", built in memory.

#include "tessel_core/bundle.hpp"

namespace tessel_core::demo {

// The whole demo snapshot, indexes built. Deterministic: it reads no clock, draws no random
// number and reads no file, so every call returns the same snapshot.
[[nodiscard]] bundle::DemoBundle demo_world();

}  // namespace tessel_core::demo
