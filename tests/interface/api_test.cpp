// The interface's codes, error texts and out-parameters, in calls whose
// outcome does not depend on the calling order (no run-options install here).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "config/installed_options.hpp"
#include "imageio/imageio.hpp"
#include "interface/state.hpp"
#include "par/progress.hpp"
#include "pipeline/page_text/entry.hpp"
#include "pipeline/page_text/words/lexicon.hpp"
#include "pipeline/processor.hpp"
#include "support.hpp"

namespace {

using kyv::interface::testing::ScratchDir;
using kyv::interface::testing::Text;

using ::testing::StartsWith;

// The floor is exactly 820 MiB: 820 * 1048576 = 859832320. A change to the engine's memory floor
// has to be repeated here.
TEST(Interface, MinimumBudgetIsTheMemoryFloor) { EXPECT_EQ(chorvale_kyv_min_budget_bytes(), 859832320u); }

// Three threads take part: one sits on the engine mutex, one makes the refused calls, and the test
// thread times the second. A check moved behind the lock then shows up as a timeout instead of a
// hung test.
TEST(Interface, ArgumentChecksComeBeforeTheEngineMutex) {
  // Another thread holds the engine mutex: calls refused for their arguments
  // must still come back.
  std::promise<void> held, release;
  // The lock is taken and given back inside this thread, so it lasts exactly until release is set.
  std::thread holder([&] {
    std::lock_guard lock(kyv::interface::engine_mutex());
    held.set_value();
    release.get_future().wait();
  });
  // Without this wait the refusals could run before the mutex is taken, and the test would pass
  // without proving anything.
  held.get_future().wait();
  // std::launch::async forces a real thread. A deferred future would never report ready in the
  // timed wait below.
  auto refusals = std::async(std::launch::async, [] {
    std::vector<std::string> texts;
    Text error;
    EXPECT_EQ(chorvale_kyv_prepare(nullptr, error.slot()), -1);
    texts.push_back(error.str());
    // Starts at a value the call would not leave behind, so the 0 shows that the out-parameter is
    // written even when the call is refused.
    int no_staffs = 7;
    EXPECT_EQ(chorvale_kyv_recognize_image("page.png", nullptr, error.slot(), &no_staffs), nullptr);
    EXPECT_EQ(no_staffs, 0);
    texts.push_back(error.str());
    EXPECT_EQ(chorvale_kyv_recognize_image(nullptr, "models", error.slot(), nullptr), nullptr);
    texts.push_back(error.str());
    // The NULL sits in the middle of the list, so the text has to name index 2 and not merely say
    // that some path is NULL.
    const char* pages[] = {"a.png", "b.png", nullptr, "d.png"};
    EXPECT_EQ(
        chorvale_kyv_split_collection(pages, 4, "m", "w", "o", nullptr, 300, false, nullptr, nullptr, error.slot()),
        nullptr);
    texts.push_back(error.str());
    // Each turn breaks one argument: 0 the list, 1 the count, 2 models_dir, 3 work_dir, 4
    // output_dir. Where the count is valid it is 1, so the NULL at pages[2] lies outside the list
    // and cannot be the cause of the refusal.
    for (int bad = 0; bad < 5; ++bad) {
      const char* const* list = bad == 0 ? nullptr : pages;
      EXPECT_EQ(
          chorvale_kyv_split_collection(list, bad == 1 ? 0 : 1, bad == 2 ? nullptr : "m", bad == 3 ? nullptr : "w",
                                        bad == 4 ? nullptr : "o", nullptr, 300, false, nullptr, nullptr, error.slot()),
          nullptr);
      texts.push_back(error.str());
    }
    return texts;
  });
  // Only the result of the wait is kept here. Asserting at once would leave the test with the
  // holder still joinable, and destroying a joinable std::thread ends the program.
  const bool returned = refusals.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Released on the timeout path too: the holder can then be joined, and calls stuck on the mutex
  // can finish before the future's destructor waits for them.
  release.set_value();
  holder.join();
  ASSERT_TRUE(returned) << "an argument check waited for the engine mutex";
  const std::string split_args =
      "chorvale_kyv_split_collection: page_paths must be non-NULL with count > 0, and models_dir, work_dir and "
      "output_dir must be non-NULL";
  // Nine texts in call order: one from prepare, two from recognise, one for the NULL entry and
  // five from the loop. Both recognise refusals share one text, whichever of the two paths was
  // NULL.
  EXPECT_EQ(refusals.get(), (std::vector<std::string>{
                                "chorvale_kyv_prepare: models_dir must be non-NULL",
                                "chorvale_kyv_recognize_image: image_path and models_dir must be non-NULL",
                                "chorvale_kyv_recognize_image: image_path and models_dir must be non-NULL",
                                "chorvale_kyv_split_collection: page_paths[2] is NULL",
                                split_args,
                                split_args,
                                split_args,
                                split_args,
                                split_args,
                            }));
}

// Each call here fails its argument check with nowhere to put the text, so the return value alone
// carries the failure: -1 from the functions returning int, NULL from those returning a pointer.
// Freeing NULL is allowed.
TEST(Interface, ErrorSlotsMayBeNull) {
  EXPECT_EQ(chorvale_kyv_prepare(nullptr, nullptr), -1);
  EXPECT_EQ(chorvale_kyv_recognize_image(nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(chorvale_kyv_merge_files(nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(chorvale_kyv_collection_view(nullptr, nullptr), nullptr);
  EXPECT_EQ(chorvale_kyv_write_plate(nullptr, nullptr, 0, false, nullptr, nullptr, false, nullptr, nullptr), -1);
  chorvale_kyv_free(nullptr);
}

TEST(Interface, PrepareChecksTheModelsDirectoryAndKeepsNoFailedProcessor) {
  ScratchDir dir;
  const std::string models = KYV_ENGINE_MODELS;
  const std::string file = dir.write("plain-file", "x");
  const std::string missing = dir / "missing";
  const std::string empty = dir.make_dir("empty");
  Text error;
  // Preparing loads the sessions: a directory without the models fails,
  // the page-text files first (they are checked when the Processor is made).
  EXPECT_EQ(chorvale_kyv_prepare(empty.c_str(), error.slot()), -1);
  EXPECT_THAT(error.str(), ::testing::HasSubstr("page-text files missing from " + empty));
  // This folder gets past the page-text check, so the failure moves on to the first session model,
  // segnet.onnx.
  const std::string text_only = dir.make_text_only_dir("text-only", models);
  EXPECT_EQ(chorvale_kyv_prepare(text_only.c_str(), error.slot()), -1);
  EXPECT_THAT(error.str(), ::testing::HasSubstr("segnet.onnx"));
  // The text-only folder failed only after its page-text files had passed, so this is the case
  // where a half-prepared Processor could have been left under its key.
  EXPECT_EQ(kyv::interface::prepared_processor(text_only), nullptr);
  EXPECT_EQ(kyv::interface::prepared_processor(empty), nullptr);
  EXPECT_EQ(chorvale_kyv_prepare(missing.c_str(), error.slot()), -1);
  EXPECT_EQ(error.str(), "chorvale_kyv_prepare: the models directory " + missing + " does not exist");
  EXPECT_EQ(chorvale_kyv_prepare(file.c_str(), error.slot()), -1);
  EXPECT_EQ(error.str(), "chorvale_kyv_prepare: the models directory " + file + " is not a directory");
  EXPECT_EQ(kyv::interface::prepared_processor(missing), nullptr);

  // Success is 0 with a NULL error text, after four failed calls through the same Text.
  EXPECT_EQ(chorvale_kyv_prepare(models.c_str(), error.slot()), 0);
  EXPECT_TRUE(error.null());
  // The address is kept to compare identity: preparing the same directory again must find this
  // Processor, not build a second one.
  const auto* first = kyv::interface::prepared_processor(models);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(chorvale_kyv_prepare(models.c_str(), error.slot()), 0);
  EXPECT_EQ(kyv::interface::prepared_processor(models), first);
  // The directory text is the key exactly as passed.
  const std::string spelled = models + "/";
  // The trailing slash names the same folder on disk but makes a different key, so this call gets
  // a Processor of its own. Callers have to pass one spelling throughout to share sessions.
  EXPECT_EQ(chorvale_kyv_prepare(spelled.c_str(), error.slot()), 0);
  EXPECT_NE(kyv::interface::prepared_processor(spelled), first);
}

// The calls go from the earliest failure to the latest: no models folder, then no page, then a
// model that cannot be opened. The texts carry no function name in front, unlike those of the
// argument checks.
TEST(Interface, RecognisePassesErrorsOnUnchangedAndKeepsTheProcessor) {
  ScratchDir dir;
  const std::string models = dir.make_text_only_dir("models", KYV_ENGINE_MODELS);
  const std::string page = dir / "page.png";
  // A real, readable image, 40 by 60 with three channels all at 255, so a failure with this page
  // can only come from the models.
  kyv::imageio::save_rgb(page, kyv::Array3<std::uint8_t>(40, 60, 3, 255));
  const std::string missing_models = dir / "no-models";
  const std::string missing_page = dir / "no-page.png";

  Text error;
  int no_staffs = 7;
  EXPECT_EQ(chorvale_kyv_recognize_image(page.c_str(), missing_models.c_str(), error.slot(), &no_staffs), nullptr);
  EXPECT_EQ(error.str(), "the models directory " + missing_models + " does not exist");
  EXPECT_EQ(no_staffs, 0);

  // The page is read beside the models folder's check; the folder is told first.
  EXPECT_EQ(chorvale_kyv_recognize_image(missing_page.c_str(), missing_models.c_str(), error.slot(), &no_staffs),
            nullptr);
  EXPECT_EQ(error.str(), "the models directory " + missing_models + " does not exist");

  // With the models folder in place, the page's own error comes through, marked by the "image: "
  // prefix.
  EXPECT_EQ(chorvale_kyv_recognize_image(missing_page.c_str(), models.c_str(), error.slot(), &no_staffs), nullptr);
  EXPECT_THAT(error.str(), StartsWith("image: "));
  // The unreadable page has not undone the Processor made for this call; it stays under the models
  // path for the next one.
  const auto* processor = kyv::interface::prepared_processor(models);
  ASSERT_NE(processor, nullptr);

  // The page can be read now, so the call gets as far as opening the segmentation model.
  EXPECT_EQ(chorvale_kyv_recognize_image(page.c_str(), models.c_str(), error.slot(), &no_staffs), nullptr);
  EXPECT_THAT(error.str(), ::testing::HasSubstr("segnet.onnx"));  // the empty models directory lacks it
  EXPECT_EQ(no_staffs, 0);
  // Same address as before: a session that fails to open does not replace the stored Processor
  // either.
  EXPECT_EQ(kyv::interface::prepared_processor(models), processor);
}

// The sessions open ahead of a page, in the background: a model that cannot be
// opened there still fails the call that needs it, with its own reason, and
// is opened once it can be.
TEST(Processor, AModelThatFailsToOpenAheadFailsTheCallThatNeedsItAndIsTriedAgain) {
  ScratchDir dir;
  const std::string models = dir / "models";
  // The test moves a model away, so it works on its own copy and leaves the shared models folder
  // untouched.
  std::filesystem::copy(KYV_ENGINE_MODELS, models, std::filesystem::copy_options::recursive);
  std::filesystem::path encoder;
  // The file is found by the prefix "encoder_", the same prefix the expected error text names, so
  // the rest of its name may change.
  for (const auto& entry : std::filesystem::directory_iterator(models))
    if (entry.path().filename().string().starts_with("encoder_")) encoder = entry.path();
  ASSERT_FALSE(encoder.empty());
  const std::filesystem::path held = dir / "held-aside";
  // The new place is outside the models folder but within the same scratch directory, so it is a
  // plain rename and the prefix search cannot find the file.
  std::filesystem::rename(encoder, held);

  kyv::pipeline::Processor processor(models, kyv::abi::current_run_options());
  // Must not throw although the encoder is missing: the failure is kept for the call that asks for
  // the staff decoder.
  processor.start_opening();
  const std::string reason = "model file with prefix 'encoder_' not found in " + models;
  EXPECT_THAT([&] { processor.staff_decoder(); }, ::testing::ThrowsMessage<std::runtime_error>(reason));
  EXPECT_NO_THROW(processor.segmentation());  // the others opened
  // prepare needs every session, so the one missing model fails it with the same text, even though
  // segmentation has opened.
  EXPECT_THAT([&] { processor.prepare(); }, ::testing::ThrowsMessage<std::runtime_error>(reason));

  // The same Processor is used after the file returns. If it remembered the failure for good, the
  // next two calls would still throw.
  std::filesystem::rename(held, encoder);
  EXPECT_NO_THROW(processor.staff_decoder());
  EXPECT_NO_THROW(processor.prepare());
}

TEST(Processor, PreparingLoadsThePageLanguagesLexiconForTheFirstPage) {
  ScratchDir dir;
  const std::string models = dir / "models";
  std::filesystem::copy(KYV_ENGINE_MODELS, models, std::filesystem::copy_options::recursive);
  const kyv::config::RunOptions options = kyv::abi::current_run_options();
  // Precondition: with page text switched off, nothing would call for a word list and the checks
  // below would mean nothing.
  ASSERT_TRUE(options.page_text.page_text);
  const std::filesystem::path list = std::filesystem::path(models) / "en_words.txt";
  std::string word;
  {
    // The block closes the stream before the list is deleted. The first line serves as the probe
    // word, so the test does not depend on which words the list holds.
    std::ifstream in(list);
    ASSERT_TRUE(std::getline(in, word) && !word.empty());  // the test models' list: one lower-case word a line
  }
  kyv::pipeline::Processor processor(models, options);
  processor.prepare();

  // With the list gone, the page can only have its words from the opening.
  ASSERT_TRUE(std::filesystem::remove(list));
  // Asked with the same options and models path as the Processor was given. A lookup that went
  // back to disk would find no list.
  const auto lexicon = kyv::pipeline::page_text::page_lexicon(options.page_text, models);
  ASSERT_NE(lexicon, nullptr);
  EXPECT_EQ(lexicon->lang, "en");
  EXPECT_TRUE(lexicon->words.contains(word)) << word;
}

// The title is the last path component without its last extension. Only the final dot counts, so
// "two.dots.png" gives "two.dots"; a dot in a folder name is ignored, a leading dot starts no
// extension, and a path ending in a slash gives an empty title.
TEST(Interface, PageTitleIsTheFileStem) {
  const std::pair<const char*, const char*> cases[] = {
      {"scans/song.png", "song"}, {"song.png", "song"}, {"a.b/two.dots.png", "two.dots"}, {"dir/.png", ".png"},
      {".hidden", ".hidden"},     {"dir/", ""},         {"no-extension", "no-extension"}, {"trailing.", "trailing"},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(kyv::interface::page_title(path), title) << path;
}

// Two pages as the engine writes them: one part each, one bar of 4/4.
std::string engine_page(const char* pitch) {
  // Only the step differs between pages, which lets a test tell them apart in merged output. With
  // divisions at 1, a duration of 4 is four quarter notes and fills the 4/4 bar.
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<score-partwise>\n  <part-list>\n"
             "    <score-part id=\"P1\">\n      <part-name>Soprano</part-name>\n    </score-part>\n  </part-list>\n"
             "  <part id=\"P1\">\n    <measure number=\"1\">\n      <attributes>\n        <divisions>1</divisions>\n"
             "        <time>\n          <beats>4</beats>\n          <beat-type>4</beat-type>\n        </time>\n"
             "      </attributes>\n      <note>\n        <pitch>\n          <step>") +
         pitch +
         "</step>\n          <octave>4</octave>\n        </pitch>\n        <duration>4</duration>\n"
         "        <voice>1</voice>\n      </note>\n    </measure>\n  </part>\n</score-partwise>\n";
}

TEST(Interface, MergeReadsTheFilesInOrder) {
  ScratchDir dir;
  // Carries a CRLF line end, no declared encoding and a two-byte UTF-8 letter, so the single-page
  // check below shows which of these the writer normalises and which it keeps.
  const std::string xml = "<?xml version=\"1.0\"?>\n<score-partwise>\r\n<part id=\"P1\"/>\xC3\xA9</score-partwise>\n";
  const std::string one = dir.write("one.musicxml", xml);
  const std::string page_c = dir.write("c.musicxml", engine_page("C"));
  const std::string page_g = dir.write("g.musicxml", engine_page("G"));
  // A directory with a page's name exists, so it gets past a plain existence check and has to be
  // refused when read.
  const std::string folder = dir.make_dir("folder.musicxml");
  const std::string missing = dir / "missing.musicxml";

  struct Case {
    std::vector<const char*> paths;
    std::string error;
  };
  // A bad entry is reported only when its turn comes: in the first row the missing file at index 0
  // wins over the NULL at index 1, while in the second a good file is read and the NULL is then
  // named.
  const Case cases[] = {
      {{missing.c_str(), nullptr}, "cannot open MusicXML file: " + missing},  // read before the NULL entry
      {{one.c_str(), nullptr}, "chorvale_kyv_merge_files: xml_paths[1] is NULL"},
      {{folder.c_str()}, "cannot read MusicXML file: " + folder},
  };
  for (const Case& c : cases) {
    Text error;
    Text merged(chorvale_kyv_merge_files(c.paths.data(), static_cast<int>(c.paths.size()), error.slot()));
    EXPECT_TRUE(merged.null());
    // Only the start is compared, which leaves the call free to add a reason after the path.
    EXPECT_THAT(error.str(), StartsWith(c.error));
  }
  Text error;
  EXPECT_EQ(chorvale_kyv_merge_files(nullptr, 1, error.slot()), nullptr);
  EXPECT_EQ(error.str(), "chorvale_kyv_merge_files: xml_paths must be non-NULL and count > 0");
  // A good list with count 0 is refused with the same text as a NULL list with count 1, so an
  // empty merge is an error and not an empty document.
  const char* single[] = {one.c_str()};
  EXPECT_EQ(chorvale_kyv_merge_files(single, 0, error.slot()), nullptr);
  EXPECT_EQ(error.str(), "chorvale_kyv_merge_files: xml_paths must be non-NULL and count > 0");

  // One page comes back read and written as every merge writes it.
  Text merged(chorvale_kyv_merge_files(single, 1, error.slot()));
  EXPECT_TRUE(error.null()) << error.str();
  // The declaration gains its encoding, the CRLF becomes a plain line end and the child is
  // indented by two spaces, while the text after the part is kept byte for byte.
  EXPECT_EQ(
      merged.str(),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise>\n  <part id=\"P1\"/>\xC3\xA9</score-partwise>\n");

  // Two pages merge into one document, page 1's bar first.
  const char* two[] = {page_c.c_str(), page_g.c_str()};
  merged.reset(chorvale_kyv_merge_files(two, 2, error.slot()));
  EXPECT_TRUE(error.null()) << error.str();
  const std::string text = merged.str();
  EXPECT_THAT(text, StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise>\n"));
  // Both inputs number their bar 1. Finding a bar 2 shows that the second page is renumbered to
  // follow the first.
  const std::size_t first = text.find("<measure number=\"1\">"), second = text.find("<measure number=\"2\">");
  ASSERT_NE(second, std::string::npos) << text;
  // The expected order is bar 1, C, bar 2, G. A tag that find misses gives npos, the largest
  // value, so a missing bar 1 fails this comparison too.
  EXPECT_LT(first, text.find("<step>C</step>"));
  EXPECT_LT(text.find("<step>C</step>"), second);
  EXPECT_LT(second, text.find("<step>G</step>"));
}

// The noted merge hands back the same text with the merge's report, one line
// per note; a page merged alone and a failed merge say nothing.
TEST(Interface, MergeHandsBackItsReport) {
  ScratchDir dir;
  const std::string page_c = dir.write("c.musicxml", engine_page("C"));
  const std::string page_g = dir.write("g.musicxml", engine_page("G"));
  const std::string missing = dir / "missing.musicxml";
  const char* two[] = {page_c.c_str(), page_g.c_str()};

  Text error, notes;
  Text merged(chorvale_kyv_merge_files_noted(two, 2, notes.slot(), error.slot()));
  EXPECT_TRUE(error.null()) << error.str();
  EXPECT_EQ(notes.str(), "page 1 (1 part(s), 1 measure(s))\npage 2 (1 part(s), 1 measure(s))\n");
  Text plain(chorvale_kyv_merge_files(two, 2, error.slot()));
  EXPECT_EQ(merged.str(), plain.str());
  // A NULL notes slot means that no report is asked for; the merge itself must not change.
  Text unasked(chorvale_kyv_merge_files_noted(two, 2, nullptr, error.slot()));  // the report is not wanted
  EXPECT_EQ(unasked.str(), plain.str());

  const char* alone[] = {page_c.c_str()};
  // With a single page there is no report at all: notes is NULL, not an empty string.
  merged.reset(chorvale_kyv_merge_files_noted(alone, 1, notes.slot(), error.slot()));
  EXPECT_TRUE(error.null()) << error.str();
  EXPECT_FALSE(merged.null());
  EXPECT_TRUE(notes.null()) << notes.str();

  // The first page is good and only the second fails, so anything noted about page 1 by then must
  // not be handed out.
  const char* broken[] = {page_c.c_str(), missing.c_str()};
  merged.reset(chorvale_kyv_merge_files_noted(broken, 2, notes.slot(), error.slot()));
  EXPECT_TRUE(merged.null());
  EXPECT_TRUE(notes.null()) << notes.str();
  EXPECT_THAT(error.str(), StartsWith("cannot open MusicXML file: " + missing));
  // The refusal names the noted function, not the plain merge, so each entry point puts its own
  // name in the text.
  merged.reset(chorvale_kyv_merge_files_noted(nullptr, 1, notes.slot(), error.slot()));
  EXPECT_TRUE(notes.null()) << notes.str();
  EXPECT_EQ(error.str(), "chorvale_kyv_merge_files_noted: xml_paths must be non-NULL and count > 0");
}

// UTF-16 with its byte-order mark, in either byte order, is read as such; a
// text that a C string cannot hold whole is refused, never handed out cut short.
TEST(Interface, MergeReadsUtf16AndNeverCutsATextShort) {
  ScratchDir dir;
  // U+00E9 and U+1D11E (the G clef, a surrogate pair in UTF-16).
  const std::u16string body =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<score-partwise><part/>\u00E9\U0001D11E</score-partwise>\n";
  // U+00E9 becomes C3 A9 and the surrogate pair for U+1D11E becomes the four bytes F0 9D 84 9E.
  // The declaration has to change to UTF-8 with them, or it would contradict the bytes.
  const std::string utf8 =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise>\n  "
      "<part/>\xC3\xA9\xF0\x9D\x84\x9E</score-partwise>\n";
  // Puts the byte-order mark first, then each 16-bit unit as two bytes: U+00E9 becomes E9 00 in
  // little-endian and 00 E9 in big-endian.
  auto encode = [](const std::u16string& units, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : units) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      // The braces build a string of exactly two chars. Many of these bytes are zero, and a C
      // string would end at the first of them.
      out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
  };
  for (bool little : {true, false}) {
    const std::string page = dir.write(little ? "le.musicxml" : "be.musicxml", encode(body, little));
    const char* paths[] = {page.c_str()};
    Text error;
    Text merged(chorvale_kyv_merge_files(paths, 1, error.slot()));
    EXPECT_TRUE(error.null()) << error.str();
    EXPECT_EQ(merged.str(), utf8) << (little ? "little-endian" : "big-endian");
  }

  // A high surrogate D800 with no partner between two tags. The mark takes 2 bytes and "<a>" takes
  // 6, which puts it at byte 8. The length 2 is given because the pair starts with a zero byte,
  // and substr(2) drops the second mark.
  const std::string lone = encode(u"<a>", true) + std::string("\x00\xD8", 2) + encode(u"</a>", true).substr(2);
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // Offsets count bytes of the file, mark included: the NUL after "<a>" is at byte 3 in UTF-8 but
  // at 2 + 3 * 2 = 8 in UTF-16. The odd file has 2 + 8 + 1 = 11 bytes. The explicit length 8 keeps
  // the embedded NUL in each literal.
  const std::vector<Case> cases = {
      {"odd.musicxml", encode(u"<a/>", true) + "x", " is UTF-16 but holds an odd number of bytes"},
      {"lone.musicxml", lone, " is UTF-16 with an unpaired surrogate at byte 8"},
      {"nul.musicxml", std::string("<a>\0</a>", 8), "holds a NUL byte at byte 3"},
      {"nul16.musicxml", encode(std::u16string(u"<a>\0</a>", 8), true), "holds a NUL character at byte 8"},
  };
  for (const auto& c : cases) {
    const std::string page = dir.write(c.name, c.bytes);
    const char* paths[] = {page.c_str()};
    Text error;
    Text merged(chorvale_kyv_merge_files(paths, 1, error.slot()));
    EXPECT_TRUE(merged.null()) << c.name;
    EXPECT_THAT(error.str(), ::testing::HasSubstr(c.error)) << c.name;
  }
}

// A pipe named as a page is refused at once; reading it would wait for ever.
TEST(Interface, MergeReadsOnlyRegularFiles) {
  ScratchDir dir;
  const std::string fifo = dir / "page.musicxml";
  // Nothing ever opens the pipe for writing, so an ordinary blocking open for reading would hang
  // the test right here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const char* paths[] = {fifo.c_str()};
  Text error;
  Text merged(chorvale_kyv_merge_files(paths, 1, error.slot()));
  EXPECT_TRUE(merged.null());
  EXPECT_EQ(error.str(), "cannot read MusicXML file: " + fifo + " (not a regular file)");
}

TEST(Interface, CheckpointedPagesCountCurrentCheckpointsOnly) {
  ScratchDir dir;
  // The value "collection-page/3" is what makes a checkpoint current; page 2 below has the older
  // /2 and is not counted.
  const std::string current = R"({"schema": "collection-page/3", "page": 1})";
  dir.write("page-001.json", current);
  dir.write("page-002.json", R"({"schema":"collection-page/2"})");
  // White space and line breaks around the colon do not matter, so this page counts.
  dir.write("page-003.json", "{\n  \"schema\" :\t\"collection-page/3\"\n}");
  // Valid JSON with the current schema, yet not counted: the padding pushes the schema key to byte
  // 262, so a checkpoint has to carry its schema near the start.
  dir.write("page-004.json", "{\"pad\": \"" + std::string(250, ' ') + "\", " + current.substr(1));
  // A name still ending in .part does not count as a page, whatever the file holds.
  dir.write("page-005.json.part", current);
  dir.make_dir("page-006.json");
  dir.write("page-007.json", "{\"schema\": \"collection-page/3");  // no closing quote within the file
  dir.write("page-008.json", "garbage");
  // A pipe without a writer: passed over at once, never waited on.
  ASSERT_EQ(::mkfifo((dir / "page-009.json").c_str(), 0600), 0);
  dir.write("page-010.json", current);
  const std::string state = dir.path().string();
  struct Case {
    const char* dir;
    int count;
    int pages;
  };
  // Pages 1, 3 and 10 are the ones that count. Counts 3 and 9 both give 2 and count 10 gives 3, so
  // a gap does not stop the counting. A NULL or absent folder and a count of zero or less give 0,
  // not an error.
  const Case cases[] = {
      {nullptr, 3, 0},       {state.c_str(), 0, 0}, {state.c_str(), -2, 0}, {state.c_str(), 1, 1},
      {state.c_str(), 3, 2}, {state.c_str(), 9, 2}, {state.c_str(), 10, 3}, {"/nonexistent/kyv/state", 3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(chorvale_kyv_collection_checkpointed_pages(c.dir, c.count), c.pages) << c.count;
}

TEST(Interface, SplitChecksItsArgumentsThenReachesTheSplit) {
  ScratchDir dir;
  const std::string models = dir.make_text_only_dir("models", KYV_ENGINE_MODELS);
  const std::string work = dir.make_dir("work");
  const std::string out = dir.make_dir("out");
  const char* pages[] = {"page-001.png"};
  Text error;
  EXPECT_EQ(chorvale_kyv_split_collection(pages, 1, models.c_str(), work.c_str(), out.c_str(), nullptr, 300, false,
                                          nullptr, nullptr, error.slot()),
            nullptr);
  // The page image does not exist: the page fails, and a collection without music is refused.
  EXPECT_EQ(error.str(), "no page yielded music");
  // The failed page has still left a current checkpoint in the work folder, so it counts as done
  // although the whole split was refused.
  EXPECT_EQ(chorvale_kyv_collection_checkpointed_pages(work.c_str(), 1), 1);
}

TEST(Interface, CollectionViewAndPlateRefuseBadArguments) {
  Text error, notes;
  EXPECT_EQ(chorvale_kyv_collection_view(nullptr, error.slot()), nullptr);
  EXPECT_EQ(error.str(), "chorvale_kyv_collection_view: manifest_json is NULL");
  // Schema /3 is recognised and the refusal is about its contents; the /2 manifest below is
  // accepted as well, so older manifests can still be viewed.
  EXPECT_EQ(chorvale_kyv_collection_view(R"({"schema": "collection-manifest/3"})", error.slot()), nullptr);
  EXPECT_EQ(error.str(), "collection-manifest: missing source");
  Text view{chorvale_kyv_collection_view(
      R"({"schema": "collection-manifest/2", "source": {"pdf": "", "dpi": 300, "pages": 1}, "skipped_pages": [],
          "numbers": [{"index": 1, "file": "001.musicxml", "segments": []}]})",
      error.slot())};
  ASSERT_FALSE(view.null()) << error.str();
  // One number with one file is shown as filed "single".
  EXPECT_THAT(view.str(), ::testing::HasSubstr("\"filing\": \"single\""));

  const std::string plate_args =
      "chorvale_kyv_write_plate: musicxml_path and work_dir must be non-NULL, and pages non-NULL when page_count > 0";
  // The zero and negative page numbers play no part in these refusals: the text speaks only of
  // NULL pointers and the page count.
  const int some[] = {0, -1, 2};
  struct Case {
    const char* xml;
    const int* pages;
    int count;
    const char* work;
  };
  // In turn: no score path, no work folder, a negative count, and a NULL list with a count of 2.
  // The last is what separates a missing list from an empty one.
  for (Case c : {Case{nullptr, some, 3, "w"}, Case{"a.musicxml", some, 3, nullptr}, Case{"a.musicxml", some, -1, "w"},
                 Case{"a.musicxml", nullptr, 2, "w"}}) {
    EXPECT_EQ(
        chorvale_kyv_write_plate(c.xml, c.pages, c.count, false, nullptr, c.work, false, notes.slot(), error.slot()),
        -1);
    EXPECT_EQ(error.str(), plate_args);
    EXPECT_TRUE(notes.null());
  }
  // No pages and a NULL list are valid: the call reaches the plate writer,
  // which finds no ink map and says so in the notes.
  EXPECT_EQ(chorvale_kyv_write_plate("a.musicxml", nullptr, 0, true, nullptr, "w", false, notes.slot(), error.slot()),
            0);
  EXPECT_TRUE(error.null());
  EXPECT_EQ(notes.str(), "a.musicxml: no plate \u2014 no Ink Map\n");
}

// Passed as the callback's context; keeps each report as kind, done, total in order of arrival.
struct Reports {
  std::vector<std::vector<int>> seen;
};

void record_report(int kind, int done, int total, void* context) {
  // The context comes back as a bare pointer, so whoever installs this function must pass a
  // Reports that outlives the installation.
  static_cast<Reports*>(context)->seen.push_back({kind, done, total});
}

// Records first and then clears the slot from inside the call. If reports were delivered under the
// mutex that setting the callback takes, this would deadlock.
void replace_self(int kind, int done, int total, void* context) {
  record_report(kind, done, total, context);
  chorvale_kyv_set_progress_callback(nullptr, nullptr);  // runs outside the progress mutex
}

TEST(Interface, ProgressReachesTheStoredFunctionWithItsContext) {
  Reports reports;
  chorvale_kyv_set_progress_callback(&record_report, &reports);
  kyv::progress::report(4, 0, 0);
  kyv::progress::report(4, 6, 6);
  chorvale_kyv_set_progress_callback(&replace_self, &reports);
  kyv::progress::report(5, 1, 1);
  kyv::progress::report(1, 1, 1);  // silenced by the callback itself
  chorvale_kyv_set_progress_callback(&record_report, &reports);
  // A NULL function switches reporting off even when a context comes with it.
  chorvale_kyv_set_progress_callback(nullptr, &reports);
  kyv::progress::report(2, 1, 1);
  // Five reports are sent and three arrive: two through record_report and one through
  // replace_self. The kinds 1 and 2 were sent while no function was installed.
  EXPECT_EQ(reports.seen, (std::vector<std::vector<int>>{{4, 0, 0}, {4, 6, 6}, {5, 1, 1}}));
  EXPECT_EQ(kyv::progress::callback_slot().load(), nullptr);
}

TEST(Interface, ResetLanguageForgetsTheSharedDecision) {
  const auto options = kyv::abi::current_run_options();
  {
    // The lock ends with this block, so the reset runs with the mutex free.
    std::lock_guard lock(options.page_text.lang_decision->mutex);
    options.page_text.lang_decision->lang = "de";
  }
  chorvale_kyv_reset_language();
  std::lock_guard lock(options.page_text.lang_decision->mutex);
  // The options were fetched before the reset and still see its effect, so lang_decision is shared
  // between copies of the run options, and NULL stands for undecided.
  EXPECT_EQ(options.page_text.lang_decision->lang, nullptr);
}

TEST(Interface, ModeTwoRequiresCoreMlWhenAPlanFits) {
  chorvale_kyv_lane_plan plan{};
  // 16384 << 20 is 2^34 bytes, or 16 GiB. The ull suffix matters, as the shift would overflow a
  // 32-bit int.
  ASSERT_EQ(chorvale_kyv_configure(16384ull << 20, 12, 2, &plan), 0);
  EXPECT_EQ(plan.fits, 1);
  EXPECT_EQ(plan.accelerated, 1);
  EXPECT_EQ(plan.segnet_lanes, 1);
  EXPECT_EQ(plan.decode_units, 1);
  EXPECT_EQ(plan.segnet_batch, 8);
  EXPECT_EQ(plan.threads, 12);
  // configure also installs its choice in the current run options; the plan it fills in is not the
  // only effect.
  EXPECT_TRUE(kyv::abi::current_run_options().inference_seam.coreml);
  // Mode 0 turns Core ML off again, so nothing run later in this process inherits it. It also
  // shows that the plan pointer may be NULL.
  ASSERT_EQ(chorvale_kyv_configure(16384ull << 20, 12, 0, nullptr), 0);
  EXPECT_FALSE(kyv::abi::current_run_options().inference_seam.coreml);
}

}  // namespace
