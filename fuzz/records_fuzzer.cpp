// The record readers take text from the dossier's database, which another program or a damaged
// disk may have written: any text must give a record or a positioned refusal, never a crash, and
// a record read must write back to the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record_kinds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& kind = tessel_fuzz::kRecordKinds[data[0] % tessel_fuzz::kRecordKinds.size()];
  kind.check(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
