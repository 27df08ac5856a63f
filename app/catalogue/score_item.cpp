/*
 * Compares catalogue items, carries them to and from JSON, and derives their file names and
 * titles, with the path and date helpers this needs. Encoding omits optional fields that are
 * unset, and decoding leaves absent ones at their defaults. Proposed file names go through
 * storedFileName, which reduces them to one path component and sees to the extension. Dates go
 * through parseIsoDate, which cuts out a fraction of a second before the strict parser sees the
 * text. Only writeIfMissing touches the disk.
 */
#include "catalogue/score_item.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/unicode_text.hpp"
#include "player/plate.hpp"

namespace chorvale::catalogue {

namespace read = platform::json_read;
using nlohmann::json;

// The message counts only in the failed state, so leftover text beside another state makes no
// difference. Canonical comparison treats "é" as one code point and as "e" with a combining accent
// alike.
bool RecognitionState::operator==(const RecognitionState& o) const {
  if (state != o.state) return false;
  return state != Case::failed || platform::text::canonicallyEqual(message, o.message);
}

// A failure is written as {"failed": {"_0": message}}, any other state as its case name over an
// empty object.
json RecognitionState::encoded() const {
  if (state == Case::failed) return {{"failed", {{"_0", message}}}};
  return {{std::string(recognitionCaseName(state)), json::object()}};
}

// Two shapes are read: a flat object with "state" and perhaps "message", and the one encoded
// writes, with the case name as key. "state" is looked for first and wins if both are there.
RecognitionState RecognitionState::decode(const json& value) {
  read::object(value, "recognition");
  if (value.contains("state")) {
    // An unknown state name falls back to none here, whereas the keyed shape below throws when it
    // finds no known case.
    const auto state = recognitionCaseNamed(read::text(value.at("state"), "state")).value_or(Case::none);
    if (state != Case::failed) return {state, {}};
    const auto* message = read::optional(value, "message");
    return failed(message ? read::text(*message, "message") : std::string());
  }
  // The first of the four cases in declaration order decides.
  for (auto c : {Case::none, Case::pending, Case::done, Case::failed}) {
    const std::string key(recognitionCaseName(c));
    if (!value.contains(key)) continue;
    if (c != Case::failed) return {c, {}};
    const auto& inner = read::object(value.at(key), "failed");
    return failed(read::text(read::required(inner, "_0"), "_0"));
  }
  throw platform::JsonDecodingError("a recognition state with no case");
}

// Takes the extension without its dot, in either letter case.
std::optional<ScoreKind> scoreKindForExtension(std::string_view extension) {
  auto e = platform::text::lowercased(extension);
  if (e == "musicxml" || e == "xml" || e == "mxl") return ScoreKind::musicxml;
  if (e == "pdf") return ScoreKind::pdf;
  if (player::isPictureExtension(e)) return ScoreKind::image;
  return std::nullopt;
}

// Slashes at the end are dropped first: "Suites/Bach/" gives "Bach". Slashes alone give "/", which
// isReservedName catches, as it does the empty result.
std::string lastPathComponent(std::string_view path) {
  if (path.empty()) return {};
  auto end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return "/";
  auto trimmed = path.substr(0, end + 1);
  auto slash = trimmed.rfind('/');
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

namespace {
// Where the extension's dot lies in the last component; npos for none. A
// name that only begins with a dot has no extension.
std::size_t extensionDot(std::string_view name) {
  auto slash = name.rfind('/');
  auto start = slash == std::string_view::npos ? 0 : slash + 1;
  auto dot = name.rfind('.');
  // Besides a name with no dot, three cases have no extension: in "No.1/Suite" the dot lies in the
  // folder, ".ink" begins with it and "Suite." ends with it.
  if (dot == std::string_view::npos || dot <= start || dot + 1 == name.size()) return std::string_view::npos;
  return dot;
}
}  // namespace

std::string pathExtension(std::string_view name) {
  auto dot = extensionDot(name);
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// Only the last extension goes, and folders stay: "Bach/Suite.ink.json" gives "Bach/Suite.ink".
std::string deletingPathExtension(std::string_view name) {
  auto dot = extensionDot(name);
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// The file name includes the collection's folder: folder "Suite" and file "1.musicxml" give
// "Suite/1.musicxml".
ScoreItem::ScoreItem(const recognition::CollectionFiling::Number& number, std::string_view folder, Date added,
                     const Uuid& parent)
    : id(Uuid::random()),
      title(number.title),
      fileName(std::string(folder) + "/" + number.file),
      kind(ScoreKind::musicxml),
      addedAt(added),
      parentID(parent),
      manifestIndex(number.index) {
  // An empty list is not stored, since an optional holding an empty list differs from an unset one
  // in operator== and would be written out by encoded.
  if (!number.barNumberDisagreements.empty()) barNumberDisagreements = number.barNumberDisagreements;
  if (!number.printedPages.empty()) printedPages = number.printedPages;
}

bool ScoreItem::operator==(const ScoreItem& o) const {
  auto sameText = [](const std::string& a, const std::string& b) { return platform::text::canonicallyEqual(a, b); };
  // Set and unset differ, even when the set text is empty; the texts are compared only once both
  // are known to be there.
  auto sameOptionalText = [&](const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a.has_value() == b.has_value() && (!a || sameText(*a, *b));
  };
  return id == o.id && sameText(title, o.title) && sameText(fileName, o.fileName) && kind == o.kind &&
         addedAt == o.addedAt && recognition == o.recognition && parentID == o.parentID &&
         manifestIndex == o.manifestIndex && sameOptionalText(sourceFileName, o.sourceFileName) &&
         failedPages == o.failedPages && barNumberDisagreements == o.barNumberDisagreements &&
         printedPages == o.printedPages && splitPageCount == o.splitPageCount &&
         sameOptionalText(readingOn, o.readingOn);
}

// The kind alone does not answer this: a compressed "mxl" file is of the musicxml kind but not
// playable.
bool ScoreItem::isPlayable() const {
  if (kind != ScoreKind::musicxml) return false;
  auto e = platform::text::lowercased(pathExtension(fileName));
  return e == "musicxml" || e == "xml";
}

json ScoreItem::encoded() const {
  json out = {{"id", id.text()},
              {"title", title},
              {"fileName", fileName},
              {"kind", std::string(rawValue(kind))},
              {"addedAt", platform::internetDateTime(addedAt)},
              {"recognition", recognition.encoded()}};
  if (parentID) out["parentID"] = parentID->text();
  if (manifestIndex) out["manifestIndex"] = *manifestIndex;
  if (sourceFileName) out["sourceFileName"] = *sourceFileName;
  if (failedPages) out["failedPages"] = *failedPages;
  if (splitPageCount) out["splitPageCount"] = *splitPageCount;
  if (barNumberDisagreements) out["barNumberDisagreements"] = recognition::encodeDisagreements(*barNumberDisagreements);
  if (printedPages) out["printedPages"] = *printedPages;
  if (readingOn) out["readingOn"] = *readingOn;
  return out;
}

namespace {
// The key only serves the error text; the caller has already looked the value up.
Uuid uuidValue(const json& value, std::string_view key) {
  auto text = read::text(value, key);
  auto id = Uuid::parse(text);
  if (!id) throw platform::JsonDecodingError("The value of \"" + std::string(key) + "\" is not a UUID.");
  return *id;
}
}  // namespace

ScoreItem ScoreItem::decode(const json& value) {
  read::object(value, "piece");
  // Fields go into a local item, so a throw part way leaves the caller nothing half filled.
  ScoreItem item;
  item.id = uuidValue(read::required(value, "id"), "id");
  item.title = read::text(read::required(value, "title"), "title");
  item.fileName = read::text(read::required(value, "fileName"), "fileName");
  auto kindText = read::text(read::required(value, "kind"), "kind");
  auto kind = scoreKind(kindText);
  // An unknown kind fails the whole piece, unlike an unknown name in a flat recognition state,
  // which reads as none.
  if (!kind) throw platform::JsonDecodingError("The kind \"" + kindText + "\" is not one of ours.");
  item.kind = *kind;
  item.addedAt = decodeIsoDate(read::required(value, "addedAt"));
  if (const auto* r = read::optional(value, "recognition")) item.recognition = RecognitionState::decode(*r);
  // An optional field that is present must still be valid: a malformed parent id throws instead of
  // being skipped.
  if (const auto* v = read::optional(value, "parentID")) item.parentID = uuidValue(*v, "parentID");
  if (const auto* v = read::optional(value, "manifestIndex")) item.manifestIndex = read::integer(*v, "manifestIndex");
  if (const auto* v = read::optional(value, "sourceFileName")) item.sourceFileName = read::text(*v, "sourceFileName");
  if (const auto* v = read::optional(value, "failedPages")) item.failedPages = read::integers(*v, "failedPages");
  if (const auto* v = read::optional(value, "splitPageCount"))
    item.splitPageCount = read::integer(*v, "splitPageCount");
  if (const auto* v = read::optional(value, "barNumberDisagreements"))
    item.barNumberDisagreements = recognition::decodeDisagreements(*v, "barNumberDisagreements");
  if (const auto* v = read::optional(value, "printedPages")) item.printedPages = read::integers(*v, "printedPages");
  if (const auto* v = read::optional(value, "readingOn")) item.readingOn = read::text(*v, "readingOn");
  return item;
}

// Names that cannot serve for a file: the empty one and "/" are what lastPathComponent gives when
// there is no real name, and "." and ".." mean folders.
const std::array<std::string_view, 4>& ScoreItem::reservedNames() {
  static const std::array<std::string_view, 4> names{"", ".", "..", "/"};
  return names;
}

bool ScoreItem::isReservedName(std::string_view name) {
  const auto& names = reservedNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A name keeps its own extension when that belongs to the kind, even if another was asked for:
// "Suite.xml" as musicxml with "mxl" stays as it is. Otherwise the extension is appended, not
// swapped: "Suite.xml" as a PDF becomes "Suite.xml.pdf".
std::string ScoreItem::storedFileName(std::string_view proposed, ScoreKind kind,
                                      std::optional<std::string_view> extension) {
  std::string use;
  if (extension)
    use = platform::text::lowercased(*extension);
  else if (kind == ScoreKind::musicxml)
    use = "musicxml";
  else if (kind == ScoreKind::pdf)
    use = "pdf";
  else if (kind == ScoreKind::image)
    use = "jpg";
  auto name = lastPathComponent(proposed);
  if (isReservedName(name)) return "Score." + use;
  auto own = platform::text::lowercased(pathExtension(name));
  if (auto k = scoreKindForExtension(own); k && *k == kind) return name;
  // Covers an extension that scoreKindForExtension does not match to the kind: "Suite.abc" asked
  // for with "abc" does not become "Suite.abc.abc".
  if (!own.empty() && own == use) return name;
  return name + "." + use;
}

// Control characters become spaces and leading dots go, since Unix systems hide files that begin
// with one: "..Suite" gives "Suite.pdf".
std::string ScoreItem::scanFileName(std::string_view title) {
  std::string name;
  for (std::size_t i = 0; i < title.size(); ++i) {
    auto c = static_cast<unsigned char>(title[i]);
    // The following byte is needed because U+0080 to U+009F take two bytes in UTF-8, C2 80 to C2
    // 9F, and both give way to one space. C2 A0 and above pass through, as does a C2 at the very
    // end, where next is 0.
    auto next = i + 1 < title.size() ? static_cast<unsigned char>(title[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F) {
      name += ' ';
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      name += ' ';  // a C1 control
      ++i;
    } else {
      name += static_cast<char>(c);
    }
  }
  // For a title of dots alone the search gives npos, and erase then clears the whole string, which
  // leads to "Score".
  name.erase(0, name.find_first_not_of('.'));
  if (name.empty()) name = "Score";
  return storedFileName(name + ".pdf", ScoreKind::pdf, "pdf");
}

std::string ScoreItem::titleFromFileName(std::string_view name) {
  // Trimming comes after the last component is taken, so "Suites/ Bach.pdf " gives "Bach".
  auto trimmed = platform::text::trimmingWhitespaceAndNewlines(lastPathComponent(name));
  if (isReservedName(trimmed)) return "Collection";
  auto bare = deletingPathExtension(trimmed);
  return bare.empty() ? trimmed : bare;
}

std::string ScoreItem::displayTitle(std::string_view fileName) {
  // The extension goes before the separators are replaced: "bach_suite-1.pdf" becomes "bach suite
  // 1" and is then capitalized.
  auto name = deletingPathExtension(lastPathComponent(fileName));
  std::replace(name.begin(), name.end(), '_', ' ');
  std::replace(name.begin(), name.end(), '-', ' ');
  return platform::text::capitalized(name);
}

// Returns whether the file is known to be there afterwards. An existing file counts whatever it
// holds, and make is then not called.
bool writeIfMissing(const std::filesystem::path& file, const std::function<std::optional<std::string>()>& make) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return true;
  auto data = make();
  // Empty data is not written: an empty file would count as present on the next call, and make
  // would not get another try.
  if (!data || data->empty()) return false;
  try {
    platform::writeFileAtomically(file, *data);
    return true;
  } catch (const platform::FileWriteError&) {
    return false;
  }
}

Date decodeIsoDate(const json& value) {
  auto text = platform::json_read::text(value, "addedAt");
  if (auto date = parseIsoDate(text)) return *date;
  throw platform::JsonDecodingError("not an ISO 8601 date of the years 0001 to 9999: " + text);
}

namespace {

// "YYYY-MM-DDTHH:MM:SS" then "Z" or "+HH:MM" / "-HH:MM", nothing else.
std::optional<Date> parseInternetDateTime(std::string_view t) {
  // Reads n digits at a fixed place; a sign, a space or the end of the text gives nothing.
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    if (at + n > t.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  auto at = [&](std::size_t i, char c) { return i < t.size() && t[i] == c; };
  // All fields are read before the separators are checked. Both helpers test the length, so short
  // text is refused without reading past its end.
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2), minute = digits(14, 2),
       second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || !at(4, '-') || !at(7, '-') || !at(10, 'T') ||
      !at(13, ':') || !at(16, ':'))
    return std::nullopt;
  // Year 0000 is no year of the calendar the format writes.
  if (*year < 1) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                                  std::chrono::day(unsigned(*day))};
  // ok() refuses days that the month lacks, such as 30 February. A leap second written as 60 is
  // refused too.
  if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  int offsetMinutes = 0;
  // The exact lengths, 20 with "Z" and 25 with an offset, keep out trailing text; "Z" leaves the
  // offset at zero.
  if (t.size() == 20 && t[19] == 'Z') {
  } else if (t.size() == 25 && (t[19] == '+' || t[19] == '-') && at(22, ':')) {
    auto oh = digits(20, 2), om = digits(23, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    // A positive offset means local time is ahead of UTC, so it is subtracted below:
    // 12:00:00+02:00 gives 120 minutes and the instant 10:00:00 UTC.
    offsetMinutes = (*oh * 60 + *om) * (t[19] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // In whole seconds, which hold the years 1 to 9999 with room to spare;
  // the clock's nanoseconds hold only 1678 to 2261, so an instant past
  // them is held as the clock's first or last one.
  const long long seconds = static_cast<long long>(std::chrono::sys_days(ymd).time_since_epoch().count()) * 86400 +
                            *hour * 3600LL + *minute * 60LL + *second - offsetMinutes * 60LL;
  // floor goes to the whole second before the clock's first instant, which would overflow when
  // turned back into nanoseconds, so the bound lies one second later.
  const long long first = std::chrono::floor<std::chrono::seconds>(Date::min()).time_since_epoch().count() + 1;
  const long long last = std::chrono::floor<std::chrono::seconds>(Date::max()).time_since_epoch().count() - 1;
  return Date(std::chrono::seconds(std::clamp(seconds, first, last)));
}

}  // namespace

// Text without a fraction is done at the first try. Otherwise the fraction is cut out, the rest
// must pass the strict parser, and the fraction is added back: a time of 12:00:00.25Z is read as
// 12:00:00Z plus 0.25 seconds.
std::optional<Date> parseIsoDate(std::string_view text) {
  if (auto d = parseInternetDateTime(text)) return d;
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto end = dot + 1;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  // A dot with no digit after it is refused.
  if (end == dot + 1) return std::nullopt;
  std::string fractionText = "0." + std::string(text.substr(dot + 1, end - dot - 1));
  char* stop = nullptr;
  double fraction = std::strtod(fractionText.c_str(), &stop);
  // The whole text must have been used up, so a number read only in part is refused instead of
  // giving a wrong instant.
  if (stop != fractionText.c_str() + fractionText.size() || !std::isfinite(fraction)) return std::nullopt;
  std::string rest = std::string(text.substr(0, dot)) + std::string(text.substr(end));
  auto d = parseInternetDateTime(rest);
  if (!d) return std::nullopt;
  // The clock's last second takes no fraction past it.
  if (*d >= Date::max() - std::chrono::seconds(2)) return d;
  // Digits finer than the clock's tick are cut off by the cast. The fraction is added before 1970
  // too, since it runs forward from the whole second there as well.
  return *d + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(fraction));
}

}  // namespace chorvale::catalogue
