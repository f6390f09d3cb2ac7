/*
 * Renders a storage error as readable text by visiting its variant: each alternative gets a prefix
 * naming its origin, except Message, whose text is returned unchanged. A new alternative needs its
 * own lambda here.
 */
#include "tessel_storage/storage_error.hpp"
#include "tessel_core/overloaded.hpp"

namespace tessel_storage {

using tessel_core::Overloaded;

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
