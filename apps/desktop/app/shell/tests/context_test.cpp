// The application context as the start-up thread builds it.
#include "orvanti_tessel_lib/shell/context.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "orvanti_tessel_lib/shell/embedded.hpp"
#include "orvanti_tessel_lib/shell/policy.hpp"
#include "orvanti_tessel_lib/shell/startup.hpp"

namespace {

using namespace orvanti_tessel_lib::shell;

TEST(StartupThread, BuildsTheFixedContext) {
  auto context = build_context_on_startup_thread(AssetStore::embedded());
  ASSERT_TRUE(context) << context.error().message;
  const auto& window = context->config.window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Orvanti Tessel");
  EXPECT_EQ(std::pair(window.width, window.height), std::pair(1440, 920));
  EXPECT_EQ(std::pair(window.min_width, window.min_height), std::pair(1100, 720));
  EXPECT_EQ(context->start_uri(), "tessel://app/index.html");
  EXPECT_EQ(context->config.product_name, "Orvanti Tessel");
  EXPECT_EQ(context->config.content_security_policy, kContentSecurityPolicy);
  EXPECT_EQ(context->package.name, "Orvanti Tessel");
  EXPECT_EQ(context->package.package_name, "orvanti-tessel");
  EXPECT_EQ(context->package.description, "Orvanti Tessel — jumeau opérationnel");
  EXPECT_EQ(context->package.authors, "");
  EXPECT_EQ(
      (std::tuple(context->package.version.major, context->package.version.minor, context->package.version.patch)),
      std::tuple(0, 1, 0));
  // 4096 bytes are 32 rows of 32 pixels at 4 bytes each.
  EXPECT_EQ(context->window_icon.size(), 4096u);
  ASSERT_TRUE(context->assets.fetch("/index.html"));
}

TEST(StartupThread, AThreadThatCannotBeCreatedIsReported) {
  // The second argument is the stack size. A quarter of the largest size_t is far more than can be
  // mapped, so the thread's creation fails before any context is built.
  auto context = build_context_on_startup_thread(AssetStore::embedded(), std::numeric_limits<std::size_t>::max() / 4);
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error().kind, StartupFailure::Kind::thread_not_created);
  // The text names 8MiB even though another size was asked for here. Only the start is compared,
  // since what follows the colon is not fixed by this test.
  EXPECT_TRUE(context.error().message.starts_with("unable to create thread with 8MiB stack: "))
      << context.error().message;
}

// A navy rounded square: transparent corners, opaque navy edges, some gold inside.
TEST(WindowIcon, GoldMonogramOnANavyRoundedSquare) {
  const auto& icon = embedded::kWindowIcon;
  // Gives the first of a pixel's four bytes, red, green, blue, alpha, with rows stored one after
  // another. For a side of 32, pixel(16, 1) starts at byte (1 * 32 + 16) * 4 = 192.
  const auto pixel = [&](int x, int y) { return &icon[static_cast<std::size_t>((y * embedded::kIconSize + x) * 4)]; };
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(31, 31)[3], 0);
  EXPECT_EQ(pixel(16, 0)[3], 255);
  // The extra parentheses are needed: commas within braces would otherwise split the macro's
  // arguments.
  EXPECT_EQ((std::array{pixel(16, 1)[0], pixel(16, 1)[1], pixel(16, 1)[2]}),
            (std::array<unsigned char, 3>{0x16, 0x24, 0x3a}));
  int gold = 0;
  for (int y = 0; y < embedded::kIconSize; ++y) {
    // The conditional covers the whole && test, so each matching pixel adds one. Only red and
    // green are compared.
    for (int x = 0; x < embedded::kIconSize; ++x) gold += pixel(x, y)[0] == 0xd4 && pixel(x, y)[1] == 0xb0 ? 1 : 0;
  }
  EXPECT_GT(gold, 60);
}

}  // namespace
