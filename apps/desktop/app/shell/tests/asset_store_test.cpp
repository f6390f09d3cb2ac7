// The page files as the program holds them: the same bytes as the page folder, and nothing else.
#include "orvanti_tessel_lib/shell/asset_store.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>

namespace {

using orvanti_tessel_lib::shell::AssetStore;

// A file that cannot be opened gives an empty text, not an error, so a wrong folder shows only in
// the comparisons made with the result. Binary mode keeps the bytes as they are on disk.
std::string page_file(const std::string& name) {
  std::ifstream in(std::string(TESSEL_PAGE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AssetStore, ServesThePageFilesByExactKey) {
  const auto store = AssetStore::embedded();
  struct Case {
    const char* key;
    const char* file;
    const char* content_type;
  };
  for (const Case& c : {Case{"/index.html", "index.html", "text/html"}, Case{"/app.js", "app.js", "text/javascript"},
                        Case{"/styles.css", "styles.css", "text/css"}}) {
    const auto asset = store.fetch(c.key);
    ASSERT_TRUE(asset) << c.key;
    EXPECT_EQ(asset->bytes, page_file(c.file)) << c.key;
    EXPECT_EQ(asset->content_type, c.content_type);
    // Of the three files only the HTML page may count as a document, because the window adds the
    // Content-Security-Policy header to documents alone.
    EXPECT_EQ(AssetStore::is_document(*asset), std::string(c.key) == "/index.html");
  }
}

TEST(AssetStore, ServesNothingElse) {
  const auto store = AssetStore::embedded();
  // Lookup is by the whole key: the leading slash is required, case matters, and a query, a
  // trailing slash or a doubled slash is not tidied away. The empty key is what the window passes
  // when a request has no path.
  for (const char* key : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/bridge.js", "/../src/app.js",
                          "/app.js?x=1", "/favicon.ico", "//app.js"}) {
    EXPECT_FALSE(store.fetch(key)) << key;
  }
}

TEST(AssetStore, TheScriptHashIsThatOfThePageScript) {
  const std::string script = page_file("app.js");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  ASSERT_EQ(EVP_Digest(script.data(), script.size(), digest, &size, EVP_sha256(), nullptr), 1);
  // A 32-byte digest encodes to 44 characters, and EVP_EncodeBlock writes a NUL after them, so the
  // buffer needs at least 45 bytes. Its return value leaves the NUL out, so the resize to it cuts
  // the text to exactly 44.
  std::string base64(64, '\0');
  base64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, 32)));

  const auto hashes = AssetStore::embedded().script_hashes();
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0], "'sha256-" + base64 + "'");
}

TEST(AssetStore, AStreamThatDoesNotInflateToItsSizeIsNotServed) {
  const unsigned char garbage[] = {0xff, 0x00, 0x12};
  const auto& real = orvanti_tessel_lib::shell::embedded::kPageFiles[0];
  // Two ways to fail: the first stream is not valid compressed data, while the second is a real
  // one whose stated size is one byte more than it inflates to.
  const orvanti_tessel_lib::shell::embedded::CompressedFile files[] = {
      {"/broken.html", "text/html", garbage, 10},
      {"/short.html", "text/html", real.brotli, real.plain_size + 1},
  };
  const std::string_view hashes[] = {"'sha256-x'"};
  const AssetStore store(files, hashes);
  EXPECT_FALSE(store.fetch("/broken.html"));
  EXPECT_FALSE(store.fetch("/short.html"));
}

}  // namespace
