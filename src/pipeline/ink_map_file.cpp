// The ink map's JSON text, written and read back.
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>

#include "core/file_caps.hpp"
#include "core/file_read.hpp"
#include "core/json_text.hpp"
#include "image/flatten.hpp"
#include "pipeline/ink_map.hpp"
#include "pipeline/page_layout.hpp"

namespace kyv::pipeline {

namespace {

using nlohmann::json;

// Converts an ink map to JSON text and back. write_ink_map_json builds a JSON tree of pages and
// layers, but puts this placeholder where the notes belong and then replaces it with the text from
// notes_text, which formats its own numbers. Reading goes from read_ink_map_json through
// parse_ink_map_json to one reader per record kind, all built on member and optional_member, which
// check ranges and fill in defaults. The layer table kLayers is shared by both directions. Absent
// optional values are left out when writing and come back as empty when reading.
constexpr std::string_view kNotesPlaceholder = "kyv-ink-notes";

// Writes the frame that ties work coordinates to the source page. An unknown resolution is written
// as null, which read_page takes the same way as a missing one.
json page_json(const InkPage& p) {
  const PageFrame& f = p.frame;
  json transform = {
      {"crop", {{"x", f.crop_x}, {"y", f.crop_y}, {"width", f.crop_width}, {"height", f.crop_height}}},
      {"dpi", f.dpi_given ? json(f.dpi) : json(nullptr)},
      {"scale", {{"x", f.scale_x}, {"y", f.scale_y}}},
      {"source_width", f.width},
      {"source_height", f.height},
      {"trim", {{"left", f.trim_left}, {"top", f.trim_top}, {"right", f.trim_right}, {"bottom", f.trim_bottom}}},
      {"work_width", f.work_width},
      {"work_height", f.work_height}};
  // Only a turned page writes its turn, so the file of a level page stays as it was.
  // Its centre is the crop's, written for readers of the file; ours take it from the crop.
  if (const image::flatten::Turn turn = turn_of(f); !turn.none())
    transform["turn"] = {{"slope", f.turn_slope}, {"x", turn.centre().first}, {"y", turn.centre().second}};
  // Likewise only a picture cut to its ink writes where it lies from the crop.
  if (f.origin_x != 0.0 || f.origin_y != 0.0) transform["origin"] = {{"x", f.origin_x}, {"y", f.origin_y}};
  return {{"image", p.image}, {"page", p.page}, {"transform", std::move(transform)}};
}

// An empty optional writes no key at all rather than null; optional_member depends on this,
// because it treats a present key as a value to convert.
template <class T>
void put(json& o, const char* key, const std::optional<T>& v) {
  if (v) o[key] = *v;
}

// Boxes, kind and page are written for each entry, while the rest depends on what its layer filled
// in. A new field needs a line here and one in read_entry, or it is lost on the way through the
// file.
json entry_json(const InkLayerEntry& e) {
  json o = {{"id", e.id},           {"kind", e.kind},       {"page", e.page},       {"work_x0", e.work_x0},
            {"work_y0", e.work_y0}, {"work_x1", e.work_x1}, {"work_y1", e.work_y1}, {"page_x0", e.page_x0},
            {"page_y0", e.page_y0}, {"page_x1", e.page_x1}, {"page_y1", e.page_y1}};
  put(o, "pdf_x0", e.pdf_x0);
  put(o, "pdf_y0", e.pdf_y0);
  put(o, "pdf_x1", e.pdf_x1);
  put(o, "pdf_y1", e.pdf_y1);
  put(o, "unit", e.unit);
  put(o, "angle", e.angle);
  put(o, "conf", e.conf);
  put(o, "staff", e.staff);
  put(o, "system", e.system);
  put(o, "bars", e.bars);
  put(o, "printed_barlines", e.printed_barlines);
  put(o, "seq", e.seq);
  put(o, "text", e.text);
  put(o, "role", e.role);
  put(o, "measure", e.measure);
  put(o, "left", e.left);
  put(o, "right", e.right);
  put(o, "agrees", e.agrees);
  if (!e.parts.empty()) o["parts"] = e.parts;
  if (!e.staves.empty()) o["staves"] = e.staves;
  return o;
}

// Writes the notes array as it must look inside the root object at an indent of two: entries at
// four blanks, members at six, and the closing bracket at two.
std::string notes_text(const std::vector<InkNote>& notes) {
  if (notes.empty()) return "[]";
  std::string out = "[";
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const InkNote& n = notes[i];
    // The members are listed in alphabetical order, the order in which the JSON library's default
    // object keeps its keys. The optional pdf values are therefore added between part and seq.
    std::vector<std::pair<std::string_view, std::string>> members = {
        {"id", core::json_text(json(n.id))},    {"measure", core::json_text(json(n.measure))},
        {"note", std::to_string(n.note)},       {"page", std::to_string(n.page)},
        {"page_x", ink_number_text(n.page_x)},  {"page_y", ink_number_text(n.page_y)},
        {"part", core::json_text(json(n.part))}};
    if (n.pdf_x) members.emplace_back("pdf_x", ink_number_text(*n.pdf_x));
    if (n.pdf_y) members.emplace_back("pdf_y", ink_number_text(*n.pdf_y));
    members.emplace_back("seq", std::to_string(n.seq));
    members.emplace_back("work_x", ink_number_text(n.work_x));
    members.emplace_back("work_y", ink_number_text(n.work_y));
    out += i == 0 ? "\n    {" : ",\n    {";
    for (std::size_t k = 0; k < members.size(); ++k) {
      out += "\n      \"";
      out += members[k].first;
      out += "\": ";
      out += members[k].second;
      if (k + 1 < members.size()) out += ',';
    }
    out += "\n    }";
  }
  out += "\n  ]";
  return out;
}

// Maps each layer's JSON key to its field. The writer and the reader both loop over this table, so
// a layer added here is carried both ways.
const std::pair<const char*, std::vector<InkLayerEntry> InkMap::*> kLayers[] = {
    {"barlines", &InkMap::barlines}, {"bars", &InkMap::bars},       {"clefs_keys", &InkMap::clefs_keys},
    {"staves", &InkMap::staves},     {"systems", &InkMap::systems}, {"text", &InkMap::text}};

[[noreturn]] void out_of_range(const char* key, const json& v, const std::string& range) {
  throw std::runtime_error(std::string("ink map: ") + key + " is " + v.dump() + ", not " + range);
}

// A count or an index that must fit T. Only numbers are looked at: any other
// kind is left to the JSON library's conversion and its type error. A
// fraction is cut toward zero, as the library cuts it.
template <class T>
T whole(const json& v, const char* key) {
  constexpr T kMax = std::numeric_limits<T>::max();
  const std::string range = "a whole number from 0 to " + std::to_string(kMax);
  // Must be tested before the signed case, as the library also counts unsigned numbers as
  // integers, and one above the signed 64-bit maximum would turn negative there.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > kMax) out_of_range(key, v, range);
    return static_cast<T>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) {
    const std::int64_t n = v.get<std::int64_t>();
    // The sign is tested first, because a negative number cast to unsigned would look like a huge
    // positive one.
    if (n < 0 || static_cast<std::uint64_t>(n) > kMax) out_of_range(key, v, range);
    return static_cast<T>(n);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // 2^32 and 2^64 are exact doubles; the largest T is below them.
    if (!(d > -1.0 && d < static_cast<double>(kMax) + 1.0)) out_of_range(key, v, range);
    return static_cast<T>(d);
  }
  return v.get<T>();
}

