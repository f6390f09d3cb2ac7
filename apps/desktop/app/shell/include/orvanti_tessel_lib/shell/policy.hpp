#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvanti_tessel_lib::shell {

// The page's content security policy, before the build step's script hashes are added.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'";

// The policy with the hash sources appended to its script-src directive, as sent with every
// document.
[[nodiscard]] std::string with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes);

}  // namespace orvanti_tessel_lib::shell
