/*
 * Turns the page-text options and a page language into the detector and recogniser files to load,
 * and refuses a models folder that cannot serve them. One constant table drives this: the options
 * or the language give a row name, the lookup copies that row, and the model, tuning and file
 * checks read its fields. The overloads without a language ask page_language and pass its answer
 * on. The folder check settles the row and its recogniser, gathers missing names, and reads the
 * contents of charset, word-list and hyphenation files once nothing is missing. Bad input is
 * reported by throwing.
 */
#include "pipeline/page_text/reading/candidates.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/file_read.hpp"
#include "pipeline/page_text/words/language.hpp"
#include "pipeline/page_text/words/lexicon.hpp"
#include "pipeline/page_text/base/text_trim.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Symmetric input scale, text above 0.3, a box mean of at least 0.5, growth by 1.6 and at most
// 1000 contours examined. The rows v4, v5 and tesseract share it, so a change here moves the boxes
// of all three.
constexpr DetParams kV4Det{0, 0.3f, 0.5, 1.6, 1000};
// Our detector's map is faint over a short syllable standing alone between
// wide gaps, as verse rows set with generous spacing print it ("ley", "ver"):
// a box mean of 0.4 dropped many of them, so boxes are kept from 0.2. The map
// is still read from its even odds (0.2): read lower, the words of a close
// verse line run together.
constexpr DetParams kV6Det{1, 0.2f, 0.2, 1.4, 3000};

constexpr std::string_view kV4Rec = "ch_PP-OCRv4_rec_infer.onnx";
constexpr std::string_view kV5Rec = "ch_PP-OCRv5_rec_infer.onnx";
constexpr std::string_view kV3Cyr = "cyrillic_PP-OCRv3_rec_infer.onnx";
constexpr std::string_view kV5Cyr = "cyrillic_PP-OCRv5_rec_infer.onnx";
constexpr std::string_view kV5CyrFt = "cyrillic_PP-OCRv5_ft_rec_infer.onnx";
constexpr std::string_view kV5CyrFt2 = "cyrillic_PP-OCRv5_ft2_rec_infer.onnx";
constexpr std::string_view kV6TinyRec = "v6/tiny/rec.onnx";
constexpr std::string_view kV4DetFile = "ch_PP-OCRv4_det_infer.onnx";
constexpr std::string_view kV6TinyDet = "v6/tiny/det.onnx";
constexpr std::string_view kV6MediumDet = "v6/medium/det.onnx";

constexpr RecBackend kOnnx = RecBackend::Onnx;
constexpr RecCharset kEmbedded = RecCharset::OnnxEmbedded;
constexpr RecCharset kSidecar = RecCharset::OnnxSidecar;

bool is_base_file(std::string_view name) {
  return std::find(kPageTextBaseFiles.begin(), kPageTextBaseFiles.end(), name) != kPageTextBaseFiles.end();
}

// Space, tab, line feed and carriage return only.
bool is_norm_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// name, min_conf, latin, cyrillic, fallback, kind, fallback_below, det, tuning, backend, charset, fallback charset
const std::array<RecCandidate, kRecCandidateCount> kRecCandidates = {{
    {"v4", 0, kV4Rec, kV3Cyr, "", "", 0, kV4DetFile, kV4Det, kOnnx, kEmbedded, kEmbedded},
    {"v5", 0, kV5Rec, kV5Cyr, "", "", 0, kV4DetFile, kV4Det, kOnnx, kEmbedded, kEmbedded},
    {"tesseract", 0.5, "", "", "", "", 0, kV4DetFile, kV4Det, RecBackend::Tesseract, RecCharset::TesseractData,
     kEmbedded},
    {"v6-medium", 0, "v6/medium/rec.onnx", "", "", "", 0, kV6MediumDet, kV6Det, kOnnx, kSidecar, kEmbedded},
    {"v6-small", 0, "v6/small/rec.onnx", "", "", "", 0, "v6/small/det.onnx", kV6Det, kOnnx, kSidecar, kEmbedded},
    {"v6-tiny", 0, kV6TinyRec, "", "", "", 0, kV6TinyDet, kV6Det, kOnnx, kSidecar, kEmbedded},
    {"v6det-v5cyr", 0, "", kV5Cyr, "", "", 0, kV6MediumDet, kV6Det, kOnnx, kEmbedded, kEmbedded},
    {"v6t+v4", 0, kV6TinyRec, "", kV4Rec, "", 0.92, kV6TinyDet, kV6Det, kOnnx, kSidecar, kEmbedded},
    {"v6t+v5lat", 0, kV6TinyRec, "", kV5Rec, "", 0.92, kV6TinyDet, kV6Det, kOnnx, kSidecar, kEmbedded},
    {"v6t+v5cyr", 0, "", kV5Cyr, "", "", 0, kV6TinyDet, kV6Det, kOnnx, kEmbedded, kEmbedded},
    {"v5cyr-ft", 0, "", kV5CyrFt, "", "", 0, kV6TinyDet, kV6Det, kOnnx, kEmbedded, kEmbedded},
    {"v5cyr-ft+v5cyr", 0, "", kV5CyrFt, "", kV5Cyr, 0, kV6TinyDet, kV6Det, kOnnx, kEmbedded, kEmbedded},
    {"v5cyr-ft2", 0, "", kV5CyrFt2, "", "", 0, kV6TinyDet, kV6Det, kOnnx, kEmbedded, kEmbedded},
    {"v5cyr-ft2+v5cyr", 0, "", kV5CyrFt2, "", kV5Cyr, 0, kV6TinyDet, kV6Det, kOnnx, kEmbedded, kEmbedded},
}};

