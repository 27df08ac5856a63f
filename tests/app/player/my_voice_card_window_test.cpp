// The singing-voice card in a real GTK window, under xvfb-run: its two
// forms with and without a profile and a proposal, saved beside the program,
// and a click on a line.

#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "player/gtk/my_voice_card_widget.hpp"
#include "settings/skin.hpp"
#include "support/gtk_display.hpp"
#include "support/temp_folder.hpp"
#include "support/widget_pictures.hpp"

namespace chorvale::player::gtk {
namespace {

namespace fs = std::filesystem;
using testing::spinUntil;

// Handed to the widget as a function, not as a value, so the widget makes the call.
settings::SkinColors colors() { return settings::Skin::builtIn()[0].colors; }

// Kept at namespace scope because the case table stores its c_str() pointer, which must stay valid
// through the whole loop.
const std::string kAltoLower = R"({"profile":{"divisi":"lower","line":"A","source":"chosen"},"xp":0})";

TEST(MyVoiceCardWindow, BothFormsWithAndWithoutAProfile) {
  NEED_DISPLAY();
  struct Case {
    const char* shot;
    bool compact;
    const char* account;   // nullptr: none
    const char* proposal;  // nullptr: none
    std::vector<std::string> shown, hidden;
  };
  // The hint is expected where there is no profile, and the full alto case checks that it goes
  // away once a line is chosen.
  const std::string hint = std::string(MyVoiceCard::kHint);
  const Case cases[] = {
      {"full-none.png", false, nullptr, nullptr, {"My singing voice", hint, "Soprano", "C4\u2013A5"}, {"Use T"}},
      {"full-alto.png",
       false,
       kAltoLower.c_str(),
       nullptr,
       {"Where the alto divides", "Alto 2 \u00b7 lower line", "Pieces with one alto line ignore this"},
       {hint}},
      {"full-proposal.png", false, kAltoLower.c_str(), R"({"line":"T"})", {"The voice test heard Tenor", "Use T"}, {}},
      {"compact-none.png", true, nullptr, nullptr, {"The part a score opens on", hint}, {}},
      {"compact-alto.png",
       true,
       kAltoLower.c_str(),
       nullptr,
       {"Alto 1 \u00b7 upper", "Alto 2 \u00b7 lower"},
       {"Where the alto divides"}},
      {"compact-proposal.png",
       true,
       kAltoLower.c_str(),
       R"({"line":"T"})",
       {"The voice test heard Tenor", "Use T"},
       {}},
  };
  // Every case gets its own folder, store and window, so no profile or proposal carries over into
  // the next picture.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    testing::TempFolder dir;
    HostStateStore store(dir.path());
    if (c.account) testing::writeFile(store.accountFile(), c.account);
    if (c.proposal) testing::writeFile(store.proposalFile(), c.proposal);
    // Declared after the folder and the store, so the window and the managed card inside it are
    // destroyed before them.
    Gtk::Window window;
    window.set_default_size(c.compact ? 420 : 760, 200);
    // The files are already in place here. The test calls no refresh, so the widget has to load
    // them itself.
    auto* card = Gtk::make_managed<MyVoiceCardWidget>(store, c.compact, colors);
    window.set_child(*card);
    window.present();
    // Mapping happens while the main loop runs, so the picture has to wait for it. A window that
    // does not map in time ends the whole test, not just this case.
    ASSERT_TRUE(spinUntil([&] { return window.get_mapped(); }, 5));
    auto picture = testing::pictureOf(GTK_WIDGET(window.gobj()), GTK_WIDGET(card->gobj()),
                                      fs::path(CHORVALE_SCREENSHOT_DIR) / "voice-card" / c.shot);
    // A card that failed to draw would be a flat area of very few colours; text with smoothed
    // edges brings in more than 8.
    EXPECT_GT(picture.colours(), 8u) << "not blank";
    for (const auto& text : c.shown) EXPECT_TRUE(testing::showsText(GTK_WIDGET(card->gobj()), text)) << text;
    // Absence matters as well: the compact form shows both alto options but must leave out the
    // label "Where the alto divides".
    for (const auto& text : c.hidden) EXPECT_FALSE(testing::showsText(GTK_WIDGET(card->gobj()), text)) << text;
    window.hide();
  }
}

// Walks one profile through its states: none, (A, upper), (A, lower), then null. The file is
// checked straight after each click, since emitting a signal runs its handlers before it returns,
// while changes on the card are awaited in the main loop.
TEST(MyVoiceCardWindow, AClickOnALineChoosesItAndTheCardShowsIt) {
  NEED_DISPLAY();
  testing::TempFolder dir;
  HostStateStore store(dir.path());
  Gtk::Window window;
  window.set_default_size(760, 200);
  auto* card = Gtk::make_managed<MyVoiceCardWidget>(store, false, colors);
  window.set_child(*card);
  window.present();
  ASSERT_TRUE(spinUntil([&] { return window.get_mapped(); }, 5));
  GtkWidget* alto = testing::buttonShowing(GTK_WIDGET(card->gobj()), "Alto");
  // The signal below needs a real widget, so a missing button has to stop the test here.
  ASSERT_TRUE(alto);
  g_signal_emit_by_name(alto, "clicked");
  EXPECT_EQ(platform::readWholeFile(store.accountFile()),
            R"({"profile":{"divisi":"upper","line":"A","source":"chosen"},"xp":0})");
  // The divisi options belong to a chosen line, so the lower one is looked up only after the card
  // has redrawn with the new profile.
  ASSERT_TRUE(spinUntil([&] { return testing::showsText(GTK_WIDGET(card->gobj()), "Where the alto divides"); }, 5));
  // The lower option, then Alto again, which clears the profile.
  GtkWidget* lower = testing::buttonShowing(GTK_WIDGET(card->gobj()), "Alto 2 \u00b7 lower line");
  ASSERT_TRUE(lower);
  g_signal_emit_by_name(lower, "clicked");
  EXPECT_EQ(platform::readWholeFile(store.accountFile()),
            R"({"profile":{"divisi":"lower","line":"A","source":"chosen"},"xp":0})");
  // Waits on the model and not on a text, because the lower option's text was on the card before
  // the click and would prove nothing.
  ASSERT_TRUE(
      spinUntil([&] { return card->model().account->profile->divisi == HostState::Account::Profile::Divisi::lower; }));
  // The condition is never true, so this runs the main loop for its full time, and the result is
  // ignored on purpose. The Alto button is looked up again only afterwards, from what the card
  // then shows.
  spinUntil([] { return false; }, 0.2);
  g_signal_emit_by_name(testing::buttonShowing(GTK_WIDGET(card->gobj()), "Alto"), "clicked");
  // Clearing the profile writes null and keeps both the file and its xp.
  EXPECT_EQ(platform::readWholeFile(store.accountFile()), R"({"profile":null,"xp":0})");
  ASSERT_TRUE(spinUntil([&] { return testing::showsText(GTK_WIDGET(card->gobj()), std::string(MyVoiceCard::kHint)); }));
}

TEST(MyVoiceCardWindow, ShownAgainItReadsTheFilesAgain) {
  NEED_DISPLAY();
  testing::TempFolder dir;
  HostStateStore store(dir.path());
  Gtk::Window window;
  auto* card = Gtk::make_managed<MyVoiceCardWidget>(store, true, colors);
  window.set_child(*card);
  window.present();
  ASSERT_TRUE(spinUntil([&] { return window.get_mapped(); }, 5));
  // Fixes the starting point: the first showing found no account, so the B seen later can only
  // come from another read.
  EXPECT_FALSE(card->model().selectedLine());
  window.hide();
  // A voice test in the player while the card was away.
  store.recordVoiceTest({40, 70, {45, 65}, "B"}, "x");
  window.present();
  // Nothing here calls refresh, so being shown again has to bring it about. With no profile stored
  // before, the result of the voice test is selected at once, without a proposal to take.
  // Comparing optionals keeps the condition valid while no line is selected.
  ASSERT_TRUE(spinUntil([&] { return card->model().selectedLine() == std::optional<std::string>("B"); }, 5));
  EXPECT_TRUE(testing::showsText(GTK_WIDGET(card->gobj()), "Bass 1 \u00b7 upper"));
}

}  // namespace
}  // namespace chorvale::player::gtk
