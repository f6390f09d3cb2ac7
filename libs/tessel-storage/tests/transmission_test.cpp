/*
 * Runs export_transmission_pack() and transmission_preview() on a seeded dossier and compares the
 * file, the returned Markdown and the preview with what the domain functions build from the same
 * stored data. Other tests put something in the way of the export, such as a folder at the target
 * path or a file-size limit, and check the error text and what is left on disk. Several of them
 * change state that the whole process shares (working directory, size limit, signal handler) and
 * set it back, so that later tests do not inherit it.
 */
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dossier_ops.hpp"
#include "storage_fixture.hpp"
#include "tessel_core/pack.hpp"

namespace {

using namespace storage_test;
namespace fs = std::filesystem;
namespace st = tessel_storage;
using tessel_core::sheet::MissionSheet;

// A file that cannot be opened reads as an empty string, so a comparison with real content fails
// instead of throwing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Closing the stream at the end of the function flushes it, so the bytes are handed to the system
// before the caller goes on.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Names only, without going into subfolders; as a set, it compares equal whatever order the
// directory is listed in.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

MissionSheet sheet(const EntityId& capability_id, std::uint32_t version, std::string title) {
  MissionSheet s;
  // New at each call, so two sheets of the same capability and version are still distinct records.
  s.id = EntityId::generate();
  s.organization_id = kOrg;
  s.capability_id = capability_id;
  s.version = version;
  s.title = std::move(title);
  // Reads s.title, since the parameter `title` has just been moved from.
  s.markdown = fmt::format("# Fiche « {} » v{}\n\nCorps de la fiche.\n", s.title, version);
  s.content_hash = tessel_core::ids::sha256_bytes(s.markdown);
  // Rises with the version: version 1 gives 101, version 3 gives 103.
  s.created_at = 100 + version;
  return s;
}

class TransmissionTest : public DossierTest {
 protected:
  // Seeds the dossier before each test body. EXPECT and not ASSERT, because a fatal assertion
  // cannot be used in a constructor.
  TransmissionTest() { EXPECT_TRUE(st::seed_atelier_corvel(dossier()).has_value()); }

  fs::path dir() { return dossier().dir(); }
  fs::path pack_path() { return dir() / "transmission-pack.md"; }

