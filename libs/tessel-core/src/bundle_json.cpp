// The JSON form of the snapshot, compiled here once. Written only: there is no reader.
#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <tuple>
#include <utility>

#include "tessel_core/bundle.hpp"
#include "tessel_core/entity_lists.hpp"
#include "tessel_core/json.hpp"

namespace tessel_core::json {

namespace {

using bundle::DemoBundle;

// Hashed, so sorted here: ascending identifier order.
void names_stream(Writer& w, const DemoBundle& v) {
  w.begin_object();
  for (const auto* entry : eval::sorted_entries(v.names)) {
    w.key(entry->first.view());
    w.string(entry->second);
  }
  w.end_object();
}

void access_stream(Writer& w, const DemoBundle& v) {
  w.begin_object();
  // Walks the map in its own order, without the sort that names gets; each role id becomes a key
  // whose value is the list of required accesses.
  for (const auto& [id, required] : v.role_access) {
    w.key(id.view());
    stream_list(w, required);
  }
  w.end_object();
}

template <std::size_t... I>
constexpr auto entity_fields(std::index_sequence<I...>) {
  // The member pointer is a template argument of written_field, hence an index pack over a
  // constexpr tuple instead of a loop. kEntityLists alone sets these keys and their order.
  return std::array{written_field<std::get<I>(bundle::kEntityLists).list>(std::get<I>(bundle::kEntityLists).key)...};
}

// Sixteen keys in declaration order: the organisation, the entity lists, then the rest.
const auto kBundleFields = [] {
  constexpr auto entities =
      entity_fields(std::make_index_sequence<std::tuple_size_v<decltype(bundle::kEntityLists)>>{});
  const WrittenField<DemoBundle> after[] = {
      written_field<&DemoBundle::links>("links"),
      written_field<&DemoBundle::world>("world"),
      {"names", names_stream},
      {"role_access", access_stream},
      written_field<&DemoBundle::runs>("runs"),
      written_field<&DemoBundle::contracts>("contracts"),
      written_field<&DemoBundle::events>("events"),
  };
  // Sized from its parts, 1 + 8 + 7 = 16, so a list added to kEntityLists gets its slot without an
  // edit here.
  std::array<WrittenField<DemoBundle>, 1 + entities.size() + std::size(after)> fields{};
  auto out = fields.begin();
  *out++ = written_field<&DemoBundle::organization>("organization");
  // copy returns the position after the last entity key, which is where links goes.
  out = std::copy(entities.begin(), entities.end(), out);
  std::copy(std::begin(after), std::end(after), out);
  return fields;
}();

}  // namespace

void Json<DemoBundle>::stream(Writer& w, const DemoBundle& v) { stream_members(w, v, kBundleFields); }

}  // namespace tessel_core::json

namespace tessel_core::bundle {

// Writes the derived maps as they are held, so rebuild_indexes must have run after the last change
// to the lists.
std::string DemoBundle::serialize() const { return json::write(*this); }

}  // namespace tessel_core::bundle
