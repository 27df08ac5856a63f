/*
 * Turns the record of a split collection into JSON text and back, and derives from it a smaller
 * view of how the pieces are filed. Text goes through parse_manifest, which checks kinds and
 * ranges field by field and throws at the first fault; the resulting manifest can be written again
 * or passed to build_collection_view, whose result collection_view_json writes. The view places
 * each bar-number disagreement with the collection, with the pieces it touches, or with both, and
 * counts that work against fixed bounds. No state outlives a call.
 */
#include "collection/manifest.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/utf8.hpp"

namespace kyv::collection {
namespace {

using Json = nlohmann::ordered_json;

// Being noreturn, it lets the callers use a pointer right after the check that refuses null, and
// lets required_count end without a return. The prefix tells these errors from those of the view.
[[noreturn]] void manifest_error(const std::string& detail) {
  throw std::runtime_error("collection-manifest: " + detail);
}

bool is_integer(const Json& v) { return v.is_number_integer(); }  // signed or unsigned, never 300.0

// A JSON integer that fits a signed 64-bit value.
bool as_int64(const Json& v, std::int64_t& out) {
  // Must come before the general integer test, which is true for unsigned values too. The parser
  // stores a plain non-negative integer as unsigned, so 9223372036854775808 arrives here and is
  // refused instead of wrapping to a negative number.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return true;
  }
  if (!v.is_number_integer()) return false;
  out = v.get<std::int64_t>();
  return true;
}

// Goes through 64 bits so that the range is tested before narrowing: 2147483648 is refused, not
// turned into a negative number. `out` is left as it was on failure.
bool as_int32(const Json& v, std::int32_t& out) {
  std::int64_t n = 0;
  if (!as_int64(v, n) || n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
    return false;
  out = static_cast<std::int32_t>(n);
  return true;
}

// Null means that the key is absent; a key whose value is JSON null gives a pointer to that null,
// and callers that accept both test both. The pointer leads into `object` and holds as long as
// that is neither changed nor destroyed.
const Json* find(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An absent key, a fraction, a text and a number past 32 bits all end in the same message.
std::int32_t required_int(const Json& object, const char* key) {
  const Json* v = find(object, key);
  std::int32_t n = 0;
  if (v == nullptr || !as_int32(*v, n)) manifest_error(std::string(key) + " must be an integer");
  return n;
}

std::uint64_t required_count(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (v != nullptr && v->is_number_unsigned()) return v->get<std::uint64_t>();
  // Reached by integers stored as signed. The parser stores those written with a minus sign that
  // way, so -0 is read as 0 here while -1 falls through to the error.
  if (v != nullptr && v->is_number_integer() && v->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  manifest_error(std::string(key) + " must be a non-negative integer");
}

// Absent and null both give no value, but an empty text is kept as a text. Code that needs a
// usable text has to test for emptiness as well.
std::optional<std::string> optional_text(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) manifest_error(std::string(key) + " must be a string or null");
  return v->get<std::string>();
}

// A list of 1-based pages; values are 32-bit, as the format has always held them.
std::vector<std::uint64_t> page_list(const Json& v, const std::string& key) {
  // The order and any repeated pages are kept as written. An empty array is a valid list; a null
  // is not.
  if (!v.is_array()) manifest_error(key + " must be an array");
  std::vector<std::uint64_t> pages;
  for (const Json& e : v) {
    std::int64_t n = 0;
    if (!as_int64(e, n)) manifest_error(key + " entries must be integers");
    // Tested before the upper bound so that 0 and negative pages get their own message; 2147483648
    // gets the integer one below.
    if (n < 1) manifest_error(key + " are 1-based");
    if (n > std::numeric_limits<std::int32_t>::max()) manifest_error(key + " entries must be integers");
    pages.push_back(static_cast<std::uint64_t>(n));
  }
  return pages;
}

// [first, last]: two 32-bit integers, both at least 0 and in order.
std::pair<std::uint64_t, std::uint64_t> systems_of(const Json* v, const std::string& words) {
  // Takes the pointer from find as it is, so an absent key ends here too. `words` names the field
  // in the messages, as two callers use this.
  if (v == nullptr || !v->is_array() || v->size() != 2) manifest_error(words + " must be [first, last]");
  std::int32_t a = 0, b = 0;
  if (!is_integer((*v)[0]) || !is_integer((*v)[1]) || !as_int32((*v)[0], a) || !as_int32((*v)[1], b))
    manifest_error(words + " must be integers");
  // [3, 3] is a run of one system and [0, 0] is valid, since systems count from 0; [4, 2] and [-1,
  // 2] are refused.
  if (a < 0 || b < a) manifest_error(words + " must be inclusive [first, last]");
  return {static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b)};
}

// Takes the whole message from the caller and the full signed 64-bit range, so negative values
// pass.
std::int64_t required_int64(const Json& object, const char* key, const char* message) {
  const Json* v = find(object, key);
  std::int64_t n = 0;
  if (v == nullptr || !as_int64(*v, n)) manifest_error(message);
  return n;
}

// Reads one entry or throws. Both arrays have to be present but may be empty, and their order is
// kept.
ManifestDisagreement disagreement_of(const Json& e) {
  if (!e.is_object()) manifest_error("bar_number_disagreements entry must be an object");
  ManifestDisagreement d;
  d.page = required_count(e, "page");
  if (d.page == 0) manifest_error("bar_number_disagreements pages are 1-based");
  const Json* anchors = find(e, "anchors");
  if (anchors == nullptr || !anchors->is_array()) manifest_error("anchors must be an array");
  for (const Json& a : *anchors) {
    if (!a.is_object()) manifest_error("anchor must be an object");
    BarAnchor anchor;
    anchor.system = required_count(a, "system");
    anchor.printed = required_int64(a, "printed", "printed must be an integer");
    d.anchors.push_back(anchor);
  }
  const Json* spans = find(e, "spans");
  if (spans == nullptr || !spans->is_array()) manifest_error("spans must be an array");
  for (const Json& s : *spans) {
    if (!s.is_object()) manifest_error("span must be an object");
    BarSpan span;
    std::tie(span.first_system, span.last_system) = systems_of(find(s, "systems"), "span systems");
    span.bars = required_int64(s, "bars", "bars must be an integer");
    d.spans.push_back(span);
  }
  return d;
}

ManifestNumber number_of(const Json& e) {
  if (!e.is_object()) manifest_error("number entry must be an object");
  ManifestNumber n;
  n.index = required_count(e, "index");
  n.number = optional_text(e, "number");
  n.title = optional_text(e, "title");
  n.file = optional_text(e, "file");
  // An absent heading and a null one both leave the field empty; a heading that is there must be
  // complete.
  const Json* heading = find(e, "heading");
  if (heading != nullptr && !heading->is_null()) {
    if (!heading->is_object()) manifest_error("heading must be an object");
    n.heading =
        ManifestHeading{required_count(*heading, "page"), required_int(*heading, "y0"), required_int(*heading, "y1")};
  }
  // Unlike the heading and the merge notes, the segments must be present, though the array may be
  // empty.
  const Json* segments = find(e, "segments");
  if (segments == nullptr || !segments->is_array()) manifest_error("segments must be an array");
  for (const Json& s : *segments) {
    if (!s.is_object()) manifest_error("segment must be an object");
    ManifestSegment segment;
    segment.page = required_count(s, "page");
    std::tie(segment.first_system, segment.last_system) = systems_of(find(s, "systems"), "systems");
    const Json* band = find(s, "band");
    if (band == nullptr) manifest_error("segment missing band");
    if (!band->is_object()) manifest_error("band must be an object");
    segment.band_y0 = required_int(*band, "y0");
    segment.band_y1 = required_int(*band, "y1");
    n.segments.push_back(segment);
  }
  // Absent, null and empty notes all end as an empty list, which manifest_json leaves out again.
  const Json* notes = find(e, "merge_notes");
  if (notes != nullptr && !notes->is_null()) {
    if (!notes->is_array()) manifest_error("merge_notes must be an array");
    for (const Json& note : *notes) {
      if (!note.is_string()) manifest_error("merge_notes entries must be texts");
      n.merge_notes.push_back(note.get<std::string>());
    }
  }
  return n;
}

Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

std::string pretty(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::strict) + "\n"; }

// The inclusive runs share a system.
bool overlaps(const BarSpan& span, const ManifestSegment& segment) {
  // Both ends count as inside: [2, 4] and [4, 6] share system 4, since 2 <= 6 and 4 >= 4, while
  // [2, 3] and [4, 6] fail the second test.
  return span.first_system <= segment.last_system && span.last_system >= segment.first_system;
}

// Serves the collection's list and each Number's list, so both have the same form. The anchors of
// the manifest do not appear in it.
Json disagreements_json(const std::vector<ViewDisagreement>& list) {
  Json out = Json::array();
  for (const ViewDisagreement& d : list) {
    Json spans = Json::array();
    for (const BarSpan& s : d.spans)
      spans.push_back(Json::object({{"systems", Json::array({s.first_system, s.last_system})}, {"bars", s.bars}}));
    out.push_back(Json::object({{"page", d.page}, {"spans", std::move(spans)}}));
  }
  return out;
}

// The length of the code point at `at`, 0 when its bytes do not decode.
std::size_t decode(const std::string& s, std::size_t at, char32_t& cp) {
  // `cp` is set even when 0 is returned, so callers test the length before they look at it.
  const core::Utf8Step step = core::decode_utf8(s, at, core::Utf8Policy::lenient, {.continuations_checked = true});
  cp = step.code_point;
  return step.whole ? step.length : 0;
}

// Includes the no-break spaces U+00A0 and U+202F, which a byte-wise space test on UTF-8 would
// miss.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// The JSON type keeps insertion order, so the order of the assignments below is the order of the
// keys in the text; moving one changes the output.
std::string manifest_json(const CollectionManifest& m) {
  Json root = Json::object();
  // A manifest read under an older accepted schema keeps that name when written; one built with no
  // schema gets the current one.
  root["schema"] = m.schema.empty() ? std::string(kCollectionManifestSchema) : m.schema;
  root["source"] = Json::object({{"pdf", m.source_pdf}, {"dpi", m.source_dpi}, {"pages", m.source_page_count}});
  root["skipped_pages"] = m.skipped_pages;
  root["failed_pages"] = m.failed_pages;
  Json disagreements = Json::array();
  for (const ManifestDisagreement& d : m.bar_number_disagreements) {
    Json anchors = Json::array();
    for (const BarAnchor& a : d.anchors)
      anchors.push_back(Json::object({{"system", a.system}, {"printed", a.printed}}));
    Json spans = Json::array();
    for (const BarSpan& s : d.spans)
      spans.push_back(Json::object({{"systems", Json::array({s.first_system, s.last_system})}, {"bars", s.bars}}));
    disagreements.push_back(
        Json::object({{"page", d.page}, {"anchors", std::move(anchors)}, {"spans", std::move(spans)}}));
  }
  root["bar_number_disagreements"] = std::move(disagreements);
  Json printed = Json::array();
  for (const PrintedPage& p : m.printed_pages)
    printed.push_back(
        Json::object({{"page", p.page}, {"printed_page", p.printed_page ? Json(*p.printed_page) : Json(nullptr)}}));
  root["printed_pages"] = std::move(printed);
  root["printed_page_offset"] = m.printed_page_offset ? Json(*m.printed_page_offset) : Json(nullptr);
  Json numbers = Json::array();
  for (const ManifestNumber& n : m.numbers) {
    Json o = Json::object();
    o["index"] = n.index;
    o["number"] = optional_json(n.number);
    o["title"] = optional_json(n.title);
    o["file"] = optional_json(n.file);
    o["heading"] = n.heading ? Json::object({{"page", n.heading->page}, {"y0", n.heading->y0}, {"y1", n.heading->y1}})
                             : Json(nullptr);
    Json segments = Json::array();
    for (const ManifestSegment& s : n.segments)
      segments.push_back(Json::object({{"page", s.page},
                                       {"systems", Json::array({s.first_system, s.last_system})},
                                       {"band", Json::object({{"y0", s.band_y0}, {"y1", s.band_y1}})}}));
    o["segments"] = std::move(segments);
    // The key is left out when there are no notes, whereas an absent number, title, file or
    // heading is written as null. parse_manifest reads either form back.
    if (!n.merge_notes.empty()) o["merge_notes"] = n.merge_notes;
    numbers.push_back(std::move(o));
  }
  root["numbers"] = std::move(numbers);
  return pretty(root);
}

// Returns a complete manifest or throws; nothing partial gets out. Keys it does not know are
// ignored, so they are gone when the manifest is written again.
CollectionManifest parse_manifest(const std::string& text) {
  Json root;
  try {
    // No callback, exceptions on, and comments refused as syntax faults.
    root = Json::parse(text, nullptr, true, false);
  } catch (const Json::exception& e) {  // a syntax fault, or a number past a double
    manifest_error(std::string("JSON parse failed: ") + e.what());
  }
  if (!root.is_object()) manifest_error("root must be an object");
  CollectionManifest m;
  const Json* schema = find(root, "schema");
  if (schema == nullptr || !schema->is_string()) manifest_error("missing schema");
  m.schema = schema->get<std::string>();
  // All accepted schemas go through the same checks below; the schema's name switches nothing on
  // or off.
  if (m.schema != kCollectionManifestSchema && m.schema != "collection-manifest/1" &&
      m.schema != "collection-manifest/2")
    manifest_error("unsupported schema \"" + m.schema + "\"");
  const Json* source = find(root, "source");
  if (source == nullptr || !source->is_object()) manifest_error("missing source");
  const Json* pdf = find(*source, "pdf");
  if (pdf == nullptr || !pdf->is_string()) manifest_error("source.pdf must be a string");
  m.source_pdf = pdf->get<std::string>();
  m.source_dpi = required_int(*source, "dpi");
  m.source_page_count = required_count(*source, "pages");
  const Json* skipped = find(root, "skipped_pages");
  if (skipped == nullptr) manifest_error("skipped_pages must be an array");
  m.skipped_pages = page_list(*skipped, "skipped_pages");
  // This list, the disagreements, the printed pages and their offset may be absent, unlike
  // skipped_pages and numbers. The three lists have to be arrays once the key is there, so a null
  // is refused; for the offset a null means none.
  if (const Json* failed = find(root, "failed_pages")) m.failed_pages = page_list(*failed, "failed_pages");
  if (const Json* list = find(root, "bar_number_disagreements")) {
    if (!list->is_array()) manifest_error("bar_number_disagreements must be an array");
    for (const Json& e : *list) m.bar_number_disagreements.push_back(disagreement_of(e));
  }
  if (const Json* list = find(root, "printed_pages")) {
    if (!list->is_array()) manifest_error("printed_pages must be an array");
    for (const Json& e : *list) {
      if (!e.is_object()) manifest_error("printed_pages entry must be an object");
      PrintedPage p;
      p.page = required_count(e, "page");
      if (p.page == 0) manifest_error("printed_pages pages are 1-based");
      const Json* printed = find(e, "printed_page");
      // A page may be listed with no printed number; the entry is still kept, with an empty value.
      if (printed != nullptr && !printed->is_null()) {
        std::int64_t n = 0;
        if (!as_int64(*printed, n)) manifest_error("printed_page must be an integer or null");
        p.printed_page = n;
      }
      m.printed_pages.push_back(p);
    }
  }
  if (const Json* offset = find(root, "printed_page_offset"); offset != nullptr && !offset->is_null()) {
    std::int64_t n = 0;
    if (!as_int64(*offset, n)) manifest_error("printed_page_offset must be an integer or null");
    m.printed_page_offset = n;
  }
  const Json* numbers = find(root, "numbers");
  if (numbers == nullptr || !numbers->is_array()) manifest_error("numbers must be an array");
  for (const Json& e : *numbers) m.numbers.push_back(number_of(e));
  return m;
}

// Works by code points, as some white space takes two or three bytes. The bytes 20 41 20 C2 A0
// give begin 1 and end 2, so just the letter A is left.
std::string trim_white_space(const std::string& text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    const std::size_t n = decode(text, begin, cp);
    if (n == 0 || !white_space(cp)) break;
    begin += n;
  }
  // The scan runs forward to the end of the text, and `end` remembers the place after the last
  // code point that is not white space. Text of white space alone leaves `end` at `begin`, which
  // gives an empty result.
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    char32_t cp = 0;
    const std::size_t n = decode(text, at, cp);
    // A byte that does not decode counts as text, so it is never trimmed, and the scan goes on one
    // byte later. Without that step a length of 0 would loop forever.
    if (n == 0) {
      end = at + 1;
      at += 1;
      continue;
    }
    if (!white_space(cp)) end = at + n;
    at += n;
  }
  return text.substr(begin, end - begin);
}