std::string_view default_rec_candidate(std::string_view language) {
  return language == "ru" ? "v5cyr-ft2+v5cyr" : "v6-tiny";
}

std::string_view default_rec_candidate(const config::PageTextOptions& options) {
  return default_rec_candidate(page_language(options));
}

std::string rec_candidate_name(const config::PageTextOptions& options, std::string_view language) {
  // The trimmed name is a view, so it is copied into a string before it is returned. A rec of
  // nothing but blanks counts as unset and the language decides; " v5 " gives v5 whatever the
  // language.
  const std::string_view name = trim_ascii_blanks(options.rec);
  return std::string(name.empty() ? default_rec_candidate(language) : name);
}

std::string rec_candidate_name(const config::PageTextOptions& options) {
  return rec_candidate_name(options, page_language(options));
}

RecCandidate rec_candidate(const config::PageTextOptions& options, std::string_view language) {
  const std::string name = rec_candidate_name(options, language);
  for (const RecCandidate& row : kRecCandidates)
    if (row.name == name) return row;
  throw std::runtime_error("unknown KYV_PAGE_TEXT_REC='" + name + "'; known names: " + known_rec_candidates());
}

RecCandidate rec_candidate(const config::PageTextOptions& options) {
  return rec_candidate(options, page_language(options));
}

std::string known_rec_candidates() {
  std::string out;
  for (const RecCandidate& row : kRecCandidates) {
    if (!out.empty()) out += ", ";
    out += row.name;
  }
  return out;
}

// Found by name, so rows may be added or reordered, but renaming this one ends in the logic_error
// below. The options are not consulted: the probe reads with the same row whatever rec asks for.
RecCandidate probe_candidate() {
  for (const RecCandidate& row : kRecCandidates)
    if (row.name == "v6t+v5cyr") return row;
  throw std::logic_error("The recogniser table has no row v6t+v5cyr for the language probe.");
}

std::string_view rec_model_for(const RecCandidate& row, std::string_view language) {
  // Row v6-tiny has no cyrillic_rec, so "ru" ends at the Latin-only refusal; row v5cyr-ft has no
  // latin_rec, so "en" ends at the Cyrillic-only one. Rows v4 and v5 fill both fields and return
  // at the first test.
  const bool ru = language == "ru";
  const std::string_view file = ru ? row.cyrillic_rec : row.latin_rec;
  if (!file.empty()) return file;
  const std::string head = "KYV_PAGE_TEXT_REC=" + std::string(row.name);
  if (row.backend == RecBackend::Tesseract) throw std::runtime_error(head + " has no ONNX rec file");
  if (ru && !row.latin_rec.empty())
    throw std::runtime_error(head +
                             " is a Latin-only candidate: it has no Cyrillic rec, and its charset contains no "
                             "Cyrillic character at all. KYV_PAGE_TEXT_LANG=ru is refused rather than "
                             "transliterated into Latin look-alikes. Use KYV_PAGE_TEXT_REC=v4 or v5 for ru, or "
                             "unset KYV_PAGE_TEXT_LANG.");
  if (!ru && !row.cyrillic_rec.empty())
    throw std::runtime_error(head +
                             " is a Cyrillic-only candidate and has no Latin rec. Set KYV_PAGE_TEXT_LANG=ru, or use "
                             "another candidate for Latin.");
  // Catches an ONNX row that fills neither field; no row of the present table does.
  throw std::runtime_error(head + " has no ONNX rec file");
}

