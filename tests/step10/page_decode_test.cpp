// The page decode's passes that stand without the re-ask and ink rules: the
// pair answers applied in staff order through the log sink, and the one-line
// staves decoded apart with their dumps.
#include "step10/page_decode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "par/progress.hpp"
#include "staff_fixtures.hpp"
#include "step10/decode/one_line_decode.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::step10 {
namespace page_decode_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Streams built here differ in pitch alone, so comparing them shows which answer landed on which
// staff.
music::SymbolStream stream_of(const std::string& pitch) {
  return {music::EncodedSymbol("note_4", pitch, "_", ".", "upper")};
}

// Points the calling thread's log sink at a list while it lives.
struct Sink {
  std::vector<std::string> lines;
  // The slot holds a bare pointer to this object's list. The destructor clears it before the list
  // is destroyed, and sets it to null rather than to an earlier value, so two sinks must not be
  // nested.
  Sink() { *global_list_slot() = &lines; }
  ~Sink() { *global_list_slot() = nullptr; }
};

// The answers differ in their number of lines and in their marks (none against 3 and 1), so a swap
// or a lost line shows in the result.
std::vector<PairAnswer> two_answers() {
  return {PairAnswer{{"pair_join: {\"staff\":0}"}, stream_of("D4"), {}},
          PairAnswer{{"pair_surplus: {\"staff\":1}", "pair_early: {\"staff\":1}"}, stream_of("E4"), {3, 1}}};
}

TEST(PairAnswers, TheirLinesGoThroughTheSinkInStaffOrderAndTheirStreamsReplaceTheStaves) {
  // Three staves meet two answers: the third has none, so it keeps its G4 and gets an empty list
  // of marks.
  std::vector<music::SymbolStream> streams{stream_of("C4"), stream_of("C4"), stream_of("G4")};
  std::vector<std::vector<std::uint64_t>> marks;
  testing::internal::CaptureStderr();
  {
    Sink sink;
    marks = apply_pair_answers(streams, two_answers());
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"pair_join: {\"staff\":0}", "pair_surplus: {\"staff\":1}",
                                                    "pair_early: {\"staff\":1}"}));
  }
  // Lines taken by the sink are not written to standard error as well.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(streams, (std::vector<music::SymbolStream>{stream_of("D4"), stream_of("E4"), stream_of("G4")}));
  EXPECT_EQ(marks, (std::vector<std::vector<std::uint64_t>>{{}, {3, 1}, {}}));
}

TEST(PairAnswers, WithoutASinkTheLinesGoToStandardError) {
  std::vector<music::SymbolStream> streams{stream_of("C4"), stream_of("C4")};
  testing::internal::CaptureStderr();
  apply_pair_answers(streams, two_answers());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "pair_join: {\"staff\":0}\npair_surplus: {\"staff\":1}\npair_early: {\"staff\":1}\n");
}

// The geometry comes from the same fixture as an ordinary staff; the mark is what sets this one
// apart.
staff::Staff one_line_staff(float y) {
  staff::Staff s = fixtures::straight_staff(40, 400, fixtures::lines(y, 12));
  s.mark_one_line_percussion();
  return s;
}

// Five staves in three systems. The one-line staves are the second and fourth of the page, so
// their page indices (1 and 3) differ from their one-line indices (0 and 1), which the dump names
// rely on.
std::vector<staff::MultiStaff> mixed_page() {
  return fixtures::systems_of({{fixtures::straight_staff(40, 400, fixtures::lines(40, 12)), one_line_staff(140)},
                               {fixtures::straight_staff(40, 400, fixtures::lines(240, 12))},
                               {one_line_staff(340), fixtures::straight_staff(40, 400, fixtures::lines(440, 12))}});
}

TEST(OneLineStaves, AreCountedAcrossTheSystems) {
  EXPECT_EQ(one_line_staff_count(mixed_page()), 2u);
  EXPECT_EQ(one_line_staff_count(fixtures::systems_of({{fixtures::straight_staff(40, 400, fixtures::lines(40, 12))}})),
            0u);
}

// Gives each test an empty directory and a white page with the staves of mixed_page drawn on it. A
// test sets its dump paths in diagnostics_ before it calls the decode.
class OneLineDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's files. Tests of
    // one process share the name, so the directory is emptied before each.
    dir_ = fs::path(testing::TempDir()) / ("kyv-one-line-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    page_ = Array3<std::uint8_t>(560, 480, 3);
    std::fill(page_.data.begin(), page_.data.end(), std::uint8_t{255});
    for (const auto& system : mixed_page())
      for (const auto& s : system.staves) fixtures::draw_lines(page_, s);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The context points at the fixture's own members, so it sees what the test body has set and
  // must not outlive the fixture.
  Step10Context context() const { return Step10Context{&options_, &diagnostics_, &prep_, nullptr, nullptr, nullptr}; }
  // Closed when the suite ends, not at exit: onnxruntime's own statics may
  // be gone by then, and a session torn down after them reads freed memory.
  static void TearDownTestSuite() { decoder_.reset(); }
  // The models are loaded on first use and then shared by the tests of the suite.
  static const StaffDecoder& decoder() {
    if (!decoder_) decoder_ = std::make_unique<const StaffDecoder>(KYV_DECODER_MODELS_DIR);
    return *decoder_;
  }
  static inline std::unique_ptr<const StaffDecoder> decoder_;

  fs::path dir_;
  Array3<std::uint8_t> page_;
  config::Step10Options options_;
  config::Step10Diagnostics diagnostics_;
  config::StaffPrepOptions prep_;
};

