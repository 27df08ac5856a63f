/*
 * Builds the plate of a piece from its ink map and the page-source records in the work directory.
 * Control runs through write_plate: it checks the ink map and the kind of source, picks the pages,
 * tests each page's record and collects the usable ones in a PlateRecord, which plate_json turns
 * into text. A page that fails a test costs only a note, while a failure that concerns the whole
 * piece, or a piece left with no page, ends in no_plate. The picture files are only named here, so
 * their existence is not checked.
 */
#include "collection/plate.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <system_error>

#include "core/file_caps.hpp"
#include "core/file_read.hpp"
#include "core/number_text.hpp"
#include "core/file_write.hpp"
#include "core/page_source_ranges.hpp"

namespace kyv::collection::plate {
namespace {

using Json = nlohmann::json;  // keys in byte order

// Only the last extension goes and the directory stays: "out/a.b.musicxml" with ".ink.json" gives
// "out/a.b.ink.json".
std::string replace_extension(const std::string& path, const char* extension) {
  return std::filesystem::path(path).replace_extension(extension).string();
}

// Bytes outside A to Z stay as they are, so UTF-8 names pass through unharmed whatever the locale.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Parsed without raising; discarded (is_discarded) when it does not parse.
Json parse_quietly(const std::optional<std::string>& text) {
  // Absent text takes the same discarded state as malformed text, so callers need a single test
  // for both.
  if (!text) return Json(Json::value_t::discarded);
  return Json::parse(*text, nullptr, false);
}

// True for signed and unsigned values, false for a number written as 3.0, which the parser holds
// as a double.
bool integer(const Json& j) { return j.is_number_integer(); }

// Why a page-source record's raster size or resolution cannot stand in a
// plate: a size of at least one pixel and within the largest raster, a dpi
// within the record's range. Empty when they can.
std::string page_source_problem(const Json& source) {
  // Both keys must already be present and hold integers, as write_plate checks first: operator[]
  // on a const object does not insert a missing key.
  for (const char* key : {"raster_width", "raster_height"}) {
    const Json& v = source[key];
    // Unsigned values are compared as unsigned, since one above the signed 64-bit maximum could
    // turn negative when read as std::int64_t. Passing this test also makes the later read into
    // PlatePage's signed fields exact.
    const bool fits =
        v.is_number_unsigned()
            ? v.get<std::uint64_t>() >= 1 && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(core::kMaxRasterSide)
            : v.get<std::int64_t>() >= 1 && v.get<std::int64_t>() <= static_cast<std::int64_t>(core::kMaxRasterSide);
    if (!fits)
      return std::string(key) + " is " + v.dump() + ", outside 1 to " + core::number_text(core::kMaxRasterSide) +
             " pixels";
  }
  // A dpi that is missing or not a number is no problem here; write_plate then leaves the field
  // unset.
  if (source.contains("dpi") && source["dpi"].is_number()) {
    const double dpi = source["dpi"].get<double>();
    if (!(dpi >= core::kMinSourceDpi && dpi <= core::kMaxSourceDpi))
      return "dpi is " + core::number_text(dpi) + ", outside " + core::number_text(core::kMinSourceDpi) + " to " +
             core::number_text(core::kMaxSourceDpi);
  }
  return {};
}

std::string page_source_path(const std::string& work_dir, std::uint64_t page) {
  // Three digits are a minimum, not a limit: page 7 gives "page-007.source.json", page 1234
  // "page-1234.source.json". Even a 20-digit page number fits the buffer.
  char name[48];
  std::snprintf(name, sizeof name, "page-%03llu.source.json", static_cast<unsigned long long>(page));
  if (work_dir.empty() || work_dir.back() == '/') return work_dir + name;
  return work_dir + "/" + name;
}

}  // namespace

// The page number enters the name only for a PDF. The extension is compared in lower case, but the
// name keeps its own spelling.
std::optional<std::string> picture_name(const std::string& source_name, std::uint64_t page) {
  const std::string extension = lower_ascii(std::filesystem::path(source_name).extension().string());
  if (extension == ".pdf") {
    char tail[64];
    std::snprintf(tail, sizeof tail, ".page-%03llu.w%d.png", static_cast<unsigned long long>(page), 2000);
    return source_name + tail;
  }
  if (extension == ".png" || extension == ".jpg" || extension == ".jpeg" || extension == ".heic" ||
      extension == ".webp")
    return source_name + ".upright.png";
  return std::nullopt;
}

std::string percent_encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Plain char may be signed; without the cast a byte from 0x80 up could give a negative index
    // into kHex. The UTF-8 bytes C3 A9 become "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string plate_json(const PlateRecord& record) {
  Json root = Json::object();
  root["schema"] = kPlateSchema;
  root["ink"] = record.ink;
  Json pages = Json::array();
  for (const PlatePage& p : record.pages) {
    Json o = Json::object();
    if (p.dpi) o["dpi"] = *p.dpi;  // a double is always written with a fraction
    o["height"] = p.height;
    o["page"] = p.page;
    o["picture"] = p.picture;
    o["width"] = p.width;
    pages.push_back(std::move(o));
  }
  root["pages"] = std::move(pages);
  // The strict handler throws on invalid UTF-8. The names write_plate passes are percent-encoded
  // and so pure ASCII.
  return root.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
}