std::string_view rec_model(const config::PageTextOptions& options, std::string_view language) {
  // The row is a copy, but its paths point into the constant table.
  return rec_model_for(rec_candidate(options, language), language);
}

std::string_view rec_model(const config::PageTextOptions& options) {
  return rec_model(options, page_language(options));
}

std::string_view det_model(const config::PageTextOptions& options, std::string_view language) {
  return rec_candidate(options, language).det;
}

std::string_view det_model(const config::PageTextOptions& options) {
  return det_model(options, page_language(options));
}

DetParams det_params(const config::PageTextOptions& options, const RecCandidate& row) {
  DetParams p = row.det_tuning;
  std::string norm(trim_bytes(options.det_norm, is_norm_blank));
  // Lower-cased over the ASCII letters alone, so the process locale plays no part: " ImageNet "
  // arrives here trimmed and becomes "imagenet". The error below shows this lowered form, not the
  // option as given.
  for (char& c : norm)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (norm.empty()) return p;
  if (norm == "imagenet") {
    p.imagenet_norm = 1;
  } else if (norm == "symmetric" || norm == "symmetric-half") {
    p.imagenet_norm = 0;
  } else {
    throw std::runtime_error("unknown KYV_PAGE_TEXT_DET_NORM='" + norm +
                             "'; known values: imagenet, symmetric (symmetric-half is read as symmetric; blank "
                             "keeps the candidate's own normalisation)");
  }
  return p;
}

// The folder is kept, so a charset is looked for beside its model. Both the presence check and the
// content check build the name here, which keeps the file that is required and the file that is
// read the same.
std::string charset_sidecar_path(const std::string& model_path) {
  return std::filesystem::path(model_path).replace_extension(".txt").string();
}

std::string tesseract_not_compiled_in() {
  return "KYV_PAGE_TEXT_REC=tesseract is not compiled in (this engine has no tesseract back end and no build "
         "option adds one; choose one of the ONNX candidates)";
}

namespace {

// Every page-text input that stands in the folder is read as its reader
// reads it: the charset files of the row's recognisers, and the word list
// and hyphenation dictionary of every language. One that exists but cannot
// be used is refused here, naming it, rather than read as nothing later.
void check_page_text_inputs(const std::filesystem::path& models_dir, const RecCandidate& row, std::string_view rec) {
  std::vector<std::string> problems;
  const auto check = [&](const std::filesystem::path& path, const std::string& problem) {
    if (!problem.empty()) problems.push_back(path.string() + ": " + problem);
  };
  // Asks about the link itself and not its target: a word list that is a dangling link counts as
  // standing in the folder and goes on to be checked, instead of passing for one that was not put
  // there.
  const auto exists = [](const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
  };
  const auto charset = [&](std::string_view model, RecCharset source) {
    if (model.empty() || source != RecCharset::OnnxSidecar) return;
    const std::filesystem::path path = models_dir / charset_sidecar_path(std::string(model));
    core::FileBytes file = core::read_regular_file(path.string(), kCharsetFileLimit);
    check(path, file.status == core::ReadStatus::ok ? charset_problem(file.bytes)
                                                    : core::read_problem(file, kCharsetFileLimit));
  };
  charset(rec, row.charset);
  charset(row.fallback_rec, row.fallback_charset);
  // The page's language plays no part, so a damaged French list stops an English page too. An
  // absent list is passed over, because check_page_text_files has already settled which ones must
  // be there.
  for (std::string_view base : {"en", "de", "fr", "la", "it", "ru"}) {
    const std::filesystem::path list = models_dir / wordlist_file(base);
    if (exists(list)) check(list, wordlist_problem(list.string()));
    std::filesystem::path gz = list;
    gz += ".gz";
    if (!exists(list) && exists(gz)) check(gz, wordlist_problem(gz.string()));
    if (const std::optional<std::string> name = hyphenation_file(base)) {
      const std::filesystem::path dictionary = models_dir / *name;
      if (exists(dictionary)) check(dictionary, hyphenation_problem(dictionary.string()));
    }
  }
  if (problems.empty()) return;
  std::string all;
  for (const std::string& p : problems) all += (all.empty() ? "" : "; ") + p;
  throw std::runtime_error("page-text inputs in " + models_dir.string() + " cannot be used: " + all +
                           ". Put working copies in place (scripts/make-models.sh writes them), or turn page text "
                           "off with a run-options document that sets run_options.page_text.page_text to false.");
}

}  // namespace

