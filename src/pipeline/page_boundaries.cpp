/*
 * Chooses for each of a page's three stored results, Step 10's input, its decode and its page-text
 * reading, between reading a file, running the work, and running it and writing the file. The
 * files of one page share the key that boundary_key makes. That function also refuses a run that
 * both resumes and dumps, and the later tests rely on it: they look at the resume step first and
 * do not weigh it against a dump directory.
 */
#include "pipeline/page_boundaries.hpp"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "par/progress.hpp"
#include "pipeline/boundary_files.hpp"
#include "pipeline/page_text/words/language.hpp"
#include "pipeline/step_dumps.hpp"

namespace kyv::pipeline {
namespace {

// A future that is ready from the start, so a reading from a file can go wherever a running task's
// future goes; get() on it does not wait.
std::future<page_text::PageTextResult> ready_future(page_text::PageTextResult result) {
  std::promise<page_text::PageTextResult> promise;
  promise.set_value(std::move(result));
  return promise.get_future();
}

Step10Input resumed_step10_input(const PageRun& run, std::uint64_t page_key) {
  const std::filesystem::path dir = run.resume_dir.value_or(std::filesystem::path());
  // The marker is looked for first, so a page dumped as having no staves ends like a fresh run,
  // with NoStaffsDetected, not with the missing-file error below.
  if (nostaffs_marker_present(nostaffs_marker_path(dir, page_key), page_key)) throw NoStaffsDetected();
  const std::filesystem::path path = boundary_path(dir, page_key);
  if (!std::filesystem::exists(path))
    throw std::runtime_error(path.string() +
                             ": no Step 10 input for this page (was it dumped with --dump-steps from this same page?)");
  Step10Input input = read_step10_input(path, page_key);
  progress::report(1, 1, 1);
  progress::report(2, 1, 1);
  progress::report(3, 1, 1);
  if (run.debug_output_dir)
    write_step9_dumps(run.debug_output_dir, input.staff_page.decisions, input.staff_page.pair_reading);
  return input;
}

// The input file and the no-staff marker of a key never stand side by side.
Step10Input dumped_step10_input(const std::filesystem::path& dir, std::uint64_t key,
                                const std::function<Step10Input(bool dumping)>& steps) {
  // Made before the steps run, since either outcome below writes into it.
  std::filesystem::create_directories(dir);
  Step10Input input;
  try {
    input = steps(true);
  } catch (const NoStaffsDetected&) {
    // An input file left by an earlier dump goes before the marker is written; removing a file
    // that is not there is no error. Other exceptions pass by and leave both files as they were.
    std::filesystem::remove(boundary_path(dir, key));
    write_nostaffs_marker(nostaffs_marker_path(dir, key), key);
    throw;
  }
  // A marker left behind would win over the new input file, because a resumed run checks it first.
  std::filesystem::remove(nostaffs_marker_path(dir, key));
  write_step10_input(boundary_path(dir, key), key, input);
  return input;
}

Decoded resumed_decode(const PageRun& run, std::uint64_t page_key, std::size_t staffs, std::size_t one_line) {
  const std::filesystem::path path = decoded_path(run.resume_dir.value_or(std::filesystem::path()), page_key);
  if (!std::filesystem::exists(path))
    throw std::runtime_error(
        path.string() + ": no Step 10 decode for this page (was it dumped with --dump-steps from this same page?)");
  Decoded decoded = read_decoded(path, page_key);
  check_decoded_counts(path.string(), decoded, staffs, one_line);
  return decoded;
}

}  // namespace

std::uint64_t boundary_key(const PageRun& run, const Array3<std::uint8_t>& image) {
  if (run.resume_step != 0 && run.resume_step != kBoundaryStep10 && run.resume_step != kBoundaryDecode)
    throw std::runtime_error("--from-step " + std::to_string(run.resume_step) +
                             " is not supported: only step 10 and its decode can be resumed from");
  if (run.resume_step != 0 && run.dump_steps_dir)
    throw std::runtime_error("a run resumed from a Step 10 dump cannot also dump one (--from-step with --dump-steps)");
  return run.resume_step != 0 || run.dump_steps_dir ? page_content_key(image) : 0;
}

void check_decoded_counts(const std::string& path, const Decoded& decoded, std::size_t staffs, std::size_t one_line) {
  if (decoded.staff_streams.size() == staffs && decoded.one_line_streams.size() == one_line) return;
  throw std::runtime_error(path + ": " + std::to_string(decoded.staff_streams.size()) + " staff and " +
                           std::to_string(decoded.one_line_streams.size()) +
                           " One-Line streams captured, this run decodes " + std::to_string(staffs) + " and " +
                           std::to_string(one_line));
}

std::optional<PageTextRead> stored_page_text_read(const PageRun& run, std::uint64_t page_key,
                                                  const std::string& language) {
  if (run.resume_step == 0 || !run.resume_dir) return std::nullopt;
  const std::filesystem::path path = page_text_read_path(*run.resume_dir, page_key);
  if (!std::filesystem::exists(path)) return std::nullopt;
  PageTextRead read = read_page_text_read(path, page_key);
  // A reading that does not fit the language counts as absent, so the page is read again instead
  // of the run failing.
  if (!page_text_read_fits(read, language)) return std::nullopt;
  return read;
}

Step10Input PageBoundaries::step10_input(const std::function<Step10Input(bool dumping)>& steps) const {
  if (run_.resume_step != 0) return resumed_step10_input(run_, key_);
  if (run_.dump_steps_dir) return dumped_step10_input(*run_.dump_steps_dir, key_, steps);
  return steps(false);
}

Decoded PageBoundaries::decode(std::size_t staffs, std::size_t one_line, const std::function<Decoded()>& decode) const {
  // Resuming at step 10 does not match here, so such a run decodes afresh from the stored input.
  if (run_.resume_step == kBoundaryDecode) return resumed_decode(run_, key_, staffs, one_line);
  Decoded decoded = decode();
  if (run_.dump_steps_dir) write_decoded(decoded_path(*run_.dump_steps_dir, key_), key_, decoded);
  return decoded;
}

PageTextBoundary::PageTextBoundary(const PageRun& run, std::uint64_t key, bool text_active)
    : run_(run),
      key_(key),
      kept_(run.page_text_boundary && text_active && (run.resume_step != 0 || run.dump_steps_dir)) {
  if (!kept_) return;
  // Taken before this page's text is read, since that reading may itself decide the language.
  language_at_start_ = std::string(page_text::decided_language(run.options.page_text).value_or(""));
  stored_ = stored_page_text_read(run, key, language_at_start_);
}

// The pointer returned may be to ready_, so this object must outlive its use. The stored reading
// is moved out, yet stored() stays true afterwards.
std::future<page_text::PageTextResult>* PageTextBoundary::settle(
    std::future<page_text::PageTextResult>* pending, const std::function<page_text::PageTextResult()>& read) {
  if (stored_) {
    adopt_decided_language(*run_.options.page_text.lang_decision, language_at_start_, *stored_);
    ready_ = ready_future(std::move(stored_->page_text));
    return &ready_;
  }
  if (!kept_ || !run_.dump_steps_dir) return pending;
  PageTextRead reading{language_at_start_, {}, {}};
  // Taking the pending result waits for the task and leaves its future invalid, which
  // run_page_steps later reads as a sign that the task is done.
  reading.page_text = pending ? pending->get() : read();
  reading.language_decided = std::string(page_text::decided_language(run_.options.page_text).value_or(""));
  write_page_text_read(page_text_read_path(*run_.dump_steps_dir, key_), key_, reading);
  ready_ = ready_future(std::move(reading.page_text));
  return &ready_;
}

}  // namespace kyv::pipeline
