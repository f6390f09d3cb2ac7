// A dependency expression comes from the dossier's database and drives every evaluation: any text
// must read or be refused with its position, and whatever is read must write back to itself,
// normalise to a fixed point and evaluate under every scenario of the demo without a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record_kinds.hpp"
#include "tessel_core/bundle.hpp"
#include "tessel_core/demo.hpp"
#include "tessel_core/eval.hpp"
#include "tessel_core/expr.hpp"
#include "tessel_core/json.hpp"

namespace {

using tessel_core::expr::DependencyExpr;
using tessel_core::types::ScenarioKind;

const tessel_core::bundle::DemoBundle& demo() {
  static const auto bundle = tessel_core::demo::demo_world();
  return bundle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tessel_fuzz::check_read<DependencyExpr>(text, &tessel_fuzz::generic_read<DependencyExpr>);
  auto read = tessel_core::json::read<DependencyExpr>(text);
  if (!read) return 0;

  const DependencyExpr normal = read->normalize();
  if (!(normal.normalize() == normal))
    tessel_fuzz::fault("normalising twice changes", tessel_core::json::write(normal));
  (void)read->expand_roles(demo().role_access).required_leaves();

  // The first demo capability with this expression in place of its own.
  auto capability = demo().capabilities.front();
  capability.dependency = std::move(*read);
  for (int kind = 0; kind <= static_cast<int>(ScenarioKind::projected_after_correction); ++kind) {
    (void)tessel_core::json::write(demo().evaluate_kind(capability, static_cast<ScenarioKind>(kind)));
  }
  return 0;
}
