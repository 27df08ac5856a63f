// The page language: the option, the run's shared decision, the lexicon's
// language, and the small switch readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "par/lanes.hpp"
#include "pipeline/page_text/words/language.hpp"

namespace kyv::pipeline::page_text {
namespace {

// An empty latin_lexicon leaves the choice of a Latin list open, which the table below tells apart
// from "false" and "0".
config::PageTextOptions with_lang(std::string lang, std::string latin_lexicon = "") {
  config::PageTextOptions o;
  o.lang = std::move(lang);
  o.latin_lexicon = std::move(latin_lexicon);
  return o;
}

// The option feeds two answers. The page language of these rows is "ru" or "en", while the lexicon
// language can also be de, fr, it or la, so "fr" gives page "en" and lexicon "fr".
TEST(PageLanguage, TheOptionGivesThePageAndTheLexiconLanguage) {
  struct Case {
    const char* lang;
    const char* latin_lexicon;
    const char* page;
    const char* lexicon;
  };
  // Language codes are trimmed, lowered and cut at '-' or '_'. The lexicon switch is matched by
  // exact case: "false" turns "fr" back to "en", "FALSE" does not, and "ru" keeps its own lexicon
  // either way.
  const Case cases[] = {
      {" RU-ru ", "", "ru", "ru"}, {"ru_RU", "", "ru", "ru"},   {"fr", "", "en", "fr"},   {"fr", "false", "en", "en"},
      {"fr", "0", "en", "en"},     {"ru", "false", "ru", "ru"}, {"pt", "", "en", "en"},   {"DE", "", "en", "de"},
      {"la", "", "en", "la"},      {"it-IT", "", "en", "it"},   {"\t\n", "", "en", "en"}, {"fr", "FALSE", "en", "fr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("lang '") + c.lang + "' latin_lexicon '" + c.latin_lexicon + "'");
    const config::PageTextOptions o = with_lang(c.lang, c.latin_lexicon);
    EXPECT_EQ(page_language(o), c.page);
    EXPECT_EQ(option_lexicon_language(o), c.lexicon);
    // The canonical language follows the lexicon's answer, so "fr" stays "fr" here although its
    // page language is "en".
    EXPECT_EQ(canonical_page_language(o), c.lexicon);
  }
  EXPECT_FALSE(lang_is_set(with_lang(" \t\r\n\v\f")));
  EXPECT_TRUE(lang_is_set(with_lang(" x ")));
}

TEST(PageLanguage, TheFirstPageToSettleDecidesTheRun) {
  config::PageTextOptions o;  // lang empty
  EXPECT_EQ(page_language(o), "en");
  EXPECT_EQ(settle_language(o, "ru"), "ru");
  EXPECT_EQ(page_language(o), "ru");
  EXPECT_EQ(canonical_page_language(o), "ru");
  // A later page gets the settled language back, not the one it asked for.
  EXPECT_EQ(settle_language(o, "en"), "ru");

  // Copies of the options share the decision; a set option overrides it.
  config::PageTextOptions copy = o;
  EXPECT_EQ(page_language(copy), "ru");
  copy.lang = "en";
  EXPECT_EQ(page_language(copy), "en");

  // The reset clears the decision itself, so the unset option reads as "en" again and the threads
  // below start with nothing settled.
  reset_language(o);
  EXPECT_EQ(page_language(o), "en");
  EXPECT_THROW(settle_language(o, "xx"), std::invalid_argument);

  // Many pages settling at once: one language wins for all of them.
  std::vector<std::thread> pages;
  // Sized before the threads start, so each thread writes its own element and the vector does not
  // move under them.
  std::vector<std::string> got(8);
  for (std::size_t i = 0; i < got.size(); ++i)
    pages.emplace_back([&, i] { got[i] = settle_language(o, i % 2 == 0 ? "ru" : "en"); });
  // The joins come before the comparison, because reading the strings while threads still write
  // them would be a data race.
  for (std::thread& t : pages) t.join();
  for (const std::string& g : got) EXPECT_EQ(g, got.front());
  EXPECT_EQ(page_language(o), got.front());
}

TEST(PageTextSwitches, KindRouteAndBatchReaders) {
  config::PageTextOptions o;
  // The text is compared as it stands, without trimming or lowering, and what matches no name
  // falls back to Kind: " 0" and "FALSE" do not switch the routing off.
  const std::pair<const char*, KindRoute> routes[] = {
      {"kind", KindRoute::Kind}, {"", KindRoute::Kind},     {"band", KindRoute::Band},  {"Band", KindRoute::Kind},
      {"0", KindRoute::Off},     {"false", KindRoute::Off}, {"FALSE", KindRoute::Kind}, {" 0", KindRoute::Kind},
  };
  for (const auto& [text, route] : routes) {
    o.kind_route = text;
    EXPECT_EQ(kind_route(o), route) << text;
    EXPECT_EQ(kind_routing_on(o), route != KindRoute::Off) << text;
    // The crop's own kind passes through under Band; the other two routes give the plain kind 0.
    // The 2 is there to differ from that 0.
    EXPECT_EQ(crop_kind(o, 2), route == KindRoute::Band ? 2 : 0) << text;
  }
  EXPECT_TRUE(is_plain_kind(0));
  EXPECT_FALSE(is_plain_kind(1));

  // 0 and 1 both mean no batching, yet the size still answers 8, so a caller has to ask
  // rec_batching_on or rec_batch_opt first.
  for (std::uint64_t batch : {0u, 1u}) {
    o.rec_batch = batch;
    EXPECT_FALSE(rec_batching_on(o));
    EXPECT_EQ(rec_batch_size(o), 8u);
    EXPECT_EQ(rec_batch_opt(o), std::nullopt);
  }
  o.rec_batch = 4;
  EXPECT_TRUE(rec_batching_on(o));
  EXPECT_EQ(rec_batch_size(o), 4u);
  EXPECT_EQ(rec_batch_opt(o), 4u);

  EXPECT_TRUE(parallel_allowed(true, 0));
  EXPECT_FALSE(parallel_allowed(true, 3));
  EXPECT_FALSE(parallel_allowed(false, 0));
  o.overlap = false;
  EXPECT_FALSE(page_text_overlapped(o));
  // 0 follows the plan just as 1 does, so the expected 1 rests on the plan's slot or the thread
  // count being 1 at this point.
  o.intra = 0;
  EXPECT_EQ(intra(o), 1);
  o.intra = 4;
  EXPECT_EQ(intra(o), 4);
}

// At 1 (the default) the sessions take the plan's page-text threads, never
// more than the thread count; a count above 1 is the option's own.
TEST(PageTextIntra, FollowsThePlanUnlessTheOptionAsks) {
  // The slots and the environment belong to the whole process, so they are put back for the tests
  // that follow. The members are initialised before the constructor's body runs, so the variable
  // is read before it is unset.
  struct Restore {
    std::uint64_t text = par::detail::page_text_intra_slot().load();
    std::uint64_t threads = par::detail::thread_count_slot().load();
    const char* env = std::getenv("KYV_THREADS");
    // Copied, because the pointer from getenv need not stay valid once the variable is unset.
    std::string env_threads = env != nullptr ? env : "";
    bool had_env = env != nullptr;
    Restore() { ::unsetenv("KYV_THREADS"); }  // it would stand in for the thread slot
    ~Restore() {
      par::detail::page_text_intra_slot().store(text);
      par::detail::thread_count_slot().store(threads);
      if (had_env) ::setenv("KYV_THREADS", env_threads.c_str(), 1);
    }
  } restore;
  struct Case {
    std::uint64_t option, planned, threads;
    int expected;
  };
  // {1, 4, 2, 2} takes the planned 4 and is capped by 2 threads; {2, 1, 1, 2} keeps the option's 2
  // although the thread count is 1.
  const Case cases[] = {
      {1, 1, 8, 1}, {1, 4, 8, 4}, {0, 4, 8, 4}, {1, 4, 2, 2}, {3, 4, 8, 3}, {2, 1, 1, 2},
  };
  for (const Case& c : cases) {
    par::detail::page_text_intra_slot().store(c.planned);
    par::detail::thread_count_slot().store(c.threads);
    config::PageTextOptions o;
    o.intra = c.option;
    EXPECT_EQ(intra(o), c.expected) << c.option << " " << c.planned << " " << c.threads;
  }
}

}  // namespace
}  // namespace kyv::pipeline::page_text
