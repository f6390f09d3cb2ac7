// The JSON form of dependency expressions, compiled here once.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "tessel_core/expr.hpp"
#include "tessel_core/json.hpp"

// The payloads of Leaf and KOfN read like records; messages name them "struct variant ...".
template <>
struct tessel_core::json::RecordTraits<tessel_core::expr::Leaf> {
  using T = expr::Leaf;
  static constexpr std::string_view name = "variant DependencyExpr::Leaf";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The array is static because the returned span only points at it and must stay valid after
    // the call.
    static constexpr FieldDef<T> f[] = {field<&T::entity_id>("entity_id"), field<&T::required>("required")};
    return f;
  }
};

template <>
struct tessel_core::json::RecordTraits<tessel_core::expr::KOfN> {
  using T = expr::KOfN;
  static constexpr std::string_view name = "variant DependencyExpr::KOfN";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The elements of "of" are themselves expressions, so reading this record leads back into the
    // DependencyExpr reader.
    static constexpr FieldDef<T> f[] = {field<&T::k>("k"), field<&T::of>("of")};
    return f;
  }
};

namespace tessel_core::json {

namespace {

// The order must match Tag below, since a position in this array is used as the enum value.
constexpr std::array<std::string_view, 4> kTags{"Leaf", "And", "Or", "KOfN"};
// kNone equals kTags.size(), which is what find_tag returns when nothing matches. A new tag goes
// before it, in both lists.
enum Tag : std::size_t { kLeaf, kAnd, kOr, kKOfN, kNone };

// The comparison is exact, so "and" does not match "And".
std::size_t find_tag(std::string_view text) {
  std::size_t i = 0;
  while (i < kTags.size() && kTags[i] != text) ++i;
  return i;
}

std::string unknown_tag(std::string_view text) {
  return "unknown variant `" + std::string(text) + "`, expected " + detail::format_names(kTags);
}

}  // namespace

// Reads an object whose single key is the tag and whose value is the payload. False means failure,
// and out must not be relied on then: it is untouched if the payload fails, but already replaced
// if only the closing check fails.
bool Json<expr::DependencyExpr>::read(Reader& r, expr::DependencyExpr& out) {
  if (r.failed()) return false;
  int c = r.peek();
  if (c == '"') {
    // A bare tag: every case carries data, so even a known one fails.
    std::string tag;
    if (!r.read_string(tag)) return false;
    switch (find_tag(tag)) {
      case kLeaf:
      case kKOfN:
        return r.fail("invalid type: unit variant, expected struct variant");
      case kAnd:
      case kOr:
        return r.fail("invalid type: unit variant, expected newtype variant");
      default:
        return r.fail(unknown_tag(tag));
    }
  }
  // peek() gives -1 at the end of the input, which is reported apart from a wrong character.
  if (c == -1) return r.fail("EOF while parsing a value");
  if (c != '{') return r.fail("expected value");

  // enter() may refuse the object, so it is asked before the brace is consumed.
  if (!r.enter()) return false;
  r.bump();
  // An empty object fails here, because a closing brace follows instead of a quoted tag.
  if (r.peek() != '"') return r.invalid_type("variant identifier");
  std::string tag;
  if (!r.read_string(tag)) return false;
  const std::size_t which = find_tag(tag);
  // Rejecting unknown tags now means the switch below sees only the four real ones.
  if (which == kNone) return r.fail(unknown_tag(tag));
  int colon = r.peek();
  if (colon != ':') return r.fail(colon == -1 ? "EOF while parsing an object" : "expected `:`");
  r.bump();

  // Each case fills a local payload and moves it into out only once it has been read in full.
  switch (which) {
    case kLeaf: {
      expr::Leaf leaf;
      if (!Json<expr::Leaf>::read(r, leaf)) return false;
      out.node = std::move(leaf);
      break;
    }
    case kAnd: {
      expr::And node;
      if (!Json<std::vector<expr::DependencyExpr>>::read(r, node.children)) return false;
      out.node = std::move(node);
      break;
    }
    case kOr: {
      expr::Or node;
      if (!Json<std::vector<expr::DependencyExpr>>::read(r, node.children)) return false;
      out.node = std::move(node);
      break;
    }
    // Only kKOfN can reach the default.
    default: {
      expr::KOfN node;
      if (!Json<expr::KOfN>::read(r, node)) return false;
      out.node = std::move(node);
      break;
    }
  }

  // Exactly one key: only the closing brace may follow the tag's value.
  return r.end_single_key_object();
}

// Writes the shape that read() accepts, for example {"And":[{"Leaf":{...}}]}. The key strings must
// stay equal to the entries of kTags.
void Json<expr::DependencyExpr>::stream(Writer& w, const expr::DependencyExpr& v) {
  w.begin_object();
  std::visit(
      [&](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, expr::Leaf>) {
          w.key("Leaf");
          stream_record(w, n);
        } else if constexpr (std::is_same_v<N, expr::And>) {
          w.key("And");
          // And and Or are written as bare lists, with no "children" key, whereas Leaf and KOfN
          // are written as records.
          stream_list(w, n.children);
        } else if constexpr (std::is_same_v<N, expr::Or>) {
          w.key("Or");
          stream_list(w, n.children);
        } else {
          // KOfN is the remaining alternative; a type added to the variant would also land in this
          // branch.
          w.key("KOfN");
          stream_record(w, n);
        }
      },
      v.node);
  w.end_object();
}

}  // namespace tessel_core::json
