/*
 * Reads and writes plate records, finds a piece's plate on disk, takes picture names apart and
 * carries renamed files into a record's references. A rename goes from refiled, which decodes the
 * record, through refiledReference for each path to refiledComponent for each piece between
 * slashes, and the record is encoded again only if something changed. References stay
 * percent-encoded in the record, while names are compared decoded. decode throws on bad input;
 * refiled, sidecarPath and parsePictureName answer with nothing.
 */
#include "player/plate.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/json.hpp"
#include "platform/unicode_text.hpp"

namespace chorvale::player {

namespace read = platform::json_read;

Plate Plate::decode(std::string_view json) {
  auto root = nlohmann::json::parse(json);
  read::object(root, "plate");
  read::text(read::required(root, "schema"), "schema");
  Plate out;
  out.ink = read::text(read::required(root, "ink"), "ink");
  for (const auto& p : read::array(read::required(root, "pages"), "pages")) {
    Page page;
    page.page = read::integer(read::required(p, "page"), "page");
    page.width = read::integer(read::required(p, "width"), "width");
    page.height = read::integer(read::required(p, "height"), "height");
    if (const auto* dpi = read::optional(p, "dpi")) {
      if (!dpi->is_number()) throw platform::JsonDecodingError("The value of \"dpi\" is not a number.");
      page.dpi = dpi->get<double>();
    }
    page.picture = read::text(read::required(p, "picture"), "picture");
    out.pages.push_back(std::move(page));
  }
  return out;
}

std::string Plate::encoded() const {
  auto list = nlohmann::json::array();
  for (const auto& p : pages) {
    nlohmann::json page = {{"page", p.page}, {"width", p.width}, {"height", p.height}, {"picture", p.picture}};
    if (p.dpi) page["dpi"] = *p.dpi;
    list.push_back(std::move(page));
  }
  return platform::writeJson({{"schema", "plate/1"}, {"ink", ink}, {"pages", std::move(list)}}, platform::kPrettyJson);
}

namespace {

// The name without its last extension ("a/b.c" -> "a/b"); a leading dot
// of the last component is no extension.
std::string withoutExtension(std::string_view path) {
  auto slash = path.rfind('/');
  auto start = slash == std::string_view::npos ? 0 : slash + 1;
  auto dot = path.rfind('.');
  // The second test covers a dot in a folder's name as well as a leading one: "a.b/c" has its last
  // dot at 1 and its name from 4, so it stays whole.
  if (dot == std::string_view::npos || dot <= start) return std::string(path);
  return std::string(path.substr(0, dot));
}

// A whole decimal integer with an optional sign, within 64 bits.
std::optional<std::int64_t> wholeInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  // strtoll would skip leading blanks by itself, so the characters are checked first.
  for (std::size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return std::nullopt;
  std::string s(text);
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number fail.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno == ERANGE || end != s.c_str() + s.size()) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::optional<std::string> Plate::sidecarPath(std::string_view file, const std::filesystem::path& catalog) {
  auto stem = withoutExtension(file);
  std::error_code ec;
  // With an error code, a file system error counts as absent instead of throwing. For "a/b.pdf"
  // the files are a/b.ink.json and a/b.plate.json, and the result is "a/b.plate.json".
  if (!std::filesystem::exists(catalog / (stem + ".ink.json"), ec) ||
      !std::filesystem::exists(catalog / (stem + ".plate.json"), ec))
    return std::nullopt;
  auto slash = stem.rfind('/');
  std::string name = (slash == std::string::npos ? stem : stem.substr(slash + 1)) + ".plate.json";
  std::string folder = slash == std::string::npos ? "" : stem.substr(0, slash);
  if (folder.empty() || folder == ".") return name;
  return folder + "/" + name;
}

std::optional<PictureName> PlatePictures::parsePictureName(std::string_view name) {
  // The markers are sought from the right, so the source may hold dots or even a ".page-" of its
  // own: "a.page-1.page-2.w10.png" is page 2 of "a.page-1" at width 10. The extension matches in
  // any case, the markers only in lower case.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto extension = name.substr(dot + 1);
  if (extension.size() != 3 || std::tolower(extension[0]) != 'p' || std::tolower(extension[1]) != 'n' ||
      std::tolower(extension[2]) != 'g')
    return std::nullopt;
  auto stem = name.substr(0, dot);
  auto w = stem.rfind(".w");
  if (w == std::string_view::npos) return std::nullopt;
  auto width = wholeInteger(stem.substr(w + 2));
  if (!width || *width < 1) return std::nullopt;
  auto rest = stem.substr(0, w);
  auto p = rest.rfind(".page-");
  if (p == std::string_view::npos) return std::nullopt;
  auto page = wholeInteger(rest.substr(p + 6));
  if (!page || *page < 1) return std::nullopt;
  auto source = rest.substr(0, p);
  if (source.empty()) return std::nullopt;
  return PictureName{std::string(source), *page, *width};
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Tested on the whole result, since one character may span several escapes: "%C3%A9" is valid
  // only as a pair.
  if (!platform::text::isValidUtf8(out)) return std::nullopt;
  return out;
}

namespace {
std::string percentEncodedComponent(std::string_view text) {
  // Text that is not UTF-8 has no encoded form; it stays as it is.
  return platform::text::percentEncodedExceptAlphanumerics(text, "-._~").value_or(std::string(text));
}
}  // namespace

std::string Plate::refiledComponent(std::string_view component, const std::map<std::string, std::string>& renames) {
  auto decoded = removingPercentEncoding(component);
  // A component that cannot be decoded is compared as written.
  std::string d = decoded ? *decoded : std::string(component);
  if (auto it = renames.find(d); it != renames.end()) return percentEncodedComponent(it->second);
  const std::pair<const std::string, std::string>* best = nullptr;
  std::size_t bestLength = 0;
  for (const auto& member : renames) {
    const auto& old = member.first;
    // The size test also keeps d[old.size()] in range, and the "." stops "Hymn" from matching
    // "Hymns.png". With "a" and "a.b" both renamed, "a.b.png" follows "a.b".
    if (d.size() > old.size() && d.compare(0, old.size(), old) == 0 && d[old.size()] == '.') {
      // Longest in characters: count code points, not bytes.
      const std::size_t length = platform::text::codePointCount(old);
      if (!best || length > bestLength) best = &member, bestLength = length;
    }
  }
  if (best) return percentEncodedComponent(best->second + d.substr(best->first.size()));
  // Returned as written, not encoded afresh, so that an untouched reference compares equal in
  // refiled.
  return std::string(component);
}

std::string Plate::refiledReference(std::string_view reference, const std::map<std::string, std::string>& renames) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    // The split comes before any decoding, so a "%2F" stays inside its component. A trailing slash
    // yields an empty last component and so survives.
    auto end = reference.find('/', start);
    auto part = reference.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += part == ".." ? std::string(part) : refiledComponent(part, renames);
    if (end == std::string_view::npos) return out;
    out += '/';
    start = end + 1;
  }
}

std::optional<std::string> Plate::refiled(std::string_view json, const std::map<std::string, std::string>& renames) {
  try {
    auto plate = decode(json);
    auto renamed = plate;
    // Each component is looked up once among the old names, so with "a" to "b" and "b" to "c" in
    // the map, "a" becomes "b", not "c".
    renamed.ink = refiledReference(plate.ink, renames);
    for (auto& page : renamed.pages) page.picture = refiledReference(page.picture, renames);
    // The decoded records are compared, so JSON that differs from encoded() only in layout counts
    // as unchanged.
    if (renamed == plate) return std::nullopt;
    return renamed.encoded();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace chorvale::player
