/*
 * Opens the models a page-text run needs and pairs each recogniser with the character table that
 * turns its output indices into text. The constructor settles the candidate first, then loads the
 * detector if asked, the main recogniser, and the optional fallback and kind-route ones through
 * one shared step. A failed load or an unusable charset throws, so no half-built set of sessions
 * reaches a caller.
 */
#include "pipeline/page_text/reading/sessions.hpp"

#include <filesystem>
#include <stdexcept>

#include "core/file_read.hpp"
#include "pipeline/page_text/words/language.hpp"
#include "pipeline/page_text/words/lexicon.hpp"

namespace kyv::pipeline::page_text {
namespace {

std::string model_path_of(const std::string& models_dir, std::string_view file) {
  return (std::filesystem::path(models_dir) / std::filesystem::path(file)).string();
}

// The sibling file's text; none when it does not exist.
std::optional<std::string> read_sidecar(const std::string& path) {
  // The size limit is given to the read itself, so an oversized file is refused rather than
  // parsed.
  core::FileBytes f = core::read_regular_file(path, kCharsetFileLimit);
  switch (f.status) {
    case core::ReadStatus::ok:
      return std::move(f.bytes);
    case core::ReadStatus::cannot_open:
      // Not an error here: each caller raises its own message, depending on where the charset was
      // expected.
      return std::nullopt;
    case core::ReadStatus::too_large:
      throw std::runtime_error("page-text rec charset " + path + " is larger than 16 MiB, so it is no charset.");
    default:
      throw std::runtime_error("page-text rec charset " + path + " is not a readable file.");
  }
}

}  // namespace

std::vector<std::string> load_rec_charset(const std::string& model_charset, const std::string& model_path,
                                          RecCharset source) {
  const std::string sidecar = charset_sidecar_path(model_path);
  std::string text;
  // A sidecar candidate relies on the file alone; text passed in as model_charset is ignored.
  if (source == RecCharset::OnnxSidecar) {
    std::optional<std::string> file = read_sidecar(sidecar);
    if (!file)
      throw std::runtime_error("page-text rec charset sidecar missing at " + sidecar +
                               ". This candidate's ONNX embeds no charset, so the sidecar is required: run "
                               "scripts/make-models.sh, which puts the charset beside the model, or "
                               "turn page text off with a run-options document that sets "
                               "run_options.page_text.page_text to false.");
    text = std::move(*file);
  } else if (!model_charset.empty()) {
    text = model_charset;
  } else {
    std::optional<std::string> file = read_sidecar(sidecar);
    if (!file)
      throw std::runtime_error("page-text rec ONNX missing metadata key `character` and no sibling charset at " +
                               sidecar +
                               ". This candidate's rec model embeds the charset, so this means the file is not the "
                               "one scripts/make-models.sh installs: run it again, or turn page text off with a "
                               "run-options document that sets run_options.page_text.page_text to false. (Candidates "
                               "whose charset is a sidecar file are marked OnnxSidecar and "
                               "never reach this.)");
    text = std::move(*file);
  }
  // A charset that reads nothing would make every line of every page empty.
  if (const std::string problem = charset_problem(text); !problem.empty())
    throw std::runtime_error("page-text rec charset of " + model_path + " cannot be used: " + problem + ".");
  std::vector<std::string> charset = charset_entries(text);
  charset.emplace_back(" ");
  // The order must match the recogniser's classes: blank at 0, where the greedy decoder expects
  // it, and the space last. Entries a and b become blank, a, b, space, so index 1 reads as a. Any
  // other order would shift every character read.
  charset.insert(charset.begin(), "blank");
  return charset;
}

PageTextSessions::PageTextSessions(const PageTextEngine& engine, const config::PageTextOptions& options,
                                   const std::string& models_dir, std::string_view language, bool load_detector,
                                   const std::optional<RecCandidate>& row)
    : candidate(row ? *row : rec_candidate(options, language)) {
  const int threads = intra(options);
  if (load_detector) det = engine.load_model(model_path_of(models_dir, candidate.det), threads, false).session;
  // Thrown before any recogniser is opened, as the steps below handle ONNX models only.
  if (candidate.backend == RecBackend::Tesseract) throw std::runtime_error(tesseract_not_compiled_in());

  // Each recogniser gets a table loaded for its own model path, so two models with different
  // alphabets cannot be mixed up. The session is stored only after its charset has passed.
  const auto open = [&](std::string_view file, RecCharset source, ml::SessionPtr& session,
                        std::vector<std::string>& charset) {
    const std::string path = model_path_of(models_dir, file);
    PageTextEngine::Model m = engine.load_model(path, threads, source == RecCharset::OnnxEmbedded);
    charset = load_rec_charset(m.charset, path, source);
    session = std::move(m.session);
  };
  open(rec_model_for(candidate, language), candidate.charset, rec, rec_charset);
  if (!candidate.fallback_rec.empty()) {
    open(candidate.fallback_rec, candidate.fallback_charset, fallback_rec, fallback_charset);
    // Set only together with a fallback session, so the threshold has a recogniser behind it.
    fallback_below = candidate.fallback_below;
  }
  // Needs both a model named by the candidate and the routing option. It shares the main
  // recogniser's kind of charset source, but loads its own table.
  if (!candidate.kind_rec.empty() && kind_routing_on(options))
    open(candidate.kind_rec, candidate.charset, kind_rec, kind_charset);
}

}  // namespace kyv::pipeline::page_text