// A coordinate, a scale or a resolution: any finite number.
double real(const json& v, const char* key) {
  // Integers pass straight to the conversion below; a string or null fails there with the
  // library's type error.
  if (v.is_number_float() && !std::isfinite(v.get<double>())) out_of_range(key, v, "a finite number");
  return v.get<double>();
}

// Reads a key with a default for when it is missing. A key that is present but holds null does not
// get the default; it goes to the conversion and fails there.
template <class T>
T member(const json& o, const char* key, T fallback) {
  if (!o.is_object()) (void)o.value(key, json());  // the library's own type error
  const auto it = o.find(key);
  if (it == o.end()) return fallback;
  // Chooses the check by type: doubles must be finite, and integers must fit. bool counts as an
  // integral type in C++, so it is excluded by name and read by the library.
  if constexpr (std::is_same_v<T, double>)
    return real(*it, key);
  else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
    return whole<T>(*it, key);
  else
    return it->template get<T>();
}

// Tells a missing key, which gives an empty optional, from a present one, which is checked just as
// member checks it. The T{} fallback is never returned, since the key is known to exist.
template <class T>
std::optional<T> optional_member(const json& o, const char* key) {
  if (!o.is_object()) (void)o.value(key, json());
  if (!o.contains(key)) return std::nullopt;
  return member<T>(o, key, T{});
}

