// Reading a few MB of records with our reader, against nlohmann::json::parse on the same text.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ratio_reporter.hpp"
#include "tessel_core/json.hpp"

namespace json = tessel_core::json;
using tessel_core::EntityId;

namespace {

// Enumerators count from 0 in the order of the names in EnumTraits below, and corpus() casts i % 3
// straight to them, so a reordering has to be made in both places.
enum class State { available, unavailable, unknown };

// Mixes plain strings, ids, optionals, a list, an enum and a free-form JSON value, so that one
// record exercises many kinds of field.
struct Record {
  EntityId id;
  tessel_core::OrganizationId organization_id;
  std::string name;
  std::string note;
  std::optional<std::int64_t> max_delay_secs;
  std::optional<EntityId> owner;
  std::vector<EntityId> refs;
  State state = State::unknown;
  bool selected = false;
  std::int64_t created_at = 0;
  json::Value payload;
};

}  // namespace

template <>
struct json::EnumTraits<State> {
  static constexpr std::array<std::string_view, 3> names{"available", "unavailable", "unknown"};
};

template <>
struct json::RecordTraits<Record> {
  static constexpr std::string_view name = "Record";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<Record>> fields() {
    // Static, because the returned span only points at the table and must outlive the call.
    static constexpr FieldDef<Record> f[] = {
        field<&Record::id>("id"),
        field<&Record::organization_id>("organization_id"),
        field<&Record::name>("name"),
        field<&Record::note>("note"),
        field<&Record::max_delay_secs>("max_delay_secs"),
        field<&Record::owner>("owner"),
        field<&Record::refs>("refs"),
        field<&Record::state>("state"),
        field<&Record::selected>("selected"),
        field<&Record::created_at>("created_at"),
        field<&Record::payload>("payload"),
    };
    return f;
  }
};

namespace {

// Builds the text on the first call and keeps it, so both benchmarks parse the same bytes. Each
// calls it before its loop, which keeps generation out of the timing.
const std::string& corpus() {
  static const std::string text = [] {
    std::vector<Record> records;
    for (int i = 0; i < 8000; ++i) {
      Record r;
      r.id = EntityId::generate();
      r.organization_id = tessel_core::OrganizationId::generate();
      r.name = "Mission de reprise n°" + std::to_string(i) + " — « sauvegarde »";
      // The line break has to be escaped in JSON and the accents take several bytes each, so the
      // strings are not plain ASCII runs.
      r.note = "Procédure décrite dans le classeur bleu, étape " + std::to_string(i % 17) + ".\nVoir aussi l'annexe.";
      // Odd records only: record 3 gets 10800, record 4 stays empty.
      if (i % 2) r.max_delay_secs = 3600 * i;
      // Records 0, 3, 6 and so on have no owner; they are also the ones whose state is available.
      if (i % 3) r.owner = EntityId::generate();
      for (int k = 0; k < 6; ++k) r.refs.push_back(EntityId::generate());
      r.state = static_cast<State>(i % 3);
      r.selected = i % 5 == 0;
      r.created_at = 1700000000 + i;
      r.payload = json::Value{{"kind", "cannot_find_info"}, {"step", i}, {"tags", {"a", "b"}}};
      records.push_back(std::move(r));
    }
    return json::write(records);
  }();
  return text;
}

void BM_OurReader(benchmark::State& state) {
  const auto& text = corpus();
  for (auto _ : state) {
    auto records = json::read<std::vector<Record>>(text);
    benchmark::DoNotOptimize(records);
    // RatioReporter stores no time for a run in error, so a failed read prints neither ratio nor
    // row.
    if (!records) state.SkipWithError(records.error().message.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OurReader)->Unit(benchmark::kMillisecond);

// Builds a generic tree without filling any Record; malformed text would throw, hence no check of
// the result.
void BM_NlohmannParse(benchmark::State& state) {
  const auto& text = corpus();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Measured first, reference second: 2 ms against 4 ms prints 0.500, and below 1 the record
  // reader is the faster. The strings must match the registered benchmark names, or the figure is
  // silently left out.
  return tessel_bench::run_with_ratios(argc, argv, {{"BM_OurReader", "BM_NlohmannParse"}},
                                       {
                                           {"json", "record reader, 8,000 records", {"BM_OurReader"}, {}, std::nullopt},
                                           {"json",
                                            "record reader / nlohmann::json::parse of the same text",
                                            {"BM_OurReader"},
                                            {"BM_NlohmannParse"},
                                            std::nullopt},
                                       });
}