  // What the domain makes of the stored dossier.
  std::pair<tessel_core::pack::TransmissionPack, std::string> expected() {
    // Reads the dossier at the time of the call, so call it after the last change that the
    // comparison should cover. The pair holds the preview first and the Markdown second.
    auto bundle = dossier().load_bundle();
    auto sheets = dossier().list_sheets();
    EXPECT_TRUE(bundle.has_value() && sheets.has_value());
    auto preview = tessel_core::pack::preview_pack(*bundle, *sheets);
    return {preview, tessel_core::pack::pack_markdown(*bundle, preview, *sheets)};
  }
};

TEST_F(TransmissionTest, TheExportedFileHoldsExactlyTheReturnedMarkdownAndReplacesALongerOne) {
  // If the export wrote over this file without cutting it, a tail of 'x' would remain and the
  // comparison with the returned Markdown would fail.
  write_file(pack_path(), std::string(200'000, 'x'));
  auto exported = dossier().export_transmission_pack();
  ASSERT_TRUE(exported.has_value()) << exported.error().text();
  EXPECT_EQ(exported->path, pack_path());
  EXPECT_EQ(read_file(pack_path()), exported->markdown);
  EXPECT_EQ(exported->markdown, expected().second);

  auto preview = dossier().transmission_preview();
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(*preview, expected().first);
  // Nothing else is left in the folder.
  for (const auto& name : entries(dir())) {
    // SQLite's log and index files may or may not be present, so each name is checked against a
    // list of allowed ones instead of comparing whole sets.
    EXPECT_THAT(name,
                ::testing::AnyOf("dossier.sqlite", "dossier.sqlite-wal", "dossier.sqlite-shm", "transmission-pack.md"));
  }
}

TEST_F(TransmissionTest, EverySheetVersionIsPassedInCapabilityThenVersionOrder) {
  const EntityId a = id("01J7PX8M00000000000000CAPA");
  const EntityId b = id("01J7PX8M00000000000000CAPB");
  // Saved out of order on purpose: B v1, A v2, A v1, A v3. Neither the order of saving nor the
  // version alone would give the list expected below.
  for (const auto& s : {sheet(b, 1, "B"), sheet(a, 2, "A"), sheet(a, 1, "A"), sheet(a, 3, "A")}) {
    ASSERT_TRUE(dossier().save_mission_sheet(s).has_value());
  }
  auto preview = dossier().transmission_preview();
  ASSERT_TRUE(preview.has_value());
  std::vector<std::string> sheet_lines;
  // The preview also lists other content of the seeded dossier; only the lines about sheets are
  // kept.
  for (const auto& line : preview->included) {
    if (line.starts_with("Fiche de mission")) sheet_lines.push_back(line);
  }
  EXPECT_EQ(sheet_lines, (std::vector<std::string>{"Fiche de mission « A » v1", "Fiche de mission « A » v2",
                                                   "Fiche de mission « A » v3", "Fiche de mission « B » v1"}));
  auto exported = dossier().export_transmission_pack();
  ASSERT_TRUE(exported.has_value());
  const std::string& md = exported->markdown;
  auto at = [&](std::string_view text) { return md.find(text); };
  EXPECT_LT(at("# Fiche « A » v1"), at("# Fiche « A » v2"));
  EXPECT_LT(at("# Fiche « A » v3"), at("# Fiche « B » v1"));
  // find() gives npos, the largest value, for a text that is absent, so the comparison above would
  // also hold without B's sheet; this check rules that out.
  EXPECT_NE(at("# Fiche « B » v1"), std::string::npos);
}

TEST_F(TransmissionTest, ASecondExportReplacesTheFirstAtTheSamePath) {
  auto first = dossier().export_transmission_pack();
  ASSERT_TRUE(first.has_value());
  // The new sheet makes the two packs differ; with equal texts, the last check could not tell
  // which export is on disk.
  ASSERT_TRUE(dossier().save_mission_sheet(sheet(id("01J7PX8M00000000000000CAPA"), 1, "Nouvelle")).has_value());
  auto second = dossier().export_transmission_pack();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->path, second->path);
  EXPECT_NE(first->markdown, second->markdown);
  EXPECT_EQ(read_file(pack_path()), second->markdown);
}

// An export killed before its rename leaves its temporary file; the next export of the folder
// removes it, but not that of an export still running in another process.
TEST_F(TransmissionTest, AnExportRemovesTheTemporaryFileOfAKilledExport) {
  // Yields the number of a process that has certainly ended. The child leaves through _exit, so it
  // runs none of the parent's cleanup, and waitpid reaps it, as an unreaped child would still
  // count as existing.
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string left_over = fmt::format(".transmission-pack.md.{}-0.tmp", dead);
  // The parent process is alive during the test and stands for another export at work. For a
  // process 4242 the name would be ".transmission-pack.md.4242-3.tmp".
  const std::string running = fmt::format(".transmission-pack.md.{}-3.tmp", getppid());
  // Carries the dead process's number but belongs to another file name, so the export has to leave
  // it alone.
  const std::string unrelated = fmt::format(".notes.md.{}-0.tmp", dead);
  for (const auto& name : {left_over, running, unrelated}) write_file(dir() / name, "# à moitié");
  auto expected = entries(dir());
  // Exactly two changes are expected in the folder: the left-over goes and the pack appears.
  expected.erase(left_over);
  expected.insert("transmission-pack.md");
  ASSERT_TRUE(dossier().export_transmission_pack().has_value());
  EXPECT_EQ(entries(dir()), expected);
}

TEST_F(TransmissionTest, ARelativeDossierGivesARelativePath) {
  const fs::path previous = fs::current_path();
  fs::current_path(tmp_.path());
  {
    // The inner block closes this dossier before the working directory is set back, while its
    // relative path still leads to the right folder.
    auto relative = st::Dossier::open("dossier");
    ASSERT_TRUE(relative.has_value());
    auto exported = relative->export_transmission_pack();
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(exported->path, fs::path("dossier") / "transmission-pack.md");
    EXPECT_EQ(read_file(exported->path), exported->markdown);
  }
  fs::current_path(previous);
}

TEST_F(TransmissionTest, AFolderInTheWayIsAnIoErrorAndLeavesNoTemporaryFile) {
  // A file cannot be renamed over a directory, so the export fails at its last step. The file
  // inside shows that the folder's content was not touched either.
  fs::create_directory(pack_path());
  write_file(pack_path() / "inside", "kept");
  const auto before = entries(dir());
  auto exported = dossier().export_transmission_pack();
  ASSERT_FALSE(exported.has_value());
  // The wording comes from the same error code through message(), so the test does not depend on
  // how the C library phrases it.
  EXPECT_EQ(exported.error().text(), "io : " + std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_EQ(entries(dir()), before);
  EXPECT_EQ(read_file(pack_path() / "inside"), "kept");
}

TEST_F(TransmissionTest, AMissingFolderIsAnIoError) {
  // Opened while the folder still exists, so that the failure comes from the export and not from
  // open().
  auto moved = st::Dossier::open(dir());
  ASSERT_TRUE(moved.has_value());
  // The connection stays open on the unlinked files; only the folder is gone.
  fs::remove_all(dir());
  auto exported = moved->export_transmission_pack();
  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(exported.error().text(), "io : " + std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// A write that stops half-way (here at the file-size limit) never touches the earlier pack.
TEST_F(TransmissionTest, AWriteThatFailsHalfWayKeepsTheEarlierPackWhole) {
  const std::string earlier = "ancien pack\n" + std::string(10'000, '-');
  write_file(pack_path(), earlier);
  const auto before = entries(dir());
  auto markdown_size = expected().second.size();
  // The pack must be larger than the limit set below; a smaller one would be written whole and the
  // export would succeed.
  ASSERT_GT(markdown_size, 512u);

  // By default this signal ends the process; once ignored, a write past the limit fails with
  // EFBIG, which the export can report.
  auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  // Only the soft limit is lowered. The hard limit stays, so an unprivileged process may raise the
  // soft one again.
  limited.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto exported = dossier().export_transmission_pack();
  // Set back before anything is checked, because the limit holds for every file the process
  // writes, including test output sent to a file.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, previous_handler);

  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(exported.error().text(), "io : " + std::make_error_code(std::errc::file_too_large).message());
  EXPECT_EQ(read_file(pack_path()), earlier);
  EXPECT_EQ(entries(dir()), before);

  // The same dossier exports normally once the limit is gone, so the failed attempt left nothing
  // behind that blocks the next one.
  auto retried = dossier().export_transmission_pack();
  ASSERT_TRUE(retried.has_value());
  EXPECT_EQ(read_file(pack_path()), retried->markdown);
}

// Does not use TransmissionTest, whose constructor seeds an organisation. The clock, the folder
// and the dossier are declared in the same order as in the fixture.
TEST(TransmissionWithoutOrganisation, WritesNothing) {
  TestSources clock;
  TempDir tmp;
  auto d = st::Dossier::create(tmp.path() / "vide");
  ASSERT_TRUE(d.has_value());
  auto exported = d->export_transmission_pack();
  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(exported.error().text(), "aucune organisation dans le dossier");
  EXPECT_FALSE(fs::exists(tmp.path() / "vide" / "transmission-pack.md"));
  auto preview = d->transmission_preview();
  ASSERT_FALSE(preview.has_value());
  EXPECT_EQ(preview.error().text(), "aucune organisation dans le dossier");
}

}  // namespace
