#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "orvanti_tessel_lib/error.hpp"
#include "tessel_storage/dossier.hpp"

namespace orvanti_tessel_lib {

// The process-wide dossier slot: one lock guarding the open dossier, with a poisoned mark that
// an exception escaping under the lock sets for good.
class DossierSlot {
 public:
  // Created empty on first use.
  static DossierSlot& instance();

  // Runs `work` on the open dossier under the lock. `work` returns std::expected<T, TesselError>.
  template <class F>
  auto with_dossier(F&& work) -> std::invoke_result_t<F, tessel_storage::Dossier&> {
    using Result = std::invoke_result_t<F, tessel_storage::Dossier&>;
    std::lock_guard lock(mutex_);
    if (poisoned_) return Result(std::unexpect, TesselError{kPoisonedText});
    if (!dossier_) return Result(std::unexpect, TesselError{kNoDossierText});
    try {
      return std::forward<F>(work)(*dossier_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // The same inside one read transaction: everything that `work` reads, whatever it reads it
  // with, is one state of the file, even while other processes commit. It waits for no writer.
  template <class F>
  auto with_dossier_reading(F&& work) -> std::invoke_result_t<F, tessel_storage::Dossier&> {
    return with_dossier([&](tessel_storage::Dossier& dossier) {
      return dossier.in_read_transaction([&] { return std::forward<F>(work)(dossier); });
    });
  }

  // The same inside one write transaction taken before `work` reads anything: its reads,
  // checks and writes see no other process's write in between, and a writer of another process
  // waits for it, then reads its result. A failure of `work`, or a lock that cannot be had
  // within the busy timeout, leaves the dossier unchanged.
  template <class F>
  auto with_dossier_writing(F&& work) -> std::invoke_result_t<F, tessel_storage::Dossier&> {
    return with_dossier([&](tessel_storage::Dossier& dossier) {
      return dossier.in_write_transaction([&] { return std::forward<F>(work)(dossier); });
    });
  }

  // Puts a new dossier in, closing the one it replaces; refused when the lock is poisoned
  // (the new dossier is then dropped).
  std::expected<void, TesselError> replace(tessel_storage::Dossier dossier);

 private:
  DossierSlot() = default;
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<tessel_storage::Dossier> dossier_;
};

}  // namespace orvanti_tessel_lib
