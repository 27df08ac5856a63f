#pragma once
// What a page run is asked and what it gives back: the run request, the
// fragments of the page's MusicXML with their bands and sizes, and the
// failure of a page without staves. Below the Processor and the steps it
// calls, so that each of them can name these records.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "music/symbol.hpp"
#include "pipeline/document_pages.hpp"
#include "pipeline/ink_map.hpp"
#include "pipeline/page_source.hpp"
#include "pipeline/page_text/base/numbering.hpp"
#include "pipeline/page_text_seams.hpp"
#include "staff/systems/headings.hpp"
#include "step10/tracks/track_evidence.hpp"

namespace kyv::step10 {
struct CorrectionRules;
}

namespace kyv::pipeline {

// One run request. The default construction copies the installed run and
// diagnostic options (the run options share the installed language decision).
struct PageRun {
  std::string title;
  config::RunOptions options;
  config::DiagnosticOptions diagnostics;
  // The number headings a collection manifest gives; they cut the page when
  // the run does not look for headings itself.
  std::vector<staff::HeadingBand> heading_bands;
  // Off by default: a page run returns the fragment of its first piece only
  // to a caller that takes one, so cutting at headings could drop the rest.
  bool detect_number_headings = false;
  // From the page's page-source record (page_source::apply).
  std::optional<double> dpi;
  std::string page_file;
  page_source::TrimOffset trim;
  // The staff records the page before hands on.
  std::vector<step10::TrackEvidence> staff_facts;
  std::optional<std::filesystem::path> debug_output_dir;
  std::optional<std::filesystem::path> dump_steps_dir;
  std::optional<std::filesystem::path> resume_dir;
  int resume_step = 0;  // 0 runs everything; 10 and 100 resume from a dump
  bool page_text_boundary = false;
  // Rules for the correction chain in place of the engine's own, for
  // measuring what they do; none in a normal run.
  const step10::CorrectionRules* correction_rules = nullptr;
  // A document's pooled divisi counts: Step 11 judges the page's parts on
  // them instead of on the page alone. None for a lone page.
  std::shared_ptr<const musicxml::divisi::PageLedger> document_counts;

  PageRun();
};

// Rows and columns of an image.
struct ImageSize {
  std::uint64_t rows = 0, cols = 0;
  bool operator==(const ImageSize&) const = default;
};

// One partition of a page; `xml` is its final MusicXML text. The systems
// count the page's systems without one-line staves; the band is in rows of
// the page Steps 2 to 9 worked on.
struct PageFragment {
  std::string xml;
  std::uint64_t partition_index = 0;
  std::uint64_t first_system = 0;
  std::uint64_t last_system = 0;
  float band_y0 = 0.0f;
  float band_y1 = 0.0f;
  std::vector<page_text::OtherLine> text_lines;  // the page-text lines inside the band
  std::optional<staff::HeadingBand> heading;     // the number heading that opens the partition
  std::vector<staff::HeadingBand> empty_headings;
  page_text::bar_number::Numbering bar_numbering;  // systems counted from first_system
  ImageSize loaded, autocropped, resized;          // the received, cropped and resized page
};

// The result of one page run; a successful run has at least one fragment and
// the page's own MusicXML is the first fragment's.
struct PageResult {
  std::vector<PageFragment> fragments;
  std::vector<music::SymbolStream> one_line_streams;
  std::optional<InkMap> ink_map;                                         // a page of one partition
  std::vector<std::optional<InkMap>> fragment_ink_maps;                  // a page of several
  std::vector<std::vector<step10::TrackEvidence>> fragment_staff_facts;  // per fragment, per part
  // The records the next page carries in; of the last partition.
  std::vector<step10::TrackEvidence> grouped_facts;
  std::optional<std::int64_t> printed_page;
  double page_text_seconds = 0.0;
  // What Step 11 read for each fragment, so a document can pool its pages.
  std::vector<Step11Page> step11_pages;
};

class NoStaffsDetected : public std::runtime_error {
 public:
  NoStaffsDetected();
};

}  // namespace kyv::pipeline
