#include <sstream>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "shell/start.hpp"

namespace chorvale::shell {
namespace {

TEST(Start, TheCommandLine) {
  platform::fake::FakeBuildInformation build;
  build.info = {{"CFBundleShortVersionString", platform::Value("1.0")}, {"CFBundleVersion", platform::Value("42")}};
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* out;
    const char* errStart;
  } cases[] = {
      {{"--version"}, 0, "chorvale 1.0 (42)\n", ""},
      {{"--bogus"}, 2, "", "chorvale: unknown option --bogus"},
      {{}, 0, "", "chorvale 1.0 (42): "},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(runCommandLine(c.arguments, build, out, err), c.status);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str().rfind(c.errStart, 0), 0u) << err.str();
  }
  std::ostringstream out, err;
  EXPECT_EQ(runCommandLine({"--help"}, build, out, err), 0);
  EXPECT_NE(out.str().find("usage: chorvale"), std::string::npos);
}

}  // namespace
}  // namespace chorvale::shell
