#pragma once

// The JSON form of the snapshot: field tables, words and custom forms. Included only where they are
// read or written.

#include "tessel_core/bundle.hpp"
#include "tessel_core/eval_json.hpp"
#include "tessel_core/exercise_json.hpp"
#include "tessel_core/expr_json.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/types_json.hpp"

// Written only; there is no reader.
template <>
struct tessel_core::json::Json<tessel_core::bundle::DemoBundle> {
  static void stream(Writer& w, const bundle::DemoBundle& v);
};