// Number "12" with title "Hymn" gives "12. Hymn"; without a title the label is the numero sign and
// "12".
std::string number_label(const std::optional<std::string>& number, const std::optional<std::string>& title,
                         std::uint64_t index) {
  std::string label = number ? trim_white_space(*number) : std::string();
  // A number of white space alone is treated like an absent one, so the label is never empty:
  // index 7 stands in as "7".
  if (label.empty()) label = std::to_string(index);
  const std::string caption = title ? trim_white_space(*title) : std::string();
  if (!caption.empty()) return label + ". " + caption;
  return "\u2116 " + label;
}

namespace {

// Counts what building a view costs, and stops it past the bounds.
class ViewBudget {
 public:
  // Callers add the cost before they run the tests, so the limit stops the work instead of
  // reporting it afterwards. The total covers the whole view, and a total equal to the bound still
  // passes.
  void tests(std::uint64_t n) {
    tests_ += n;
    if (tests_ > kMaxViewOverlapTests)
      manifest_view_error("the manifest's bar-number disagreements and segments ask for more than " +
                          std::to_string(kMaxViewOverlapTests) + " overlap tests");
  }
  // One total for the collection's list and all Numbers' lists; a span listed in three places
  // counts three times.
  void spans(std::size_t n) {
    spans_ += n;
    if (spans_ > kMaxViewSpans)
      manifest_view_error("the view of the manifest would list more than " + std::to_string(kMaxViewSpans) +
                          " bar-number disagreement spans");
  }

