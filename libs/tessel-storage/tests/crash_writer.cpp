// Writes through the storage layer until it is killed: the demo seed, then exercise sessions
// saved after every step, mission sheets and transmission pack exports, in an order drawn from
// the seed it is given. Each write is announced before it starts and confirmed once it has
// returned (crash_report.hpp), so that the process that kills it knows what the dossier must
// hold.
//
// Usage: crash_writer DOSSIER_DIR SEED REPORT_FD

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "crash_report.hpp"
#include "tessel_core/bundle.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/sheet.hpp"
#include "tessel_storage/dossier.hpp"

namespace {

namespace ex = tessel_core::exercise;
using tessel_storage::Dossier;

// Sends progress lines to the descriptor given at construction, which it never closes. A failed
// write ends the process with status 3 and a failed operation with status 2, so the two can be
// told apart from the exit status alone.
class Reporter {
 public:
  explicit Reporter(int fd) : fd_(fd) {}

  // One write() per line: the reader never sees half a line, whenever the kill comes.
  void line(const std::string& text) const {
    // The newline is joined to the text first, so both go out in the same write() call.
    const std::string out = text + '\n';
    std::string_view rest = out;
    while (!rest.empty()) {
      ssize_t n = ::write(fd_, rest.data(), rest.size());
      // An interrupted call wrote nothing, so the same bytes are tried again. A short count
      // instead drops what was sent: 10 bytes written out of 25 leave 15 for the next turn.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) std::_Exit(3);
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Because this never returns, callers can use a result straight after testing it. _Exit runs no
  // destructors, so the dossier is not closed in an orderly way here either.
  [[noreturn]] void fail(const std::string& what) const {
    line("fail " + what);
    std::_Exit(2);
  }

 private:
  int fd_;
};

// Notes of every length, so that rows sometimes span several pages.
std::string note(std::mt19937_64& rng) {
  static constexpr std::string_view words[] = {"relevé",         "clé",   "serveur",   "procédure", "été",
                                               "« sauvegarde »", "accès", "opérateur", "vérifié",   "œuvre"};
  std::string out;
  // One note in four has 0 to 899 words and the others 0 to 11, so an empty note is possible in
  // both cases.
  const std::size_t count = rng() % 4 == 0 ? rng() % 900 : rng() % 12;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += words[rng() % std::size(words)];
  }
  return out;
}

// Keeps one exercise under way and writes it, its sheets and the pack. Every choice comes from the
// single generator, so adding, removing or reordering a draw changes all that follows for a given
// seed. The dossier and the reporter are held by reference and must outlive this object.
class Writer {
 public:
  Writer(Dossier& dossier, tessel_core::bundle::DemoBundle bundle, const Reporter& report, std::uint64_t seed)
      : dossier_(dossier), bundle_(std::move(bundle)), report_(report), rng_(seed) {}

  [[noreturn]] void run() {
    while (true) {
      // Out of ten values, 0 to 5 advance the session, 6 and 7 save a sheet, 8 and 9 export. The
      // loop has no exit of its own: it ends by the kill or through fail().
      const auto pick = rng_() % 10;
      if (pick < 6) {
        step_session();
      } else if (pick < 8) {
        save_sheet();
      } else {
        do_export();
      }
    }
  }

 private:
  template <class R>
  void check(const R& result, std::string_view what) const {
    if (!result) report_.fail(std::string(what) + " : " + result.error().text());
  }

  void check_core(const std::expected<void, tessel_core::CoreError>& result, std::string_view what) const {
    if (!result) report_.fail(std::string(what) + " : " + result.error().text());
  }

  // A new exercise, or the next attempt of the one that ended; started at once.
  ex::ExerciseSession fresh_session() {
    // With a previous session, one draw in three retries it; otherwise a new draft is made. With
    // none, the test stops before drawing, so no random number is used up.
    if (current_ && rng_() % 3 == 0) {
      auto retried = ex::ExerciseSession::retry_from(*current_, note(rng_));
      if (!retried) report_.fail("retry_from : " + retried.error().text());
      return authorized_and_started(std::move(*retried));
    }
    // The modulo needs a bundle with at least one capability.
    const auto& capability = bundle_.capabilities[rng_() % bundle_.capabilities.size()];
    std::vector<tessel_core::EntityId> documents;
    for (const auto& d : bundle_.documents) documents.push_back(d.id);
    auto drafted = ex::ExerciseSession::human_takeover_draft(bundle_.organization.id, capability, documents);
    if (!drafted) report_.fail("human_takeover_draft : " + drafted.error().text());
    return authorized_and_started(std::move(*drafted));
  }

