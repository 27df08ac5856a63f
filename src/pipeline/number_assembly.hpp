#pragma once
// The end of a collection split: the page records cut into Numbers (by the
// headings found on the pages, or by a given manifest), their bar numbers
// chained across pages, each Number merged into one MusicXML file with a
// <work> header, and "manifest.json" describing the whole.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "collection/manifest.hpp"
#include "core/file_caps.hpp"
#include "config/run_options.hpp"
#include "pipeline/collection_pages.hpp"

namespace kyv::pipeline {

inline constexpr const char* kCollectionManifestFileName = "manifest.json";

struct HeadingPlace {
  std::uint64_t page = 0;
  std::uint64_t fragment = 0;  // position in its page's fragment list
  float y0 = 0, y1 = 0, x0 = 0, x1 = 0;
};

struct NumberPlan {
  std::uint64_t index = 0;
  std::optional<collection::ManifestHeading> heading;
  std::vector<collection::ManifestSegment> segments;
  std::vector<std::string> texts;  // one per segment that found its fragment
  std::optional<HeadingPlace> heading_place;
  bool toc_only = false;  // may stand without music (a table-of-contents entry)
};

struct NumberSplit {
  std::vector<NumberPlan> numbers;
  std::vector<std::uint64_t> pages_without_music;
  std::vector<std::uint64_t> failed_pages;
};

struct NumberLabel {
  std::optional<std::string> number;
  std::optional<std::string> title;
};

// A whole regular file of at most `max_bytes` as a string; "cannot read " +
// path + ": " + why (it does not exist, is not a regular file, is larger than
// the cap, or the system's error text). A pipe is never waited on.
std::string read_text_file(const std::string& path, std::uint64_t max_bytes = core::kMaxCheckpointBytes);

// A file of the split's that could not be written: its text is "cannot
// write " + path + ": " + the system's error text.
class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The text as the file's whole content, written under a temporary name and
// renamed, so that a reader never sees half a file; throws FileWriteError.
// A leftover path + ".part" is removed.
void write_text_file(const std::string& path, const std::string& text);

NumberSplit split_into_numbers(const std::vector<CollectionPageCheckpoint>& pages);
const PageFragment* fragment_of_segment(const std::vector<CollectionPageCheckpoint>& pages,
                                        const collection::ManifestSegment& segment);
// The Number starts a manifest places on one page, for its page run.
std::vector<staff::HeadingBand> manifest_headings_for_page(const collection::CollectionManifest& manifest,
                                                           std::uint64_t page);
// The manifest's Numbers with the texts of their fragments; a line on
// standard error for every segment without one.
std::vector<NumberPlan> numbers_from_manifest(const collection::CollectionManifest& manifest,
                                              const std::vector<CollectionPageCheckpoint>& pages);

// The merged text with <work-number> and, when given, <work-title>.
std::string write_number_work(std::string text, const std::string& number, const std::optional<std::string>& title);
bool is_single_path_component(const std::string& name);

struct NumberFileEntry {
  std::uint64_t index = 0;
  bool toc_only = false;
  std::optional<std::string> file;
};
// One name per Number with music: the manifest's, checked, or the next free
// "%03zu.musicxml". Throws std::runtime_error "Number N file \"...\" ...".
std::vector<std::optional<std::string>> assign_number_files(const std::vector<NumberFileEntry>& entries,
                                                            bool with_manifest);

void chain_number_bars(const PageRun& run, std::vector<NumberPlan>& numbers,
                       const std::vector<CollectionPageCheckpoint>& pages);
void chain_page_numbers(const PageRun& run, const std::vector<CollectionPageCheckpoint>& pages,
                        collection::CollectionManifest& manifest);
NumberLabel number_label_from_heading(const PageRun& run, const NumberPlan& number,
                                      const std::vector<CollectionPageCheckpoint>& pages);
std::vector<std::int32_t> bar_number_provenance(const NumberPlan& number,
                                                const std::vector<CollectionPageCheckpoint>& pages);

std::optional<collection::CollectionManifest> read_split_manifest(const config::CollectionSplitOptions& options);

// A Number file written in this run, with the texts (bar numbers chained)
// and provenance it was merged from, so that its ink map follows the file.
struct WrittenNumber {
  std::string file;
  std::vector<collection::ManifestSegment> segments;
  std::vector<std::string> texts;
  std::vector<std::int32_t> provenance;
};

// Writes the Number files and "manifest.json"; true when a page failed.
// The run gives the page-text and merge settings; `written`, when given,
// receives the Numbers whose files were written.
bool assemble_numbers(const PageRun& run, const std::vector<CollectionPageCheckpoint>& pages,
                      const config::CollectionSplitOptions& options, std::vector<WrittenNumber>* written = nullptr);

}  // namespace kyv::pipeline
