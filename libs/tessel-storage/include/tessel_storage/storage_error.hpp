#pragma once

#include <string>
#include <system_error>
#include <variant>

#include "tessel_core/error.hpp"
#include "tessel_core/json_types.hpp"
#include "tessel_storage/sqlite.hpp"

namespace tessel_storage {

// The error of every storage operation. Five cases, in this order; `text()` is the only part
// that leaves storage.
class StorageError {
 public:
  struct Sqlite {
    sql::Error error;
  };  // "sqlite : {}"
  struct Json {
    std::string message;
  };  // "json : {}"
  struct Core {
    tessel_core::CoreError error;
  };  // "cœur : {}"
  struct Io {
    std::string message;
  };  // "io : {}"
  struct Message {
    std::string text;
  };  // "{}": a sentence of storage's own
  using Case = std::variant<Sqlite, Json, Core, Io, Message>;

  StorageError(Case c) : case_(std::move(c)) {}                // NOLINT: implicit on purpose
  StorageError(sql::Error e) : case_(Sqlite{std::move(e)}) {}  // NOLINT: the layer's errors pass up as they are

  static StorageError sqlite(sql::Error e) { return StorageError(Sqlite{std::move(e)}); }
  static StorageError json(std::string message) { return StorageError(Json{std::move(message)}); }
  static StorageError json(const tessel_core::json::ReadError& e) { return StorageError(Json{e.message}); }
  static StorageError core(tessel_core::CoreError e) { return StorageError(Core{std::move(e)}); }
  static StorageError io(std::string message) { return StorageError(Io{std::move(message)}); }
  static StorageError io(const std::error_code& ec) { return StorageError(Io{ec.message()}); }
  static StorageError message(std::string text) { return StorageError(Message{std::move(text)}); }

  const Case& value() const { return case_; }
  std::string text() const;

 private:
  Case case_;
};

}  // namespace tessel_storage