// A missing or null array reads as empty, which matches the writer leaving out empty layers. The
// empty array is static so that the returned reference stays valid.
const json& array_member(const json& o, const char* key) {
  static const json kEmpty = json::array();
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return kEmpty;
  return *it;
}

// Transform, trim, crop and scale must be present: at() throws without them, even though single
// numbers inside them have defaults. Origin, dpi and turn are optional.
InkPage read_page(const json& o) {
  InkPage p;
  p.page = member<std::uint32_t>(o, "page", 1u);
  p.image = member<std::string>(o, "image", {});
  const json& t = o.at("transform");
  PageFrame& f = p.frame;
  f.width = member<std::uint32_t>(t, "source_width", 0u);
  f.height = member<std::uint32_t>(t, "source_height", 0u);
  const json& trim = t.at("trim");
  f.trim_left = member<std::uint32_t>(trim, "left", 0u);
  f.trim_top = member<std::uint32_t>(trim, "top", 0u);
  f.trim_right = member<std::uint32_t>(trim, "right", 0u);
  f.trim_bottom = member<std::uint32_t>(trim, "bottom", 0u);
  const json& crop = t.at("crop");
  f.crop_x = member<std::uint32_t>(crop, "x", 0u);
  f.crop_y = member<std::uint32_t>(crop, "y", 0u);
  f.crop_width = member<std::uint32_t>(crop, "width", 0u);
  f.crop_height = member<std::uint32_t>(crop, "height", 0u);
  const json& scale = t.at("scale");
  f.scale_x = member<double>(scale, "x", 1.0);
  f.scale_y = member<double>(scale, "y", 1.0);
  f.work_width = member<std::uint32_t>(t, "work_width", 0u);
  f.work_height = member<std::uint32_t>(t, "work_height", 0u);
  if (const auto origin = t.find("origin"); origin != t.end() && origin->is_object()) {
    f.origin_x = member<double>(*origin, "x", 0.0);
    f.origin_y = member<double>(*origin, "y", 0.0);
  }
  // dpi_given is set only together with a value, so a missing or null dpi leaves the resolution
  // unknown.
  if (t.contains("dpi") && !t.at("dpi").is_null()) {
    f.dpi = real(t.at("dpi"), "dpi");
    f.dpi_given = true;
  }
  // Anything but an object with a number for its slope is no turn.
  if (const auto turn = t.find("turn"); turn != t.end() && turn->is_object()) {
    const auto slope = turn->find("slope");
    if (slope != turn->end() && slope->is_number() && std::isfinite(slope->get<double>()))
      f.turn_slope = slope->get<double>();
  }
  return p;
}

InkNote read_note(const json& o) {
  InkNote n;
  n.id = member<std::string>(o, "id", {});
  n.page = member<std::uint32_t>(o, "page", 1u);
  n.part = member<std::string>(o, "part", {});
  n.measure = member<std::string>(o, "measure", {});
  n.note = member<std::uint64_t>(o, "note", 0);
  n.seq = member<std::uint64_t>(o, "seq", 0);
  n.work_x = member<double>(o, "work_x", 0.0);
  n.work_y = member<double>(o, "work_y", 0.0);
  n.page_x = member<double>(o, "page_x", 0.0);
  n.page_y = member<double>(o, "page_y", 0.0);
  n.pdf_x = optional_member<double>(o, "pdf_x");
  n.pdf_y = optional_member<double>(o, "pdf_y");
  return n;
}