TEST_F(OneLineDecode, APageWithoutOneLineStavesGivesNothingAndTouchesNoFile) {
  diagnostics_.dump_staves = (dir_ / "crops").string();
  diagnostics_.dump_symbols = (dir_ / "rows" / "symbols.tsv").string();
  const auto systems = fixtures::systems_of({{fixtures::straight_staff(40, 400, fixtures::lines(40, 12))}});
  EXPECT_TRUE(decode_one_line_staves(page_, systems, decoder(), context()).empty());
  // Both dumps are asked for, yet not even their parent directories may appear.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(OneLineDecode, DumpsNameTheCropsByOneLineIndexAndAppendEveryRow) {
  diagnostics_.dump_staves = (dir_ / "crops" / "deeper").string();  // made with its parents
  diagnostics_.dump_symbols = (dir_ / "symbols.tsv").string();
  { std::ofstream(dir_ / "symbols.tsv") << "earlier\n"; }
  const auto streams = decode_one_line_staves(page_, mixed_page(), decoder(), context());
  // Stops the test here on a wrong count, since both streams are indexed further down.
  ASSERT_EQ(streams.size(), 2u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "crops" / "deeper")) names.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one_line_0.png", "one_line_1.png"}));

  std::ifstream in(dir_ / "symbols.tsv");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "earlier");  // appended, never truncated
  std::size_t rows[2] = {0, 0};
  std::size_t markers = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    // Splits at each tab and keeps empty fields; the text after the last tab is added below the
    // loop.
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
      fields.push_back(line.substr(at, tab - at));
    fields.push_back(line.substr(at));
    ASSERT_EQ(fields.size(), 7u) << line;
    // Any name other than one_line_0 is taken as staff 1 here, and the next check then fails
    // unless it really is one_line_1.
    const std::size_t staff = fields[0] == "one_line_0" ? 0 : 1;
    EXPECT_EQ(fields[0], "one_line_" + std::to_string(staff));
    // The second field numbers the rows from 0 within each staff. The increment also counts them
    // for the total at the end.
    EXPECT_EQ(fields[1], std::to_string(rows[staff]++));
    markers += fields[2] == "BOS" || fields[2] == "EOS";
  }
  // Every row is there: the symbols and the sequence markers.
  EXPECT_EQ(rows[0] + rows[1], streams[0].size() + streams[1].size() + markers);
}

TEST_F(OneLineDecode, DumpsThatCannotBeWrittenSayItOnceAndTheDecodeGoesOn) {
  { std::ofstream(dir_ / "a-file") << "x"; }
  // Both paths lead through a regular file, so creating a directory there fails whatever rights
  // the user running the test has.
  diagnostics_.dump_staves = (dir_ / "a-file" / "crops").string();
  diagnostics_.dump_symbols = (dir_ / "a-file" / "symbols.tsv").string();
  testing::internal::CaptureStderr();
  const auto streams = decode_one_line_staves(page_, mixed_page(), decoder(), context());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(streams.size(), 2u);
  EXPECT_THAT(err, HasSubstr("step10 dump_staves: cannot create the directory"));
  EXPECT_THAT(err, HasSubstr("step10 dump_symbols: cannot create the directory"));
  // Two staves are decoded but only two lines appear: one for each dump, not one for each staff
  // and dump.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

TEST_F(OneLineDecode, TheOptionTextOneWritesNoDump) {
  diagnostics_.dump_staves = "1";
  diagnostics_.dump_symbols = "1";
  const fs::path here = fs::current_path();
  // Taken as a path, "1" would be relative, so the test moves into the empty directory, where a
  // stray file of that name would show. The decoder may load here for the first time, so the
  // models path must also hold from this directory.
  fs::current_path(dir_);
  const auto streams = decode_one_line_staves(page_, mixed_page(), decoder(), context());
  // The working directory belongs to the whole process, so it is put back before TearDown removes
  // dir_.
  fs::current_path(here);
  EXPECT_EQ(streams.size(), 2u);
  EXPECT_TRUE(fs::is_empty(dir_));
}

// The progress callbacks capture nothing, so their counter has to live outside the test.
int g_reports = 0;

// The early decode: progress muted and the log sink set on its lane. Nothing
// of the page reaches the progress channel, and what the passes write through
// the sink stays in it.
TEST_F(OneLineDecode, APageDecodedAheadReportsNoProgressAndKeepsItsSinkLines) {
  // Taking the two one-line staves out of the five leaves three, hence the three streams expected
  // below.
  const auto systems = staff::without_one_line_staffs(mixed_page());
  g_reports = 0;
  progress::callback_slot().store([](int, int, int) { ++g_reports; });
  // The callback stays installed while muted, so a count of 0 comes from the muting and not from a
  // missing callback.
  progress::muted_slot() = true;
  testing::internal::CaptureStderr();
  std::vector<music::SymbolStream> streams;
  {
    Sink sink;
    streams = decode_page(page_, systems, decoder(), context());
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // Both slots outlive the test and are reset by hand. The mute has to go before the second
  // decode, or that one would report nothing either.
  progress::muted_slot() = false;
  progress::callback_slot().store(nullptr);
  EXPECT_EQ(streams.size(), 3u);
  EXPECT_EQ(g_reports, 0);
  EXPECT_EQ(err, "");

  // Unmuted, the same page reports its start and each staff.
  progress::callback_slot().store([](int, int, int) { ++g_reports; });
  // Muting and the sink must not change the result: the second decode gives the same streams.
  EXPECT_EQ(decode_page(page_, systems, decoder(), context()), streams);
  progress::callback_slot().store(nullptr);
  // One report for the start and one for each of the three staves.
  EXPECT_EQ(g_reports, 4);
}

}  // namespace
}  // namespace page_decode_test
}  // namespace kyv::step10
