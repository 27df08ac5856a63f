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
    std::optional<int> status;
    std::vector<std::string> toOpen;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--version"}, 0, {}, "chorvale 1.0 (42)\n", ""},
      {{"--bogus"}, 2, {}, "", "chorvale: unknown option --bogus (try --help)\n"},
      {{}, std::nullopt, {}, "", ""},
      {{"a.pdf", "chorvale-signin:/oauth?code=1"}, std::nullopt, {"a.pdf", "chorvale-signin:/oauth?code=1"}, "", ""},
      {{"--", "--version", "-"}, std::nullopt, {"--version", "-"}, "", ""},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    auto line = readCommandLine(c.arguments, build, out, err);
    EXPECT_EQ(line.exitStatus, c.status);
    EXPECT_EQ(line.toOpen, c.toOpen);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
  std::ostringstream out, err;
  EXPECT_EQ(readCommandLine({"--help"}, build, out, err).exitStatus, 0);
  EXPECT_NE(out.str().find("usage: chorvale"), std::string::npos);
}

}  // namespace
}  // namespace chorvale::shell
