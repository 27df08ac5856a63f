#include "pipeline/processor.hpp"

#include <system_error>

#include "config/installed_options.hpp"

namespace kyv::pipeline {

PageRun::PageRun() : options(abi::current_run_options()), diagnostics(abi::current_diagnostic_options()) {}

NoStaffsDetected::NoStaffsDetected() : std::runtime_error("No staffs detected in image") {}

SessionOptionsDiffer::SessionOptionsDiffer(const char* path)
    : std::runtime_error(std::string(path) +
                         " differs from the value this Processor's sessions were built from — a session is built "
                         "once, at a value, and the run cannot move it. Build the Processor with the run options "
                         "the run uses."),
      path_(path) {}

Processor::Processor(const std::string& models_dir, const config::RunOptions& options)
    : session_options_(config::session_options_of(options)), models_dir_(models_dir) {
  std::error_code ec;
  const auto status = std::filesystem::status(models_dir, ec);
  if (!std::filesystem::exists(status))
    throw std::runtime_error("the models directory " + models_dir + " does not exist");
  if (!std::filesystem::is_directory(status))
    throw std::runtime_error("the models directory " + models_dir + " is not a directory");
}

void Processor::check_session_options(const config::RunOptions& options) const {
  const config::SessionOptions run = config::session_options_of(options);
  if (const char* path = config::session_entry_that_differs(run, session_options_)) throw SessionOptionsDiffer(path);
}

PageResult Processor::run_page(const Array3<std::uint8_t>& image, const PageRun& run) {
  check_session_options(run.options);
  (void)image;
  throw std::runtime_error(
      "the page pipeline is not built yet: the page run that joins the built steps (page preparation, "
      "segmentation and staff detection) to note attachment, system grouping, staff decoding and MusicXML writing "
      "(Steps 8 to 11) is still missing, so no page can be recognised");
}

}  // namespace kyv::pipeline
