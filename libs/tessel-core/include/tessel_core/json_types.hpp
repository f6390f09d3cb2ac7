#pragma once

// The JSON types that the records name: free-form values and the result of a read. Light on
// purpose, so that the record headers can name them: the reader, the writer and the field tables
// are in json.hpp and the `*_json.hpp` headers, included only where records are read or written.

#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tessel_core::json {

using Value = nlohmann::json;                 // free-form: keys in ascending byte order
using OrderedValue = nlohmann::ordered_json;  // records: keys in declaration order

struct ReadError {
  std::string message;  // includes " at line L column C" when read from text
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

}  // namespace tessel_core::json
