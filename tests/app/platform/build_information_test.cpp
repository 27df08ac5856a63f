/*
 * Checks the build's information list and the lookup of resource files under an installation
 * prefix. The compiled list is examined as it is, while LinuxBuildInformation is given hand-made
 * values and a temporary folder laid out like an installation.
 */
#include <gtest/gtest.h>

#include "platform/linux/build_information_linux.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

using chorvale::testing::TempFolder;
using chorvale::testing::writeFile;

TEST(BuildInformation, TheCompiledInformationList) {
  auto info = compiledInformation();
  ASSERT_TRUE(info.count("CFBundleShortVersionString"));
  ASSERT_TRUE(info.count("CFBundleVersion"));
  // text() gives a pointer that is null when the value is not text, so it is asserted before the
  // digits are examined.
  const std::string* build = info.at("CFBundleVersion").text();
  ASSERT_TRUE(build);
  EXPECT_EQ(build->find_first_not_of("0123456789"), std::string::npos) << *build;
}

TEST(BuildInformation, ValuesFlagsAndResourcesOfAnInstalledLayout) {
  TempFolder prefix;
  std::filesystem::create_directories(prefix / "share" / "chorvale" / "Starter");
  writeFile(prefix / "share" / "chorvale" / "skin_paper_splash_tall.mp4", "film");
  // One value for each outcome: the exact text YES is a true flag, lower-case yes is not, and a
  // boolean has no text at all.
  LinuxBuildInformation build(
      {{"ChorvaleCloudSync", Value("YES")}, {"ChorvaleDirect", Value("yes")}, {"ChorvaleUpdateURL", Value(true)}},
      prefix.path());
  EXPECT_TRUE(build.infoFlag("ChorvaleCloudSync"));
  EXPECT_FALSE(build.infoFlag("ChorvaleDirect")) << "only the text YES";
  EXPECT_FALSE(build.infoText("ChorvaleUpdateURL")) << "a value that is no text";
  EXPECT_FALSE(build.infoValue("CFBundleVersion"));
  EXPECT_EQ(build.resourceFolder(), prefix / "share" / "chorvale");
  EXPECT_EQ(build.resource("skin_paper_splash_tall", "mp4"),
            prefix / "share" / "chorvale" / "skin_paper_splash_tall.mp4");
  EXPECT_FALSE(build.resource("skin_paper_splash_wide", "mp4"));
  EXPECT_FALSE(build.resource("../share/chorvale/skin_paper_splash_tall", "mp4"));

  // An empty list and a prefix that was never created: construction still works, and the lookups
  // come back empty.
  LinuxBuildInformation bare({}, prefix / "elsewhere");
  EXPECT_FALSE(bare.resourceFolder()) << "no resource folder where none is laid out";
  EXPECT_FALSE(bare.resource("Starter", ""));
}

}  // namespace
}  // namespace chorvale::platform
