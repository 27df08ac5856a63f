#pragma once
// Where the page run enters the page text of a page: the reading (taken from
// the lane that began it, or made now), the staff facts and roles that
// follow it, and the writing of everything it knows into the page's
// MusicXML.
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "core/array.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/roles/score_text.hpp"
#include "pipeline/page_text/reading/sessions.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::staff {
struct MultiStaff;
}

namespace kyv::pipeline::page_text {

struct Lexicon;
class LinedAhead;

// One pass, run once more when the run's language was decided under it;
// throws "page-text language probe did not settle" when the second pass is
// unsettled too. The lined boxes come from `ahead` where it holds them.
PageTextResult run_page_text_settled(const config::PageTextOptions& options,
                                     const config::PageTextDiagnostics& diagnostics, PageTextEngine& engine,
                                     const Array3<std::uint8_t>& image, const Array2<std::uint8_t>& mask,
                                     const PageShape& shape, const std::string& models_dir,
                                     const LinedAhead* ahead = nullptr);

// The page's record. A future in `pending` is taken out of the slot and
// waited for (an error the lane stored is thrown here); without one the pass
// runs now. Fills the shape's `sung` and, given a note-head mask, its
// `entry_xs`.
PageTextPage run_page_text(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                           PageTextEngine& engine, std::future<PageTextResult>* pending,
                           const Array3<std::uint8_t>& image, const Array2<std::uint8_t>& mask, PageShape& shape,
                           const std::string& models_dir, double page_width, const Array2<std::uint8_t>* notehead_mask,
                           const LinedAhead* ahead = nullptr);

// Throws when the models directory lacks a file the page's language reads.
void require_page_text_files(const config::PageTextOptions& options, const std::string& models_dir);

// The lexicon of the page's language, from the shared slot.
std::shared_ptr<const Lexicon> page_lexicon(const config::PageTextOptions& options, const std::string& models_dir);

// Loads the lexicon of the page's language into the shared slot, where the
// first page's lyrics find it. A lexicon that fails to load is left to that
// page, which loads it again and meets the failure itself.
void load_page_lexicon_ahead(const config::PageTextOptions& options, const std::string& models_dir);

// The dump files of the writing step: the bind trace when there is one.
std::vector<std::pair<std::string, std::string>> dump_file_list(const std::string& bind_trace);

inline constexpr const char* kBindTraceJson = "11_2_bind_trace.json";

// Writes everything page text knows into the page's MusicXML (replaced) and
// returns the record with its `musicxml`, `numbering` and `dump_files` set.
// `image` may be null: the writers that read the picture are then skipped.
PageTextPage apply_page_text(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                             std::string& musicxml, PageTextPage page, const Array2<std::uint8_t>& notehead_mask,
                             const PageShape& shape, const Array3<std::uint8_t>* image, double page_width,
                             const std::string& models_dir, const PagePartRecords& parts = {});

// The least top line and the greatest bottom line of the system's staves;
// row 0 for a system without staves.
float highest_top(const staff::MultiStaff& system);
float lowest_bottom(const staff::MultiStaff& system);

// The top and bottom rows of the band of systems a..b: midway to the system
// above and below, the page's edges for the first and last system.
std::pair<float, float> band_limits(const std::vector<staff::MultiStaff>& systems, std::size_t a, std::size_t b,
                                    double page_height);

// Writes the page text of the band of counted systems first..last (counted:
// a staff that is not a one-line staff) into that fragment's MusicXML
// (replaced) and returns a record of its own with `musicxml` and `numbering`
// set. `systems` are the counted systems; the page's record is only read.
// The score text and the writers that read the whole page are not run.
PageTextPage apply_page_text_band(const config::PageTextOptions& options,
                                  const config::PageTextDiagnostics& diagnostics, std::string& fragment,
                                  const PageTextPage& page, const Array2<std::uint8_t>& notehead_mask,
                                  const PageShape& shape, const std::vector<staff::MultiStaff>& systems,
                                  const ShapeAux* aux, double page_height, std::size_t first, std::size_t last,
                                  const std::string& models_dir, const Array3<std::uint8_t>* image);

// Writes the record's dump files into `dir` (made with its parents); a file
// that cannot be written is reported on one line and skipped.
void write_dump_files(const PageTextPage& page, const std::string& dir);

}  // namespace kyv::pipeline::page_text
