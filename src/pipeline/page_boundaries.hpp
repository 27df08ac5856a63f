#pragma once
// The Step 10 boundaries of one page run in one place: for the input of
// Step 10, Step 10's decode and the page text, whether the run reads what an
// earlier run left in the resume directory, or runs the steps and writes what
// they made into the step-dump directory, or only runs them. The page run
// calls its steps through these and sees none of the files.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "core/array.hpp"
#include "pipeline/decode_payload.hpp"
#include "pipeline/decoded.hpp"
#include "pipeline/page_records.hpp"
#include "pipeline/page_text_seams.hpp"
#include "pipeline/step10_input.hpp"

namespace kyv::pipeline {

// The page's key (page_content_key) when the run resumes or dumps, else 0.
// Throws for a resume step other than 0, 10 and 100, and for a run that
// resumes and dumps at once.
std::uint64_t boundary_key(const PageRun& run, const Array3<std::uint8_t>& image);

// Throws unless a decode read back for `path` holds exactly the streams this
// run decodes.
void check_decoded_counts(const std::string& path, const Decoded& decoded, std::size_t staffs, std::size_t one_line);

// A page-text reading stored by an earlier run: taken when the run resumes,
// its resume directory holds one for the page, and it fits `language`, the
// run's language decision at start (empty when none).
std::optional<PageTextRead> stored_page_text_read(const PageRun& run, std::uint64_t page_key,
                                                  const std::string& language);

// The boundaries of the page `key` names (boundary_key) in the run.
class PageBoundaries {
 public:
  PageBoundaries(const PageRun& run, std::uint64_t key) : run_(run), key_(key) {}

  // The input of Step 10. A run that resumes reads the page's file, reports
  // it as prepared, segmented and with its staves found, and writes the
  // Step 9 dumps as Steps 2 to 9 would; it throws NoStaffsDetected when the
  // page's no-staff marker is there, and a runtime error when its input file
  // is not or does not read. Any other run runs `steps`, told whether it
  // dumps; a run that dumps writes the page's input file, or for a page
  // without staves its no-staff marker, each removing the other.
  Step10Input step10_input(const std::function<Step10Input(bool dumping)>& steps) const;

  // Step 10's decode. A run resumed at the decode reads the page's decode
  // dump, checked against the staff and one-line stream counts this run
  // decodes, and throws when it is missing or misfits; any other run runs
  // `decode`, and a run that dumps writes the decode dump.
  Decoded decode(std::size_t staffs, std::size_t one_line, const std::function<Decoded()>& decode) const;

 private:
  const PageRun& run_;
  std::uint64_t key_;
};

// The page text's boundary. A run keeps the page's reading when it asks to
// (page_text_boundary), its page text is active and it resumes or dumps;
// the reading then goes with the language decision around it.
class PageTextBoundary {
 public:
  // Looks for a stored reading that fits the run's language decision now.
  PageTextBoundary(const PageRun& run, std::uint64_t key, bool text_active);

  // A stored reading stands for the page's: the page need not be read.
  bool stored() const { return stored_.has_value(); }

  // The reading the page text goes on with: the stored one, whose decided
  // language the run adopts; for a run that dumps, the page's reading from
  // `pending` (or from `read` when nothing is pending), written with the
  // languages before and after it; otherwise `pending` as it is. Once only.
  std::future<page_text::PageTextResult>* settle(std::future<page_text::PageTextResult>* pending,
                                                 const std::function<page_text::PageTextResult()>& read);

 private:
  const PageRun& run_;
  std::uint64_t key_;
  bool kept_ = false;
  std::string language_at_start_;
  std::optional<PageTextRead> stored_;
  std::future<page_text::PageTextResult> ready_;
};

}  // namespace kyv::pipeline
