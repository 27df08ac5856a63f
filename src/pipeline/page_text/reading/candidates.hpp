#pragma once
// The named recogniser candidates of page text: which detector and
// recogniser files a page is read with, and how the detector's map becomes
// boxes. The run option `rec` names a row; when it is blank the page
// language picks the default row. Paths are relative to the models
// directory; an empty path is none.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/run_options.hpp"
#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

struct DetParams {
  std::int32_t imagenet_norm = 0;  // 1: per-channel means and deviations; 0: symmetric
  float det_thresh = 0.0f;         // a map pixel above this is text
  double box_thresh = 0.0;         // least mean probability of a kept box
  double unclip_ratio = 0.0;       // growth of a kept box
  std::uint64_t max_candidates = 0;
  bool operator==(const DetParams&) const = default;
};

enum class RecBackend : std::uint8_t { Onnx = 0, Tesseract = 1 };
// Where a recogniser's charset comes from: the model's "character" metadata
// (its sibling ".txt" file when that is empty), the sibling file only, or
// nothing (the tesseract row, refused before any recogniser loads).
enum class RecCharset : std::uint8_t { OnnxEmbedded = 0, OnnxSidecar = 1, TesseractData = 2 };

struct RecCandidate {
  std::string_view name;
  double min_conf = 0.0;  // a reading below this has its text emptied
  std::string_view latin_rec;
  std::string_view cyrillic_rec;
  std::string_view fallback_rec;  // re-reads doubtful Latin crops
  std::string_view kind_rec;      // a second Cyrillic recogniser, loaded only while kind routing is on
  double fallback_below = 0.0;    // a reading below this is read again by fallback_rec
  std::string_view det;
  DetParams det_tuning;
  RecBackend backend = RecBackend::Onnx;
  RecCharset charset = RecCharset::OnnxEmbedded;  // of latin_rec, cyrillic_rec and kind_rec
  RecCharset fallback_charset = RecCharset::OnnxEmbedded;
};

inline constexpr std::size_t kRecCandidateCount = 14;
extern const std::array<RecCandidate, kRecCandidateCount> kRecCandidates;

// The base files every page needs whatever the row, in the order checked.
inline constexpr std::array<std::string_view, 6> kPageTextBaseFiles = {
    "ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "en_words.txt",
    "v6/tiny/det.onnx",           "v6/tiny/rec.onnx",           "v6/tiny/rec.txt"};
inline constexpr std::string_view kEnWordlist = "en_words.txt";
// The most a recogniser's charset file may hold, far above any charset.
inline constexpr std::uint64_t kCharsetFileLimit = std::uint64_t{16} << 20;
inline constexpr std::string_view kRuWordlist = "ru_words.txt";
inline constexpr std::string_view kRuWordlistGz = "ru_words.txt.gz";

// "v5cyr-ft2+v5cyr" for exactly "ru", else "v6-tiny".
std::string_view default_rec_candidate(std::string_view language);
std::string_view default_rec_candidate(const config::PageTextOptions& options);
// `rec` without its blanks at either end, or the language's default.
std::string rec_candidate_name(const config::PageTextOptions& options, std::string_view language);
std::string rec_candidate_name(const config::PageTextOptions& options);
// The row of that name; throws std::runtime_error "unknown KYV_PAGE_TEXT_REC='...'; known names: ...".
RecCandidate rec_candidate(const config::PageTextOptions& options, std::string_view language);
RecCandidate rec_candidate(const config::PageTextOptions& options);
// The 14 names in table order, joined by ", ".
std::string known_rec_candidates();
// The row the language probe reads crops with, "v6t+v5cyr".
RecCandidate probe_candidate();

// The row's recogniser for the language (cyrillic_rec for exactly "ru");
// throws std::runtime_error naming why the row has none.
std::string_view rec_model_for(const RecCandidate& row, std::string_view language);
std::string_view rec_model(const config::PageTextOptions& options, std::string_view language);
std::string_view rec_model(const config::PageTextOptions& options);
std::string_view det_model(const config::PageTextOptions& options, std::string_view language);
std::string_view det_model(const config::PageTextOptions& options);

// The row's detector tuning with imagenet_norm as `det_norm` asks: blank
// keeps the row's, "imagenet" is 1, "symmetric" and "symmetric-half" 0;
// anything else throws std::runtime_error "unknown KYV_PAGE_TEXT_DET_NORM='...'".
DetParams det_params(const config::PageTextOptions& options, const RecCandidate& row);

// The model's file name with its extension replaced by ".txt" (appended when
// it has none): "v6/tiny/rec.onnx" gives "v6/tiny/rec.txt".
std::string charset_sidecar_path(const std::string& model_path);

// The text "KYV_PAGE_TEXT_REC=tesseract is not compiled in (...)".
std::string tesseract_not_compiled_in();

// Throws std::runtime_error "page-text files missing from <dir>: <names>. ..."
// when a file the page will need is not a regular file in the models
// directory; the row's own errors come first. Nothing when page text is off.
void check_page_text_files(const config::PageTextOptions& options, const std::filesystem::path& models_dir,
                           std::string_view language);

// Empties the text of a reading whose confidence is below min_conf.
RecReading apply_min_conf(RecReading reading, double min_conf);

// The language data a tesseract back end would read for the options:
// "<code>.traineddata" in the models directory's "tessdata" folder when it
// holds it, else in the directory itself.
std::filesystem::path tesseract_language_file(const config::PageTextOptions& options,
                                              const std::filesystem::path& models_dir);

}  // namespace kyv::pipeline::page_text
