/*
 * Drives the skin store through wear, follow, hold and release, with fake settings and a fake main
 * actor. Wearing a different known skin takes effect at once: it is written to the settings and
 * told to onWear and the observers, while the usage event waits until the actor runs. Following
 * does the same when nothing holds the store; otherwise the skin stays pending until the last hold
 * is released.
 */
#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "settings/skin_store.hpp"

namespace chorvale::settings {
namespace {

using platform::fake::FakeMainActor;
using platform::fake::FakeSettingsStore;

// Collects what the store reports. The callbacks capture this object's address, so it must stay
// where it was built. The store is declared last and so destroyed first, while the lists it writes
// to still exist.
struct Harness {
  explicit Harness(std::optional<std::string> stored) {
    // The stored id has to be in place before the store is built, since the store takes its first
    // skin from it.
    if (stored) settings->values.insert_or_assign("ChorvaleSkin", platform::Value(*stored));
    store = std::make_unique<SkinStore>(settings, actor, [this](const std::string& e) { events.push_back(e); });
    // Set only after the store exists, so worn lists changes made by the steps and not the skin
    // the store started with.
    store->onWear = [this](const Skin& s) { worn.push_back(s.id); };
  }
  std::optional<std::string> storedText() const { return settings->text("ChorvaleSkin"); }

  std::shared_ptr<FakeSettingsStore> settings = std::make_shared<FakeSettingsStore>();
  std::shared_ptr<FakeMainActor> actor = std::make_shared<FakeMainActor>();
  std::vector<std::string> events, worn;
  std::unique_ptr<SkinStore> store;
};

TEST(SkinStore, StepsOfWearFollowHoldAndRelease) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    // Taken before the first step, so a case with 1 starts out held.
    int holds;
    std::vector<std::string> steps;  // "wear x", "follow d", "release", "hold"
    std::string current;
    std::optional<std::string> storedAfter;
    std::vector<std::string> onWear;
    std::optional<std::string> pending;
  };
  // The part after the slash names the skin, so "lesson/chapel" leads to chapel, and "paper-white"
  // still leads to paper. A dress without a slash stands for the skin already worn, which is why
  // it turns a pending chapel back into twilight. The latest follow wins while held, and releasing
  // onto the worn skin writes and reports nothing. An unknown stored id shows paper but is left in
  // the settings.
  const Case cases[] = {
      {"first launch", std::nullopt, 0, {}, "paper", std::nullopt, {}, std::nullopt},
      {"stored twilight", "twilight", 0, {}, "twilight", "twilight", {}, std::nullopt},
      {"unknown id stays stored", "velvet", 0, {}, "paper", "velvet", {}, std::nullopt},
      {"wearing an unknown id", std::nullopt, 0, {"wear velvet"}, "paper", std::nullopt, {}, std::nullopt},
      {"wearing the worn skin", "chapel", 0, {"wear chapel"}, "chapel", "chapel", {}, std::nullopt},
      {"wear", std::nullopt, 0, {"wear chapel"}, "chapel", "chapel", {"chapel"}, std::nullopt},
      {"follow unheld",
       std::nullopt,
       0,
       {"follow lesson/twilight"},
       "twilight",
       "twilight",
       {"twilight"},
       std::nullopt},
      {"chapel pending", std::nullopt, 1, {"follow lesson/chapel"}, "paper", std::nullopt, {}, "chapel"},
      {"chapel worn on release",
       std::nullopt,
       1,
       {"follow lesson/chapel", "release"},
       "chapel",
       "chapel",
       {"chapel"},
       std::nullopt},
      {"chapel then paper",
       std::nullopt,
       1,
       {"follow lesson/chapel", "follow lesson/paper"},
       "paper",
       std::nullopt,
       {},
       "paper"},
      {"chapel then paper released",
       std::nullopt,
       1,
       {"follow lesson/chapel", "follow lesson/paper", "release"},
       "paper",
       std::nullopt,
       {},
       std::nullopt},
      {"two holds, one release",
       std::nullopt,
       2,
       {"follow lesson/chapel", "release"},
       "paper",
       std::nullopt,
       {},
       "chapel"},
      {"two holds, two releases",
       std::nullopt,
       2,
       {"follow lesson/chapel", "release", "release"},
       "chapel",
       "chapel",
       {"chapel"},
       std::nullopt},
      {"release without hold",
       std::nullopt,
       0,
       {"release", "release", "follow lesson/chapel"},
       "chapel",
       "chapel",
       {"chapel"},
       std::nullopt},
      {"one-part dress", "twilight", 0, {"follow chapel"}, "twilight", "twilight", {}, std::nullopt},
      {"one-part dress held",
       "twilight",
       1,
       {"follow lesson/chapel", "follow chapel"},
       "twilight",
       "twilight",
       {},
       "twilight"},
      {"a direct wear is never held",
       std::nullopt,
       1,
       {"wear twilight"},
       "twilight",
       "twilight",
       {"twilight"},
       std::nullopt},
      {"Paper's second pattern", "chapel", 0, {"follow x/paper-white"}, "paper", "paper", {"paper"}, std::nullopt},
  };
  for (const auto& c : cases) {
    Harness h(c.stored);
    for (int i = 0; i < c.holds; ++i) h.store->hold();
    for (const auto& step : c.steps) {
      const auto space = step.find(' ');
      const auto verb = step.substr(0, space);
      // A step without a space, such as "release", is all verb and gets an empty argument.
      const auto arg = space == std::string::npos ? "" : step.substr(space + 1);
      if (verb == "wear") h.store->wear(arg);
      if (verb == "follow") h.store->follow(arg);
      if (verb == "release") h.store->release();
      if (verb == "hold") h.store->hold();
    }
    EXPECT_EQ(h.store->current().id, c.current) << c.name;
    EXPECT_EQ(h.storedText(), c.storedAfter) << c.name;
    EXPECT_EQ(h.worn, c.onWear) << c.name;
    EXPECT_EQ(h.store->pending(), c.pending) << c.name;
    // Extra releases are ignored. If they counted below zero, a later hold would fail to hold.
    EXPECT_GE(h.store->holds(), 0) << c.name;
    EXPECT_TRUE(h.events.empty()) << c.name << ": the usage event waits for the main actor";
    h.actor->runPending();
    std::vector<std::string> expectedEvents;
    // One event for each real change, in order; wearing the worn skin or an unknown id adds none.
    for (const auto& id : c.onWear) expectedEvents.push_back("skin-change:" + id);
    EXPECT_EQ(h.events, expectedEvents) << c.name;
  }
}

