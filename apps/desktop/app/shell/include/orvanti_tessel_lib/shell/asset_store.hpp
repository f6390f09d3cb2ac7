#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvanti_tessel_lib/shell/embedded.hpp"

namespace orvanti_tessel_lib::shell {

// One page file, decompressed for one request.
struct Asset {
  std::string_view content_type;
  std::string bytes;
};

// The page files fixed at build time, looked up by exact key ("/index.html", "/app.js",
// "/styles.css"); each request decompresses its file anew, nothing is cached.
class AssetStore {
 public:
  AssetStore(std::span<const embedded::CompressedFile> files, std::span<const std::string_view> script_hashes)
      : files_(files), script_hashes_(script_hashes) {}

  // The store the build step embedded.
  [[nodiscard]] static AssetStore embedded();

  // Nothing for a key outside the store (or a stream that does not inflate to its stored size).
  [[nodiscard]] std::optional<Asset> fetch(std::string_view key) const;

  // The hash sources added to script-src for every document: the page script's.
  [[nodiscard]] std::span<const std::string_view> script_hashes() const { return script_hashes_; }

  [[nodiscard]] static bool is_document(const Asset& asset) { return asset.content_type == "text/html"; }

 private:
  std::span<const embedded::CompressedFile> files_;
  std::span<const std::string_view> script_hashes_;
};

}  // namespace orvanti_tessel_lib::shell
