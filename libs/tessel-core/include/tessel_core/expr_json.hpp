#pragma once

// The JSON form of dependency expressions: field tables, words and custom forms. Included only
// where they are read or written.

#include <span>
#include <string_view>

#include "tessel_core/expr.hpp"
#include "tessel_core/json.hpp"

// Externally tagged: {"Leaf":{...}}, {"And":[...]}, {"Or":[...]}, {"KOfN":{"k":..,"of":[...]}}.
template <>
struct tessel_core::json::Json<tessel_core::expr::DependencyExpr> {
  static bool read(Reader& r, expr::DependencyExpr& out);
  static void stream(Writer& w, const expr::DependencyExpr& v);
};

// The payloads of Leaf and KOfN read like records; messages name them "struct variant ...".
template <>
struct tessel_core::json::RecordTraits<tessel_core::expr::Leaf> {
  using T = expr::Leaf;
  static constexpr std::string_view name = "variant DependencyExpr::Leaf";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::entity_id>("entity_id"), field<&T::required>("required")};
    return f;
  }
};

template <>
struct tessel_core::json::RecordTraits<tessel_core::expr::KOfN> {
  using T = expr::KOfN;
  static constexpr std::string_view name = "variant DependencyExpr::KOfN";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::k>("k"), field<&T::of>("of")};
    return f;
  }
};
