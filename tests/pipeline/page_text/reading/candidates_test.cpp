// The recogniser candidates: which row a run reads with, every refusal, the
// detector's normalisation and the files a page needs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "../../scratch.hpp"
#include "lexicon_fixtures.hpp"
#include "pipeline/page_text/reading/candidates.hpp"
#include "pipeline/page_text/words/lexicon.hpp"

namespace kyv::pipeline::page_text {
namespace {

using kyv::pipeline::testing::message_of;
using kyv::pipeline::testing::Scratch;

// Sets only the recogniser name. The other options keep their defaults, so the language in these
// tests comes from the separate argument.
config::PageTextOptions rec_option(std::string rec) {
  config::PageTextOptions o;
  o.rec = std::move(rec);
  return o;
}

// Compared whole, and from two places: rec_model and check_page_text_files must both refuse a
// Latin-only row for ru in exactly these words.
const char* const kLatinOnly =
    "KYV_PAGE_TEXT_REC=v6-tiny is a Latin-only candidate: it has no Cyrillic rec, and its charset contains no "
    "Cyrillic character at all. KYV_PAGE_TEXT_LANG=ru is refused rather than transliterated into Latin look-alikes. "
    "Use KYV_PAGE_TEXT_REC=v4 or v5 for ru, or unset KYV_PAGE_TEXT_LANG.";
const char* const kCyrillicOnly =
    "KYV_PAGE_TEXT_REC=v5cyr-ft is a Cyrillic-only candidate and has no Latin rec. Set KYV_PAGE_TEXT_LANG=ru, or use "
    "another candidate for Latin.";

TEST(RecCandidates, TheRowAndRecogniserForEachRecAndLanguage) {
  // A row is checked in two stages, the choice of candidate and then its recogniser file, and
  // `error` belongs to whichever stage is marked empty.
  struct Case {
    const char* rec;
    const char* language;
    const char* row;        // empty: the choice fails with `error`
    const char* rec_model;  // empty: rec_model fails with `error`
    std::string error;
  };
  // Taken from the function so that the unknown-name messages follow the list; its exact text and
  // order are pinned once, after the loop.
  const std::string known = known_rec_candidates();
  // Space around a name is trimmed, vertical tab and form feed included, so a name of nothing but
  // space counts as unset and takes the language's default row. Case is not folded: 'V5' is
  // refused although 'v5' is known. The refusal quotes the name as it was given, so ' v7 ' keeps
  // its spaces.
  const Case cases[] = {
      {"", "en", "v6-tiny", "v6/tiny/rec.onnx", ""},
      {"", "ru", "v5cyr-ft2+v5cyr", "cyrillic_PP-OCRv5_ft2_rec_infer.onnx", ""},
      {"\tv5", "en", "v5", "ch_PP-OCRv5_rec_infer.onnx", ""},
      {" \n\v\f\r ", "en", "v6-tiny", "v6/tiny/rec.onnx", ""},
      {"v4", "ru", "v4", "cyrillic_PP-OCRv3_rec_infer.onnx", ""},
      {"v6t+v4", "en", "v6t+v4", "v6/tiny/rec.onnx", ""},
      {"v6-tiny", "ru", "v6-tiny", "", kLatinOnly},
      {"v5cyr-ft", "en", "v5cyr-ft", "", kCyrillicOnly},
      {"tesseract", "en", "tesseract", "", "KYV_PAGE_TEXT_REC=tesseract has no ONNX rec file"},
      {"V5", "en", "", "", "unknown KYV_PAGE_TEXT_REC='V5'; known names: " + known},
      {" v7 ", "en", "", "", "unknown KYV_PAGE_TEXT_REC='v7'; known names: " + known},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("rec '") + c.rec + "' in " + c.language);
    const config::PageTextOptions o = rec_option(c.rec);
    // An empty `row` means rec_candidate itself throws, so there is no row left to ask for a
    // recogniser.
    if (*c.row == '\0') {
      EXPECT_EQ(message_of([&] { (void)rec_candidate(o, c.language); }), c.error);
      continue;
    }
    EXPECT_EQ(rec_candidate(o, c.language).name, c.row);
    // Choosing a row does not check that it can read the language. For v6-tiny with ru,
    // rec_candidate still returns v6-tiny, and only rec_model refuses it.
    if (*c.rec_model == '\0')
      EXPECT_EQ(message_of([&] { (void)rec_model(o, c.language); }), c.error);
    else
      EXPECT_EQ(rec_model(o, c.language), c.rec_model);
  }
  EXPECT_EQ(known,
            "v4, v5, tesseract, v6-medium, v6-small, v6-tiny, v6det-v5cyr, v6t+v4, v6t+v5lat, v6t+v5cyr, v5cyr-ft, "
            "v5cyr-ft+v5cyr, v5cyr-ft2, v5cyr-ft2+v5cyr");
  EXPECT_EQ(probe_candidate().name, "v6t+v5cyr");
  // The detector belongs to the row, not to the recogniser's family: the default ru row reads with
  // a PP-OCRv5 recogniser but detects with the v6 tiny model, and v5 detects with a PP-OCRv4 one.
  EXPECT_EQ(det_model(rec_option(""), "ru"), "v6/tiny/det.onnx");
  EXPECT_EQ(det_model(rec_option("v5"), "en"), "ch_PP-OCRv4_det_infer.onnx");
  // The forms without a language read the page language: "en" while undecided.
  EXPECT_EQ(rec_candidate_name(rec_option("")), "v6-tiny");
}

TEST(RecCandidates, DetectorNormalisation) {
  // The two rows differ in their own normalisation, 0 for v4 and 1 for the default, so each
  // override below can be tried on a row whose value it really changes.
  const RecCandidate v4 = rec_candidate(rec_option("v4"), "en");
  const RecCandidate tiny = rec_candidate(rec_option(""), "en");
  EXPECT_EQ(tiny.det_tuning, (DetParams{1, 0.2f, 0.2, 1.4, 3000}));
  config::PageTextOptions o;
  // With det_norm unset the row's own tuning comes through as it is.
  EXPECT_EQ(det_params(o, v4), (DetParams{0, 0.3f, 0.5, 1.6, 1000}));
  // Unlike the recogniser name, this value is lowercased as well as trimmed.
  o.det_norm = " \tImageNet\r\n";
  EXPECT_EQ(det_params(o, v4).imagenet_norm, 1);
  o.det_norm = "symmetric-half";
  // Only the normalisation flag goes from 1 to 0; the thresholds, the unclip ratio and the
  // candidate limit stay those of the row.
  EXPECT_EQ(det_params(o, tiny), (DetParams{0, 0.2f, 0.2, 1.4, 3000}));
  o.det_norm = "SYMMETRIC";
  EXPECT_EQ(det_params(o, tiny).imagenet_norm, 0);
  // The refusal quotes the value after trimming and lowercasing, so ' Gauss ' is reported as
  // 'gauss'.
  o.det_norm = " Gauss ";
  EXPECT_THAT(message_of([&] { (void)det_params(o, tiny); }),
              ::testing::StartsWith("unknown KYV_PAGE_TEXT_DET_NORM='gauss'; known values: imagenet, symmetric ("));
  o.det_norm = "\vimagenet";  // only space, tab, line feed and carriage return are trimmed
  EXPECT_THROW((void)det_params(o, tiny), std::runtime_error);
}

TEST(RecCandidates, SidecarsMinimumConfidenceAndTesseractData) {
  EXPECT_EQ(charset_sidecar_path("v6/tiny/rec.onnx"), "v6/tiny/rec.txt");
  // Without an extension to replace, .txt is appended.
  EXPECT_EQ(charset_sidecar_path("models/rec"), "models/rec.txt");
  // The dot in the folder's name must survive: cutting at the first dot would give models.txt.
  EXPECT_EQ(charset_sidecar_path("models.v2/rec.onnx"), "models.v2/rec.txt");

  // A reading under the minimum loses its text but keeps its confidence. The bound is inclusive,
  // so 0.5 against 0.5 passes, and a minimum of 0 drops nothing, not even a confidence of 0.
  EXPECT_EQ(apply_min_conf({"Gloria", 0.4, {}}, 0.5), (RecReading{"", 0.4, {}}));
  EXPECT_EQ(apply_min_conf({"Gloria", 0.5, {}}, 0.5), (RecReading{"Gloria", 0.5, {}}));
  EXPECT_EQ(apply_min_conf({"Gloria", 0.0, {}}, 0.0), (RecReading{"Gloria", 0.0, {}}));

  Scratch dir;
  config::PageTextOptions o;
  o.lang = " RU_ru";
  // ' RU_ru' is trimmed, lowercased and cut to ru, which gives rus. The path comes back although
  // no such file exists, so a caller can name it in a message.
  EXPECT_EQ(tesseract_language_file(o, dir.dir), dir.dir / "rus.traineddata");
  std::filesystem::create_directory(dir.dir / "tessdata");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next call looks for it.
  std::ofstream(dir.dir / "tessdata" / "eng.traineddata") << "x";
  o.lang = "pt";
  // A language without data of its own here, pt, falls back to eng, and the tessdata subfolder is
  // used now that it holds the file.
  EXPECT_EQ(tesseract_language_file(o, dir.dir), dir.dir / "tessdata" / "eng.traineddata");
}

// Parents are created because some names carry folders, such as v6/tiny/det.onnx. The one byte
// matters for a charset sidecar, which is refused when it holds no character.
void touch(const std::filesystem::path& p) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(PageTextFiles, AMissingFileIsNamedOnceAndTheRowIsCheckedFirst) {
  Scratch dir;
  const std::filesystem::path& d = dir.dir;
  // Everything an English page needs except v6/tiny/rec.txt, so that the first check has exactly
  // one name to report.
  for (const char* f : {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "en_words.txt", "v6/tiny/det.onnx",
                        "v6/tiny/rec.onnx"})
    touch(d / f);
  const config::PageTextOptions en;
  // v6/tiny/rec.txt is both a base file and the default row's sidecar.
  EXPECT_THAT(message_of([&] { check_page_text_files(en, d, "en"); }),
              ::testing::StartsWith("page-text files missing from " + d.string() + ": v6/tiny/rec.txt. "));
  touch(d / "v6/tiny/rec.txt");
  // No hyph_en_US.dic has been made, so a missing hyphenation dictionary does not stop a page.
  EXPECT_NO_THROW(check_page_text_files(en, d, "en"));

  // A Russian page: its recognisers and a word list in either form.
  EXPECT_THAT(message_of([&] { check_page_text_files(en, d, "ru"); }),
              ::testing::HasSubstr(": cyrillic_PP-OCRv5_ft2_rec_infer.onnx, ru_words.txt.gz, "
                                   "cyrillic_PP-OCRv5_rec_infer.onnx. "));
  touch(d / "cyrillic_PP-OCRv5_ft2_rec_infer.onnx");
  touch(d / "cyrillic_PP-OCRv5_rec_infer.onnx");
  touch(d / "ru_words.txt.gz");
  EXPECT_NO_THROW(check_page_text_files(en, d, "ru"));

  // A fallback row needs its second recogniser; a directory is not a file.
  std::filesystem::create_directories(d / "ch_PP-OCRv5_rec_infer.onnx");
  EXPECT_THAT(message_of([&] { check_page_text_files(rec_option("v6t+v5lat"), d, "en"); }),
              ::testing::HasSubstr(": ch_PP-OCRv5_rec_infer.onnx (not a regular file). "));

  // The row's own refusals come before any file is looked at.
  EXPECT_EQ(message_of([&] { check_page_text_files(rec_option("v6-tiny"), d / "nowhere", "ru"); }), kLatinOnly);
  // The folder does not exist, so a check that looked at files first would report missing ones
  // instead of this refusal.
  EXPECT_EQ(message_of([&] { check_page_text_files(rec_option("tesseract"), d / "nowhere", "en"); }),
            tesseract_not_compiled_in());
  EXPECT_THAT(tesseract_not_compiled_in(), ::testing::StartsWith("KYV_PAGE_TEXT_REC=tesseract is not compiled in ("));

  config::PageTextOptions off;
  // With page text off nothing is checked, not even that the folder exists.
  off.page_text = false;
  EXPECT_NO_THROW(check_page_text_files(off, d / "nowhere", "en"));
}

// A page-text input that stands in the folder but cannot be used is refused
// at once, naming the file and why, rather than read as nothing later.
TEST(PageTextFiles, AnInputThatExistsButCannotBeUsedIsRefusedNamingIt) {
  // Writes a complete, usable English set with a dictionary, so that a later refusal can only come
  // from the one file a case spoils.
  const auto make = [](const std::filesystem::path& d) {
    for (const char* f : {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "en_words.txt",
                          "v6/tiny/det.onnx", "v6/tiny/rec.onnx", "v6/tiny/rec.txt"})
      touch(d / f);
    std::ofstream(d / "hyph_en_US.dic") << "UTF-8\n.ab1c\n";
  };
  const auto replace = [](const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::remove(p);
    std::ofstream(p, std::ios::binary) << bytes;
  };
  // mkfifo fails on a path that exists, hence the removal. A failed ASSERT here leaves only the
  // lambda, not the whole test.
  const auto fifo = [](const std::filesystem::path& p) {
    std::filesystem::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
  };
  // Growing pads the file with zero bytes without writing them out here. As those are NULs too,
  // the expected message also shows that size is checked before content.
  const auto grown = [](const std::filesystem::path& p, std::uintmax_t size) { std::filesystem::resize_file(p, size); };
  const struct {
    const char* file;
    std::function<void(const std::filesystem::path&)> spoil;
    std::string why;
  } cases[] = {
      {"en_words.txt", [&](const auto& p) { replace(p, std::string("a\0b\n", 4)); },
       "it holds a NUL byte (byte 1), so it is no text"},
      {"en_words.txt", [&](const auto& p) { replace(p, "caf\xe9\n"); }, "it is not UTF-8 text (byte 3)"},
      {"en_words.txt", [&](const auto& p) { grown(p, kLexiconFileLimit + 1); }, "it is larger than 256 MiB"},
      {"en_words.txt", [&](const auto& p) { replace(p, "\x1f\x8b\x08\x00junk"); },
       "it is a gzip file that does not inflate within 256 MiB"},
      {"hyph_en_US.dic", [&](const auto& p) { replace(p, "UTF-8\n\xff\xfe\n"); }, "it is not UTF-8 text (byte 6)"},
      {"hyph_en_US.dic", [&](const auto& p) { grown(p, std::uintmax_t{300} << 20); }, "it is larger than 16 MiB"},
      {"hyph_en_US.dic", fifo, "it is not a regular file"},
      {"hyph_en_US.dic", [&](const auto& p) { replace(p, "UTF-8\n" + std::string(2000, 'a') + "1b\n"); },
       "its line 2 is longer than 1024 bytes, so it is no hyphenation dictionary"},
      {"hyph_en_US.dic", [&](const auto& p) { replace(p, "UTF-8\n% nothing\n"); }, "it holds no hyphenation pattern"},
      {"v6/tiny/rec.txt", [&](const auto& p) { replace(p, ""); },
       "it holds no character, and a recogniser without characters reads nothing"},
  };
  const config::PageTextOptions en;
  for (const auto& c : cases) {
    Scratch dir;
    make(dir.dir);
    // Proves the set passes before it is spoiled.
    EXPECT_NO_THROW(check_page_text_files(en, dir.dir, "en"));
    c.spoil(dir.dir / c.file);
    EXPECT_THAT(message_of([&] { check_page_text_files(en, dir.dir, "en"); }),
                ::testing::StartsWith("page-text inputs in " + dir.dir.string() + " cannot be used: " +
                                      (dir.dir / c.file).string() + ": " + c.why + ". Put working copies in place"))
        << c.file << ": " << c.why;
  }
  // A pipe in a required file's place is named for what it is, never waited on.
  {
    Scratch dir;
    make(dir.dir);
    // The word list is required, so a pipe there is reported among the missing files, while a pipe
    // in the dictionary's place is reported as an input that cannot be used.
    fifo(dir.dir / "en_words.txt");
    EXPECT_THAT(message_of([&] { check_page_text_files(en, dir.dir, "en"); }),
                ::testing::StartsWith("page-text files missing from " + dir.dir.string() +
                                      ": en_words.txt (not a regular file). "));
  }
  // A compressed list stands for the plain one, and is read as its reader reads it.
  Scratch dir;
  make(dir.dir);
  std::filesystem::remove(dir.dir / "en_words.txt");
  std::ofstream(dir.dir / "en_words.txt.gz", std::ios::binary)
      << kyv::pipeline::page_text::testing::gzip_of("gloria\n");
  EXPECT_NO_THROW(check_page_text_files(en, dir.dir, "en"));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
