/*
 * Tests the mission sheet store of a dossier: saving, version numbering, listing, and how odd or
 * old rows are read. The fixture creates a new dossier in a temporary directory for each test.
 * Ordinary cases go through save_mission_sheet and compare whole sheets, while rows with unusual
 * column contents are inserted with SQL on the dossier's own connection and read through its
 * normal calls. The last test builds an older database file by hand and opens it as a dossier.
 */
#include "sheets.hpp"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "migrate.hpp"
#include "tessel_storage/dossier.hpp"
#include "tessel_test/dossier_connection.hpp"
#include "tessel_test/temp_dir.hpp"

namespace {

using tessel_core::EntityId;
using tessel_core::OrganizationId;
using tessel_core::sheet::MissionSheet;
using tessel_storage::Dossier;
using tessel_test::TempDir;
using ::testing::ElementsAre;
using ::testing::Pair;

const char* const kOrg = "01HQ00000000000000000000RG";
const char* const kCapA = "01HQ0000000000000000000CA1";
const char* const kCapB = "01HQ0000000000000000000CB2";

EntityId eid(const std::string& text) { return EntityId::parse(text).value(); }

// The suffix must have four characters to complete the 26 of an identifier. Equal arguments give
// equal sheets, creation time included (version 5 gives 1700000005), so a test can rebuild the
// sheet it expects.
MissionSheet sheet(const char* capability, std::uint32_t version, std::string id_suffix) {
  return MissionSheet{
      .id = eid("01HQ00000000000000000S" + id_suffix),
      .organization_id = OrganizationId::parse(kOrg).value(),
      .capability_id = eid(capability),
      .version = version,
      .title = "Fiche",
      .markdown = "# Fiche v" + std::to_string(version),
      .exceptions = {},
      .decisions = {},
      .document_names = {},
      .run_state_label = {},
      .succeeded = false,
      .content_hash = "sha256:" + std::string(64, 'a'),
      .created_at = 1700000000 + version,
  };
}

class SheetStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = Dossier::create(dir.path());
    ASSERT_TRUE(created) << created.error().text();
    dossier.emplace(std::move(*created));
  }

  void save(const MissionSheet& s) {
    auto saved = dossier->save_mission_sheet(s);
    ASSERT_TRUE(saved) << saved.error().text();
  }

  // Writes one row bypassing the writer; the exceptions column takes a fixed SQL literal.
  void insert_raw(const std::string& id, const std::string& capability, const std::string& exceptions_sql) {
    // The exceptions value is spliced into the SQL so that a case can supply a BLOB literal as
    // well as text. The version is fixed at 1, and capability and version are unique together, so
    // each call needs a capability that has no such row yet.
    auto insert = tessel_storage::DossierConnection::of(*dossier).prepare(
        "INSERT INTO mission_sheets (id, organization_id, capability_id, version, body_markdown, content_hash, "
        "created_at, title, exceptions_json, decisions_json) VALUES (?1, ?2, ?3, 1, '#', 'h', 1, 't', " +
        exceptions_sql + ", '[]')");
    ASSERT_TRUE(insert) << insert.error().text();
    ASSERT_TRUE(insert->bind_all(id, kOrg, capability));
    auto ran = insert->run();
    ASSERT_TRUE(ran) << ran.error().text();
  }

  // Declared before the dossier so that it is destroyed after it: the dossier must let go of its
  // files before their directory goes away.
  TempDir dir;
  std::optional<Dossier> dossier;
};

// Versions 1, 5 and 2 are saved in that order. The next is 6, from the highest; counting from the
// last saved would give 3, and from the number of rows 4. Version 9 of the other capability has no
// influence.
TEST_F(SheetStore, VersionsFollowTheHighestAndGapsStay) {
  EXPECT_EQ(dossier->next_sheet_version(eid(kCapA)).value(), 1u);
  EXPECT_EQ(dossier->latest_sheet(eid(kCapA)).value(), std::nullopt);
  save(sheet(kCapA, 1, "0001"));
  save(sheet(kCapA, 5, "0005"));
  save(sheet(kCapA, 2, "0002"));
  save(sheet(kCapB, 9, "0009"));
  EXPECT_EQ(dossier->next_sheet_version(eid(kCapA)).value(), 6u);
  auto latest = dossier->latest_sheet(eid(kCapA)).value();
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->version, 5u);
  EXPECT_EQ(*latest, sheet(kCapA, 5, "0005"));
  EXPECT_EQ(dossier->next_sheet_version(eid(kCapB)).value(), 10u);
}

