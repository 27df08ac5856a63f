/*
 * Checks what the platform reports about languages, folders and the machine. Languages are tested
 * through a function that takes the variables as arguments, folders by setting real environment
 * variables first, and machine values only by ranges or relations, since they differ from host to
 * host.
 */
#include <cstdlib>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/platform_facts_linux.hpp"

namespace chorvale::platform {
namespace {

TEST(PlatformFacts, PreferredLanguagesFromTheLocaleVariables) {
  // A null pointer stands for an unset variable. The rows fix the precedence: LC_ALL or
  // LC_MESSAGES beats LANG, and LANGUAGE, a colon-separated list, comes before LANG. Encoding and
  // modifier are cut off, so "fr_FR.UTF-8@euro" becomes "fr-FR".
  const struct {
    const char *language, *lcAll, *lcMessages, *lang;
    std::vector<std::string> tags;
  } cases[] = {
      {nullptr, nullptr, nullptr, "en_GB.UTF-8", {"en-GB"}},
      {"de_DE:fr", nullptr, nullptr, "en_US.UTF-8", {"de-DE", "fr"}},
      {nullptr, "fr_FR.UTF-8@euro", nullptr, "en_US.UTF-8", {"fr-FR"}},
      {nullptr, nullptr, "it_IT", "en_US", {"it-IT"}},
      {"de", nullptr, nullptr, "C.UTF-8", {}},  // the C locale names no language, whatever $LANGUAGE says
      {nullptr, nullptr, nullptr, "POSIX", {}},
      {nullptr, nullptr, nullptr, nullptr, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(languagesFromLocaleVariables(c.language, c.lcAll, c.lcMessages, c.lang), c.tags)
        << (c.lang ? c.lang : "none");
  }
}

TEST(PlatformFacts, FoldersFollowTheXdgVariables) {
  ::setenv("XDG_DATA_HOME", "/srv/singer/data", 1);
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // not absolute: ignored
  ::setenv("HOME", "/home/singer", 1);
  // Made after the variables are set, so the result does not depend on when they are read.
  LinuxPlatformFacts facts;
  EXPECT_EQ(facts.applicationSupportFolder(), "/srv/singer/data");
  // The relative XDG_CACHE_HOME is passed over, and the folder falls back to .cache under HOME.
  EXPECT_EQ(facts.cachesFolder(), "/home/singer/.cache");
  EXPECT_EQ(facts.homeFolder(), "/home/singer");
  EXPECT_TRUE(facts.documentsFolder().is_absolute());
  EXPECT_TRUE(facts.temporaryFolder().is_absolute());
  EXPECT_EQ(facts.environment("HOME"), "/home/singer");
  EXPECT_FALSE(facts.environment("CHORVALE_SURELY_UNSET_VARIABLE"));
}

TEST(PlatformFacts, TheMachine) {
  LinuxPlatformFacts facts;
  EXPECT_GE(facts.activeProcessorCount(), 1);
  EXPECT_GT(facts.physicalMemoryBytes(), 0u);
  EXPECT_GT(facts.availableMemoryBytes(), 0u);
  EXPECT_LE(facts.availableMemoryBytes(), facts.physicalMemoryBytes());
  EXPECT_EQ(facts.processId(), ::getpid());
  EXPECT_FALSE(facts.hostName().empty());
  EXPECT_FALSE(facts.isSandboxed());
  EXPECT_FALSE(facts.isMac());
  (void)facts.reduceMotion();  // answers without a desktop session
}

}  // namespace
}  // namespace chorvale::platform
