#include "tessel_storage/storage_error.hpp"

namespace tessel_storage {

namespace {
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
}  // namespace

std::string StorageError::text() const {
  return std::visit(Overloaded{
                        [](const Sqlite& e) { return "sqlite : " + e.error.text(); },
                        [](const Json& e) { return "json : " + e.message; },
                        [](const Core& e) { return "cœur : " + e.error.text(); },
                        [](const Io& e) { return "io : " + e.message; },
                        [](const Message& e) { return e.text; },
                    },
                    case_);
}

}  // namespace tessel_storage