// The reverse of entry_json. The first member call also establishes that the record is an object,
// which the later contains and at calls rely on.
InkLayerEntry read_entry(const json& o) {
  InkLayerEntry e;
  e.id = member<std::string>(o, "id", {});
  e.kind = member<std::string>(o, "kind", {});
  e.page = member<std::uint32_t>(o, "page", 1u);
  e.work_x0 = member<double>(o, "work_x0", 0.0);
  e.work_y0 = member<double>(o, "work_y0", 0.0);
  e.work_x1 = member<double>(o, "work_x1", 0.0);
  e.work_y1 = member<double>(o, "work_y1", 0.0);
  e.page_x0 = member<double>(o, "page_x0", 0.0);
  e.page_y0 = member<double>(o, "page_y0", 0.0);
  e.page_x1 = member<double>(o, "page_x1", 0.0);
  e.page_y1 = member<double>(o, "page_y1", 0.0);
  e.pdf_x0 = optional_member<double>(o, "pdf_x0");
  e.pdf_y0 = optional_member<double>(o, "pdf_y0");
  e.pdf_x1 = optional_member<double>(o, "pdf_x1");
  e.pdf_y1 = optional_member<double>(o, "pdf_y1");
  e.unit = optional_member<double>(o, "unit");
  e.angle = optional_member<double>(o, "angle");
  e.conf = optional_member<double>(o, "conf");
  e.staff = optional_member<std::uint32_t>(o, "staff");
  e.system = optional_member<std::uint32_t>(o, "system");
  e.bars = optional_member<std::uint32_t>(o, "bars");
  e.printed_barlines = optional_member<std::uint32_t>(o, "printed_barlines");
  e.seq = optional_member<std::uint64_t>(o, "seq");
  e.text = optional_member<std::string>(o, "text");
  e.role = optional_member<std::string>(o, "role");
  e.measure = optional_member<std::string>(o, "measure");
  e.left = optional_member<std::string>(o, "left");
  e.right = optional_member<std::string>(o, "right");
  e.agrees = optional_member<bool>(o, "agrees");
  if (o.contains("parts")) e.parts = o.at("parts").get<std::vector<std::string>>();
  if (o.contains("staves")) {
    const json& staves = o.at("staves");
    // Looping over a bare number in this library visits that number once, so without this test
    // "staves": 3 would be taken for a list of one.
    if (!staves.is_array()) staves.get_ref<const json::array_t&>();  // the library's own type error
    for (const json& staff : staves) e.staves.push_back(whole<std::uint32_t>(staff, "staves"));
  }
  return e;
}

}  // namespace

// Here, beside the map's text that writes it, so that the readers and writers
// of ink maps stand on their own.
image::flatten::Turn turn_of(const PageFrame& f) { return {f.turn_slope, f.crop_width, f.crop_height}; }

// Writes the shortest digits that read back as the same double, with at least one digit after the
// point in plain notation. Exponents from -5 to 15 are written plainly and others with an e: 3
// gives 3.0, 0.05 gives 0.05, and 1e16 gives 1e16.
std::string ink_number_text(double value) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // Without a precision argument, to_chars gives the shortest form that reads back exactly. The
  // sign is removed here and put back from signbit, so negative zero becomes -0.0.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  (void)ec;
  // "d.ddde±XX": the digits without the point, and the exponent.
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e_at))
    if (c != '.') digits += c;
  int exponent = 0;
  const std::string_view exp_text = sci.substr(e_at + 1);
  // from_chars accepts a minus sign but not a plus, so a plus is skipped first.
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (digits == "0") exponent = 0;
  const int n = static_cast<int>(digits.size());
  std::string out = std::signbit(value) ? "-" : "";
  if (exponent >= 0 && exponent <= 15) {
    const int whole = exponent + 1;  // the digits before the point
    // All digits lie before the point: 100 arrives as digit 1 with exponent 2, so two zeros are
    // added to make 100.0.
    if (n <= whole) {
      const int zeros = whole - n;
      out += digits + std::string(static_cast<std::size_t>(zeros), '0') + ".0";
    } else {
      // The point falls inside the digits: 12.5 arrives as 125 with exponent 1, so two digits go
      // before it.
      out += digits.substr(0, static_cast<std::size_t>(whole)) + "." + digits.substr(static_cast<std::size_t>(whole));
    }
  } else if (exponent >= -5 && exponent <= -1) {
    // Exponent -2 with digit 5 needs one zero after the point, giving 0.05.
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (n >= 2) out += "." + digits.substr(1);
    out += "e" + std::to_string(exponent);
  }
  return out;
}

