/*
 * Looks up a page file by exact key in the embedded table and inflates it into a fresh string on
 * each call, so no state is shared between requests.
 */
#include "orvanti_tessel_lib/shell/asset_store.hpp"

#include <brotli/decode.h>

namespace orvanti_tessel_lib::shell {

AssetStore AssetStore::embedded() { return AssetStore(embedded::kPageFiles, embedded::kScriptHashes); }

std::optional<Asset> AssetStore::fetch(std::string_view key) const {
  for (const auto& file : files_) {
    if (file.key != key) continue;
    std::string plain(file.plain_size, '\0');
    // Passed in as the buffer's capacity and returned as the bytes written, so both longer and
    // shorter output fail the check below.
    std::size_t size = plain.size();
    const auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size,
                                                reinterpret_cast<uint8_t*>(plain.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != plain.size()) return std::nullopt;
    return Asset{file.content_type, std::move(plain)};
  }
  return std::nullopt;
}

}  // namespace orvanti_tessel_lib::shell
