/*
 * Rebuilds a policy directive by directive, adding the hash sources to script-src; a policy
 * without that directive gains no hashes.
 */
#include "orvanti_tessel_lib/shell/policy.hpp"

namespace orvanti_tessel_lib::shell {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string_view directive_name(std::string_view directive) { return directive.substr(0, directive.find(' ')); }

}  // namespace

std::string with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes) {
  std::string sources;
  for (const auto hash : hashes) {
    sources += ' ';
    sources += hash;
  }
  std::string out;
  bool extended = false;
  while (!policy.empty()) {
    const auto end = policy.find(';');
    const auto directive = trimmed(policy.substr(0, end));
    policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
    // Empty pieces are dropped, so "a; ; b;" comes out as "a; b".
    if (directive.empty()) continue;
    if (!out.empty()) out += "; ";
    out += directive;
    // Only the first script-src is extended, since browsers ignore a repeated directive. With one
    // hash H, "script-src 'self'" becomes "script-src 'self' H".
    if (!extended && directive_name(directive) == "script-src") {
      out += sources;
      extended = true;
    }
  }
  return out;
}

}  // namespace orvanti_tessel_lib::shell
