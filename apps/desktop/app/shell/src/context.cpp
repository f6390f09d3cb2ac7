/*
 * Assembles the application's constants into one context and derives two strings from it on
 * demand: the window's opening URI and the policy with the store's script hashes. The asset store
 * holds only spans, so copying it into the context copies no page bytes.
 */
#include "orvanti_tessel_lib/shell/context.hpp"

#include <charconv>

#include "orvanti_tessel_lib/shell/embedded.hpp"
#include "orvanti_tessel_lib/shell/policy.hpp"

namespace orvanti_tessel_lib::shell {

namespace {

constexpr std::string_view kVersion = "0.1.0";

// "MAJOR.MINOR.PATCH"; the version is ours and always has that form.
SemanticVersion parse_version(std::string_view text) {
  SemanticVersion v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  // For "0.1.0", each number stops at a dot, which is skipped before the next one; after the last
  // number p equals end, and the guard keeps it from stepping past the text.
  for (int* part : parts) {
    p = std::from_chars(p, end, *part).ptr;
    if (p != end) ++p;  // the dot
  }
  return v;
}

}  // namespace

std::string AppContext::start_uri() const { return std::string(kScheme) + "://app/" + config.window.page; }

std::string AppContext::served_policy() const {
  return with_script_hashes(config.content_security_policy, assets.script_hashes());
}

AppContext build_context(AssetStore assets) {
  AppConfig config{
      .product_name = "Orvanti Tessel",
      .version = std::string(kVersion),
      .identifier = "app.orvanti.tessel",
      .window = {},
      .content_security_policy = std::string(kContentSecurityPolicy),
  };
  PackageInfo package{
      .name = config.product_name,
      .version = parse_version(kVersion),
      .authors = "",
      .description = "Orvanti Tessel — jumeau opérationnel",
      .package_name = "orvanti-tessel",
  };
  // The package took its own copy of the product name above, so config can be moved from here.
  return AppContext{std::move(config), assets, embedded::kWindowIcon, std::move(package)};
}

}  // namespace orvanti_tessel_lib::shell