// The order of the assignments to root does not show in the text, because the library's default
// object sorts its keys.
std::string write_ink_map_json(const InkMap& map) {
  json root = json::object();
  root["schema"] = map.schema;
  json pages = json::array();
  for (const InkPage& p : map.pages) pages.push_back(page_json(p));
  root["pages"] = std::move(pages);
  // Only holds the place of the notes until the finished text is at hand.
  root["notes"] = kNotesPlaceholder;
  for (const auto& [name, member] : kLayers) {
    const std::vector<InkLayerEntry>& layer = map.*member;
    // An empty layer writes no key, so a map without bars or systems shows no trace of those
    // layers.
    if (layer.empty()) continue;
    json entries = json::array();
    for (const InkLayerEntry& e : layer) entries.push_back(entry_json(e));
    root[name] = std::move(entries);
  }
  std::string text = core::json_text(root, 2);
  const std::string quoted = "\"" + std::string(kNotesPlaceholder) + "\"";
  // A quote inside a string value is escaped in JSON, so image names or page text cannot match
  // this pattern; only the root's own key does. It expects one blank after the colon.
  const std::size_t at = text.find("\"notes\": " + quoted);
  // The 9 is the length of the key with its quotes, colon and blank, so only the quoted
  // placeholder is replaced.
  if (at != std::string::npos) text.replace(at + 9, quoted.size(), notes_text(map.notes));
  text += '\n';
  return text;
}

// An empty result means that the file cannot be opened or is not an ink map of a known schema.
// Other read failures throw, with the path in the message, so that callers can tell them from a
// map that is simply not there.
std::optional<InkMap> read_ink_map_json(const std::string& path) {
  core::FileBytes file = core::read_regular_file(path, core::kMaxInkMapBytes);
  if (file.status == core::ReadStatus::cannot_open) return std::nullopt;
  if (file.status != core::ReadStatus::ok)
    throw std::runtime_error("ink map " + path + " does not read: " + core::read_problem(file, core::kMaxInkMapBytes));
  return parse_ink_map_json(file.bytes);
}

// Text that is not JSON, has no schema or names an unknown one gives an empty result. Once the
// schema is accepted, a wrong type or a number out of range inside the map throws instead.
std::optional<InkMap> parse_ink_map_json(const std::string& text) {
  // The first false turns off parse exceptions, so bad text yields a discarded value, which is not
  // an object and fails the next test. The second refuses comments.
  const json root = json::parse(text, nullptr, false, false);
  if (!root.is_object() || !root.contains("schema")) return std::nullopt;
  const std::string schema = root.at("schema").get<std::string>();
  if (schema != "ink-map/4" && schema != "ink-map/3" && schema != "ink-map/2" && schema != "ink-map/1")
    return std::nullopt;
  InkMap map;
  // The schema is kept as read, so a map from an older file is written back under its own schema.
  map.schema = schema;
  for (const json& p : array_member(root, "pages")) map.pages.push_back(read_page(p));
  for (const json& n : array_member(root, "notes")) map.notes.push_back(read_note(n));
  for (const auto& [name, member] : kLayers)
    for (const json& e : array_member(root, name)) (map.*member).push_back(read_entry(e));
  return map;
}

std::string ink_map_path(std::string_view path) {
  const std::size_t sep = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  // A dot counts as the start of an extension only after the last separator: a/page.png becomes
  // a/page.ink.json, while v1.2/page keeps its whole path and becomes v1.2/page.ink.json.
  const bool cut = dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep);
  return std::string(cut ? path.substr(0, dot) : path) + ".ink.json";
}

}  // namespace kyv::pipeline
