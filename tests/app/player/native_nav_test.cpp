/*
 * Follows navigation buttons from a JSON message to their place on the screen and back: entries
 * are parsed into buttons, a notice carries the list, an overlay works out sizes and centres, and
 * a press posts a notice with the button's id and kind. Parsing is lenient, so a bad entry or list
 * yields fewer buttons or none instead of an error. All of it runs without a window.
 */
#include <gtest/gtest.h>

#include "player/native_nav.hpp"

namespace chorvale::player {
namespace {

using Kind = NativeNavButton::Kind;

// An entry needs a string id, a lower-case kind, numbers for its frame, and a width and height
// above zero. Seven of the nine entries break one of these rules and drop out alone, so the valid
// ones at both ends survive in their order.
TEST(NativeNav, EachEntryOfAListIsReadOrDroppedOnItsOwn) {
  auto body = nlohmann::json::parse(R"({"type": "nav", "buttons": [
    {"id": "leave", "kind": "back", "x": 10, "y": 20, "width": 30, "height": 80},
    {"id": "wrong case", "kind": "Back", "x": 0, "y": 0, "width": 50, "height": 50},
    {"kind": "done", "x": 0, "y": 0, "width": 50, "height": 50},
    {"id": "text x", "kind": "done", "x": "4", "y": 0, "width": 50, "height": 50},
    {"id": "flat", "kind": "done", "x": 0, "y": 0, "width": 0, "height": 50},
    {"id": "upside", "kind": "done", "x": 0, "y": 0, "width": 50, "height": -3},
    {"id": 7, "kind": "done", "x": 0, "y": 0, "width": 50, "height": 50},
    "not an object",
    {"id": "finish", "kind": "done", "x": 500.5, "y": 8, "width": 90, "height": 36, "alpha": 0.5}
  ]})");
  auto buttons = NativeNavButton::list(body);
  // A wrong count has to stop the test, as the next lines index both buttons.
  ASSERT_EQ(buttons.size(), 2u);
  // This entry has no alpha key, which counts as 1.
  EXPECT_EQ(buttons[0], (NativeNavButton{"leave", Kind::back, {10, 20, 30, 80}, 1}));
  EXPECT_EQ(buttons[1], (NativeNavButton{"finish", Kind::done, {500.5, 8, 90, 36}, 0.5}));
}

TEST(NativeNav, OpacityIsClampedIntoZeroToOne) {
  const struct {
    const char* alpha;  // the JSON of the key's value, or empty for none
    double expected;
  } cases[] = {{"1.7", 1}, {"-0.3", 0}, {"", 1}, {"\"half\"", 1}, {"0.25", 0.25}, {"0", 0}};
  for (const auto& c : cases) {
    std::string entry = R"({"id": "b", "kind": "done", "x": 0, "y": 0, "width": 10, "height": 10)";
    // An empty string leaves the key out. A missing value and a non-numeric one both give 1,
    // unlike -0.3, which is a number and is clamped to 0.
    if (*c.alpha) entry += std::string(R"(, "alpha": )") + c.alpha;
    entry += "}";
    auto button = NativeNavButton::fromMessage(nlohmann::json::parse(entry));
    ASSERT_TRUE(button) << entry;
    EXPECT_EQ(button->alpha, c.expected) << entry;
  }
}

TEST(NativeNav, AMessageWithoutAListRemovesEveryButton) {
  for (const char* body : {R"({"type": "nav", "buttons": []})", R"({"type": "nav"})",
                           R"({"type": "nav", "buttons": {"id": "b"}})", R"({"type": "nav", "buttons": null})"}) {
    // An object or null in place of the array is read as an empty list, just like a missing key.
    EXPECT_TRUE(NativeNavButton::list(nlohmann::json::parse(body)).empty()) << body;
  }
}

TEST(NativeNav, BackTakesAtLeastFortyFourAndDoneOnlyItsCentre) {
  NativeNavOverlay overlay{{
      {"narrow", Kind::back, {0, 0, 30, 80}, 1},
      {"wide", Kind::back, {100, 10, 60, 80}, 0.4},
      {"done", Kind::done, {200, 300, 120, 40}, 1},
  }};
  auto placed = overlay.layout();
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].button.id, "narrow") << "the list order is the stacking order";
  // The width of 30 is raised to the least side of 44, and the height of 80 does not enlarge it
  // further. The centre still comes from the given frame, 0 + 30 / 2 = 15, so the button grows
  // evenly around it.
  EXPECT_EQ(placed[0].side, 44);
  EXPECT_EQ(placed[0].centreX, 15);
  EXPECT_EQ(placed[0].centreY, 40);
  EXPECT_EQ(placed[1].side, 60);
  EXPECT_EQ(placed[1].centreX, 130);
  EXPECT_EQ(placed[1].centreY, 50);
  EXPECT_EQ(placed[1].button.alpha, 0.4);
  EXPECT_EQ(placed[2].side, 0) << "Done keeps its own size";
  EXPECT_EQ(placed[2].centreX, 260);
  EXPECT_EQ(placed[2].centreY, 320);
  EXPECT_TRUE(NativeNavOverlay{}.layout().empty());
}

TEST(NativeNav, APressPostsOneNoticeWithTheIdAndKind) {
  platform::NotificationCentre centre;
  std::vector<std::pair<std::string, std::string>> heard;
  auto observation = centre.observe(kPlayerNavPressedNotice, [&](const platform::Notification& n) {
    heard.emplace_back(*n.value<std::string>("id"), *n.value<std::string>("kind"));
  });
  // The notices must have arrived by the time press returns, since the list is compared right
  // afterwards with no loop run in between.
  NativeNavButton{"leave", Kind::back, {0, 0, 44, 44}, 1}.press(centre);
  NativeNavButton{"finish", Kind::done, {0, 0, 44, 44}, 1}.press(centre);
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::string>>{{"leave", "back"}, {"finish", "done"}}));
}

TEST(NativeNav, TheScreenReadsTheListFromTheNotice) {
  // The notice carries the parsed buttons as a C++ vector, not as JSON. Another type under the
  // same key, or no key at all, reads as an empty list.
  platform::Notification withList{kPlayerNavNotice,
                                  {{"buttons", std::vector<NativeNavButton>{{"b", Kind::done, {0, 0, 1, 1}, 1}}}}};
  platform::Notification withOther{kPlayerNavNotice, {{"buttons", std::string("b")}}};
  EXPECT_EQ(navButtonsOf(withList).size(), 1u);
  EXPECT_TRUE(navButtonsOf(withOther).empty());
  EXPECT_TRUE(navButtonsOf(platform::Notification{kPlayerNavNotice, {}}).empty());
}

}  // namespace
}  // namespace chorvale::player