TEST_F(SheetStore, RoundTripKeepsTextsAndDropsTheUnstoredFields) {
  MissionSheet saved = sheet(kCapA, 1, "0001");
  saved.title = "Clôturer « l'exercice » — \"vite\"";
  saved.markdown = "# Fiche\n\n- ligne 1\r\n- ligne 2 \\ fin\n";
  saved.exceptions = {"guillemets \" et 'apostrophes'", "barre \\ oblique", "ligne\nsuivante", "é à ç œ ’", ""};
  saved.decisions = {"Décider : « oui »"};
  saved.document_names = {"Procédure"};
  saved.run_state_label = "terminé";
  saved.succeeded = true;
  save(saved);

  // The document names, run state label and success flag are not stored, so they come back empty
  // or false although the saved sheet had them set.
  MissionSheet expected = saved;
  expected.document_names.clear();
  expected.run_state_label.clear();
  expected.succeeded = false;
  EXPECT_EQ(dossier->latest_sheet(eid(kCapA)).value(), expected);
  EXPECT_THAT(dossier->list_sheets().value(), ElementsAre(expected));

  // Reads the column itself to fix the stored form: accented letters and guillemets stay as they
  // are and are not turned into escapes.
  auto stored = tessel_storage::DossierConnection::of(*dossier).prepare("SELECT decisions_json FROM mission_sheets");
  ASSERT_TRUE(stored && stored->step().value());
  EXPECT_EQ(stored->row().text(0).value(), "[\"Décider : « oui »\"]");
}

// The identifiers are 0001 for A1, 0002 for B1, 0003 for A3 and 0004 for B2, so sorting by
// identifier would mix the capabilities. The save order differs from the expected one too.
TEST_F(SheetStore, ListGroupsByCapabilityTextThenVersion) {
  save(sheet(kCapB, 2, "0004"));
  save(sheet(kCapA, 3, "0003"));
  save(sheet(kCapB, 1, "0002"));
  save(sheet(kCapA, 1, "0001"));
  std::vector<std::pair<std::string, std::uint32_t>> order;
  // Held in a variable because looping directly over value() of the temporary result could leave
  // the loop reading a destroyed list.
  const auto sheets = dossier->list_sheets().value();
  for (const auto& s : sheets) order.emplace_back(s.capability_id.str(), s.version);
  EXPECT_THAT(order, ElementsAre(Pair(kCapA, 1u), Pair(kCapA, 3u), Pair(kCapB, 1u), Pair(kCapB, 2u)));
}

TEST_F(SheetStore, DuplicateVersionIsRefusedAndTheFirstStays) {
  const MissionSheet first = sheet(kCapA, 1, "0001");
  save(first);
  const MissionSheet again = [&] {
    MissionSheet s = first;
    s.id = eid("01HQ00000000000000000S0002");
    s.markdown = "autre";
    return s;
  }();
  // The first sheet repeats its own identifier as well, yet both errors name the capability and
  // version pair.
  for (const MissionSheet* s : {&first, &again}) {
    auto refused = dossier->save_mission_sheet(*s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "sqlite : UNIQUE constraint failed: mission_sheets.capability_id, mission_sheets.version");
  }
  EXPECT_THAT(dossier->list_sheets().value(), ElementsAre(first));
}

