// Every command that writes, through the dispatcher, against every disk fault that can reach
// it: the command is refused with the fault's error text, the dossier is left exactly as it
// was, and once the fault is gone the same command succeeds and the slot goes on serving.
//
// A read-only folder reaches only the commands that create files (an open connection keeps its
// files writable); the write lock does not stop the export, which writes no row; a cut file and
// a file that is no database are met by the opening of demo_open.

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "orvanti_tessel_lib/slot.hpp"
#include "storage_fixture.hpp"
#include "tessel_test/dossier_connection.hpp"
#include "write_faults.hpp"

namespace {

namespace fs = std::filesystem;
using namespace write_faults;
using nlohmann::json;

// demo_open creates the demo folder itself, so the file system's text comes without prefix.
const std::string kNoPermissionBare = std::make_error_code(std::errc::permission_denied).message();

// The demo dossier with an exercise in progress (`running`) and an interrupted one
// (`interrupted`) of two missions, a third mission without exercise, and an exported pack.
struct Demo {
  std::string running;
  std::string interrupted;
  std::string free_capability;  // a mission without exercise
};

Demo arrange_demo() {
  Demo d;
  Answer opened = call("demo_open");
  EXPECT_TRUE(opened.ok) << opened.value.dump();
  const auto& caps = opened.value["capabilities"];
  EXPECT_GE(caps.size(), 3u);
  Answer first = call("exercise_draft_start", {{"capability_id", caps[0]["id"]}});
  Answer second = call("exercise_draft_start", {{"capability_id", caps[1]["id"]}});
  EXPECT_TRUE(first.ok && second.ok);
  d.running = first.value["run"]["id"];
  d.interrupted = second.value["run"]["id"];
  EXPECT_TRUE(call("exercise_interrupt", {{"run_id", d.interrupted}, {"reason", "panne"}}).ok);
  EXPECT_TRUE(call("transmission_export").ok);
  d.free_capability = caps[2]["id"];
  return d;
}

struct Command {
  const char* name;
  bool first_opening;  // runs before any dossier exists
  std::function<json(const Demo&)> args;
};

const std::vector<Command>& commands() {
  static const std::vector<Command> list = {
      {"demo_open", true, [](const Demo&) { return json::object(); }},
      {"demo_open", false, [](const Demo&) { return json::object(); }},
      {"exercise_draft_start", false, [](const Demo& d) { return json{{"capability_id", d.free_capability}}; }},
      {"exercise_signal", false,
       [](const Demo& d) {
         return json{{"run_id", d.running}, {"kind", "cannot_find_info"}, {"note", std::string(5000, 'n')}};
       }},
      {"exercise_interrupt", false, [](const Demo& d) { return json{{"run_id", d.running}, {"reason", "coupure"}}; }},
      {"exercise_complete", false,
       [](const Demo& d) { return json{{"run_id", d.running}, {"succeeded", true}, {"verifier_note", "vérifié"}}; }},
      {"exercise_resume", false, [](const Demo& d) { return json{{"run_id", d.interrupted}}; }},
      {"exercise_retry", false,
       [](const Demo& d) { return json{{"run_id", d.interrupted}, {"situation", "ailleurs"}}; }},
      {"transmission_export", false, [](const Demo&) { return json::object(); }},
  };
  return list;
}

struct Case {
  std::size_t command;  // index in commands()
  Fault fault;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << commands()[c.command].name << (commands()[c.command].first_opening ? " (first)" : "") << " under "
      << fault_name(c.fault);
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (std::size_t i = 0; i < commands().size(); ++i) {
    const std::string name = commands()[i].name;
    if (commands()[i].first_opening) {
      out.push_back({i, Fault::size_limit_at_once, kIoError});
      out.push_back({i, Fault::size_limit_part_way, kIoError});
      out.push_back({i, Fault::read_only_folder, kNoPermissionBare});
    } else if (name == "demo_open") {
      // Opening the seeded dossier only reads: a read-only folder and a held write lock do not
      // stop it (ReadOnlyDossier below, and the concurrency tests).
      out.push_back({i, Fault::corrupt_pages, kMalformed});
      out.push_back({i, Fault::truncated_file, kMalformed});
      out.push_back({i, Fault::not_a_database, kNotADatabase});
    } else if (name == "transmission_export") {
      out.push_back({i, Fault::size_limit_at_once, kFileTooLarge});
      out.push_back({i, Fault::size_limit_part_way, kFileTooLarge});
      out.push_back({i, Fault::read_only_folder, kNoPermission});
      out.push_back({i, Fault::corrupt_pages, kMalformed});
    } else {
      out.push_back({i, Fault::size_limit_at_once, kIoError});
      out.push_back({i, Fault::size_limit_part_way, kIoError});
      out.push_back({i, Fault::write_lock_held, kLocked});
      out.push_back({i, Fault::corrupt_pages, kMalformed});
    }
  }
  return out;
}

// The slot's own connection waits for a lock only briefly: the wait itself is the concurrency
// tests' subject.
void set_slot_busy_timeout(int ms) {
  auto set = orvanti_tessel_lib::DossierSlot::instance().with_dossier(
      [&](tessel_storage::Dossier& d) -> std::expected<int, orvanti_tessel_lib::TesselError> {
        return sqlite3_busy_timeout(tessel_storage::DossierConnection::of(d).handle(), ms);
      });
  EXPECT_TRUE(set.has_value());
}

// Past the log's header and its first page, inside the second; for the export, half-way
// through the pack (the new pack is as long as the one on disk, give or take a line).
rlim_t part_way_limit(const Command& command, const std::map<std::string, std::string>& files) {
  if (std::string_view(command.name) == "transmission_export") return files.at("transmission-pack.md").size() / 2;
  return 6000;
}

std::string rows_of(const fs::path& file) {
  if (!fs::exists(file)) return "<no file>";
  auto conn = tessel_storage::open_connection(file);
  if (!conn) return "<" + conn.error().text() + ">";
  return storage_test::dump_tables(*conn);
}

void run_case(const Case& c, const DataHome& home) {
  const Command& command = commands()[c.command];
  const fs::path dir = home.demo_dir();
  const fs::path file = dir / tessel_storage::Dossier::database_file_name;
  const Demo demo = command.first_opening ? Demo{} : arrange_demo();
  if (::testing::Test::HasFailure()) return;
  const json args = command.args(demo);
  const fs::path watched = command.first_opening ? home.path() : dir;
  const std::string rows_before = rows_of(file);
  const auto names_before = entry_names(watched);
  const auto files_before = folder_contents(watched);

  {
    std::optional<FileSizeLimit> limit;
    std::optional<ReadOnlyFolder> read_only;
    std::optional<WriteLockHolder> lock;
    std::optional<CorruptPages> corrupt;
    std::string original;
    switch (c.fault) {
      case Fault::size_limit_at_once:
      case Fault::size_limit_part_way:
        if (fs::exists(file)) checkpoint(file);
        limit.emplace(c.fault == Fault::size_limit_at_once ? 0 : part_way_limit(command, files_before));
        break;
      case Fault::read_only_folder:
        read_only.emplace(watched);
        break;
      case Fault::write_lock_held:
        lock.emplace(file);
        set_slot_busy_timeout(50);
        break;
      case Fault::corrupt_pages:
        corrupt.emplace(file);
        break;
      case Fault::truncated_file:
      case Fault::not_a_database:
        checkpoint(file);
        original = read_file(file);
        if (c.fault == Fault::truncated_file) {
          fs::resize_file(file, original.size() - kLastPage);
        } else {
          write_file(file, "# Notes de passation\n\nCe fichier n'est pas une base de données.\n");
        }
        break;
    }
    const auto faulty_files = folder_contents(watched);
    Answer refused = call(command.name, args);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, json(c.expected));
    if (c.fault != Fault::size_limit_at_once && c.fault != Fault::size_limit_part_way) {
      EXPECT_EQ(folder_contents(watched), faulty_files) << "the refused command changed the files";
    }
    limit.reset();
    read_only.reset();
    lock.reset();
    if (corrupt) corrupt->restore();
    if (!original.empty()) write_file(file, original);
  }
  if (c.fault == Fault::write_lock_held) set_slot_busy_timeout(5000);

