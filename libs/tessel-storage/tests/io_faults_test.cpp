// Every write operation of the storage layer against every disk fault that can reach it: the
// operation fails with the error text of that fault, the dossier is left exactly as it was,
// and once the fault is gone the same operation succeeds on the same connection.
//
// Which faults reach which operation: a read-only folder matters only to operations that
// create files (opening, creating, exporting), because an open connection keeps its files
// writable; the write lock does not stop the export, which writes no database row, nor the
// opening of a current dossier, which only reads; a cut file and a file that is no database are
// met when a connection opens the file.

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dossier_ops.hpp"
#include "migrate.hpp"
#include "storage_fixture.hpp"
#include "tessel_core/demo.hpp"
#include "tessel_test/dossier_connection.hpp"
#include "write_faults.hpp"

namespace {

constexpr const char* kPackFile = "transmission-pack.md";

namespace fs = std::filesystem;
namespace st = tessel_storage;
using namespace storage_test;
using namespace write_faults;
using tessel_storage::Dossier;

// What the folder holds before the operation runs.
enum class Start {
  seeded,       // the demo, an exercise in progress, a sheet and an exported pack; open
  unseeded,     // a migrated file without organisation; open
  version_one,  // a file at schema version 1, as an older build left it; closed
  current,      // the seeded dossier, closed
  missing,      // no folder at all
};

// The dossier of one case and the records that its operation writes.
class World {
 public:
  World(const fs::path& dir, Start start) : dir_(dir), start_(start) {}

  // Lays down what the case starts from; fatal failures end the case.
  void arrange() {
    const fs::path& dir = dir_;
    const Start start = start_;
    if (start == Start::missing) return;
    if (start == Start::version_one) {
      fs::create_directories(dir);
      auto conn = st::open_connection(file());
      ASSERT_TRUE(conn.has_value());
      ASSERT_TRUE(conn->execute_script(st::detail::builtin_scripts().init));
      ASSERT_TRUE(
          conn->execute("INSERT INTO schema_migrations (version, name, applied_at) VALUES (1, '001_init', 100)"));
      return;
    }
    auto created = Dossier::create(dir);
    ASSERT_TRUE(created.has_value()) << created.error().text();
    dossier_.emplace(std::move(*created));
    if (start == Start::unseeded) return;
    auto bundle = dossier_->seed_atelier_corvel();
    ASSERT_TRUE(bundle.has_value()) << bundle.error().text();
    bundle_ = std::move(*bundle);
    auto drafted = ex::ExerciseSession::human_takeover_draft(bundle_.organization.id, bundle_.capabilities.front(),
                                                             {bundle_.documents.front().id});
    ASSERT_TRUE(drafted.has_value());
    session_ = std::move(*drafted);
    ASSERT_TRUE(session_.authorize(ex::Authorization::grant_for(session_.contract, "opérateur local")));
    ASSERT_TRUE(session_.start());
    ASSERT_TRUE(dossier_->persist_session(session_));
    ASSERT_TRUE(dossier_->save_mission_sheet(next_sheet()));
    ASSERT_TRUE(dossier_->export_transmission_pack());
    // A sheet stored after the export: the next pack differs from the one on disk.
    ASSERT_TRUE(dossier_->save_mission_sheet(next_sheet()));
    pending_sheet = next_sheet();
    if (start == Start::current) dossier_.reset();
  }

  Dossier& dossier() { return *dossier_; }
  bool open() const { return dossier_.has_value(); }
  const fs::path& dir() const { return dir_; }
  fs::path file() const { return dir_ / Dossier::database_file_name; }
  const tessel_core::bundle::DemoBundle& bundle() const { return bundle_; }
  ex::ExerciseSession& session() { return session_; }

  tessel_core::sheet::MissionSheet next_sheet() {
    auto version = dossier_->next_sheet_version(session_.contract.capability_id);
    EXPECT_TRUE(version.has_value());
    // Enough documents that the pack outgrows the part-way size limit.
    std::vector<std::string> documents;
    for (int i = 1; i <= 60; ++i) documents.push_back(fmt::format("Carnet d'exploitation, chapitre {}", i));
    return tessel_core::sheet::MissionSheet::from_session_with_docs(session_, "Mission", version.value_or(1),
                                                                    documents);
  }

