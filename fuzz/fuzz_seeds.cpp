// Writes the seed corpora and dictionaries of the three fuzzers from the demo dossier:
//   fuzz_seeds OUT  ->  OUT/seeds/{records,expression,dispatcher}/ and OUT/{records,expression,dispatcher}.dict
// Records and expressions are the demo's own, as the dossier stores them; dispatcher inputs are
// every command with the demo's identifiers, and exercise journeys whose later lines use the run
// that the first line drafted (the harness makes that identifier the same on every run).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch_harness.hpp"
#include "record_kinds.hpp"
#include "tessel_core/demo.hpp"
#include "tessel_core/entity_lists.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/types.hpp"
#include "tessel_core/velisse.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// One line of a libFuzzer dictionary: the bytes quoted, escaped as \\, \" and \xHH.
std::string dictionary_entry(std::string_view bytes) {
  // Digits are indexed by a half byte below, so the table must keep its sixteen characters in
  // value order.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string entry = "\"";
  for (const char c : bytes) {
    // Plain char may be signed: a byte from 0x80 up would then be negative, fail the range test
    // wrongly and give a negative index into kHex.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      entry += '\\';
      entry += c;
    } else if (u >= 0x20 && u < 0x7F) {
      entry += c;
    } else {
      // Always two digits, high half first: a newline (0x0A) becomes \x0A, and the two UTF-8 bytes
      // of "é" become \xC3\xA9.
      entry += "\\x";
      entry += kHex[u >> 4];
      entry += kHex[u & 0xF];
    }
  }
  return entry + "\"";
}

// One fuzzer's seed folder and its dictionary. Seeds reach the disk as they are added, but the
// tokens gather in memory until the destructor writes them, so the dictionary exists only once the
// object's scope has ended. Hand it on by reference: a copy would carry its own counter and write
// over the same seed names.
class Corpus {
 public:
  Corpus(const fs::path& out, std::string name) : dir_(out / "seeds" / name), dict_(out / (name + ".dict")) {
    // Numbering restarts at 1, so seeds left by a longer earlier run would otherwise stay mixed
    // with the new ones.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Corpus() {
    std::ofstream dict(dict_, std::ios::binary | std::ios::trunc);
    for (const auto& token : tokens_) dict << dictionary_entry(token) << '\n';
  }

  // Binary mode keeps the bytes as given, which matters for a leading kind byte and for line ends.
  // The temporary stream closes at the end of the statement.
  void add(const std::string& input) {
    std::ofstream(dir_ / ("seed-" + std::to_string(++count_)), std::ios::binary) << input;
  }
  // The keys of a JSON text, and its short one-word strings, go to the dictionary.
  void learn(std::string_view text) {
    // Parsing without exceptions: text that is no JSON comes back discarded and simply adds no
    // tokens.
    const auto value = json::parse(text, nullptr, false);
    if (!value.is_discarded()) learn_value(value);
  }
  void token(std::string text) { tokens_.insert(std::move(text)); }

 private:
  // Walks the value depth first. Tokens keep their JSON quotes, so the key id is held as "id" and
  // written to the dictionary as "\"id\"". Numbers, booleans and null add nothing.
  void learn_value(const json& v) {
    if (v.is_object()) {
      for (const auto& [key, item] : v.items()) {
        tokens_.insert("\"" + key + "\"");
        learn_value(item);
      }
    } else if (v.is_array()) {
      for (const auto& item : v) learn_value(item);
    } else if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      // The limit counts bytes, not characters, and applies to string values only; keys are taken
      // at any length.
      if (!s.empty() && s.size() <= 32 && s.find(' ') == std::string::npos) tokens_.insert("\"" + s + "\"");
    }
  }

  fs::path dir_;
  fs::path dict_;
  int count_ = 0;
  // A set, so a token met in many seeds is written once, and the dictionary comes out in sorted
  // order whatever order the seeds had.
  std::set<std::string> tokens_;
};

