/*
 * Turns the checkpoint record of a collection page into JSON and back, and tells from a file's
 * first bytes which schema it was written in. Writing and reading mirror each other through a
 * small helper for each nested value, so a member added on one side needs its partner on the
 * other. Reading is strict: apart from two members that may be absent, a missing or mistyped one
 * throws, and errors of the JSON library are rethrown with the same prefix as the file's own. The
 * file checks rely on the schema being written first, and the sweep of old checkpoints builds on
 * them.
 */
#include "pipeline/collection_pages.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "core/file_read.hpp"

namespace kyv::pipeline {
namespace {

using Json = nlohmann::ordered_json;
namespace bn = page_text::bar_number;

// Being noreturn, it can end a function that has a result to give, as the value readers below do,
// without a dummy return.
[[noreturn]] void fail(const std::string& detail) { throw std::runtime_error("collection-page: " + detail); }

std::int32_t round_to_i32(double v) {
  const double r = std::round(v);  // halves away from zero
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // along with values out of range. Casting either to an integer would be undefined.
  if (!(r >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
        r <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
    throw std::runtime_error("a trim row of " + std::to_string(v) + " does not fit a 32-bit row");
  return static_cast<std::int32_t>(r);
}

// --- Writing ---

Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json heading_json(const staff::HeadingBand& h) {
  Json j = Json::object();
  j["gap_index"] = static_cast<std::uint64_t>(h.gap);
  j["y0"] = number(h.y0);
  j["y1"] = number(h.y1);
  j["x0"] = number(h.x0);
  j["x1"] = number(h.x1);
  j["confidence"] = number(h.confidence);
  return j;
}

// Columns come first in the file, while ImageSize is built rows first; size_of swaps them back. An
// image of 3000 rows and 2000 columns is stored as [2000, 3000].
Json size_json(const ImageSize& s) { return Json::array({s.cols, s.rows}); }

Json fragment_json(const PageFragment& f) {
  Json j = Json::object();
  j["partition_index"] = f.partition_index;
  j["systems"] = Json::array({f.first_system, f.last_system});
  j["band"] = Json::object({{"y0", number(f.band_y0)}, {"y1", number(f.band_y1)}});
  // An absent heading is written as null and not left out, because member() throws on a missing
  // key. The other optional values follow the same rule.
  j["heading"] = f.heading ? heading_json(*f.heading) : Json(nullptr);
  Json empty = Json::array();
  for (const staff::HeadingBand& h : f.empty_headings) empty.push_back(heading_json(h));
  j["empty_headings"] = std::move(empty);
  Json lines = Json::array();
  for (const page_text::OtherLine& l : f.text_lines) {
    Json o = Json::object();
    o["text"] = l.text;
    o["x"] = number(l.x);
    o["y"] = number(l.y);
    o["x0"] = number(l.x0);
    o["x1"] = number(l.x1);
    o["y0"] = number(l.y0);
    o["y1"] = number(l.y1);
    o["conf"] = number(l.conf);
    // The role is stored by name, so a renumbering of the roles does not change the meaning of a
    // stored file, but a renaming makes role_of refuse it.
    o["role"] = std::string(page_text::role_name(l.role));
    lines.push_back(std::move(o));
  }
  j["text_lines"] = std::move(lines);
  Json numbering = Json::object();
  Json anchors = Json::array();
  for (const bn::Anchor& a : f.bar_numbering.anchors) anchors.push_back({{"system", a.system}, {"printed", a.printed}});
  numbering["anchors"] = std::move(anchors);
  numbering["counted"] = f.bar_numbering.counted;
  numbering["last_counted"] = f.bar_numbering.last_counted ? Json(*f.bar_numbering.last_counted) : Json(nullptr);
  numbering["offset"] = f.bar_numbering.offset ? Json(*f.bar_numbering.offset) : Json(nullptr);
  j["bar_numbering"] = std::move(numbering);
  j["sizes"] = Json::object(
      {{"loaded", size_json(f.loaded)}, {"autocropped", size_json(f.autocropped)}, {"resized", size_json(f.resized)}});
  j["xml"] = f.xml;
  return j;
}

Json trim_heading_json(const TrimHeading& h) { return Json::object({{"page", h.page}, {"y0", h.y0}, {"y1", h.y1}}); }

// --- Reading ---

const Json& member(const Json& object, const char* key) {
  // A value that is no object is reported as missing the key too, which saves the callers a type
  // check of their own.
  if (!object.is_object()) fail(std::string("missing ") + key);
  const auto it = object.find(key);
  if (it == object.end()) fail(std::string("missing ") + key);
  // The reference points into the parsed tree and lasts only as long as the root held by
  // parse_page_checkpoint.
  return *it;
}

std::uint64_t count_value(const Json& v, const char* key) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // The parser stores non-negative integers as unsigned, so this branch serves values held as
  // signed. A number written with a fraction, such as 3.0, is a float to the library and is
  // refused.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  fail(std::string(key) + " must be a non-negative integer");
}

std::int64_t integer_value(const Json& v, const char* key) {
  // An unsigned value above INT64_MAX is refused here instead of wrapping to a negative number.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  // is_number_integer() is also true for unsigned values, so they are excluded by name; otherwise
  // one too large for the test above would be accepted here.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  fail(std::string(key) + " must be an integer");
}

// A trim row: an integer that fits 32 bits.
std::int32_t row_value(const Json& v, const char* key) {
  const std::int64_t n = integer_value(v, key);
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
    fail(std::string(key) + " must be an integer");
  return static_cast<std::int32_t>(n);
}

// Infinity and NaN are both written as null, so an infinite value comes back as NaN and not as
// itself.
double double_value(const Json& v, const char* key) {
  if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();  // how a non-finite value was written
  if (v.is_number()) return v.get<double>();
  fail(std::string(key) + " must be a number");
}

float float_value(const Json& v, const char* key) { return static_cast<float>(double_value(v, key)); }

std::uint64_t count(const Json& o, const char* key) { return count_value(member(o, key), key); }
std::int32_t row(const Json& o, const char* key) { return row_value(member(o, key), key); }
float float_member(const Json& o, const char* key) { return float_value(member(o, key), key); }
double double_member(const Json& o, const char* key) { return double_value(member(o, key), key); }

std::optional<std::int64_t> optional_integer(const Json& o, const char* key) {
  const Json& v = member(o, key);
  if (v.is_null()) return std::nullopt;
  return integer_value(v, key);
}

std::pair<std::uint64_t, std::uint64_t> pair(const Json& o, const char* key) {
  const Json& v = member(o, key);
  if (!v.is_array() || v.size() != 2) fail(std::string(key) + " must be [a, b]");
  return {count_value(v[0], key), count_value(v[1], key)};
}

const Json& list(const Json& o, const char* key) {
  const Json& v = member(o, key);
  // get_ref throws on the wrong type, and parse_page_checkpoint turns that into its own error.
  // Without the check a null would loop as an empty list and an object as the list of its values.
  if (!v.is_array()) v.get_ref<const Json::array_t&>();  // the library's own type error
  return v;
}

staff::HeadingBand heading_of(const Json& j) {
  staff::HeadingBand h;
  const std::uint64_t gap = count(j, "gap_index");
  // Can only be true where size_t is narrower than 64 bits; there the cast below would cut the
  // value.
  if (gap > std::numeric_limits<std::size_t>::max()) fail("gap_index must be a non-negative integer");
  h.gap = static_cast<std::size_t>(gap);
  h.y0 = float_member(j, "y0");
  h.y1 = float_member(j, "y1");
  h.x0 = float_member(j, "x0");
  h.x1 = float_member(j, "x1");
  h.confidence = float_member(j, "confidence");
  return h;
}

page_text::TextRole role_of(const std::string& word) {
  // The bound is inclusive. The counter is wider than the role's byte, so the loop would end even
  // if the largest role were 255.
  for (std::uint32_t r = 0; r <= page_text::kLargestTextRole; ++r)
    if (page_text::role_name(static_cast<std::uint8_t>(r)) == word) return static_cast<page_text::TextRole>(r);
  fail("unknown text role \"" + word + "\"");
}

ImageSize size_of(const Json& sizes, const char* key) {
  const auto [cols, rows] = pair(sizes, key);
  return {rows, cols};
}

PageFragment fragment_of(const Json& j) {
  PageFragment f;
  f.partition_index = count(j, "partition_index");
  const auto [first, last] = pair(j, "systems");
  // Both ends are included, so [3, 3] is one system and [4, 3] is refused.
  if (last < first) fail("systems must be inclusive [first, last]");
  f.first_system = first;
  f.last_system = last;
  const Json& band = member(j, "band");
  f.band_y0 = float_member(band, "y0");
  f.band_y1 = float_member(band, "y1");
  const Json& heading = member(j, "heading");
  if (!heading.is_null()) f.heading = heading_of(heading);
  for (const Json& h : list(j, "empty_headings")) f.empty_headings.push_back(heading_of(h));
  for (const Json& l : list(j, "text_lines")) {
    page_text::OtherLine line;
    line.text = member(l, "text").get<std::string>();
    line.x = double_member(l, "x");
    line.y = double_member(l, "y");
    line.x0 = double_member(l, "x0");
    line.x1 = double_member(l, "x1");
    line.y0 = double_member(l, "y0");
    line.y1 = double_member(l, "y1");
    line.conf = double_member(l, "conf");
    line.role = role_of(member(l, "role").get<std::string>());
    f.text_lines.push_back(std::move(line));
  }
  const Json& numbering = member(j, "bar_numbering");
  for (const Json& a : list(numbering, "anchors"))
    f.bar_numbering.anchors.push_back({count(a, "system"), integer_value(member(a, "printed"), "printed")});
  const Json& counted = member(numbering, "counted");
  if (!counted.is_array()) fail("counted must be an array");
  for (const Json& c : counted) f.bar_numbering.counted.push_back(integer_value(c, "counted"));
  f.bar_numbering.last_counted = optional_integer(numbering, "last_counted");
  f.bar_numbering.offset = optional_integer(numbering, "offset");
  const Json& sizes = member(j, "sizes");
  f.loaded = size_of(sizes, "loaded");
  f.autocropped = size_of(sizes, "autocropped");
  f.resized = size_of(sizes, "resized");
  f.xml = member(j, "xml").get<std::string>();
  return f;
}

TrimHeading trim_heading_of(const Json& j) { return {count(j, "page"), row(j, "y0"), row(j, "y1")}; }

CollectionPageCheckpoint record_of(const Json& root) {
  CollectionPageCheckpoint r;
  r.page = count(root, "page");
  // Page 0 can have no checkpoint of its own: the sweep and the file names it looks for count from
  // 1.
  if (r.page == 0) fail("page is 1-based");
  r.without_music = member(root, "without_music").get<bool>();
  r.failed = member(root, "failed").get<bool>();
  r.printed_page = optional_integer(root, "printed_page");
  for (const Json& f : list(root, "fragments")) r.fragments.push_back(fragment_of(f));
  for (const Json& b : list(root, "trim_bands")) r.trim_bands.push_back({row(b, "y0"), row(b, "y1")});
  // A null entry is kept as an empty optional, so the headings after it hold their index in the
  // list.
  for (const Json& h : list(root, "trim_headings"))
    r.trim_headings.push_back(h.is_null() ? std::optional<TrimHeading>() : trim_heading_of(h));
  for (const Json& run : list(root, "trim_empty_headings")) {
    // The same type check as in list(), needed again because each run is an element and not a
    // member.
    if (!run.is_array()) run.get_ref<const Json::array_t&>();
    std::vector<TrimHeading> headings;
    for (const Json& h : run) headings.push_back(trim_heading_of(h));
    r.trim_empty_headings.push_back(std::move(headings));
  }
  // Checkpoints of earlier builds have neither member: they name no source.
  if (const auto c = root.find("source"); c != root.end() && !c->is_null()) r.source = c->get<std::string>();
  // Once the member is present it must be an array; unlike "source", a null here is an error.
  if (root.contains("ink_maps"))
    for (const Json& m : list(root, "ink_maps")) {
      KeptInkMap kept;
      // read_kept_ink_maps joins this name to the checkpoint's folder, which is why the test below
      // refuses a slash, "." and "..".
      kept.file = member(m, "file").get<std::string>();
      // A plain name in the checkpoint's own folder, nothing that leads out of it.
      if (kept.file.empty() || kept.file.find('/') != std::string::npos || kept.file == "." || kept.file == "..")
        fail("ink_maps file must be a file name in the checkpoint's folder");
      // Null stands for the map of the whole page, a number for the map of that fragment. The
      // range is not checked here but in read_kept_ink_maps, which compares it with the page's
      // fragment count.
      const Json& fragment = member(m, "fragment");
      if (!fragment.is_null()) kept.fragment = count_value(fragment, "fragment");
      kept.sha256 = member(m, "sha256").get<std::string>();
      r.ink_maps.push_back(std::move(kept));
    }
  return r;
}

}  // namespace

// Scales a row of the resized image to the autocropped one, or to the loaded one when the
// autocropped size has no rows. With 3000 rows autocropped and 2000 resized, row 100 becomes 100 *
// 3000 / 2000 = 150.
std::int32_t trim_row(double v, const PageFragment& fragment) {
  const double h =
      static_cast<double>(fragment.autocropped.rows != 0 ? fragment.autocropped.rows : fragment.loaded.rows);
  const double r = static_cast<double>(fragment.resized.rows);
  // Without a resized height there is no scale, so v is only rounded; dividing would give infinity
  // or NaN, which round_to_i32 refuses.
  return round_to_i32(r == 0.0 ? v : v * h / r);
}

std::string page_checkpoint_name(std::size_t page) {
  char name[48];
  // Three digits are a minimum width: page 7 gives "page-007.json", page 1234 "page-1234.json". By
  // name alone the files therefore sort in page order only up to page 999. The buffer has room for
  // the longest 64-bit number.
  std::snprintf(name, sizeof name, "page-%03zu.json", page);
  return name;
}

namespace {

// The schema text named within the first 256 bytes of a regular file, or none.
std::optional<std::string> schema_in_head(const std::string& path) {
  // A regular file only: a pipe in a checkpoint's place is never waited on.
  const core::FileBytes head = core::read_file_head(path, 256);
  if (head.status != core::ReadStatus::ok) return std::nullopt;
  const std::string& text = head.bytes;
  // A plain text search, because the first 256 bytes usually end in the middle of the document and
  // would not parse. The first "schema" found is taken, so the writer has to put that member at
  // the top.
  const auto key = text.find("\"schema\"");
  if (key == std::string::npos) return std::nullopt;
  // The 8 is the length of the key with its two quotes.
  const auto colon = text.find(':', key + 8);
  if (colon == std::string::npos) return std::nullopt;
  const auto open = text.find('"', colon + 1);
  if (open == std::string::npos) return std::nullopt;
  const auto close = text.find('"', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return text.substr(open + 1, close - open - 1);
}

// A checkpoint of some schema of this record's ("collection-page/N").
bool has_schema_member(const std::string& path) {
  // Any version after the slash will do here, including the current one;
  // is_current_page_checkpoint asks for the exact text.
  const std::optional<std::string> schema = schema_in_head(path);
  return schema && schema->starts_with("collection-page/");
}

std::string iso_time(std::chrono::system_clock::time_point t) {
  // Cut down to whole seconds first, since to_time_t may round or truncate a finer time as the
  // library sees fit.
  const std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace

// False also for a file that is absent, is not a regular file or shows no schema in its head, so
// false alone does not mean an older checkpoint.
bool is_current_page_checkpoint(const std::string& path) {
  const std::optional<std::string> schema = schema_in_head(path);
  return schema && *schema == kCollectionPageSchema;
}

// The first name tried is the path with ".unreadable-" and the UTC time, then the same with "-2",
// "-3" and so on up to "-1000". The name that was free is returned, and the old path is vacant
// afterwards.
std::string set_aside(const std::string& path, std::chrono::system_clock::time_point now) {
  const std::string base = path + ".unreadable-" + iso_time(now);
  for (int n = 1; n <= 1000; ++n) {
    const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    // Never over another file: a second one set aside in the same second takes the next number.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    // Only a taken name is worth another try; any other error would meet the next name as well.
    if (errno != EEXIST) throw std::runtime_error("cannot set aside " + path + ": " + std::strerror(errno));
  }
  throw std::runtime_error("cannot set aside " + path + ": every name for it is taken");
}

std::string page_checkpoint_json(const CollectionPageCheckpoint& record) {
  Json root = Json::object();
  // Must stay the first member: ordered_json keeps the order of insertion, and schema_in_head
  // looks no further than 256 bytes into the file.
  root["schema"] = kCollectionPageSchema;
  root["page"] = record.page;
  root["without_music"] = record.without_music;
  root["failed"] = record.failed;
  root["printed_page"] = record.printed_page ? Json(*record.printed_page) : Json(nullptr);
  Json fragments = Json::array();
  for (const PageFragment& f : record.fragments) fragments.push_back(fragment_json(f));
  root["fragments"] = std::move(fragments);
  Json bands = Json::array();
  for (const TrimBand& b : record.trim_bands) bands.push_back(Json::object({{"y0", b.y0}, {"y1", b.y1}}));
  root["trim_bands"] = std::move(bands);
  Json headings = Json::array();
  // One entry is written for each heading, null for an empty one, so that the index survives the
  // round trip.
  for (const auto& h : record.trim_headings) headings.push_back(h ? trim_heading_json(*h) : Json(nullptr));
  root["trim_headings"] = std::move(headings);
  Json empty = Json::array();
  for (const auto& run : record.trim_empty_headings) {
    Json list = Json::array();
    for (const TrimHeading& h : run) list.push_back(trim_heading_json(h));
    empty.push_back(std::move(list));
  }
  root["trim_empty_headings"] = std::move(empty);
  root["source"] = record.source ? Json(*record.source) : Json(nullptr);
  Json maps = Json::array();
  for (const KeptInkMap& m : record.ink_maps) {
    Json o = Json::object();
    o["file"] = m.file;
    o["fragment"] = m.fragment ? Json(*m.fragment) : Json(nullptr);
    o["sha256"] = m.sha256;
    maps.push_back(std::move(o));
  }
  root["ink_maps"] = std::move(maps);
  // Text outside ASCII is written as it is, and the strict handler throws on invalid UTF-8 instead
  // of storing altered text.
  return root.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
}

CollectionPageCheckpoint parse_page_checkpoint(const std::string& text) {
  Json root;
  try {
    // The last two arguments make a syntax error throw and leave comments in the JSON forbidden.
    root = Json::parse(text, nullptr, true, false);
  } catch (const Json::exception& e) {  // a syntax fault, or a number past a double
    fail(std::string("JSON parse failed: ") + e.what());
  }
  if (!root.is_object()) fail("root must be an object");
  const auto schema = root.find("schema");
  if (schema == root.end() || !schema->is_string()) fail("schema must be a string");
  const std::string& value = schema->get_ref<const std::string&>();
  // Compared before any member is read, so a file of another schema gets this message and not a
  // complaint about some missing member.
  if (value != kCollectionPageSchema)
    fail("unsupported schema \"" + value + "\" (this build writes \"" + kCollectionPageSchema +
         "\"; delete the state directory and run again)");
  try {
    return record_of(root);
  } catch (const Json::exception& e) {
    fail(e.what());
  }
}

// All or nothing: the old checkpoints go only if no page from 1 to page_count has a current or odd
// file in its place. If pages 1 to 3 are old and page 4 is current, nothing is removed and the
// result is 0. Files for pages beyond page_count are not looked at.
std::size_t sweep_stale_page_checkpoints(const std::string& state_dir, std::size_t page_count) {
  if (page_count == 0) return 0;
  std::vector<std::filesystem::path> present;
  bool current = false;
  for (std::size_t page = 1; page <= page_count; ++page) {
    const std::filesystem::path path = std::filesystem::path(state_dir) / page_checkpoint_name(page);
    std::error_code ec;
    // With the error code given, a failed query does not throw; a status of none is then passed
    // over like an absent file.
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::none)
      continue;
    // Only regular files of another schema count as an earlier build's: a
    // pipe, a folder or a damaged file is one odd file, never a reason to
    // remove the good ones.
    if (status.type() != std::filesystem::file_type::regular || is_current_page_checkpoint(path.string()) ||
        !has_schema_member(path.string()))
      current = true;
    else
      present.push_back(path);
  }
  if (current || present.empty()) return 0;
  std::size_t removed = 0;
  // Removal starts only after every page has been looked at, because a current file at the last
  // page must still save the first.
  for (const std::filesystem::path& path : present) {
    std::error_code ec;
    // A file that cannot be removed is passed over, so the result can be smaller than the number
    // of old checkpoints found.
    if (std::filesystem::remove(path, ec)) ++removed;
  }
  return removed;
}

}  // namespace kyv::pipeline