  // Every row of the dossier, read through a connection of its own; nothing when the file does
  // not open as a migrated dossier.
  std::string dump() const {
    if (!fs::exists(file())) return "<no file>";
    auto conn = st::open_connection(file());
    if (!conn) return "<" + conn.error().text() + ">";
    return dump_tables(*conn);
  }

  // What an opening operation opened, and the next version's sheet, the same at each attempt.
  std::optional<Dossier> reopened;
  std::optional<tessel_core::sheet::MissionSheet> pending_sheet;

 private:
  fs::path dir_;
  Start start_;
  std::optional<Dossier> dossier_;
  tessel_core::bundle::DemoBundle bundle_;
  ex::ExerciseSession session_;
};

using Operation = std::function<std::string(World&)>;

template <class R>
std::string outcome(const R& result) {
  return result ? std::string() : result.error().text();
}

struct Op {
  const char* name;
  Start start;
  Operation run;
};

// Each operation writes something that the dossier does not hold yet; run twice, the second
// run must succeed only if the first left nothing behind.
const std::vector<Op>& operations() {
  static const std::vector<Op> ops = {
      {"Seed", Start::unseeded, [](World& w) { return outcome(w.dossier().seed_atelier_corvel()); }},
      {"PersistBundle", Start::unseeded,
       [](World& w) { return outcome(w.dossier().persist_bundle(tessel_core::demo::demo_world())); }},
      {"PersistSession", Start::seeded,
       [](World& w) {
         ex::ExerciseSession s = w.session();
         EXPECT_TRUE(s.signal(ex::ParticipantSignalKind::cannot_find_info, std::string(3000, 'n')));
         return outcome(w.dossier().persist_session(s));
       }},
      {"PersistSessionWithProof", Start::seeded,
       [](World& w) {
         ex::ExerciseSession s = w.session();
         EXPECT_TRUE(s.complete(true, "vérifié"));
         auto proof = ex::tested_proof_for_run(s.run, s.contract.capability_id, s.contract.organization_id);
         return outcome(w.dossier().persist_session_with_proof(s, proof));
       }},
      {"InsertProof", Start::seeded,
       [](World& w) {
         auto proof = ex::tested_proof_for_run(w.session().run, w.session().contract.capability_id,
                                               w.session().contract.organization_id);
         return outcome(w.dossier().insert_proof(proof));
       }},
      {"SaveMissionSheet", Start::seeded,
       [](World& w) { return outcome(w.dossier().save_mission_sheet(*w.pending_sheet)); }},
      {"ExportTransmissionPack", Start::seeded,
       [](World& w) { return outcome(w.dossier().export_transmission_pack()); }},
      {"InsertEntity", Start::seeded,
       [](World& w) {
         const auto& org = w.bundle().organization;
         return outcome(st::insert_entity(tessel_storage::DossierConnection::of(w.dossier()),
                                          EntityId::generate().str(), org.id.str(), "document", "Nouveau",
                                          std::string(5000, '{'), 1, 1));
       }},
      {"UpsertContract", Start::seeded,
       [](World& w) {
         ex::ExerciseContract c = w.session().contract;
         c.objective = std::string(6000, 'o');
         return outcome(st::upsert_contract(tessel_storage::DossierConnection::of(w.dossier()), c));
       }},
      {"UpsertRun", Start::seeded,
       [](World& w) {
         ex::ExerciseSession s = w.session();
         EXPECT_TRUE(s.interrupt(std::string(6000, 'r')));
         return outcome(st::upsert_run(tessel_storage::DossierConnection::of(w.dossier()), s.run));
       }},
      {"InsertEvent", Start::seeded,
       [](World& w) {
         const ex::ExerciseEvent e{
             EntityId::generate(), w.session().run.id, ex::EventLane::participant, 5,
             tessel_core::json::CompactText(tessel_core::json::Value{{"note", std::string(6000, 'e')}})};
         return outcome(st::insert_event(tessel_storage::DossierConnection::of(w.dossier()), e));
       }},
      {"OpenVersionOne", Start::version_one,
       [](World& w) {
         auto opened = Dossier::open(w.dir());
         if (opened) w.reopened.emplace(std::move(*opened));
         return outcome(opened);
       }},
      {"OpenCurrent", Start::current,
       [](World& w) {
         auto opened = Dossier::open(w.dir());
         if (opened) w.reopened.emplace(std::move(*opened));
         return outcome(opened);
       }},
      {"Create", Start::missing,
       [](World& w) {
         auto created = Dossier::open_or_create(w.dir());
         if (created) w.reopened.emplace(std::move(*created));
         return outcome(created);
       }},
  };
  return ops;
}

const Op& op_named(std::string_view name) {
  for (const auto& op : operations()) {
    if (op.name == name) return op;
  }
  throw std::logic_error("no such operation");
}

struct Case {
  const char* op;
  Fault fault;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.op << " under " << fault_name(c.fault); }

std::vector<Case> cases() {
  std::vector<Case> out;
  const char* database_writers[] = {"Seed",        "PersistBundle",    "PersistSession", "PersistSessionWithProof",
                                    "InsertProof", "SaveMissionSheet", "InsertEntity",   "UpsertContract",
                                    "UpsertRun",   "InsertEvent"};
  for (const char* op : database_writers) {
    out.push_back({op, Fault::size_limit_at_once, kIoError});
    out.push_back({op, Fault::size_limit_part_way, kIoError});
    out.push_back({op, Fault::write_lock_held, kLocked});
    out.push_back({op, Fault::corrupt_pages, kMalformed});
  }
  out.push_back({"ExportTransmissionPack", Fault::size_limit_at_once, kFileTooLarge});
  out.push_back({"ExportTransmissionPack", Fault::size_limit_part_way, kFileTooLarge});
  out.push_back({"ExportTransmissionPack", Fault::read_only_folder, kNoPermission});
  out.push_back({"ExportTransmissionPack", Fault::corrupt_pages, kMalformed});
  for (const char* op : {"OpenVersionOne", "OpenCurrent"}) {
    out.push_back({op, Fault::read_only_folder, kReadOnly});
    out.push_back({op, Fault::truncated_file, kMalformed});
    out.push_back({op, Fault::not_a_database, kNotADatabase});
  }
  // Opening a current dossier writes nothing, so the write lock does not stop it (see below).
  out.push_back({"OpenVersionOne", Fault::write_lock_held, kLocked});
  out.push_back({"OpenVersionOne", Fault::size_limit_at_once, kIoError});
  out.push_back({"OpenVersionOne", Fault::size_limit_part_way, kIoError});
  out.push_back({"Create", Fault::size_limit_at_once, kIoError});
  out.push_back({"Create", Fault::read_only_folder, kNoPermission});
  return out;
}

// The fault in place for as long as it lives.
class FaultScope {
 public:
  FaultScope(Fault fault, World& world) : fault_(fault), world_(world) {
    const fs::path file = world.file();
    switch (fault) {
      case Fault::size_limit_at_once:
        if (fs::exists(file)) checkpoint(file);
        limit_.emplace(0);
        break;
      case Fault::size_limit_part_way:
        // Past the log's header and its first page, inside the second.
        if (fs::exists(file)) checkpoint(file);
        limit_.emplace(6000);
        break;
      case Fault::read_only_folder:
        read_only_.emplace(world.open() || fs::exists(world.dir()) ? world.dir() : world.dir().parent_path());
        break;
      case Fault::write_lock_held:
        lock_.emplace(file);
        // The wait for the lock is the concurrency tests' subject; here it only slows.
        if (world.open()) sqlite3_busy_timeout(tessel_storage::DossierConnection::of(world.dossier()).handle(), 50);
        break;
      case Fault::corrupt_pages:
        corrupt_.emplace(file);
        break;
      case Fault::truncated_file:
        original_ = read_file(file);
        fs::resize_file(file, original_.size() - kLastPage);
        break;
      case Fault::not_a_database:
        original_ = read_file(file);
        write_file(file, "# Notes de passation\n\nCe fichier n'est pas une base de données.\n");
        break;
    }
  }