  if (command.first_opening) {
    // Creation may leave its file behind; the next opening migrates and seeds it whole.
    Answer opened = call(command.name, args);
    ASSERT_TRUE(opened.ok) << opened.value.dump();
    EXPECT_EQ(opened.value["organization"]["name"], "Atelier Corvel");
  } else {
    EXPECT_EQ(rows_of(file), rows_before) << "the refused command changed the dossier";
    EXPECT_EQ(entry_names(watched), names_before);
    EXPECT_EQ(read_file(dir / "transmission-pack.md"), files_before.at("transmission-pack.md"));
    Answer again = call(command.name, args);
    EXPECT_TRUE(again.ok) << "the same command fails once the fault is gone: " << again.value.dump();
  }
  EXPECT_TRUE(call("overview").ok) << "the slot no longer serves";
  auto conn = tessel_storage::open_connection(file);
  ASSERT_TRUE(conn.has_value());
  EXPECT_EQ(storage_test::scalar(*conn, "PRAGMA integrity_check"), "ok");
}

class CommandFault : public ::testing::TestWithParam<Case> {};

TEST_P(CommandFault, IsRefusedWithItsTextLeavesTheDossierAndTheCommandThenSucceeds) {
  const Case c = GetParam();
  DataHome home;
  in_fresh_process([&] {
    if (c.fault == Fault::read_only_folder) {
      as_ordinary_user(home.path(), [&] { run_case(c, home); });
    } else {
      run_case(c, home);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(EveryWritingCommandAndFault, CommandFault, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           const Command& command = commands()[info.param.command];
                           std::string name = command.name;
                           if (command.first_opening) name += "_first";
                           return name + "_" + std::string(fault_name(info.param.fault));
                         });

// The seeded dossier opens from a read-only folder, since opening it writes nothing, where
// SQLite can read it: here its log and index files are there, kept by the connection that the
// slot holds. Every read answers; every write is refused with SQLite's own text and changes
// nothing. The connection stays read-only once the folder is writable again: writes go
// through after the next demo_open.
TEST(ReadOnlyDossier, OpensReadsAndRefusesEveryWriteUntilOpenedAgain) {
  DataHome home;
  in_fresh_process([&] {
    as_ordinary_user(home.path(), [&] {
      const Demo demo = arrange_demo();
      const fs::path file = home.demo_dir() / tessel_storage::Dossier::database_file_name;
      const std::string rows_before = rows_of(file);
      const json signal = {{"run_id", demo.running}, {"kind", "cannot_find_info"}, {"note", "lecture seule"}};
      {
        ReadOnlyFolder read_only(home.demo_dir());
        EXPECT_EQ(call("dossier_status").value["in_progress"], true);
        Answer opened = call("demo_open");
        ASSERT_TRUE(opened.ok) << opened.value.dump().substr(0, 200);
        EXPECT_EQ(opened.value["organization"]["name"], "Atelier Corvel");
        EXPECT_TRUE(call("overview").ok);
        EXPECT_TRUE(call("exercise_list").ok);
        EXPECT_EQ(error_of(call("exercise_signal", signal)), kReadOnly);
        EXPECT_EQ(error_of(call("exercise_draft_start", {{"capability_id", demo.free_capability}})), kReadOnly);
      }
      EXPECT_EQ(rows_of(file), rows_before);
      EXPECT_EQ(error_of(call("exercise_signal", signal)), kReadOnly);
      ASSERT_TRUE(call("demo_open").ok);
      EXPECT_TRUE(call("exercise_signal", signal).ok);
    });
  });
}

}  // namespace
