/*
 * Checks which usage events are sent, in what order and with what content, by reading the requests
 * a fake HTTP client collects. A screen coming to the front sends a view, and the skin's name
 * follows if it has not been reported since the start or the last flush. Events sent by name are
 * filed under the screen shown last. Going to the background, or the end of the application,
 * flushes: it reports the background and makes the skin due again.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/fake/fakes.hpp"
#include "shell/screen_usage.hpp"

namespace chorvale::shell {
namespace {

struct UsageFixture {
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::shared_ptr<platform::fake::FakeHttpClient> http = std::make_shared<platform::fake::FakeHttpClient>();
  std::string skin = "meadow";
  // Declared before usage, which is given its address: the centre then exists first and is
  // destroyed last.
  platform::NotificationCentre notices;
  // The skin is read through the lambda at the time of sending, so a test can change the field
  // midway. The lambda captures this, so the fixture must not be moved.
  ScreenUsage usage{{settings, http, "https://stats.example/api/send", "5d2c0b7e-0000-4000-8000-000000000001", "linux",
                     "Chorvale/1.0.42 (Linux)", [this] { return skin; }, [] { return std::string("en-GB"); },
                     [] {
                       return std::pair{1512.7, 982.2};
                     },
                     &notices}};

  // Each request as "<url path>|<name or ->".
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& r : http->requests()) {
      auto payload = nlohmann::json::parse(r.body)["payload"];
      // A screen view carries no name in its payload, which is how it is told apart from an event.
      out.push_back(payload["url"].get<std::string>() + "|" +
                    (payload.contains("name") ? payload["name"].get<std::string>() : "-"));
    }
    return out;
  }
};

TEST(ScreenUsage, TheDocumentAndItsRequest) {
  UsageFixture f;
  // Sent before any screen has appeared, so the event falls back to the url "/app" and the title
  // "app".
  f.usage.send("play");
  f.usage.screenAppeared("library", platform::Uuid::random());
  auto requests = f.http->requests();
  ASSERT_EQ(requests.size(), 3u);
  // Compared as text, so the order of the keys counts too. The screen size is cut, not rounded:
  // 1512.7 × 982.2 becomes "1512x982".
  EXPECT_EQ(requests[0].body,
            R"({"type":"event","payload":{"website":"5d2c0b7e-0000-4000-8000-000000000001","hostname":"linux",)"
            R"("url":"/app","title":"app","language":"en-GB","screen":"1512x982","name":"play"}})");
  // Six fields for the view; the skin event after it has the name as a seventh.
  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["payload"].size(), 6u);
  EXPECT_EQ(nlohmann::json::parse(requests[2].body)["payload"].size(), 7u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, "https://stats.example/api/send");
  EXPECT_EQ(requests[0].headers,
            (platform::HttpHeaders{{"Content-Type", "application/json"}, {"User-Agent", "Chorvale/1.0.42 (Linux)"}}));
}

TEST(ScreenUsage, Sequences) {
  UsageFixture f;
  auto home = platform::Uuid::random(), player = platform::Uuid::random();
  f.usage.screenAppeared("home", home);
  f.usage.screenAppeared("home", home);  // the same view again: nothing new
  f.usage.screenAppeared("player", player);
  f.usage.screenDisappeared(home);  // not in front: nothing
  f.usage.screenDisappeared(player);
  f.usage.screenDisappeared(home);  // the last one goes: nothing, shown stays
  // Goes out under "/player", although that view has disappeared.
  f.usage.send("sing");
  f.usage.announce("player");  // active again without a move to the background
  f.usage.flush();
  // Changed after the flush, so the next announcement reports dusk instead of meadow.
  f.skin = "dusk";
  f.usage.announce("player");
  // The announcement before the flush adds a view without a skin event, because meadow had already
  // been reported; the one after it adds both.
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"/home|-", "/home|skin:meadow", "/player|-", "/player|sing",
                                                "/player|-", "/player|background", "/player|-", "/player|skin:dusk"}));
}

TEST(ScreenUsage, SwitchedOffFromTheStartThenOn) {
  UsageFixture f;
  f.settings->set("usage.off", true);
  f.usage.screenAppeared("home", platform::Uuid::random());
  f.usage.send("play");
  f.usage.flush();
  EXPECT_TRUE(f.http->requests().empty());
  // The screen is remembered even while nothing is sent.
  EXPECT_EQ(f.usage.shown(), "home");
  f.settings->set("usage.off", false);
  f.usage.screenAppeared("library", platform::Uuid::random());
  // The skin event follows here because the one due at the first screen was held back, not counted
  // as sent. The home view is not sent later.
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"/library|-", "/library|skin:meadow"}));

  // No site: nothing, whatever the user chose.
  UsageFixture g;
  ScreenUsage silent{{g.settings, g.http, "https://stats.example/api/send", "", "linux", "", {}, {}, {}}};
  silent.screenAppeared("home", platform::Uuid::random());
  silent.send("play");
  EXPECT_TRUE(g.http->requests().empty());
}

TEST(ScreenUsage, BackgroundWithNothingShownSendsNothingAndResetsTheSkinEvent) {
  UsageFixture f;
  // With no screen to report there is no background event either.
  f.usage.flush();
  EXPECT_TRUE(f.http->requests().empty());
  f.usage.announce("home");
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"/home|-", "/home|skin:meadow"}));
}

// The platform's notice that the application ends does what a move to the
// background does.
TEST(ScreenUsage, TheEndOfTheApplicationFlushes) {
  UsageFixture f;
  f.notices.post(platform::kApplicationWillTerminate);
  EXPECT_TRUE(f.http->requests().empty()) << "nothing shown yet";
  f.usage.screenAppeared("library", platform::Uuid::random());
  f.notices.post("someOtherNotice");
  // Now there is a screen, so the same notice sends the background event and the announcement
  // after it repeats the skin.
  f.notices.post(platform::kApplicationWillTerminate);
  f.usage.announce("library");
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"/library|-", "/library|skin:meadow", "/library|background",
                                                "/library|-", "/library|skin:meadow"}));
  {
    platform::NotificationCentre notices;
    {
      // Sits in an inner scope so that it is destroyed before its notification centre, which then
      // posts to an observer that must have been removed.
      ScreenUsage gone{
          {f.settings, f.http, "https://stats.example/api/send", "site", "linux", "", {}, {}, {}, &notices}};
      gone.screenAppeared("library", platform::Uuid::random());  // would flush if its observer outlived it
    }
    notices.post(platform::kApplicationWillTerminate);  // after it is gone: nothing, no crash
  }
  // Five requests from the fixture's own object plus two from this one.
  EXPECT_EQ(f.http->requests().size(), 7u) << "the screen view and skin event of the gone one, no background";
}

TEST(ScreenUsage, PlayerSignals) {
  using S = player::HostSignal;
  using C = player::SettingChange;
  // A name carries a value for some settings, such as "dress:robe", but part, transpose and tempo
  // report just that they changed. Learn keeps its number and drops the text beside it. The
  // signals with nullopt have no event name.
  const struct {
    S signal;
    std::optional<std::string> name;
  } cases[] = {
      {{S::Learn{3, "b3"}}, "learn:3"},
      {{S::Learn{-2, "b1"}}, "learn:-2"},
      {{S::Return{}}, "return"},
      {{S::Setting{{C::Dress{"robe"}}}}, "dress:robe"},
      {{S::Setting{{C::Input{"keys"}}}}, "input:keys"},
      {{S::Setting{{C::Part{"Alto"}}}}, "part"},
      {{S::Setting{{C::Transpose{-3}}}}, "transpose"},
      {{S::Setting{{C::Tempo{0.8}}}}, "tempo"},
      {{S::Setting{{C::Voices{"SATB"}}}}, "voices:SATB"},
      {{S::VoiceTested{}}, "voice-test"},
      {{S::Used{"metronome"}}, "control:metronome"},
      {{S::Play{}}, "play"},
      {{S::SittingFinished{}}, std::nullopt},
      {{S::Played{}}, std::nullopt},
      {{S::Performed{}}, std::nullopt},
      {{S::Orientations{}}, std::nullopt},
      {{S::Back{}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ScreenUsage::eventName(c.signal), c.name) << c.name.value_or("none");
}

}  // namespace
}  // namespace chorvale::shell