TEST(SkinStore, ObserversSeeTheNewSkinUntilTheyLeave) {
  Harness h(std::nullopt);
  std::vector<std::string> seen;
  std::string currentWhenCalled;
  auto subscription = h.store->observe([&](const Skin& s) {
    seen.push_back(s.id);
    // Reads the store from inside the callback to show that the current skin has already changed
    // when observers are told.
    currentWhenCalled = h.store->current().id;
  });
  h.store->wear("chapel");
  // Wearing the same skin again is no change, so the observer is not called a second time.
  h.store->wear("chapel");
  EXPECT_EQ(seen, std::vector<std::string>{"chapel"});
  EXPECT_EQ(currentWhenCalled, "chapel");
  subscription.end();
  h.store->wear("twilight");
  EXPECT_EQ(seen, std::vector<std::string>{"chapel"});
}

TEST(SkinStore, TheNextStartWearsWhatWasWorn) {
  Harness first(std::nullopt);
  first.store->wear("chapel");
  // A second store over the same settings stands in for a new launch. It is built without the
  // usage callback, which is optional.
  SkinStore next(first.settings, first.actor);
  EXPECT_EQ(next.current().id, "chapel");
  EXPECT_EQ(first.settings->values.size(), 1u) << "only the worn skin is written";
}

TEST(SkinStore, GroundIsAddedForSkinsThatHaveOne) {
  Harness h(std::nullopt);
  const std::string page = "chorvale://player/index.html?open=off&lyrics=1";
  // Paper has no ground, so the address comes back unchanged.
  EXPECT_EQ(h.store->addingGround(page), page);
  h.store->wear("chapel");
  // The page already has a query, so the ground joins with "&"; the shorter address below has none
  // and gets "?".
  EXPECT_EQ(h.store->addingGround(page), page + "&ground=picture");
  EXPECT_EQ(h.store->addingGround("chorvale://player/index.html"), "chorvale://player/index.html?ground=picture");
  h.store->wear("twilight");
  EXPECT_EQ(h.store->addingGround(page), page + "&ground=picture");
}

}  // namespace
}  // namespace chorvale::settings
