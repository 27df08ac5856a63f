#pragma once
// MusicXML opened in MuseScore 3 through tools/musescore_check/count_warnings.py,
// which counts the warnings MuseScore prints by kind. Link kyv::test_support
// and write
//   if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
//   EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, "hymn page"));
// A failure carries the counts by kind.

#include <string>

#include <gtest/gtest.h>

namespace kyv::testing {

inline constexpr const char* kMuseScoreMissing =
    "MuseScore 3 (mscore3 or musescore3) is not installed; scripts/setup.sh installs it";

bool musescore_installed();

// The files or folders given, each file opened in MuseScore 3; success when
// it warns of nothing.
::testing::AssertionResult opens_in_musescore_without_warning_paths(const std::string& paths, const std::string& label);
::testing::AssertionResult opens_in_musescore_without_warning(const std::string& text, const std::string& label);

}  // namespace kyv::testing
