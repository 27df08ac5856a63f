#pragma once
// Validation of MusicXML against the MusicXML 4.0 schema in third_party/,
// through scripts/validate-musicxml.sh (xmllint, offline). Link
// kyv::test_support and write
//   EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "hymn page"));
// A failure carries xmllint's messages; a missing xmllint is a failure too.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace kyv::testing {

::testing::AssertionResult validates_as_musicxml(const std::string& text, const std::string& label);
::testing::AssertionResult validates_as_musicxml_file(const std::filesystem::path& file);

}  // namespace kyv::testing
