#pragma once
// One piece of the catalogue, with its recognition state and kind, and the
// rules that turn file names into stored names and titles.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/score_item_enums.hpp"
#include "platform/uuid.hpp"
#include "recognition/bar_number_disagreement.hpp"
#include "recognition/collection_filing.hpp"

namespace chorvale::catalogue {

using Date = std::chrono::system_clock::time_point;
using platform::Uuid;

struct RecognitionState {
  using Case = RecognitionCase;
  Case state = Case::none;
  std::string message;  // the user-facing reason of `failed`

  static RecognitionState none() { return {}; }
  static RecognitionState pending() { return {Case::pending, {}}; }
  static RecognitionState done() { return {Case::done, {}}; }
  static RecognitionState failed(std::string message) { return {Case::failed, std::move(message)}; }

  bool operator==(const RecognitionState& o) const;

  // {"none": {}} ... {"failed": {"_0": message}}
  nlohmann::json encoded() const;
  // The case-keyed form, or the flat {"state", "message"} one.
  static RecognitionState decode(const nlohmann::json& value);
};

// "musicxml", "xml" and "mxl" are MusicXML; "pdf"; "png", "jpg", "jpeg" and
// "heic" are pictures; any case.
std::optional<ScoreKind> scoreKindForExtension(std::string_view extension);

inline constexpr std::array<CatalogSort, 2> kAllCatalogSorts{CatalogSort::newest, CatalogSort::oldest};

struct ScoreItem {
  Uuid id;
  std::string title;
  std::string fileName;  // relative to "Catalog"; "Folder/file" for a number
  ScoreKind kind = ScoreKind::musicxml;
  Date addedAt;
  RecognitionState recognition;
  std::optional<Uuid> parentID;
  std::optional<std::int64_t> manifestIndex;
  std::optional<std::string> sourceFileName;
  std::optional<std::vector<std::int64_t>> failedPages;
  std::optional<std::vector<recognition::BarNumberDisagreement>> barNumberDisagreements;
  std::optional<std::vector<std::int64_t>> printedPages;
  std::optional<std::int64_t> splitPageCount;
  std::optional<std::string> readingOn;

  ScoreItem() = default;
  // The item of one number of a collection in `folder`.
  ScoreItem(const recognition::CollectionFiling::Number& number, std::string_view folder, Date addedAt,
            const Uuid& parent);

  bool operator==(const ScoreItem& o) const;

  bool isPlayable() const;

  // The record's JSON form (dates in whole seconds, UUIDs in upper case).
  nlohmann::json encoded() const;
  // Throws platform::JsonDecodingError on any unreadable field.
  static ScoreItem decode(const nlohmann::json& value);

  // "", ".", ".." and "/": no file name.
  static const std::array<std::string_view, 4>& reservedNames();
  static bool isReservedName(std::string_view name);
  static std::string storedFileName(std::string_view proposed, ScoreKind kind,
                                    std::optional<std::string_view> extension = std::nullopt);
  // The PDF's name for a scanned piece's title: control characters become
  // blanks and leading dots go, so that the file is never hidden.
  static std::string scanFileName(std::string_view title);
  static std::string titleFromFileName(std::string_view name);
  static std::string displayTitle(std::string_view fileName);
};

// The dates of the catalogue text. Throws platform::JsonDecodingError "not an ISO 8601 date of the years
// 0001 to 9999: ...".
Date decodeIsoDate(const nlohmann::json& value);
// Internet date-time with "Z" or an offset, with or without a fraction of
// a second, of the years 0001 to 9999. An instant the clock cannot hold
// (before 1678 or after 2261) is held as the clock's first or last one.
std::optional<Date> parseIsoDate(std::string_view text);

// File-name pieces as the platform's paths have them.
std::string lastPathComponent(std::string_view path);
std::string pathExtension(std::string_view name);          // of the last component, as written
std::string deletingPathExtension(std::string_view name);  // of the last component

// Ensures a derived file exists: true at once when it does; else writes
// what `make` gives (atomically) and tells whether it was written. Nothing
// or nothing at all from `make` writes nothing.
bool writeIfMissing(const std::filesystem::path& file, const std::function<std::optional<std::string>()>& make);

}  // namespace chorvale::catalogue
