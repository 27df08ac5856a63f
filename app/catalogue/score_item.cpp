#include "catalogue/score_item.hpp"

#include <algorithm>

#include "catalogue/catalog_disk.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/unicode_text.hpp"
#include "player/plate.hpp"

namespace chorvale::catalogue {

namespace read = platform::json_read;
using nlohmann::json;

bool RecognitionState::operator==(const RecognitionState& o) const {
  if (state != o.state) return false;
  return state != Case::failed || platform::text::canonicallyEqual(message, o.message);
}

json RecognitionState::encoded() const {
  switch (state) {
    case Case::none:
      return {{"none", json::object()}};
    case Case::pending:
      return {{"pending", json::object()}};
    case Case::done:
      return {{"done", json::object()}};
    case Case::failed:
      return {{"failed", {{"_0", message}}}};
  }
  return {};
}

RecognitionState RecognitionState::decode(const json& value) {
  read::object(value, "recognition");
  if (value.contains("state")) {
    auto state = read::text(value.at("state"), "state");
    if (state == "pending") return pending();
    if (state == "done") return done();
    if (state == "failed") {
      const auto* message = read::optional(value, "message");
      return failed(message ? read::text(*message, "message") : std::string());
    }
    return none();
  }
  // The first of the four cases in declaration order decides.
  if (value.contains("none")) return none();
  if (value.contains("pending")) return pending();
  if (value.contains("done")) return done();
  if (value.contains("failed")) {
    const auto& inner = read::object(value.at("failed"), "failed");
    return failed(read::text(read::required(inner, "_0"), "_0"));
  }
  throw platform::JsonDecodingError("a recognition state with no case");
}

std::string_view rawValue(ScoreKind kind) {
  switch (kind) {
    case ScoreKind::musicxml:
      return "musicxml";
    case ScoreKind::pdf:
      return "pdf";
    case ScoreKind::image:
      return "image";
    case ScoreKind::collection:
      return "collection";
  }
  return {};
}

std::optional<ScoreKind> scoreKind(std::string_view raw) {
  for (auto k : {ScoreKind::musicxml, ScoreKind::pdf, ScoreKind::image, ScoreKind::collection})
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

std::optional<ScoreKind> scoreKindForExtension(std::string_view extension) {
  auto e = platform::text::lowercased(extension);
  if (e == "musicxml" || e == "xml" || e == "mxl") return ScoreKind::musicxml;
  if (e == "pdf") return ScoreKind::pdf;
  if (player::isPictureExtension(e)) return ScoreKind::image;
  return std::nullopt;
}

std::string_view rawValue(CatalogSort sort) { return sort == CatalogSort::newest ? "newest" : "oldest"; }

std::optional<CatalogSort> catalogSort(std::string_view raw) {
  for (auto s : kAllCatalogSorts)
    if (rawValue(s) == raw) return s;
  return std::nullopt;
}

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
  if (dot == std::string_view::npos || dot <= start || dot + 1 == name.size()) return std::string_view::npos;
  return dot;
}
}  // namespace

std::string pathExtension(std::string_view name) {
  auto dot = extensionDot(name);
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string deletingPathExtension(std::string_view name) {
  auto dot = extensionDot(name);
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

ScoreItem::ScoreItem(const recognition::CollectionFiling::Number& number, std::string_view folder, Date added,
                     const Uuid& parent)
    : id(Uuid::random()),
      title(number.title),
      fileName(std::string(folder) + "/" + number.file),
      kind(ScoreKind::musicxml),
      addedAt(added),
      parentID(parent),
      manifestIndex(number.index) {
  if (!number.barNumberDisagreements.empty()) barNumberDisagreements = number.barNumberDisagreements;
  if (!number.printedPages.empty()) printedPages = number.printedPages;
}

bool ScoreItem::operator==(const ScoreItem& o) const {
  auto sameText = [](const std::string& a, const std::string& b) { return platform::text::canonicallyEqual(a, b); };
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
Uuid uuidValue(const json& value, std::string_view key) {
  auto text = read::text(value, key);
  auto id = Uuid::parse(text);
  if (!id) throw platform::JsonDecodingError("The value of \"" + std::string(key) + "\" is not a UUID.");
  return *id;
}
}  // namespace

ScoreItem ScoreItem::decode(const json& value) {
  read::object(value, "piece");
  ScoreItem item;
  item.id = uuidValue(read::required(value, "id"), "id");
  item.title = read::text(read::required(value, "title"), "title");
  item.fileName = read::text(read::required(value, "fileName"), "fileName");
  auto kindText = read::text(read::required(value, "kind"), "kind");
  auto kind = scoreKind(kindText);
  if (!kind) throw platform::JsonDecodingError("The kind \"" + kindText + "\" is not one of ours.");
  item.kind = *kind;
  item.addedAt = CatalogDisk::decodeDate(read::required(value, "addedAt"));
  if (const auto* r = read::optional(value, "recognition")) item.recognition = RecognitionState::decode(*r);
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

const std::array<std::string_view, 4>& ScoreItem::reservedNames() {
  static const std::array<std::string_view, 4> names{"", ".", "..", "/"};
  return names;
}

bool ScoreItem::isReservedName(std::string_view name) {
  const auto& names = reservedNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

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
  if (!own.empty() && own == use) return name;
  return name + "." + use;
}

std::string ScoreItem::scanFileName(std::string_view title) {
  std::string name;
  for (std::size_t i = 0; i < title.size(); ++i) {
    auto c = static_cast<unsigned char>(title[i]);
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
  name.erase(0, name.find_first_not_of('.'));
  if (name.empty()) name = "Score";
  return storedFileName(name + ".pdf", ScoreKind::pdf, "pdf");
}

std::string ScoreItem::titleFromFileName(std::string_view name) {
  auto trimmed = platform::text::trimmingWhitespaceAndNewlines(lastPathComponent(name));
  if (isReservedName(trimmed)) return "Collection";
  auto bare = deletingPathExtension(trimmed);
  return bare.empty() ? trimmed : bare;
}

std::string ScoreItem::displayTitle(std::string_view fileName) {
  auto name = deletingPathExtension(lastPathComponent(fileName));
  std::replace(name.begin(), name.end(), '_', ' ');
  std::replace(name.begin(), name.end(), '-', ' ');
  return platform::text::capitalized(name);
}

bool writeIfMissing(const std::filesystem::path& file, const std::function<std::optional<std::string>()>& make) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return true;
  auto data = make();
  if (!data || data->empty()) return false;
  try {
    platform::writeFileAtomically(file, *data);
    return true;
  } catch (const platform::FileWriteError&) {
    return false;
  }
}

}  // namespace chorvale::catalogue
