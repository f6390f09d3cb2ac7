#pragma once

#include <span>
#include <string>
#include <string_view>

#include "orvanti_tessel_lib/shell/asset_store.hpp"

namespace orvanti_tessel_lib::shell {

// The page's own URI scheme: our pages are "tessel://app/…", and nothing else may load.
inline constexpr std::string_view kScheme = "tessel";

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Orvanti Tessel";
  int width = 1440;
  int height = 920;
  int min_width = 1100;
  int min_height = 720;
};

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  std::string content_security_policy;
};

// Everything about the application that is fixed when the program is built.
struct AppContext {
  AppConfig config;
  AssetStore assets;
  std::span<const unsigned char> window_icon;  // 32 × 32 RGBA
  PackageInfo package;

  // The URI the window opens on.
  [[nodiscard]] std::string start_uri() const;
  // The policy sent with every document: the configured one with the store's script hashes.
  [[nodiscard]] std::string served_policy() const;
};

// Assembles the context around the store; all its other inputs are constants.
[[nodiscard]] AppContext build_context(AssetStore assets);

}  // namespace orvanti_tessel_lib::shell
