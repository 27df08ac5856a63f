/*
 * Keeps one set of model sessions for a directory and takes a page through its steps with them.
 * Each session set is filled by its own opening, which runs when first waited for or earlier
 * through start_opening, so a page, prepare and the thread working ahead all meet at the same
 * wait. run_page is run_prepared with nothing prepared; it gets a Step10Input from step10_input
 * and hands it to run_page_steps with the decoder. Every run is first checked against the options
 * the sessions were built from, because an opened session cannot follow a changed option.
 */
#include "pipeline/processor.hpp"

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "ml/caching_session.hpp"
#include "ml/segmentation.hpp"
#include "ml/sessions.hpp"
#include "par/progress.hpp"
#include "pipeline/page_boundaries.hpp"
#include "pipeline/page_run.hpp"
#include "pipeline/page_text/entry.hpp"
#include "pipeline/page_text/reading/pass.hpp"
#include "pipeline/page_text/reading/sessions.hpp"
#include "pipeline/page_text_seams.hpp"
#include "pipeline/segnet_choice.hpp"
#include "pipeline/steps_2_to_9.hpp"
#include "step10/decode/raw_decode.hpp"
#include "step10/decode/staff_decoder.hpp"

namespace kyv::pipeline {

// The message copies the text, but path_ keeps only the pointer, so the string behind it must
// outlive the exception.
SessionOptionsDiffer::SessionOptionsDiffer(const char* path)
    : std::runtime_error(std::string(path) +
                         " differs from the value this Processor's sessions were built from — a session is built "
                         "once, at a value, and the run cannot move it. Build the Processor with the run options "
                         "the run uses."),
      path_(path) {}

namespace {

// Page-text models run on the CPU with one inter-operation thread, through
// the inference cache the run options set.
page_text::PageTextEngine::Loader page_text_loader(const config::RunOptions& options) {
  // Worked out here and captured by value, so the loader holds no reference to the caller's
  // options once the constructor has returned.
  const ml::infer_cache::Options cache = ml::infer_cache::settings_of(options.inference_seam);
  return [cache](const std::string& path, int threads, bool read_charset) {
    const ml::SessionConfig config = ml::session_config(threads, false);
    if (!read_charset) return page_text::PageTextEngine::Model{ml::make_session(path, config, cache, 0), ""};
    ml::SessionWithCharset s = ml::make_session_with_charset(path, config, cache);
    return page_text::PageTextEngine::Model{std::move(s.session), std::move(s.charset)};
  };
}

}  // namespace

// The openings capture this and read the members' own copies of the directory and options. None is
// started here, so the checks in the body come before any session is opened.
Processor::Processor(const std::string& models_dir, const config::RunOptions& options)
    : session_options_(config::session_options_of(options)),
      models_dir_(models_dir),
      build_options_(options),
      segmentation_opening_([this] {
        const std::string path = segmentation_model_path(models_dir_, build_options_);
        segmentation_ = std::make_unique<ml::SegmentationModel>(ml::SegmentationModel::make_session(
            path, build_options_, ml::infer_cache::settings_of(build_options_.inference_seam)));
      }),
      decoder_opening_([this] { decoder_ = std::make_unique<step10::StaffDecoder>(models_dir_); }),
      text_opening_([this] {
        // Tested when the opening runs, not when the lambda is made: the constructor body creates
        // the engine later. Without page text the opening does nothing and succeeds.
        if (!text_engine_) return;
        page_text::open_page_text_sets(build_options_.page_text, *text_engine_, models_dir_);
        page_text::load_page_lexicon_ahead(build_options_.page_text, models_dir_);
      }),
      // A failure ahead is met again by the call that needs the session.
      opening_([this] { (void)open_in_turn(); }) {
  // With the error code, status does not throw, so an unusable path ends in one of the two
  // messages below.
  std::error_code ec;
  const auto status = std::filesystem::status(models_dir, ec);
  if (!std::filesystem::exists(status))
    throw std::runtime_error("the models directory " + models_dir + " does not exist");
  if (!std::filesystem::is_directory(status))
    throw std::runtime_error("the models directory " + models_dir + " is not a directory");
  if (options.page_text.page_text) {
    page_text::require_page_text_files(options.page_text, models_dir);
    text_engine_ = std::make_unique<page_text::PageTextEngine>(page_text_loader(options));
  }
}

// Defined here because the header only declares the types its unique_ptr members own, and deleting
// them needs the complete types.
Processor::~Processor() = default;

void Processor::check_session_options(const config::RunOptions& options) const {
  const config::SessionOptions run = config::session_options_of(options);
  if (const char* path = config::session_entry_that_differs(run, session_options_)) throw SessionOptionsDiffer(path);
}

PageResult Processor::run_page(const Array3<std::uint8_t>& image, const PageRun& run) {
  return run_prepared(image, run, nullptr);
}

// A page too large for the memory at hand would otherwise fail with the bare
// "std::bad_alloc".
PageResult Processor::run_prepared(const Array3<std::uint8_t>& image, const PageRun& run,
                                   std::shared_ptr<Step10Input> prepared) try {
  // Comes before prepared is touched, so a refused run leaves the prepared page intact for another
  // try.
  check_session_options(run.options);
  const std::uint64_t page_key = boundary_key(run, image);
  if (prepared) {
    // Moves the contents out and drops this reference at once; a caller that still holds the
    // pointer is left with an emptied input.
    Step10Input input = std::move(*prepared);
    prepared.reset();
    // This branch skips step10_input, so it makes these reports itself.
    progress::report(1, 1, 1);
    progress::report(2, 1, 1);
    progress::report(3, 1, 1);
    return run_page_steps(std::move(input), run, staff_decoder(), page_key, text_engine_.get(), models_dir_);
  }
  Step10Input input = step10_input(image, run, page_key);
  // The decoder is waited for only now, after Steps 2 to 9, so an opening started ahead can go on
  // beside them.
  return run_page_steps(std::move(input), run, staff_decoder(), page_key, text_engine_.get(), models_dir_);
} catch (const std::bad_alloc&) {
  // Widened to 64 bits before multiplying and rounded up to whole MiB: 3000 x 2000 pixels in 3
  // channels are 18,000,000 bytes, about 17.2 MiB, reported as 18.
  const std::uint64_t mib = (std::uint64_t{image.rows} * image.cols * image.channels + (1u << 20) - 1) >> 20;
  throw std::runtime_error("Not enough memory to recognise a page of " + std::to_string(image.cols) + " x " +
                           std::to_string(image.rows) + " pixels: the page alone takes " + std::to_string(mib) +
                           " MiB and its run needs several times that. Scale the page down or free memory.");
}

// One after another, in the order a page needs them: sessions opened side by
// side took longer each than all of them in turn.
std::exception_ptr Processor::open_in_turn() {
  std::exception_ptr failure;
  for (par::AheadOnce* opening : {&segmentation_opening_, &decoder_opening_, &text_opening_}) try {
      opening->wait();
    } catch (...) {
      // Only the first failure is kept, and the loop goes on: if the segmentation and the text
      // sets both fail, the decoder is still opened and the segmentation's exception is returned.
      if (!failure) failure = std::current_exception();
    }
  return failure;
}

void Processor::start_opening() { opening_.start(); }

// Every opening is waited for, so that none runs on once prepare has
// returned; the first failure, in the order the page needs them, is thrown.
void Processor::prepare() {
  start_opening();
  // Waits on the same openings as the thread just started. The second pass is needed because
  // opening_ discards the exception that open_in_turn returns.
  if (const std::exception_ptr failure = open_in_turn()) std::rethrow_exception(failure);
}

const step10::StaffDecoder& Processor::staff_decoder() {
  // A failed opening throws out of wait(), so the dereference is reached only with the decoder
  // set.
  decoder_opening_.wait();
  return *decoder_;
}

const ml::SegmentationModel& Processor::segmentation() {
  segmentation_opening_.wait();
  return *segmentation_;
}

std::shared_ptr<Step10Input> Processor::prepare_page(const Array3<std::uint8_t>& image, const PageRun& run) {
  check_session_options(run.options);
  // A resumed run takes Steps 2 to 9 from its boundary file, which leaves nothing to prepare here.
  if (run.resume_step != 0) throw std::runtime_error("prepare_page: a run that resumes Steps 2-9 is run_page's");
  return std::make_shared<Step10Input>(step10_input(image, run, boundary_key(run, image)));
}

Step10Input Processor::step10_input(const Array3<std::uint8_t>& image, const PageRun& run, std::uint64_t key) {
  const bool text_wanted = run.options.page_text.page_text && !models_dir_.empty();
  // The lined page's text boxes need only the fitted page: they are detected
  // beside the segmentation when a lane is free. Debug lines keep their order.
  const bool text_ahead = text_wanted && text_engine_ && page_text::engine_built() && run.options.page_text.overlap &&
                          !run.diagnostics.page_text.debug;
  // Needs input.page already filled. It captures locals by reference, so it may be called only
  // while step10_input is running.
  const auto page_fitted = [&](Step10Input& input) {
    if (text_ahead)
      input.lined_ahead = page_text::LinedAhead::start(run.options.page_text, *text_engine_, input.page, models_dir_);
  };
  // segmentation() is called inside the lambda, so the model is waited for only if PageBoundaries
  // really asks for the steps to be run.
  return PageBoundaries(run, key).step10_input(
      [&](bool dumping) { return run_steps_2_to_9(segmentation(), image, run, text_wanted, dumping, page_fitted); });
}

}  // namespace kyv::pipeline
