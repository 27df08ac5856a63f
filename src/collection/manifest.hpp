#pragma once
// The collection manifest ("manifest.json" of a split's output directory) and
// the application's view of it: how the pieces are filed, with their titles,
// pages and the bar-number disagreements that concern them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "collection/manifest_enums.hpp"

namespace kyv::collection {

inline constexpr const char* kCollectionManifestSchema = "collection-manifest/3";
inline constexpr const char* kCollectionViewSchema = "collection-view/1";

struct ManifestHeading {
  std::uint64_t page = 0;
  std::int32_t y0 = 0;
  std::int32_t y1 = 0;
};

struct ManifestSegment {
  std::uint64_t page = 0;
  std::uint64_t first_system = 0;
  std::uint64_t last_system = 0;
  std::int32_t band_y0 = 0;
  std::int32_t band_y1 = 0;
};

struct ManifestNumber {
  std::uint64_t index = 0;
  std::optional<std::string> number;
  std::optional<std::string> title;
  std::optional<std::string> file;
  std::optional<ManifestHeading> heading;
  std::vector<ManifestSegment> segments;
  std::vector<std::string> merge_notes;  // the page merge's report on the piece's file, in its order
};

struct PrintedPage {
  std::uint64_t page = 0;
  std::optional<std::int64_t> printed_page;
};

struct BarAnchor {
  std::uint64_t system = 0;
  std::int64_t printed = 0;
};

struct BarSpan {
  std::uint64_t first_system = 0;
  std::uint64_t last_system = 0;
  std::int64_t bars = 0;
};

struct ManifestDisagreement {
  std::uint64_t page = 0;
  std::vector<BarAnchor> anchors;
  std::vector<BarSpan> spans;
};

struct CollectionManifest {
  std::string schema = kCollectionManifestSchema;
  std::string source_pdf;
  std::int32_t source_dpi = 300;
  std::uint64_t source_page_count = 0;
  std::vector<std::uint64_t> skipped_pages;
  std::vector<std::uint64_t> failed_pages;
  std::vector<ManifestDisagreement> bar_number_disagreements;
  std::vector<PrintedPage> printed_pages;
  std::optional<std::int64_t> printed_page_offset;
  std::vector<ManifestNumber> numbers;
};

struct ViewDisagreement {
  std::uint64_t page = 0;
  std::vector<BarSpan> spans;
};

struct CollectionViewNumber {
  std::uint64_t index = 0;
  std::string file;
  std::string title;
  std::vector<std::uint64_t> source_pages;
  std::vector<std::int64_t> printed_pages;
  std::vector<ViewDisagreement> bar_number_disagreements;
};

struct CollectionView {
  Filing filing = Filing::nothing;
  std::vector<std::uint64_t> failed_pages;
  std::vector<ViewDisagreement> bar_number_disagreements;
  std::vector<CollectionViewNumber> numbers;
};

// Pretty JSON, members in record order; an empty schema is written as the
// current one.
std::string manifest_json(const CollectionManifest& manifest);
// Reads schemas /1 to /3; throws std::runtime_error "collection-manifest: ...".
CollectionManifest parse_manifest(const std::string& text);

// A manifest comes from outside (the cloud's too): a view that would list
// more spans than this, or that would test more span and segment pairs, is
// refused rather than built in memory and time that grow with the square of
// the manifest. Real collections list a few spans a page.
inline constexpr std::size_t kMaxViewSpans = 100000;
inline constexpr std::uint64_t kMaxViewOverlapTests = 50000000;

// Throws std::runtime_error "collection-view: ..." past either bound.
CollectionView build_collection_view(const CollectionManifest& manifest);
std::string collection_view_json(const CollectionView& view);
// "12. Ave verum", or "№ 3" without a caption.
std::string number_label(const std::optional<std::string>& number, const std::optional<std::string>& title,
                         std::uint64_t index);
// Without Unicode white space at either end.
std::string trim_white_space(const std::string& text);

}  // namespace kyv::collection
