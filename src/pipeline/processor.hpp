#pragma once
// One loaded model set per models directory. A Processor checks its
// directory and keeps the snapshot of the session-shaping options;
// prepare_page runs Steps 2 to 9 of a page and run_page goes on through
// Step 11, the page's MusicXML.
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "config/run_options.hpp"
#include "config/session_options.hpp"
#include "core/array.hpp"
#include "par/ahead_once.hpp"
#include "pipeline/page_records.hpp"

namespace kyv::ml {
struct SegmentationModel;
}
namespace kyv::step10 {
class StaffDecoder;
}

namespace kyv::pipeline {

struct Step10Input;

// A run whose session-shaping option differs from the one the Processor's
// sessions were built with; path() names the option ("run_options.step10.intra").
class SessionOptionsDiffer : public std::runtime_error {
 public:
  explicit SessionOptionsDiffer(const char* path);
  const char* path() const noexcept { return path_; }

 private:
  const char* path_;
};

namespace page_text {
class PageTextEngine;
}

class Processor {
 public:
  // Fails with a message when the models directory is missing or is no
  // directory.
  Processor(const std::string& models_dir, const config::RunOptions& options);
  ~Processor();

  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // Throws SessionOptionsDiffer for a run the sessions cannot serve.
  void check_session_options(const config::RunOptions& options) const;

  // Steps 2 to 11 of a page; throws NoStaffsDetected for a page without
  // staves.
  PageResult run_page(const Array3<std::uint8_t>& image, const PageRun& run);

  // The same from Step 10 on when `prepared` holds what prepare_page made of
  // the image (it is emptied); otherwise run_page.
  PageResult run_prepared(const Array3<std::uint8_t>& image, const PageRun& run, std::shared_ptr<Step10Input> prepared);

  // Opens the sessions a run needs: the segmentation net, the Step 10
  // encoder and decoder and, with page text on, the page-text sets and the
  // lexicon of the page's language, in turn, and returns once all are open;
  // throws the first failure (a lexicon that fails is left to the page). It runs
  // no model: a blank run before the first page cost as much as the first
  // page's own first runs saved, so each session warms on its first use.
  void prepare();

  // Starts opening, each on a thread of its own, the sessions of prepare()
  // that are not open yet, and returns at once: a page read next runs its
  // first steps while the later steps' sessions open. A failure reaches the
  // call that needs the session, or prepare().
  void start_opening();

  // Returns once the opening start_opening began has ended, whatever its
  // outcome: what failed is met again by the call that needs it.
  void settle_opening() noexcept { opening_.settle(); }

  // Steps 2 to 9 of a page. Throws SessionOptionsDiffer for a run the
  // sessions cannot serve, std::runtime_error for a run that resumes, and
  // NoStaffsDetected for a page without staves.
  std::shared_ptr<Step10Input> prepare_page(const Array3<std::uint8_t>& image, const PageRun& run);

  // The segmentation model of the models directory ("segnet.onnx", or its
  // int8 form when the options ask for it), opened on first use with the
  // options the Processor was built with; safe to call from two threads.
  const ml::SegmentationModel& segmentation();

  // The Step 10 encoder and decoder of the models directory, opened on first
  // use; safe to call from two threads.
  const step10::StaffDecoder& staff_decoder();

  // Substep 11.2's engine; null when the Processor was built with page text off.
  page_text::PageTextEngine* page_text_engine() noexcept { return text_engine_.get(); }

  const config::SessionOptions& session_options() const noexcept { return session_options_; }
  const std::string& models_dir() const noexcept { return models_dir_; }

 private:
  config::SessionOptions session_options_;
  std::string models_dir_;
  config::RunOptions build_options_;
  std::unique_ptr<ml::SegmentationModel> segmentation_;
  std::unique_ptr<step10::StaffDecoder> decoder_;
  std::unique_ptr<page_text::PageTextEngine> text_engine_;
  // After what they fill: they are destroyed first, waiting for a run ahead.
  par::AheadOnce segmentation_opening_;
  par::AheadOnce decoder_opening_;
  par::AheadOnce text_opening_;
  par::AheadOnce opening_;  // the three above in turn, ahead of the page

  // Opens every session set not open yet, here or by waiting for the run
  // ahead; the first failure, none when all opened.
  std::exception_ptr open_in_turn();

  // Steps 2 to 9 of the page with the Processor's segmentation model, or
  // their boundary file read back when the run resumes (`key`: the page's).
  Step10Input step10_input(const Array3<std::uint8_t>& image, const PageRun& run, std::uint64_t key);
};

}  // namespace kyv::pipeline
