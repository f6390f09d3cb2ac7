/*
 * Checks that script hashes are merged into a content security policy, first with small made-up
 * policies, then with the embedded page files through the application context.
 */
#include "orvanti_tessel_lib/shell/policy.hpp"

#include <gtest/gtest.h>

#include "orvanti_tessel_lib/shell/asset_store.hpp"
#include "orvanti_tessel_lib/shell/context.hpp"

namespace {

using orvanti_tessel_lib::shell::with_script_hashes;

TEST(Policy, ScriptHashesGoIntoScriptSrcOnly) {
  const std::string_view one[] = {"'sha256-abc='"};
  const std::string_view two[] = {"'sha256-a'", "'sha256-b'"};
  struct Case {
    std::string_view policy;
    std::span<const std::string_view> hashes;
    std::string expected;
  };
  // The third case shows that the directive's name must match whole, so script-src-elem gets no
  // hash, and that stray spaces and the last semicolon are dropped when the parts are joined
  // again. Without hashes, the policy in the last case comes out unchanged.
  const Case cases[] = {
      {orvanti_tessel_lib::shell::kContentSecurityPolicy, one,
       "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-abc='"},
      {"script-src 'self'; default-src 'self'", two, "script-src 'self' 'sha256-a' 'sha256-b'; default-src 'self'"},
      {"default-src 'self';  script-src-elem 'self' ;script-src 'none';", one,
       "default-src 'self'; script-src-elem 'self'; script-src 'none' 'sha256-abc='"},
      {"default-src 'self'; script-src 'self'", {}, "default-src 'self'; script-src 'self'"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_script_hashes(c.policy, c.hashes), c.expected) << c.policy;
}

TEST(Policy, TheServedPolicyCarriesThePageScriptHash) {
  const auto context = orvanti_tessel_lib::shell::build_context(orvanti_tessel_lib::shell::AssetStore::embedded());
  const std::string hash(orvanti_tessel_lib::shell::embedded::kScriptHashes[0]);
  // 32 bytes of digest leave two over after ten groups of three, hence exactly one "=" at the end.
  ASSERT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='"));
  EXPECT_EQ(context.served_policy(),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self' " + hash);
}

}  // namespace