 private:
  [[noreturn]] static void manifest_view_error(const std::string& detail) {
    throw std::runtime_error("collection-view: " + detail);
  }
  std::uint64_t tests_ = 0;
  std::size_t spans_ = 0;
};

}  // namespace

// Collects pointers into `manifest` while it works, but the returned view holds copies and does
// not depend on the manifest's lifetime.
CollectionView build_collection_view(const CollectionManifest& manifest) {
  std::vector<const ManifestNumber*> filed;
  for (const ManifestNumber& n : manifest.numbers)
    if (n.file && !n.file->empty()) filed.push_back(&n);
  // Stable, so Numbers with the same index stay in manifest order.
  std::stable_sort(filed.begin(), filed.end(),
                   [](const ManifestNumber* a, const ManifestNumber* b) { return a->index < b->index; });

  // Segments by page, so that a span is tested only against its own page's.
  std::map<std::uint64_t, std::vector<const ManifestSegment*>> segments_on;
  // Goes over all Numbers, not just the filed ones: a span on the systems of a Number without a
  // file also counts as taken below.
  for (const ManifestNumber& n : manifest.numbers)
    for (const ManifestSegment& s : n.segments) segments_on[s.page].push_back(&s);
  std::map<std::uint64_t, std::vector<const ManifestDisagreement*>> disagreements_on;
  for (const ManifestDisagreement& d : manifest.bar_number_disagreements) disagreements_on[d.page].push_back(&d);
  ViewBudget budget;

  CollectionView view;
  view.filing = filed.empty() ? Filing::nothing : filed.size() == 1 ? Filing::single : Filing::folder;
  view.failed_pages = manifest.failed_pages;
  for (const ManifestDisagreement& d : manifest.bar_number_disagreements) {
    // With no piece or a single one, the collection's list holds each disagreement whole, even one
    // without spans. A single piece also gets those that touch it in its own list further down.
    if (view.filing != Filing::folder) {
      budget.spans(d.spans.size());
      view.bar_number_disagreements.push_back({d.page, d.spans});
      continue;
    }
    const auto on = segments_on.find(d.page);
    ViewDisagreement kept{d.page, {}};
    for (const BarSpan& span : d.spans) {
      bool taken = false;
      if (on != segments_on.end()) {
        // Counts the full number of segments, although a span already taken skips the remaining
        // comparisons.
        budget.tests(on->second.size());
        for (const ManifestSegment* s : on->second) taken = taken || overlaps(span, *s);
      }
      // The collection keeps the spans no segment covers: with a segment on systems 1 to 3, span
      // [1, 2] is taken and [5, 6] stays. Once no span is left, the disagreement is dropped.
      if (!taken) kept.spans.push_back(span);
    }
    budget.spans(kept.spans.size());
    if (!kept.spans.empty()) view.bar_number_disagreements.push_back(std::move(kept));
  }

  for (const ManifestNumber* n : filed) {
    CollectionViewNumber out;
    out.index = n->index;
    out.file = *n->file;
    out.title = number_label(n->number, n->title, n->index);
    std::vector<std::uint64_t> pages;
    // `pages` gets each segment's page, repeats included, while source_pages keeps the first
    // appearance of each. Segments on pages 5, 4, 5 give the source pages 5, 4.
    for (const ManifestSegment& s : n->segments) {
      pages.push_back(s.page);
      if (std::find(out.source_pages.begin(), out.source_pages.end(), s.page) == out.source_pages.end())
        out.source_pages.push_back(s.page);
    }
    // Sorted so that the printed pages follow the order of the scanned ones: if 4 is printed as 10
    // and 5 as 11, the result is 10, 11.
    std::sort(pages.begin(), pages.end());
    for (std::uint64_t page : pages) {
      // The first entry for a page decides, should the manifest list a page twice.
      const auto it = std::find_if(manifest.printed_pages.begin(), manifest.printed_pages.end(),
                                   [page](const PrintedPage& p) { return p.page == page; });
      // An unknown printed number or one below 1 is left out, so printed_pages can be shorter than
      // source_pages or empty.
      if (it == manifest.printed_pages.end() || !it->printed_page || *it->printed_page < 1) continue;
      if (std::find(out.printed_pages.begin(), out.printed_pages.end(), *it->printed_page) == out.printed_pages.end())
        out.printed_pages.push_back(*it->printed_page);
    }
    // The disagreements of the Number's own pages, in manifest order.
    std::vector<const ManifestDisagreement*> touched;
    // source_pages has no repeats, so no disagreement is taken up twice.
    for (const std::uint64_t page : out.source_pages)
      if (const auto on = disagreements_on.find(page); on != disagreements_on.end())
        touched.insert(touched.end(), on->second.begin(), on->second.end());
    // The pointers all lead into one vector, so sorting them by address restores manifest order.
    std::sort(touched.begin(), touched.end());
    for (const ManifestDisagreement* d : touched) {
      std::vector<const ManifestSegment*> own;
      for (const ManifestSegment& s : n->segments)
        if (s.page == d->page) own.push_back(&s);
      ViewDisagreement kept{d->page, {}};
      // The added term pays for the scan that filled `own`: 3 spans, 2 own segments and 4 segments
      // in all cost 3 * 2 + 4 = 10.
      budget.tests(d->spans.size() * own.size() + n->segments.size());
      for (const BarSpan& span : d->spans) {
        bool touches = false;
        for (const ManifestSegment* s : own) touches = touches || overlaps(span, *s);
        // A span is not used up by a Number: one that reaches across two pieces on the page is
        // listed with both.
        if (touches) kept.spans.push_back(span);
      }
      budget.spans(kept.spans.size());
      if (!kept.spans.empty()) out.bar_number_disagreements.push_back(std::move(kept));
    }
    view.numbers.push_back(std::move(out));
  }
  return view;
}

// As with the manifest, the assignments set the key order. Empty lists are written as empty
// arrays, never left out.
std::string collection_view_json(const CollectionView& view) {
  Json root = Json::object();
  root["schema"] = kCollectionViewSchema;
  root["filing"] = std::string(filing_name(view.filing));
  root["failed_pages"] = view.failed_pages;
  root["bar_number_disagreements"] = disagreements_json(view.bar_number_disagreements);
  Json numbers = Json::array();
  for (const CollectionViewNumber& n : view.numbers) {
    Json o = Json::object();
    o["index"] = n.index;
    o["file"] = n.file;
    o["title"] = n.title;
    o["source_pages"] = n.source_pages;
    o["printed_pages"] = n.printed_pages;
    o["bar_number_disagreements"] = disagreements_json(n.bar_number_disagreements);
    numbers.push_back(std::move(o));
  }
  root["numbers"] = std::move(numbers);
  return pretty(root);
}

}  // namespace kyv::collection