// The order of steps decides which error is seen: an unknown rec name or the tesseract back end
// first, then a language the row cannot read, then missing files, and bad contents last. The
// errors before the missing files need no disk, so they appear even for an empty folder.
void check_page_text_files(const config::PageTextOptions& options, const std::filesystem::path& models_dir,
                           std::string_view language) {
  if (!options.page_text) return;
  const RecCandidate row = rec_candidate(options, language);
  if (row.backend == RecBackend::Tesseract) throw std::runtime_error(tesseract_not_compiled_in());
  const std::string_view rec = rec_model_for(row, language);

  std::vector<std::string> missing;
  // Links are followed, so a link to a regular file will do, while a folder, a pipe or a dangling
  // link counts as missing. With the error_code a failed lookup also reads as missing and does not
  // throw.
  const auto present = [&](std::string_view name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(models_dir / std::filesystem::path(name), ec);
  };
  // Names are kept once, in the order asked for. v6/tiny/rec.txt is both a base file and the
  // sidecar of row v6-tiny, yet it is reported a single time.
  const auto require = [&](std::string_view name) {
    if (name.empty() || present(name)) return;
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) missing.emplace_back(name);
  };
  const auto require_unless_base = [&](std::string_view name) {
    if (!is_base_file(name)) require(name);
  };

  for (std::string_view base : kPageTextBaseFiles) {
    // The English word list may stand compressed, as any other list may.
    if (base == kEnWordlist && !present(base) && present(std::string(kEnWordlist) + ".gz")) continue;
    require(base);
  }
  require_unless_base(row.det);
  const bool ru = language == "ru";
  if (ru) {
    require(row.cyrillic_rec);
    // Either form of the Russian list will do. With neither there, the compressed name alone is
    // reported, so the message does not ask for both.
    if (!present(kRuWordlist) && !present(kRuWordlistGz)) require(kRuWordlistGz);
  }
  require_unless_base(rec);
  if (row.charset == RecCharset::OnnxSidecar) require(charset_sidecar_path(std::string(rec)));
  if (!row.fallback_rec.empty()) {
    require_unless_base(row.fallback_rec);
    if (row.fallback_charset == RecCharset::OnnxSidecar) require(charset_sidecar_path(std::string(row.fallback_rec)));
  }
  // Required even while kind routing is off, as no routing option is read here: the default
  // Russian row needs its kind_rec file as well as its cyrillic_rec.
  require_unless_base(row.kind_rec);
  if (missing.empty()) {
    check_page_text_inputs(models_dir, row, rec);
    return;
  }

  std::string names;
  for (const std::string& n : missing) {
    if (!names.empty()) names += ", ";
    names += n;
    // A folder or a pipe in a file's place is named for what it is.
    std::error_code ec;
    // The link is not followed here, so a dangling one gets the note too: something stands under
    // the name although present refused it.
    if (std::filesystem::exists(std::filesystem::symlink_status(models_dir / std::filesystem::path(n), ec)))
      names += " (not a regular file)";
  }
  throw std::runtime_error("page-text files missing from " + models_dir.string() + ": " + names +
                           ". Run scripts/make-models.sh on that directory to put the page-text models in "
                           "place, or turn page text off with a run-options document that sets "
                           "run_options.page_text.page_text to false.");
}

RecReading apply_min_conf(RecReading reading, double min_conf) {
  // The test is strict: with min_conf 0.5 a reading of 0.5 keeps its text and one of 0.49 loses
  // it. The confidence is left as it was, so an emptied reading still shows how weak it had been.
  if (reading.conf < min_conf) reading.text.clear();
  return reading;
}

std::filesystem::path tesseract_language_file(const config::PageTextOptions& options,
                                              const std::filesystem::path& models_dir) {
  const std::string lang = normalised_lang(options);
  // A language outside the five below gets the English data. The code goes straight into the file
  // name, so it must match the spelling used there.
  std::string code = "eng";
  if (lang == "ru")
    code = "rus";
  else if (lang == "de")
    code = "deu";
  else if (lang == "fr")
    code = "fra";
  else if (lang == "it")
    code = "ita";
  else if (lang == "la")
    code = "lat";
  const std::string file = code + ".traineddata";
  std::error_code ec;
  const std::filesystem::path in_tessdata = models_dir / "tessdata" / file;
  if (std::filesystem::exists(in_tessdata, ec)) return in_tessdata;
  // Returned without a look at the disk, so the path may name a file that is not there. A lookup
  // error above counts as absent and leads here too.
  return models_dir / file;
}

}  // namespace kyv::pipeline::page_text