TEST_F(SheetStore, ListColumnsAreReadLeniently) {
  // Text that is not, as a whole, a JSON array of strings reads as an empty list: a number among
  // the strings, or text after the array, discards the "a" too. Space around the array is
  // accepted.
  struct Case {
    const char* sql;  // the exceptions_json value as an SQL literal
    std::vector<std::string> expected;
  } cases[] = {
      {"'[]'", {}},          {"' [\"a\", \"b\"]\n'", {"a", "b"}},
      {"'pas du json'", {}}, {"'{}'", {}},
      {"'null'", {}},        {"'[\"a\", 1]'", {}},
      {"'[\"a\"] x'", {}},   {"''", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Room for four digits and the terminator. Each case gets its own capability because
    // insert_raw always writes version 1.
    char suffix[5];
    std::snprintf(suffix, sizeof suffix, "%04d", ++n);
    const std::string capability = std::string("01HQ000000000000000000") + suffix;
    insert_raw(std::string("01HQ00000000000000000S") + suffix, capability, c.sql);
    auto read = dossier->latest_sheet(eid(capability));
    ASSERT_TRUE(read) << c.sql << ": " << read.error().text();
    ASSERT_TRUE(*read);
    EXPECT_EQ((*read)->exceptions, c.expected) << c.sql;
  }
}

// Leniency covers only the text inside a list column: an invalid identifier or a value of the
// wrong storage class fails the whole listing. The index in the last message is the zero-based
// place of the column in the reading query, so reordering that query changes the text.
TEST_F(SheetStore, RowFailuresAreSqliteErrors) {
  struct Case {
    const char* id;
    const char* capability;
    const char* exceptions_sql;
    const char* error;
  } cases[] = {
      {"not-an-id", kCapA, "'[]'", "sqlite : identifiant ULID invalide (26 caractères attendus) : not-an-id"},
      {"01HQ00000000000000000S0001", "cap", "'[]'",
       "sqlite : identifiant ULID invalide (26 caractères attendus) : cap"},
      {"01HQ00000000000000000S0001", kCapA, "x'5b5d'",
       "sqlite : type de colonne invalide : exceptions_json (index 8) contient BLOB, TEXT attendu"},
  };
  for (const auto& c : cases) {
    // The previous case's row would otherwise fail this listing as well, and the cases share
    // identifiers and capabilities.
    ASSERT_TRUE(tessel_storage::DossierConnection::of(*dossier).execute("DELETE FROM mission_sheets"));
    insert_raw(c.id, c.capability, c.exceptions_sql);
    auto listed = dossier->list_sheets();
    ASSERT_FALSE(listed) << c.id;
    EXPECT_EQ(listed.error().text(), c.error);
  }
}

TEST_F(SheetStore, IdentifiersAreCanonicalisedAndVersionsTakeTheLow32Bits) {
  std::string lower_cap = kCapA;
  for (auto& ch : lower_cap) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  insert_raw("01hq00000000000000000s0001", lower_cap, "'[]'");
  // 4294967299 is 2^32 + 3, so its low 32 bits are 3.
  ASSERT_TRUE(
      tessel_storage::DossierConnection::of(*dossier).execute("UPDATE mission_sheets SET version = 4294967299"));
  auto sheets = dossier->list_sheets().value();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].id.str(), "01HQ00000000000000000S0001");
  EXPECT_EQ(sheets[0].capability_id.str(), kCapA);
  EXPECT_EQ(sheets[0].version, 3u);
}

// The fixture is not used because it would create the dossier through Dossier::create. Here only
// the init script is run and recorded as applied, which leaves any later schema change to
// Dossier::open.
TEST(SheetStoreMigrated, RowFromBeforeTheSheetFieldsReadsWithDefaults) {
  TempDir dir;
  {
    // The inner scope closes this connection before the dossier is opened on the same directory.
    auto conn = tessel_storage::open_connection(dir / "dossier.sqlite");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_script(tessel_storage::detail::builtin_scripts().init));
    ASSERT_TRUE(conn->execute("INSERT INTO schema_migrations VALUES (1, '001_init', 1)"));
    auto insert = conn->prepare(
        "INSERT INTO mission_sheets (id, organization_id, capability_id, version, body_markdown, content_hash, "
        "created_at) VALUES (?1, ?2, ?3, 4, '# ancienne', 'sha256:0', 7)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind_all("01HQ00000000000000000S0001", kOrg, kCapA));
    ASSERT_TRUE(insert->run());
  }
  auto dossier = Dossier::open(dir.path());
  ASSERT_TRUE(dossier) << dossier.error().text();
  auto latest = dossier->latest_sheet(eid(kCapA)).value();
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->title, "");
  EXPECT_TRUE(latest->exceptions.empty());
  EXPECT_TRUE(latest->decisions.empty());
  EXPECT_EQ(latest->markdown, "# ancienne");
  EXPECT_EQ(latest->version, 4u);
}

}  // namespace
