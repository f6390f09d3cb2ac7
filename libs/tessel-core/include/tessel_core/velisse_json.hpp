/*
 * Gives the JSON layer one table for each level of a note: the note lists its claims, a claim
 * carries a tag, and the tag holds a kind and an optional entity id. Each table pairs a key string
 * with a struct member, so renaming a member leaves the JSON alone while editing a string changes
 * the format.
 */
#pragma once

// The JSON form of Vélisse notes and their claims: field tables, words and custom forms. Included
// only where they are read or written.

#include <array>
#include <span>
#include <string_view>

#include "tessel_core/json.hpp"
#include "tessel_core/sheet_json.hpp"
#include "tessel_core/types_json.hpp"
#include "tessel_core/velisse.hpp"

namespace tessel_core::json {

template <>
struct EnumTraits<types::ClaimKind> {
  static constexpr std::array<std::string_view, 3> names{"established", "assumed", "verify"};
};

template <>
struct EnumTraits<velisse::VelisseAct> {
  static constexpr std::array<std::string_view, 4> names{"explain", "compare", "interview", "propose"};
};

template <>
struct RecordTraits<velisse::ClaimTag> {
  using T = velisse::ClaimTag;
  static constexpr std::string_view name = "ClaimTag";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // Static storage matters: the span returned below still points into this array after the
    // function has ended.
    static constexpr FieldDef<T> f[] = {field<&T::kind>("kind"), field<&T::pointing_to>("pointing_to")};
    return f;
  }
};

template <>
struct RecordTraits<velisse::VelisseClaim> {
  using T = velisse::VelisseClaim;
  static constexpr std::string_view name = "VelisseClaim";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::text>("text"), field<&T::tag>("tag")};
    return f;
  }
};

template <>
struct RecordTraits<velisse::VelisseNote> {
  using T = velisse::VelisseNote;
  static constexpr std::string_view name = "VelisseNote";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The nested step is claims: its elements follow the VelisseClaim table, which in turn reaches
    // ClaimTag.
    static constexpr FieldDef<T> f[] = {field<&T::markdown>("markdown"), field<&T::claims>("claims"),
                                        field<&T::act>("act")};
    return f;
  }
};

}  // namespace tessel_core::json
