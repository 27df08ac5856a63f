#pragma once
// One complete reading of a page's text, from the page image to a sorted
// PageTextResult: sessions, the first detection, the language probe, the
// detection on the page with its staff lines erased and the merge of the two,
// then filing, word crops, one recogniser call for every crop, re-reads,
// peels, the row rules and the order of the result.
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "core/array.hpp"
#include "pipeline/page_text/reading/lang_probe.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/reading/candidates.hpp"
#include "pipeline/page_text/reading/sessions.hpp"
#include "pipeline/page_text/base/shape.hpp"
#include "pipeline/page_text/base/text_quad.hpp"

namespace kyv::pipeline::page_text {

// The lined page's boxes detected ahead, on a lane of their own, while the
// page's staves are still being found: the lined detection needs only the
// page. A pass takes them only when they were made from its page, with its
// detector and detection settings; otherwise, or when the detection ahead
// failed, it detects them itself (and meets the failure there).
class LinedAhead {
 public:
  struct Detection {
    std::shared_ptr<const PageTextSessions> sessions;
    std::uint64_t limit = 0;
    DetParams params;
    std::vector<TextQuad> boxes;
  };

  // Starts the detection of the page (red, green, blue) with the sessions of
  // the options' page language; none when no extra lane or thread is free or
  // the page is empty. The page is copied before this returns; the engine
  // must outlive the result.
  static std::shared_ptr<const LinedAhead> start(const config::PageTextOptions& options, PageTextEngine& engine,
                                                 const Array3<std::uint8_t>& page, const std::string& models_dir);
  ~LinedAhead();
  LinedAhead(const LinedAhead&) = delete;
  LinedAhead& operator=(const LinedAhead&) = delete;

  // The page in blue, green, red order, at once, when it was made from this
  // very page (the same pixels in place); else none.
  const Array3<std::uint8_t>* page_bgr(const Array3<std::uint8_t>& page) const;
  // Waits for the detection; it when it was made from this very page with
  // these sessions and settings, else none.
  const Detection* take(const config::PageTextOptions& options, const PageTextSessions& sessions,
                        const Array3<std::uint8_t>& page) const;

 private:
  LinedAhead() = default;
  const std::uint8_t* pixels_ = nullptr;
  std::size_t rows_ = 0, cols_ = 0, channels_ = 0;
  Array3<std::uint8_t> bgr_;
  std::shared_future<std::shared_ptr<const Detection>> detection_;
};

// Fills `result` from the page (red, green, blue) and its staff mask, and
// answers true; answers false, leaving `result` untouched, when the run's
// language decision names another language than the pass began with (the
// caller then runs it again). Errors of detection, recognition and session
// loading propagate. The lined boxes come from `ahead` where it holds them.
bool run_page_text_pass(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                        PageTextEngine& engine, const Array3<std::uint8_t>& image, const Array2<std::uint8_t>& mask,
                        const PageShape& shape, const std::string& models_dir, PageTextResult& result,
                        const LinedAhead* ahead = nullptr);

// The language probe over the lined page's boxes (the page in blue, green,
// red order), read with the page's own sessions and the probe's Cyrillic
// set. Prints the per-crop lines when asked and always the report line.
LangProbeOutcome run_language_probe(const config::PageTextOptions& options,
                                    const config::PageTextDiagnostics& diagnostics, PageTextEngine& engine,
                                    const PageTextSessions& sessions, const Array3<std::uint8_t>& page_bgr,
                                    const std::vector<TextQuad>& boxes, const PageShape& shape,
                                    const std::string& models_dir);

// Opens the session sets a page of these options reads with (the page's, and
// the language probe's where a page may probe), so that the first page finds
// its models open. Runs no model. Errors of session loading propagate.
void open_page_text_sets(const config::PageTextOptions& options, PageTextEngine& engine, const std::string& models_dir);

}  // namespace kyv::pipeline::page_text
