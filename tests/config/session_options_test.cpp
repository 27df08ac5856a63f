/*
 * Checks the small record of options that shape an inference session: how it is copied out of the
 * run options, and how two such records are compared, with the path of the first differing option
 * as the answer, or null when they agree. A separate fixture checks how the default cache
 * directory follows from two environment variables, which it saves and restores.
 */
#include "config/session_options.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using kyv::config::RunOptions;
using kyv::config::session_entry_that_differs;
using kyv::config::session_options_of;
using kyv::config::SessionOptions;

// The four counts get different numbers, 2 to 5, so a snapshot that mixes up two of them fails.
TEST(SessionOptions, SnapshotCopiesTheSevenSessionShapingOptions) {
  RunOptions o;
  o.inference_seam.coreml = true;
  o.inference_seam.intra = 2;
  o.step5_segmentation.seg_intra = 3;
  o.step10.enc_intra = 4;
  o.step10.intra = 5;
  o.step10.decoder_graph = "pruned";
  o.step5_segmentation.segnet_int8 = false;
  const SessionOptions s = session_options_of(o);
  EXPECT_TRUE(s.coreml);
  EXPECT_EQ(s.intra, 2u);
  EXPECT_EQ(s.seg_intra, 3u);
  EXPECT_EQ(s.enc_intra, 4u);
  EXPECT_EQ(s.step10_intra, 5u);
  EXPECT_EQ(s.decoder_graph, "pruned");
  EXPECT_FALSE(s.segnet_int8);

  const SessionOptions fresh;
  EXPECT_EQ(fresh.decoder_graph, "cross");
  EXPECT_TRUE(fresh.segnet_int8);
  // The record's own defaults must match a snapshot of default run options, or an untouched
  // configuration would look like a changed one.
  EXPECT_EQ(session_entry_that_differs(fresh, session_options_of(RunOptions{})), nullptr);
}

TEST(SessionOptions, FirstDifferenceNamesItsOption) {
  struct Case {
    // A lambda without captures converts to a plain function pointer, so the table needs no
    // std::function.
    void (*change)(SessionOptions&);
    const char* expected;
  };
  // "crass" has the length and first letter of the default "cross", so the whole text must be
  // compared. In the last row two options differ, and intra is reported because it is checked
  // before decoder_graph.
  const Case cases[] = {
      {[](SessionOptions&) {}, nullptr},
      {[](SessionOptions& s) { s.coreml = true; }, "run_options.inference_seam.coreml"},
      {[](SessionOptions& s) { s.intra = 2; }, "run_options.inference_seam.intra"},
      {[](SessionOptions& s) { s.seg_intra = 2; }, "run_options.step5_segmentation.seg_intra"},
      {[](SessionOptions& s) { s.enc_intra = 2; }, "run_options.step10.enc_intra"},
      {[](SessionOptions& s) { s.step10_intra = 2; }, "run_options.step10.intra"},
      {[](SessionOptions& s) { s.decoder_graph = "crass"; }, "run_options.step10.decoder_graph"},
      {[](SessionOptions& s) { s.decoder_graph = "pruned"; }, "run_options.step10.decoder_graph"},
      {[](SessionOptions& s) { s.segnet_int8 = false; }, "run_options.step5_segmentation.segnet_int8"},
      {[](SessionOptions& s) {
         s.intra = 3;
         s.decoder_graph = "upstream";
       },
       "run_options.inference_seam.intra"},
  };
  for (const Case& c : cases) {
    SessionOptions changed;
    c.change(changed);
    const char* got = session_entry_that_differs(SessionOptions{}, changed);
    // A std::string cannot be built from a null pointer, so no difference is turned into a
    // printable word on both sides.
    EXPECT_EQ(got ? std::string(got) : "(none)", c.expected ? c.expected : "(none)");
  }

  // An option outside the session record may change without the sessions counting as different.
  RunOptions other;
  other.page_text.hairpins = false;
  EXPECT_EQ(session_entry_that_differs(session_options_of(RunOptions{}), session_options_of(other)), nullptr);
}

class InferCacheDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown restores by position, so this order has to stay in step with its indexes 0 and 1.
    for (const char* name : {"XDG_CACHE_HOME", "HOME"}) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void TearDown() override {
    set("XDG_CACHE_HOME", saved_[0]);
    set("HOME", saved_[1]);
  }
  // No value removes the variable, while an empty string sets it to empty. The table below needs
  // both cases.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::vector<std::optional<std::string>> saved_;
};

// An empty variable counts as unset, so an empty XDG_CACHE_HOME falls through to HOME. Without
// either, the path is relative to the working directory.
TEST_F(InferCacheDir, FollowsXdgThenHomeThenTheWorkingDirectory) {
  struct Case {
    std::optional<std::string> xdg, home;
    const char* expected;
  };
  const Case cases[] = {
      {"/x/cache", "/home/a", "/x/cache/verrow_marks/infer-cache"},
      {"", "/home/a", "/home/a/.cache/verrow_marks/infer-cache"},
      {std::nullopt, "/home/a", "/home/a/.cache/verrow_marks/infer-cache"},
      {std::nullopt, "", ".cache/verrow_marks/infer-cache"},
      {std::nullopt, std::nullopt, ".cache/verrow_marks/infer-cache"},
  };
  for (const Case& c : cases) {
    set("XDG_CACHE_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(kyv::config::default_infer_cache_dir().string(), c.expected);
  }
}

}  // namespace
