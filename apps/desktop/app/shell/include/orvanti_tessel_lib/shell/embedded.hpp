#pragma once

// What the build step puts into the program: the page files, compressed, and the scripts' texts.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace orvanti_tessel_lib::shell::embedded {

struct CompressedFile {
  std::string_view key;           // "/index.html": the file's path in the page folder
  std::string_view content_type;  // as served
  std::span<const unsigned char> brotli;
  std::size_t plain_size;
};

extern const std::array<CompressedFile, 3> kPageFiles;

// The Content-Security-Policy hash sources of the page's scripts: 'sha256-' and the base64 digest
// of app.js.
extern const std::array<std::string_view, 1> kScriptHashes;

// The bridge script injected into our pages at document start; never served.
extern const std::string_view kBridgeScript;

// The window icon: 32 × 32 pixels, RGBA, rows from the top.
inline constexpr int kIconSize = 32;
extern const std::array<unsigned char, kIconSize * kIconSize * 4> kWindowIcon;

}  // namespace orvanti_tessel_lib::shell::embedded
