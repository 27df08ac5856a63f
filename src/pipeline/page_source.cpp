/*
 * Finds, checks, rewrites and hands on the JSON record that sits beside a page image. read() loads
 * the bytes and passes them to parse(), which tests the schema, then the ranges, and then fills a
 * PageSource; merge() and apply() both start from read(). Absence travels as an empty optional,
 * while a file that cannot be read or a value outside its range throws, and merge() and apply()
 * let that exception through.
 */
#include "pipeline/page_source.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/file_read.hpp"
#include "core/number_text.hpp"

namespace kyv::pipeline::page_source {
namespace {

using nlohmann::json;

// A null value and a missing key look the same to callers. The pointer refers into `object`, so it
// must not outlive it.
const json* present(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// As the JSON library converts a number to an unsigned 32-bit integer: a
// boolean gives 1 or 0, an integer keeps its low 32 bits, a fraction is cut
// toward zero (a negative one gives 0). Any other kind counts as absent.
std::optional<std::uint32_t> read_u32(const json& object, const char* key) {
  const json* v = present(object, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>() ? 1u : 0u;
  // Tested before is_number_integer(), which is true for unsigned values as well. Here 4294967301
  // gives 5; on the next line -1 gives 4294967295.
  if (v->is_number_unsigned()) return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  if (v->is_number_integer()) return static_cast<std::uint32_t>(v->get<std::int64_t>());
  if (v->is_number_float()) {
    const double d = std::trunc(v->get<double>());
    if (!(d > 0.0)) return 0u;
    // Converting a double beyond the target's range is undefined, so the remainder is taken first:
    // 4294967298.5 is cut to 4294967298 and gives 2.
    return static_cast<std::uint32_t>(std::fmod(d, 4294967296.0));
  }
  return std::nullopt;
}

// A present trim has all four sides; a side that is absent, null or of
// another kind reads as 0.
std::optional<Trim> read_trim(const json& object) {
  const json* v = present(object, "trim");
  if (v == nullptr || !v->is_object()) return std::nullopt;
  Trim t;
  for (auto [key, field] : {std::pair{"left", &t.left}, std::pair{"right", &t.right}, std::pair{"top", &t.top},
                            std::pair{"bottom", &t.bottom}})
    *field = read_u32(*v, key).value_or(0u);
  return t;
}

// A number given for `key` must lie in [lo, hi]; other kinds are read (or
// not) as before.
void require_range(const json& object, const char* key, const std::string& name, double lo, double hi, const char* unit,
                   const std::string& path) {
  // Judges the value as written, before read_u32() cuts or wraps it: a trim side of -1 is refused
  // here instead of becoming 4294967295.
  const json* v = present(object, key);
  if (v == nullptr || !v->is_number()) return;
  const double d = v->get<double>();
  if (d >= lo && d <= hi) return;
  throw std::runtime_error("The page-source record " + path + " gives " + name + " as " + core::number_text(d) +
                           ", outside " + core::number_text(lo) + " to " + core::number_text(hi) + unit + ".");
}

std::string read_record_text(const std::string& path, bool& absent) {
  core::FileBytes file = core::read_regular_file(path, kMaxRecordBytes);
  absent = false;
  switch (file.status) {
    case core::ReadStatus::ok:
      return std::move(file.bytes);
    case core::ReadStatus::cannot_open:
      // Only a missing file, or a path that runs through something that is not a directory, counts
      // as no record. Other failures to open throw, so an unreadable record is not mistaken for
      // none.
      if (file.error == ENOENT || file.error == ENOTDIR) {
        absent = true;
        return {};
      }
      throw std::runtime_error("Cannot open the page-source record " + path + ": " + std::strerror(file.error) + ".");
    case core::ReadStatus::directory:
    case core::ReadStatus::not_regular:
      throw std::runtime_error("The page-source record " + path + " is not a regular file.");
    case core::ReadStatus::too_large:
      throw std::runtime_error("The page-source record " + path + " is larger than " +
                               std::to_string(kMaxRecordBytes >> 20) + " MiB.");
    case core::ReadStatus::cannot_read:
      break;
  }
  throw std::runtime_error("Cannot read the page-source record " + path + ": " + std::strerror(file.error) + ".");
}

json to_json(const PageSource& s) {
  json j = json::object();
  j["schema"] = kSchema;
  // An unset field gets no key, which parse() reads back as unset.
  if (s.pdf) j["pdf"] = *s.pdf;
  if (s.page) j["page"] = *s.page;
  if (s.dpi) j["dpi"] = *s.dpi;
  if (s.raster_width) j["raster_width"] = *s.raster_width;
  if (s.raster_height) j["raster_height"] = *s.raster_height;
  if (s.trim)
    j["trim"] = {{"left", s.trim->left}, {"right", s.trim->right}, {"top", s.trim->top}, {"bottom", s.trim->bottom}};
  return j;
}

}  // namespace

std::string record_path(const std::string& image_path) {
  const std::size_t sep = image_path.find_last_of("/\\");
  const std::size_t dot = image_path.find_last_of('.');
  std::string stem = image_path;
  // A dot before the last separator belongs to a directory: "a.b/page" gives
  // "a.b/page.source.json", while "a.b/page.png" gives the same path because its last dot follows
  // the separator. Images that differ only in extension therefore share one record.
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) stem = image_path.substr(0, dot);
  return stem + ".source.json";
}

std::optional<PageSource> read(const std::string& image_path) {
  const std::string path = record_path(image_path);
  bool absent = false;
  const std::string text = read_record_text(path, absent);
  if (absent) return std::nullopt;
  return parse(text, path);
}

std::optional<PageSource> parse(const std::string& text, const std::string& path) {
  // With exceptions turned off, malformed text yields a discarded value, which is not an object
  // and so ends as no record.
  const json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  const json* schema = present(j, "schema");
  // The schema is settled before the ranges, so a record of another schema is absent even if its
  // dpi would be out of range here.
  if (schema == nullptr || !schema->is_string() || schema->get<std::string>() != kSchema) return std::nullopt;
  require_range(j, "dpi", "dpi", kMinDpi, kMaxDpi, " dots per inch", path);
  if (const json* t = present(j, "trim"); t != nullptr && t->is_object())
    for (const char* side : {"left", "right", "top", "bottom"})
      require_range(*t, side, std::string("trim.") + side, 0, kMaxTrimSide, " pixels", path);
  PageSource s;
  if (const json* v = present(j, "pdf"); v != nullptr && v->is_string()) s.pdf = v->get<std::string>();
  s.page = read_u32(j, "page");
  // Unlike the fields read through read_u32(), a boolean does not count as a number here and
  // leaves dpi unset.
  if (const json* v = present(j, "dpi"); v != nullptr && v->is_number()) s.dpi = v->get<double>();
  s.raster_width = read_u32(j, "raster_width");
  s.raster_height = read_u32(j, "raster_height");
  s.trim = read_trim(j);
  return s;
}

bool merge(const std::string& image_path, const std::function<void(PageSource&)>& edit) {
  // The record is rebuilt from PageSource alone, so keys that it has no field for do not survive a
  // merge.
  PageSource s = read(image_path).value_or(PageSource{});
  edit(s);
  const std::filesystem::path target = record_path(image_path);
  std::filesystem::path temporary = target;
  // Appends to the file name, as in "page.source.json.tmp", which keeps the temporary file in the
  // record's own directory and the rename within it.
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << to_json(s).dump(2) << '\n';
    // Closing flushes the buffer, so a late write error shows in the stream's state before the
    // rename can replace the old record.
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

void apply(const std::string& image_path, std::string& page_file, TrimOffset& trim, std::optional<double>& dpi) {
  // The outputs are set to their defaults before read(), so they hold no earlier page's values
  // when there is no record or read() throws.
  page_file = std::filesystem::path(image_path).filename().string();
  trim = TrimOffset{};
  dpi.reset();
  const std::optional<PageSource> s = read(image_path);
  if (!s) return;
  // The two structs order their sides differently: left 1, right 2, top 3, bottom 4 becomes {1, 3,
  // 2, 4}.
  if (s->trim) trim = TrimOffset{s->trim->left, s->trim->top, s->trim->right, s->trim->bottom};
  dpi = s->dpi;
}

}  // namespace kyv::pipeline::page_source