  // Takes the fault away: the disk is as before the fault.
  void lift() {
    limit_.reset();
    read_only_.reset();
    lock_.reset();
    if (corrupt_) corrupt_->restore();
    corrupt_.reset();
    if (fault_ == Fault::truncated_file || fault_ == Fault::not_a_database) write_file(world_.file(), original_);
    if (world_.open() && fault_ == Fault::write_lock_held) {
      sqlite3_busy_timeout(tessel_storage::DossierConnection::of(world_.dossier()).handle(), 5000);
    }
  }

 private:
  Fault fault_;
  World& world_;
  std::optional<FileSizeLimit> limit_;
  std::optional<ReadOnlyFolder> read_only_;
  std::optional<WriteLockHolder> lock_;
  std::optional<CorruptPages> corrupt_;
  std::string original_;
};

class WriteFault : public ::testing::TestWithParam<Case> {};

void run_case(const Case& c, const fs::path& dir) {
  const Op& op = op_named(c.op);
  World world(dir, op.start);
  world.arrange();
  if (::testing::Test::HasFatalFailure()) return;
  const fs::path watched = fs::exists(dir) ? dir : dir.parent_path();
  const std::string rows_before = world.dump();
  const auto files_before = folder_contents(watched);
  const auto names_before = entry_names(watched);

  FaultScope fault(c.fault, world);
  // What the fault itself left on disk, which the operation may not change.
  const auto faulty_files = folder_contents(watched);
  const std::string failed = op.run(world);
  EXPECT_EQ(failed, c.expected);
  if (world.open()) {
    EXPECT_TRUE(tessel_storage::DossierConnection::of(world.dossier()).autocommit()) << "a transaction is left open";
  }
  // A write that stopped at the size limit may leave a log frame behind that no commit covers;
  // the database's rows are what counts there.
  const bool bytes_count = c.fault != Fault::size_limit_at_once && c.fault != Fault::size_limit_part_way;
  if (bytes_count) {
    EXPECT_EQ(folder_contents(watched), faulty_files) << "the failed operation changed the files";
  }
  fault.lift();

  if (op.start == Start::missing) {
    // Creation may leave its file behind; the next opening migrates it like any other.
    EXPECT_EQ(op.run(world), "");
    EXPECT_EQ(count(tessel_storage::DossierConnection::of(*world.reopened), "schema_migrations"), 2);
    EXPECT_EQ(count(tessel_storage::DossierConnection::of(*world.reopened), "organizations"), 0);
    return;
  }
  EXPECT_EQ(world.dump(), rows_before) << "the failed operation changed the dossier";
  EXPECT_EQ(entry_names(watched), names_before);
  if (fs::exists(dir / kPackFile)) {
    EXPECT_EQ(read_file(dir / kPackFile), files_before.at(kPackFile));
  }

  EXPECT_EQ(op.run(world), "") << "the same operation fails once the fault is gone";
  auto conn = st::open_connection(world.file());
  ASSERT_TRUE(conn.has_value());
  EXPECT_EQ(scalar(*conn, "PRAGMA integrity_check"), "ok");
}

TEST_P(WriteFault, FailsWithItsTextLeavesTheDossierAndTheNextWriteSucceeds) {
  const Case& c = GetParam();
  TempDir tmp;
  if (c.fault == Fault::read_only_folder) {
    as_ordinary_user(tmp.path(), [&] { run_case(c, tmp.path() / "dossier"); });
  } else {
    run_case(c, tmp.path() / "dossier");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWriteAndFault, WriteFault, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.op) + "_" + std::string(fault_name(info.param.fault));
                         });

// A current dossier opens, and its seed finds the demo and loads it, while another connection
// holds the write lock: neither writes, so neither waits for the lock (the busy timeout is 5 s).
TEST(HeldWriteLock, ACurrentDossierOpensAndLoadsItsSeedAtOnceWritingNothing) {
  TempDir tmp;
  World world(tmp.path() / "dossier", Start::current);
  world.arrange();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::string rows_before = world.dump();
  {
    WriteLockHolder lock(world.file());
    const auto start = std::chrono::steady_clock::now();
    auto opened = Dossier::open(world.dir());
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    auto seeded = opened->seed_atelier_corvel();
    ASSERT_TRUE(seeded.has_value()) << seeded.error().text();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(seeded->organization.name, "Atelier Corvel");
    EXPECT_EQ(seeded->runs.size(), tessel_core::demo::demo_world().runs.size() + 1);  // the one in progress
    EXPECT_TRUE(tessel_storage::DossierConnection::of(*opened).autocommit());
  }
  EXPECT_EQ(world.dump(), rows_before);
}

}  // namespace
