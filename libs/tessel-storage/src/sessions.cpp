// Exercise sessions put back together from a freshly loaded snapshot: a session is its run, the
// first contract of that run, the run's events in journal order, and the creator role that the
// capability names today.

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tessel_core/try.hpp"
#include "dossier_ops.hpp"
#include "tessel_storage/dossier.hpp"

namespace tessel_storage {

namespace ex = tessel_core::exercise;
using tessel_core::EntityId;
using tessel_core::bundle::DemoBundle;

namespace {

// First-match lookups over one snapshot, built once so that assembling every session stays
// linear in the size of the dossier. The snapshot is thrown away afterwards, so `take` moves
// each record into the last session that needs it and copies it only for the others.
class Sessions {
 public:
  explicit Sessions(DemoBundle& b) : b_(b) {
    for (std::size_t i = 0; i < b.contracts.size(); ++i) contracts_.try_emplace(b.contracts[i].id.view(), i);
    for (std::size_t i = 0; i < b.capabilities.size(); ++i) capabilities_.try_emplace(b.capabilities[i].id.view(), i);
    for (std::size_t i = 0; i < b.events.size(); ++i) events_[b.events[i].run_id.view()].push_back(i);
  }

  // The first contract of the run in the snapshot; null when there is none.
  const ex::ExerciseContract* contract_of(const ex::ExerciseRun& run) const {
    auto it = contracts_.find(run.contract_id.str());
    return it != contracts_.end() ? &b_.contracts[it->second] : nullptr;
  }

  // Plans the session of one run; false when its contract is not in the snapshot.
  bool plan(std::size_t run_index) {
    const ex::ExerciseRun& run = b_.runs[run_index];
    auto contract = contracts_.find(run.contract_id.view());
    if (contract == contracts_.end()) return false;
    Planned p{run_index, contract->second, nullptr, std::nullopt};
    if (auto it = events_.find(run.id.view()); it != events_.end()) p.events = &it->second;
    const ex::ExerciseContract& c = b_.contracts[contract->second];
    if (auto it = capabilities_.find(c.capability_id.view()); it != capabilities_.end()) {
      p.creator = b_.capabilities[it->second].validation_owner_role_id;
    }
    planned_.push_back(std::move(p));
    return true;
  }

  // The planned sessions, in planning order. Invalidates the lookups.
  std::vector<ex::ExerciseSession> take() {
    std::vector<std::size_t> contract_uses(b_.contracts.size(), 0);
    std::unordered_map<const std::vector<std::size_t>*, std::size_t> event_uses;
    for (const auto& p : planned_) {
      ++contract_uses[p.contract];
      if (p.events != nullptr) ++event_uses[p.events];
    }
    std::vector<ex::ExerciseSession> out;
    out.reserve(planned_.size());
    for (auto& p : planned_) {
      ex::ExerciseContract contract =
          --contract_uses[p.contract] == 0 ? std::move(b_.contracts[p.contract]) : b_.contracts[p.contract];
      std::vector<ex::ExerciseEvent> events;
      if (p.events != nullptr) {
        const bool last = --event_uses[p.events] == 0;
        events.reserve(p.events->size());
        for (std::size_t i : *p.events) events.push_back(last ? std::move(b_.events[i]) : b_.events[i]);
      }
      out.push_back(
          ex::ExerciseSession{std::move(contract), std::move(b_.runs[p.run]), std::move(events), std::move(p.creator)});
    }
    planned_.clear();
    return out;
  }

 private:
  struct Planned {
    std::size_t run;
    std::size_t contract;
    const std::vector<std::size_t>* events;
    std::optional<EntityId> creator;
  };

  DemoBundle& b_;
  std::unordered_map<std::string_view, std::size_t> contracts_;
  std::unordered_map<std::string_view, std::size_t> capabilities_;
  std::unordered_map<std::string_view, std::vector<std::size_t>> events_;
  std::vector<Planned> planned_;
};

// Newest first: the start time, else the end time, else 0.
std::int64_t sort_key(const ex::ExerciseRun& run) {
  if (run.started_at) return *run.started_at;
  if (run.ended_at) return *run.ended_at;
  return 0;
}

}  // namespace

std::expected<ex::ExerciseSession, StorageError> take_session(DemoBundle& bundle, const EntityId& run_id) {
  const auto& runs = bundle.runs;
  auto run = std::find_if(runs.begin(), runs.end(), [&](const ex::ExerciseRun& r) { return r.id == run_id; });
  if (run == runs.end()) return std::unexpected(StorageError::message("exercice introuvable"));
  Sessions sessions(bundle);
  if (!sessions.plan(static_cast<std::size_t>(run - runs.begin()))) {
    return std::unexpected(StorageError::message("contrat d'exercice introuvable"));
  }
  return std::move(sessions.take().front());
}

std::optional<ex::ExerciseSession> take_in_progress(DemoBundle& bundle, const EntityId& capability_id) {
  Sessions sessions(bundle);
  // The first of the listing's order: the newest, and of equally new runs the first saved.
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < bundle.runs.size(); ++i) {
    const ex::ExerciseRun& run = bundle.runs[i];
    if (run.state != ex::ExerciseRunState::in_progress) continue;
    const ex::ExerciseContract* contract = sessions.contract_of(run);
    if (contract == nullptr || contract->capability_id != capability_id) continue;
    if (!first || sort_key(run) > sort_key(bundle.runs[*first])) first = i;
  }
  if (!first) return std::nullopt;
  static_cast<void>(sessions.plan(*first));
  return std::move(sessions.take().front());
}

// Sessions name their creator role by identifier: no derived index is needed.
constexpr SnapshotParts kSessionParts{.events = true, .indexes = false};

std::expected<ex::ExerciseSession, StorageError> Dossier::load_session(const EntityId& run_id) {
  DemoBundle bundle = TESSEL_TRY(load_snapshot(conn(), kSessionParts));
  return take_session(bundle, run_id);
}

std::expected<std::vector<ex::ExerciseSession>, StorageError> Dossier::list_sessions() {
  DemoBundle bundle = TESSEL_TRY(load_snapshot(conn(), kSessionParts));
  // Planned newest first, so that the sessions come out in the listing's order: sorting run
  // indexes is cheaper than moving whole sessions.
  std::vector<std::size_t> order(bundle.runs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sort_key(bundle.runs[a]) > sort_key(bundle.runs[b]); });
  Sessions sessions(bundle);
  // A run whose contract is gone is simply not listed.
  for (std::size_t i : order) static_cast<void>(sessions.plan(i));
  return sessions.take();
}

std::expected<std::optional<ex::ExerciseSession>, StorageError> Dossier::in_progress_for(
    const EntityId& capability_id) {
  DemoBundle bundle = TESSEL_TRY(load_snapshot(conn(), kSessionParts));
  return take_in_progress(bundle, capability_id);
}

}  // namespace tessel_storage