  // The grant is built from the session's own contract. A refusal at either step ends the process,
  // so callers only ever receive a session that has been authorised and started.
  ex::ExerciseSession authorized_and_started(ex::ExerciseSession session) {
    check_core(session.authorize(ex::Authorization::grant_for(session.contract, "opérateur local")), "authorize");
    check_core(session.start(), "start");
    return session;
  }

  // One step of the exercise under way (or a new one), then the whole session saved.
  void step_session() {
    // Stays empty unless this step completes the exercise successfully.
    std::optional<tessel_core::types::Proof> proof;
    // An interrupted run counts as ended here, although it can still be resumed below.
    const bool ended = !current_ || current_->run.state == ex::ExerciseRunState::completed ||
                       current_->run.state == ex::ExerciseRunState::interrupted;
    // No session or a completed one always leads to a fresh one; an interrupted one does so half
    // the time and is otherwise resumed. Since a missing session is caught here, the branches
    // below can dereference current_.
    if (ended && (!current_ || current_->run.state == ex::ExerciseRunState::completed || rng_() % 2 == 0)) {
      current_ = fresh_session();
    } else if (current_->run.state == ex::ExerciseRunState::interrupted) {
      check_core(current_->resume(), "resume");
    } else {
      // For a run under way, 0 to 6 send a signal, 7 and 8 complete it with success or failure at
      // even odds, and 9 interrupts it.
      const auto action = rng_() % 10;
      if (action < 7) {
        const auto kind = static_cast<ex::ParticipantSignalKind>(rng_() % 3);
        check_core(current_->signal(kind, note(rng_)), "signal");
      } else if (action < 9) {
        const bool succeeded = rng_() % 2 == 0;
        auto outcome = current_->complete(succeeded, note(rng_));
        if (!outcome) report_.fail("complete : " + outcome.error().text());
        if (succeeded) {
          proof = ex::tested_proof_for_run(current_->run, current_->contract.capability_id,
                                           current_->contract.organization_id);
        }
      } else {
        auto outcome = current_->interrupt(note(rng_));
        if (!outcome) report_.fail("interrupt : " + outcome.error().text());
      }
    }
    // The digest is taken after the step and before the save, so it describes the state being
    // written. The proof's identifier is added only when there is one, which lets the reader
    // expect the session and its proof together.
    report_.line("begin session " + current_->run.id.str() + " " + crash_report::session_digest(*current_) +
                 (proof ? " " + proof->id.str() : std::string()));
    check(dossier_.persist_session_with_proof(*current_, proof), "persist_session_with_proof");
    report_.line("done session");
  }

  void save_sheet() {
    // Until the first session step there is nothing to make a sheet from, so this turn passes
    // without a report line.
    if (!current_) return;
    const auto& capability_id = current_->contract.capability_id;
    // The version is asked for before the sheet is built and announced, because the sheet, and so
    // its digest, is made with it.
    auto version = dossier_.next_sheet_version(capability_id);
    check(version, "next_sheet_version");
    const std::vector<std::string> names = {"Carnet d'exploitation", note(rng_)};
    auto sheet = tessel_core::sheet::MissionSheet::from_session_with_docs(*current_, "Mission", *version, names);
    report_.line("begin sheet " + sheet.id.str() + " " + crash_report::sheet_digest(sheet));
    check(dossier_.save_mission_sheet(sheet), "save_mission_sheet");
    report_.line("done sheet");
  }

  void do_export() {
    report_.line("begin export");
    auto exported = dossier_.export_transmission_pack();
    check(exported, "export_transmission_pack");
    // The digest comes with the confirmation, not the announcement, because the text is known only
    // once the export has returned.
    report_.line("done export " + tessel_core::ids::sha256_bytes(exported->markdown));
  }

  Dossier& dossier_;
  tessel_core::bundle::DemoBundle bundle_;
  const Reporter& report_;
  std::mt19937_64 rng_;
  // Empty until the first session step, then kept even after the run ends, so that sheets and
  // retries can still draw on it.
  std::optional<ex::ExerciseSession> current_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const Reporter report(std::atoi(argv[3]));
  const std::uint64_t seed = std::strtoull(argv[2], nullptr, 10);

  // This one pair of lines covers both opening or creating the dossier and seeding it.
  report.line("begin seed");
  auto dossier = Dossier::open_or_create(argv[1]);
  if (!dossier) report.fail("open_or_create : " + dossier.error().text());
  auto bundle = dossier->seed_atelier_corvel();
  if (!bundle) report.fail("seed_atelier_corvel : " + bundle.error().text());
  report.line("done seed");

  // run() never returns, so the dossier, the report and this temporary stay alive until the
  // process ends.
  Writer(*dossier, std::move(*bundle), report, seed).run();
}