// Records: the first byte picks the reader, as in the record fuzzer.
std::size_t kind_index(std::string_view name) {
  for (std::size_t i = 0; i < tessel_fuzz::kRecordKinds.size(); ++i) {
    if (tessel_fuzz::kRecordKinds[i].name == name) return i;
  }
  // Stopping here keeps a misspelt or missing kind from producing seeds that feed the wrong
  // reader.
  std::fprintf(stderr, "no record kind %.*s\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

void add_record(Corpus& corpus, std::string_view kind, const std::string& text) {
  // The index is stored as a raw byte, not a digit: "contract" is entry 8, so its seed starts with
  // byte 0x08, and 8 % 12 picks entry 8 again in the fuzzer. Only the text without that byte is
  // learned, as the byte would spoil the JSON.
  corpus.add(std::string(1, static_cast<char>(kind_index(kind))) + text);
  corpus.learn(text);
}

template <class T>
void add_records(Corpus& corpus, std::string_view kind, const std::vector<T>& items) {
  for (const auto& item : items) add_record(corpus, kind, tessel_core::json::write(item));
}

// dump() without indentation stays on one line and escapes newlines inside strings, so the result
// is exactly one input line for the fuzzer.
std::string line(std::string_view name, const json& args) { return std::string(name) + " " + args.dump(); }

// Runs the journey's lines from a fresh dossier; "{run}" in a line becomes the run drafted by its
// first line. Returns the replies, in order.
std::vector<std::string> run_journey(tessel_fuzz::DispatchHarness& h, Corpus& corpus, std::vector<std::string> lines) {
  h.reset();
  std::string run_id;
  std::string input;
  std::vector<std::string> replies;
  for (auto& text : lines) {
    // Replaces the first "{run}" of the line only, in place, so that the stored seed and the
    // tokens carry the real identifier. Before a draft has succeeded, run_id is empty and the mark
    // just vanishes.
    if (auto at = text.find("{run}"); at != std::string::npos) text.replace(at, 5, run_id);
    auto ran = h.run_line(text);
    std::string reply = ran && ran->reply ? ran->reply->json : std::string();
    // A refusal is reported but does not stop the journey: the line still joins the seed, and its
    // reply still takes a place so that replies match lines by index.
    if (!ran || !ran->reply || !ran->reply->ok)
      std::fprintf(stderr, "seed line refused: %s -> %s\n", text.c_str(), reply.c_str());
    // Set once, so later lines, a retry included, keep naming the first drafted run.
    if (run_id.empty() && text.starts_with("exercise_draft_start") && ran && ran->reply && ran->reply->ok) {
      run_id = json::parse(reply)["run"]["id"].get<std::string>();
    }
    const std::size_t blank = text.find(' ');
    corpus.token(text.substr(0, blank));
    // Without this test, npos + 1 would wrap to 0 and the bare command name would be passed as
    // argument text.
    if (blank != std::string::npos) corpus.learn(std::string_view(text).substr(blank + 1));
    input += text + "\n";
    replies.push_back(std::move(reply));
  }
  corpus.add(input);
  return replies;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT\n");
    return 2;
  }
  const fs::path out = argv[1];
  const auto demo = tessel_core::demo::demo_world();

  {
    // The block ends this corpus early, which writes its dictionary before the next part begins.
    Corpus expressions(out, "expression");
    for (const auto& c : demo.capabilities) {
      const std::string text = tessel_core::json::write(c.dependency);
      expressions.add(text);
      expressions.learn(text);
    }
  }

  tessel_fuzz::DispatchHarness h;
  {
    Corpus records(out, "records");
    // The entity table's word must also be a name in kRecordKinds; a new list without a reader
    // there ends in the abort of kind_index.
    tessel_core::bundle::for_each_entity_list(
        [&](const auto& list) { add_records(records, list.word, demo.*list.list); });
    add_records(records, "contract", demo.contracts);
    for (const auto& run : demo.runs) {
      if (run.outcome) add_record(records, "outcome", tessel_core::json::write(*run.outcome));
    }
    for (const auto& event : demo.events) add_record(records, "event_payload", tessel_core::json::write(event.payload));

    // A finished exercise gives a stored outcome and a sheet with its text lists.
    const std::string capability = demo.capabilities.front().id.str();
    // Replies follow the order of these lines: index 2 is exercise_list and 3 is mission_sheet. A
    // line inserted before them shifts the indexes used below.
    auto replies =
        run_journey(h, records,
                    {line("exercise_draft_start", {{"capability_id", capability}}),
                     line("exercise_complete", {{"run_id", "{run}"}, {"succeeded", true}, {"verifier_note", "vu"}}),
                     line("exercise_list", json::object()), line("mission_sheet", {{"capability_id", capability}})});
    const auto sessions = ordered_json::parse(replies[2], nullptr, false);
    if (sessions.contains("ok")) {
      for (const auto& session : sessions["ok"]) {
        if (!session["run"]["outcome"].is_null()) add_record(records, "outcome", session["run"]["outcome"].dump());
      }
    }
    const auto sheet = json::parse(replies[3], nullptr, false);
    if (sheet.contains("ok") && sheet["ok"].is_object()) {
      for (const char* list : {"exceptions", "decisions", "document_names"}) {
        add_record(records, "text_list", sheet["ok"][list].dump());
      }
    }
  }

  Corpus dispatcher(out, "dispatcher");
  const json none = json::object();
  for (const char* name : {"overview", "capability_list", "transmission_preview", "transmission_export",
                           "dossier_status", "demo_open", "exercise_list"}) {
    run_journey(h, dispatcher, {line(name, none)});
  }
  const char* scenarios[] = {"current",
                             "missing_role",
                             "lost_machine",
                             "vendor_down",
                             "missing-document",
                             "replace_ai",
                             "projected_after_correction",
                             "projected"};
  // Ten seeds per capability: eight scenario words, one graph and one sheet, each a journey of its
  // own on a freshly reset dossier.
  for (const auto& c : demo.capabilities) {
    for (const char* scenario : scenarios) {
      run_journey(h, dispatcher, {line("eval_capability", {{"id", c.id.str()}, {"scenario", scenario}})});
    }
    run_journey(h, dispatcher, {line("graph_for_capability", {{"id", c.id.str()}})});
    run_journey(h, dispatcher, {line("mission_sheet", {{"capability_id", c.id.str()}})});
  }
  // Every named subject is tried without an act, and every act below with one capability, so the
  // seeds grow as a sum and not as a product.
  for (const auto* entry : tessel_core::eval::sorted_entries(demo.names)) {
    run_journey(h, dispatcher, {line("velisse_explain", {{"subject_id", entry->first.str()}, {"act", nullptr}})});
  }
  const std::string capability = demo.capabilities.front().id.str();
  for (auto act : tessel_core::json::EnumTraits<tessel_core::velisse::VelisseAct>::names) {
    run_journey(h, dispatcher, {line("velisse_explain", {{"subject_id", capability}, {"act", act}})});
  }

  // Shared as first line by the journeys below; run_journey takes its lines by value, so this text
  // is never altered.
  const std::string draft = line("exercise_draft_start", {{"capability_id", capability}});
  for (auto kind : tessel_core::json::EnumTraits<tessel_core::exercise::ParticipantSignalKind>::names) {
    run_journey(h, dispatcher,
                {draft, line("exercise_signal", {{"run_id", "{run}"}, {"kind", kind}, {"note", "note"}}),
                 line("exercise_complete", {{"run_id", "{run}"}, {"succeeded", true}, {"verifier_note", "ok"}}),
                 line("overview", none)});
  }
  // Six lines, within the eight that the dispatcher fuzzer runs per input; lines past the eighth
  // would be ignored there.
  run_journey(
      h, dispatcher,
      {draft, line("exercise_interrupt", {{"run_id", "{run}"}, {"reason", "panne"}}),
       line("exercise_resume", {{"run_id", "{run}"}}),
       line("exercise_complete", {{"run_id", "{run}"}, {"succeeded", false}, {"verifier_note", "non"}}),
       line("exercise_retry", {{"run_id", "{run}"}, {"situation", "encore"}}), line("transmission_export", none)});
  // Leaving main destroys the dispatcher corpus first, which writes its dictionary, and then the
  // harness declared before it.
  return 0;
}