std::optional<std::string> read_file(const std::string& path, std::uint64_t max_bytes) {
  core::FileBytes file = core::read_regular_file(path, max_bytes);
  if (file.status != core::ReadStatus::ok) return std::nullopt;
  return std::move(file.bytes);
}

// Deletes a plate left by an earlier run, so that it cannot pass for the current one. The error
// code keeps a failed removal from throwing. Notes already gathered for single pages stay ahead of
// the final reason.
PlateOutcome no_plate(PlateOutcome outcome, const std::string& score_name, const std::string& plate_path,
                      const std::string& reason) {
  outcome.notes.push_back(score_name + ": no plate \u2014 " + reason);
  std::error_code ec;
  std::filesystem::remove(plate_path, ec);
  outcome.plate_file.reset();
  return outcome;
}

PlateOutcome write_plate(const std::string& musicxml_path, const std::vector<std::uint64_t>& pages, bool all_pages,
                         const std::string& source_name, const std::string& work_dir, bool in_subfolder) {
  const std::string ink_path = replace_extension(musicxml_path, ".ink.json");
  const std::string plate_path = replace_extension(musicxml_path, ".plate.json");
  const std::string score_name = std::filesystem::path(musicxml_path).filename().string();
  PlateOutcome outcome;
  if (!std::filesystem::exists(ink_path)) return no_plate(std::move(outcome), score_name, plate_path, "no Ink Map");
  // Page 1 is only a probe: the extension alone decides, so a name here means that the dereference
  // in the page loop has a value too.
  if (!picture_name(source_name, 1))
    return no_plate(std::move(outcome), score_name, plate_path,
                    "the source is not a PDF or a picture, so no page has a picture");
  const Json ink = parse_quietly(read_file(ink_path, core::kMaxInkMapBytes));
  if (ink.is_discarded() || !ink.is_object() || !ink.contains("pages") || !ink["pages"].is_array())
    return no_plate(std::move(outcome), score_name, plate_path, "the Ink Map does not read");
  // The set drops repeated pages and sorts them, which gives the plate's page order when the list
  // is taken from the ink map. Entries without a whole page number of at least 1 are passed over
  // silently.
  std::set<std::uint64_t> inked;
  for (const Json& e : ink["pages"]) {
    if (!e.is_object() || !e.contains("page") || !integer(e["page"])) continue;
    const Json& page = e["page"];
    if (page.is_number_unsigned()) {
      if (page.get<std::uint64_t>() >= 1) inked.insert(page.get<std::uint64_t>());
    } else if (page.get<std::int64_t>() >= 1) {
      inked.insert(static_cast<std::uint64_t>(page.get<std::int64_t>()));
    }
  }
  std::vector<std::uint64_t> wanted = pages;
  // An explicit list keeps its order and its repeats. An empty list without all_pages stays empty
  // and ends in no_plate.
  if (wanted.empty() && all_pages) wanted.assign(inked.begin(), inked.end());

  PlateRecord record;
  record.ink = percent_encode(std::filesystem::path(ink_path).filename().string());
  for (const std::uint64_t page : wanted) {
    const std::string lead = score_name + ": page " + std::to_string(page);
    if (inked.count(page) == 0) {
      outcome.notes.push_back(lead + " has no ink for this Number \u2014 left out of the plate");
      continue;
    }
    const Json source = parse_quietly(read_file(page_source_path(work_dir, page), core::kMaxRecordBytes));
    if (source.is_discarded() || !source.is_object() || !source.contains("raster_width") ||
        !source.contains("raster_height") || !integer(source["raster_width"]) || !integer(source["raster_height"])) {
      outcome.notes.push_back(lead + " has no page-source record \u2014 left out of the plate");
      continue;
    }
    if (const std::string problem = page_source_problem(source); !problem.empty()) {
      outcome.notes.push_back(lead + "'s page-source record gives " + problem + " \u2014 left out of the plate");
      continue;
    }
    PlatePage out;
    out.page = page;
    out.width = source["raster_width"].get<std::int64_t>();
    out.height = source["raster_height"].get<std::int64_t>();
    if (source.contains("dpi") && source["dpi"].is_number()) out.dpi = source["dpi"].get<double>();
    // The prefix is added after encoding, because percent_encode would turn its slash into "%2F".
    out.picture = (in_subfolder ? "../" : "") + percent_encode(*picture_name(source_name, page));
    record.pages.push_back(std::move(out));
  }
  if (record.pages.empty())
    return no_plate(std::move(outcome), score_name, plate_path, "no page of it has ink, a record and a picture");

  const std::string part = plate_path + ".part";  // the temporary name of earlier builds
  // A failed write throws, so plate_file is set only once the plate is in place.
  if (const int error = core::replace_file(plate_path, plate_json(record)); error != 0)
    throw std::runtime_error(part + ": cannot be written (" + std::strerror(error) + ")");
  std::error_code ignored;
  std::filesystem::remove(part, ignored);
  outcome.plate_file = std::filesystem::path(plate_path).filename().string();
  return outcome;
}

}  // namespace kyv::collection::plate
