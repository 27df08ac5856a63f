// The Settings screen's core without a window: the sound previews over the
// audio fake and a fake clock, the theme tile's geometry, and the screen's
// state over a cloud key of fakes.

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gst/gst.h>

#include "platform/fake/fakes.hpp"
#include "platform/linux/audio_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "library/settings_screen.hpp"
#include "library/sound_preview.hpp"
#include "library/theme_tile.hpp"
#include "support/main_loop.hpp"
#include "support/settings_fixtures.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::settings {
namespace {

namespace fs = std::filesystem;
using platform::fake::FakeAudio;
using platform::fake::FakeMainActor;
using platform::fake::FakeSoundPlayer;

// Reduces paths to file names and keeps their order, so results can be compared without the
// temporary folder's path.
std::vector<std::string> names(const std::vector<fs::path>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.filename().string());
  return out;
}

// The folder is a real one on disk, because the preview looks its notes up there, while players
// and time are fakes that the test drives.
struct Previews {
  testing::TempFolder resources;
  std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
  std::shared_ptr<FakeMainActor> actor = std::make_shared<FakeMainActor>();
  // Built from the three members above it, so it has to stay below them.
  SoundPreview preview{{audio, actor, resources.path()}};

  // Creates the file for the folder lookup and also registers it with the fake audio, which opens
  // a player only for listed paths. The content is a placeholder and is not decoded.
  fs::path note(const std::string& folder, const std::string& name) {
    auto file = resources / "PlayerWeb" / folder / name;
    fs::create_directories(file.parent_path());
    testing::writeFile(file, "mp3");
    audio->playable.insert(file);
    return file;
  }
};

// Files count when the name is the prefix, a whole number and `a.mp3`. They are ordered by that
// number and, when there are more than three, cut down to three around the middle.
TEST(SoundPreview, ChoirNotesAroundTheMiddleOfTheVoice) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string prefix;
    std::vector<std::string> expected;
  };
  // In the mixed folder 60, 62, 64 and 67 remain, as `SA60a` has no number after the S and `S60e`
  // ends wrongly; of these four the lowest drops out. 9223372036854775808 is one more than a
  // signed 64-bit number can hold, so that file is skipped. `S+61a` counts as 61 and `S-1a` as -1.
  // `A060a` and `A60a` are both 60, so their names decide.
  const std::vector<Case> cases{
      {"the mixed folder",
       {"S60a.mp3", "S62a.mp3", "S64a.mp3", "S67a.mp3", "SA60a.mp3", "S60e.mp3"},
       "S",
       {"S62a.mp3", "S64a.mp3", "S67a.mp3"}},
      {"one file", {"T55a.mp3"}, "T", {"T55a.mp3"}},
      {"two files, lower first", {"B52a.mp3", "B40a.mp3"}, "B", {"B40a.mp3", "B52a.mp3"}},
      {"the prefix and a.mp3 alone", {"Sa.mp3"}, "S", {}},
      {"a number past 2^63", {"S9223372036854775808a.mp3", "S60a.mp3"}, "S", {"S60a.mp3"}},
      {"a lone sign", {"S-a.mp3", "S+a.mp3", "S60a.mp3"}, "S", {"S60a.mp3"}},
      {"signs that count", {"S+61a.mp3", "S-1a.mp3", "S60a.mp3"}, "S", {"S-1a.mp3", "S60a.mp3", "S+61a.mp3"}},
      {"one number twice, by name",
       {"A62a.mp3", "A60b.mp3", "A060a.mp3", "A60a.mp3"},
       "A",
       {"A060a.mp3", "A60a.mp3", "A62a.mp3"}},
      {"another voice's prefix", {"T60a.mp3"}, "S", {}},
  };
  for (const auto& c : cases) {
    // A new folder for every case, as files left from the one before would join the choice.
    Previews p;
    for (const auto& f : c.files) p.note("choir", f);
    EXPECT_EQ(names(p.preview.choirURLs(c.prefix)), c.expected) << c.what;
  }
}

// Each lookup has to answer with an empty list or none, and not throw, whatever is wrong with the
// folders.
TEST(SoundPreview, MissingFoldersAndFilesGiveNoNotes) {
  Previews p;
  EXPECT_TRUE(p.preview.choirURLs("S").empty());
  EXPECT_TRUE(p.preview.pianoURLs().empty());
  // A file where the choir folder should be.
  fs::create_directories(p.resources / "PlayerWeb");
  // Listing something that is not a folder is an error of its own, different from a folder that
  // does not exist.
  testing::writeFile(p.resources / "PlayerWeb" / "choir", "not a folder");
  EXPECT_TRUE(p.preview.choirURLs("S").empty());
  // No resource folder is given at all, so there is not even a path to try.
  SoundPreview noBundle{{p.audio, p.actor, std::nullopt}};
  EXPECT_TRUE(noBundle.choirURLs("S").empty());
  EXPECT_EQ(noBundle.resourceMP3("piano", "60v8"), std::nullopt);
  // Only the middle piano note is there.
  p.note("piano", "60v8.mp3");
  // The piano list leaves out the notes whose files do not exist and keeps the rest.
  EXPECT_EQ(names(p.preview.pianoURLs()), (std::vector<std::string>{"60v8.mp3"}));
}

// Start times are set on the audio clock and the fade on the actor's timer, so the test reads the
// first from the recorded calls and reaches the second by advancing the actor.
TEST(SoundPreview, NotesStartOnTheAudioClockAndFadeAfterTheLast) {
  Previews p;
  std::vector<fs::path> notes{p.note("piano", "48v8.mp3"), p.note("piano", "60v8.mp3"), p.note("piano", "72v8.mp3")};
  p.preview.play(notes, 0.42);
  ASSERT_EQ(p.audio->players.size(), 3u);
  // The fake's audio clock stands at 100.
  const std::vector<std::string> starts{"playAt 100.05", "playAt 100.47", "playAt 100.89"};
  // Note i starts 0.05 + i * 0.42 s after the clock's 100, which gives 100.05, 100.47 and 100.89.
  // The volume is set before the start, so no note begins at another loudness.
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(p.audio->players[i]->calls, (std::vector<std::string>{"volume 0.9 0", starts[i]})) << i;
  EXPECT_EQ(p.audio->sessionFake.category(), platform::AudioCategory::playback);
  EXPECT_TRUE(p.audio->sessionFake.isActive());
  // The last note starts 0.89 s in. At 2.23 s there must be no fade yet; the further 0.02 s takes
  // the time past it.
  p.actor->advance(platform::Seconds(2.23));
  EXPECT_EQ(p.audio->players[0]->calls.size(), 2u);
  p.actor->advance(platform::Seconds(0.02));
  // All the players fade together, to volume 0 over half a second, and not each one after its own
  // note.
  for (auto* player : p.audio->players) EXPECT_EQ(player->calls.back(), "volume 0 0.5");
}

// The timer of the first preview is still pending when the second begins, so its fade must
// recognise that the players have changed and leave the new ones alone.
TEST(SoundPreview, ANewPreviewCutsTheOldOffAndItsFadeDoesNothing) {
  Previews p;
  std::vector<fs::path> notes{p.note("piano", "48v8.mp3"), p.note("piano", "60v8.mp3"), p.note("piano", "72v8.mp3")};
  p.preview.play(notes, 0.42);
  // A copy, because the fake's own list goes on to grow by the three players of the second
  // preview.
  std::vector<FakeSoundPlayer*> first = p.audio->players;
  p.actor->advance(platform::Seconds(1));
  p.preview.play(notes, 0.42);
  ASSERT_EQ(p.audio->players.size(), 6u);
  for (auto* player : first) EXPECT_EQ(player->calls.back(), "stop");
  std::vector<FakeSoundPlayer*> second(p.audio->players.begin() + 3, p.audio->players.end());
  // Again 100.05: the fake's audio clock stands still, although the actor has moved on by a
  // second.
  EXPECT_EQ(second[0]->calls, (std::vector<std::string>{"volume 0.9 0", "playAt 100.05"}));
  // The first preview's fade comes due at 2.24 s and finds its players replaced.
  p.actor->advance(platform::Seconds(1.25));
  for (auto* player : second) EXPECT_EQ(player->calls.size(), 2u);
  // Brings the total to 3.22 s. The second fade is due 2.24 s after its start at 1 s, so at 3.24
  // s, and the 0.04 s below steps over it.
  p.actor->advance(platform::Seconds(0.97));
  EXPECT_EQ(second[0]->calls.back(), "playAt 100.05");
  p.actor->advance(platform::Seconds(0.04));
  for (auto* player : second) EXPECT_EQ(player->calls.back(), "volume 0 0.5");
}

TEST(SoundPreview, AnEmptyOrUnplayableListSilencesAndPlansNothing) {
  Previews p;
  auto note = p.note("piano", "60v8.mp3");
  p.preview.play({note}, 0.42);
  auto* sounding = p.audio->players[0];
  // Counted with the first preview's fade pending. An empty list must neither add a timer nor take
  // that one away, so the number has to stay the same.
  const std::size_t timers = p.actor->pendingTimers();
  p.preview.play({}, 0.42);
  EXPECT_EQ(sounding->calls.back(), "stop");
  EXPECT_TRUE(p.preview.players().empty());
  EXPECT_EQ(p.actor->pendingTimers(), timers);
  // A file no player opens is left out; nothing is left to sound.
  p.preview.play({p.resources / "missing.mp3"}, 0.42);
  EXPECT_TRUE(p.preview.players().empty());
  EXPECT_EQ(p.actor->pendingTimers(), timers);
  // Without sound at all nothing happens and nothing breaks.
  SoundPreview silent{{nullptr, p.actor, p.resources.path()}};
  // With no audio the call has to return before it asks for a player; the note itself is a good
  // one.
  silent.play({note}, 0.42);
  EXPECT_TRUE(silent.players().empty());
}

// An mp3 of our own, a fifth of a second of a tone, through GStreamer's lame encoder.
bool makeMp3(const fs::path& file) {
  // GStreamer has to be initialised before any other call into it, the parsing below included.
  platform::ensureGstreamer();
  // Ten buffers of 882 samples make 8820 samples, which is 0.2 s at 44100 Hz. The quotes around
  // the path keep a blank in it from splitting the description.
  const std::string description =
      "audiotestsrc num-buffers=10 samplesperbuffer=882 ! audioconvert ! lamemp3enc ! "
      "filesink location=\"" +
      file.string() + "\"";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // `gst_parse_launch` can hand back a pipeline and an error at once, so either one counts as a
  // failure and each is released only if it is there.
  if (!pipeline || error) {
    if (error) g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return false;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  // Blocks for at most 10 s. The result is null when the time runs out, which is why the message
  // is checked before it is read or released.
  GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  // Only the end of the stream counts as success; an error message or a timeout returns false.
  const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  // An element has to be back in the NULL state before its last reference goes. This also closes
  // the written file before the caller reads it.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ended;
}

// The one test here with real decoding and a real main loop; the others use the fakes. It needs
// the lame encoder and fails at the assertion where makeMp3 cannot produce a file.
TEST(SoundPreview, PlaysAnMp3ThroughGStreamerToItsEnd) {
  testing::TempFolder folder;
  const auto note = folder / "PlayerWeb" / "piano" / "60v8.mp3";
  fs::create_directories(note.parent_path());
  ASSERT_TRUE(makeMp3(note));
  auto actor = std::make_shared<platform::GlibMainActor>();
  platform::GstAudioOptions options;
  // `sync=true` makes the silent sink keep to the clock, so the note takes its real time and no
  // sound device is needed.
  options.outputSink = "fakesink sync=true";
  // This and the option below keep the result independent of the devices and the sound server of
  // the machine.
  options.monitorDevices = false;
  options.askSoundServer = false;
  auto audio = std::make_shared<platform::GstAudio>(*actor, options);
  SoundPreview preview{{audio, actor, folder.path()}};
  // A file GStreamer cannot read is skipped.
  testing::writeFile(folder / "PlayerWeb" / "piano" / "72v8.mp3", "not an mp3");
  auto files = preview.pianoURLs();
  // Both files are listed, because the lookup goes by name; the broken one falls out only when
  // `play` tries to open it.
  ASSERT_EQ(files.size(), 2u);
  preview.play(files, 0.42);
  ASSERT_EQ(preview.players().size(), 1u);
  auto& player = *preview.players()[0];
  // The tolerance is needed because MP3 stores whole frames of 1152 samples, about 0.026 s each at
  // 44100 Hz, plus padding, so the length is not exactly 0.2 s.
  EXPECT_NEAR(player.duration(), 0.2, 0.06);
  bool finished = false;
  player.setFinishedHandler([&] { finished = true; });
  // The main loop has to turn here, as the actor of this test delivers its work through it.
  EXPECT_TRUE(testing::spinUntil([&] { return finished; }, 10));
  EXPECT_FALSE(player.isPlaying());
}

// Both real widths fit 2.9 times the height, rounded: 60 gives 174, and 72 gives 208.8 and so 209.
// Zero, negative and NaN heights all have to end at width 0.
TEST(ThemeTile, PreviewAndScoreSizes) {
  struct Case {
    double height, width;
  };
  for (auto c : {Case{60, 174}, Case{72, 209}, Case{0, 0}, Case{-5, 0}, Case{NAN, 0}}) {
    ThemeTile tile{Skin::builtIn()[0], false, c.height, {}};
    EXPECT_EQ(tile.previewSize().width, c.width) << c.height;
    auto score = tile.scoreRect();
    // The insets are larger than such a tile, so a plain subtraction would go below zero; the
    // sizes have to stop at 0.
    EXPECT_GE(score.width, 0) << c.height;
    EXPECT_GE(score.height, 0) << c.height;
  }
  ThemeTile sixty{Skin::builtIn()[0], false, 60, {}};
  auto score = sixty.scoreRect();
  EXPECT_EQ(score.x, 12);
  EXPECT_EQ(score.y, 11);
  EXPECT_NEAR(score.width, 99, 1e-9);
  // 60 less 11 above and 11 below.
  EXPECT_EQ(score.height, 38);
  auto paper = sixty.paperRect();
  EXPECT_NEAR(paper.width, 174 - 6 - 57, 1e-9);
  EXPECT_EQ(paper.height, 48);
  // The bird (978 by 563) is bounded by its width: 69 wide, 39.72 high, 4 from the right, 3 from the bottom.
  auto decor = sixty.decorRect(978, 563);
  EXPECT_NEAR(decor.width, 69, 1e-9);
  EXPECT_NEAR(decor.height, 69.0 * 563 / 978, 1e-9);
  EXPECT_NEAR(decor.x + decor.width, 170, 1e-9);
  EXPECT_NEAR(decor.y + decor.height, 57, 1e-9);
  // A picture without a width has no proportions to scale by, so the answer is the empty rectangle
  // and not a division by zero.
  EXPECT_EQ(sixty.decorRect(0, 10), SkinRect{});
}

// Distances are counted in gaps, the space between two staff lines. The size 99 by 38 is the score
// area of the tile of height 60 in the test above.
TEST(ThemeTile, MiniStaffGapStavesAndNoteColours) {
  const auto& paper = Skin::builtIn()[0].colors;
  MiniStaff staff = miniStaffFor(paper);
  auto drawing = staff.layout(99, 38);
  EXPECT_NEAR(drawing.gap, 38.0 / 14, 1e-12);
  // Ten gaps down: the upper staff takes four, six lie between the staves, and the lower staff
  // fills the last four of the 14.
  EXPECT_NEAR(drawing.lowerTop, 27.14, 0.01);
  ASSERT_EQ(drawing.lines.size(), 10u);
  // The fifth line is the bottom of the upper staff, four gaps down: 4 * 38 / 14 is about 10.86.
  EXPECT_NEAR(drawing.lines[4].from.y, 10.86, 0.01);
  ASSERT_EQ(drawing.notes.size(), 18u);
  // Upper note 0 sits at position 5: x = 0.6 * 11, y = 2.5 gaps down.
  EXPECT_NEAR(drawing.notes[0].first.box.x + drawing.notes[0].first.box.width / 2, 6.6, 1e-9);
  EXPECT_NEAR(drawing.notes[0].first.box.y + drawing.notes[0].first.box.height / 2, 2.5 * 38.0 / 14, 1e-9);
  for (std::size_t i = 0; i < 18; ++i) {
    // Notes 3 and 5 carry the two accent colours and all the others the ink. Head and stem of a
    // note share one colour, which the two checks below compare.
    const SkinColor expected = i == 3 ? paper.pink : i == 5 ? paper.accent : paper.ink;
    EXPECT_EQ(drawing.notes[i].first.color, expected) << i;
    EXPECT_EQ(drawing.notes[i].second.color, expected) << i;
  }
  EXPECT_EQ(drawing.playhead.from.x, 49.5);
  // From 63 points up the gap stays 4.5 and the staves move apart.
  for (double h : {63.0, 90.0}) {
    // 63 / 14 is exactly 4.5, where the limit sets in. The lower staff is four gaps high, so it
    // starts 18 above the bottom: at 45 for a height of 63 and at 72 for 90.
    auto tall = staff.layout(99, h);
    EXPECT_EQ(tall.gap, 4.5) << h;
    EXPECT_EQ(tall.lowerTop, h - 18) << h;
  }
  auto none = staff.layout(0, 0);
  EXPECT_EQ(none.gap, 0);
  // With no area at all the layout still yields its notes, so their boxes have to stay usable
  // numbers.
  for (const auto& [head, stem] : none.notes) EXPECT_FALSE(std::isnan(head.box.x) || head.box.width < 0);
}

// Descriptions are kept in a table apart from the skins and joined by id. A built-in skin added
// without its entry stops here, with its id in the message.
TEST(ThemeTile, EveryBuiltInSkinHasItsDescription) {
  for (const auto& skin : Skin::builtIn()) {
    ThemeTile tile{skin, false, 60, {}};
    ASSERT_NE(tile.about(), nullptr) << skin.id;
  }
  EXPECT_EQ(ThemeTile::aboutTable().at("chapel").about, "Cream and gold, sage leaves and a dove");
  EXPECT_EQ(ThemeTile::aboutTable().at("twilight").picture, (SkinPicture{"skin_twilight_decor_arch", 611, 760}));
}

// The screen's state over a cloud key of fakes, with a scripted sign-in.
struct Screen {
  testing::TempFolder folder;
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::shared_ptr<FakeMainActor> actor = std::make_shared<FakeMainActor>();
  std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
  std::shared_ptr<platform::fake::FakePasteboard> pasteboard = std::make_shared<platform::fake::FakePasteboard>();
  // Each started sign-in leaves its completion here. Calling one answers that attempt, and the
  // size tells how many were started.
  std::vector<testing::SignInDone> signIns;
  std::shared_ptr<recognition::CloudKey> cloud;
  player::HostStateStore modules{folder / "Modules"};
  SoundPreview preview{{audio, actor, folder / "Resources"}};
  // Declared after `modules` and `preview`, which it holds as raw pointers, so it is destroyed
  // before them. Tests also reset it early to let answers arrive after the view has gone.
  std::unique_ptr<PlayerSettingsView> view;
  int changes = 0;
  platform::Subscription watch;

  explicit Screen(std::optional<std::string> base = std::string("https://read.chorvale.example/api")) {
    cloud = testing::fakeCloudKey(settings, actor, std::move(base), &signIns);
    make();
  }
  // Replaces the view and subscribes to the new one. The stores and the cloud key stay, so what
  // the new view knows of earlier picks comes from them.
  void make() {
    view = std::make_unique<PlayerSettingsView>(PlayerSettingsView::Environment{
        .settings = settings, .cloud = cloud, .modules = &modules, .preview = &preview, .pasteboard = pasteboard});
    watch = view->onChange([this] { ++changes; });
  }
};

TEST(SettingsScreen, NarrowBelow820AndAColumnOfAtMost1040) {
  struct Case {
    double width;
    bool narrow;
    double x, column;
  };
  // 819 is narrow with 16 on each side, which leaves 787; 820 has 22 on each side and leaves 776.
  // At 1400 the column stops at 1040 and is centred: (1400 - 1040) / 2 is 180. A width of 20 is
  // less than its margins, so the column is 0 wide in the middle, at 10. NaN counts as narrow.
  for (auto c : {Case{819, true, 16, 787}, Case{820, false, 22, 776}, Case{1400, false, 180, 1040},
                 Case{20, true, 10, 0}, Case{NAN, true, 0, 0}}) {
    EXPECT_EQ(PlayerSettingsView::isNarrow(c.width), c.narrow) << c.width;
    auto column = PlayerSettingsView::column(c.width);
    EXPECT_EQ(column.x, c.x) << c.width;
    EXPECT_EQ(column.width, c.column) << c.width;
  }
}

// An accepted key empties the field and appears masked; a refused one stays in the field so it can
// be corrected.
TEST(SettingsScreen, KeyFieldTexts) {
  struct Case {
    const char* typed;
    bool refused;
    const char* kept;    // the field afterwards
    const char* masked;  // the saved key's box; empty: the entry row
  };
  // Blanks at the ends are trimmed, but one inside refuses the key, as does the bare prefix. The
  // mask shows the prefix and the last four characters, and the accented row proves that
  // characters are counted and not bytes, since each é takes two bytes in UTF-8.
  const std::vector<Case> cases{
      {"  cvk_abcdefgh1234 \n", false, "", "cvk_\u20261234"},
      {"cvk_", true, "cvk_", ""},
      {"cvk_abc def", true, "cvk_abc def", ""},
      {"sk-abcdefgh", true, "sk-abcdefgh", ""},
      {"cvk_\u00e9t\u00e9\u00e9\u00e9", false, "", "cvk_\u2026t\u00e9\u00e9\u00e9"},
  };
  for (const auto& c : cases) {
    Screen s;
    s.view->keyText = c.typed;
    // True for the bad keys as well: the button asks only for some text, and the form of the key
    // is judged on saving.
    EXPECT_TRUE(s.view->canSave());
    s.view->saveKey();
    EXPECT_EQ(s.view->keyRefused, c.refused) << c.typed;
    EXPECT_EQ(s.view->keyText, c.kept) << c.typed;
    // No saved key reads as an empty string here, which is how the table writes the entry row.
    EXPECT_EQ(s.view->maskedKey().value_or(""), c.masked) << c.typed;
  }
  Screen s;
  EXPECT_FALSE(s.view->canSave());
  s.view->keyText = "x";
  EXPECT_TRUE(s.view->canSave());
  s.view->saveKey();
  EXPECT_TRUE(s.view->keyRefused);
  EXPECT_EQ(s.view->refusalLine(), "That is not a Chorvale key: it starts with cvk_");
  // Return in the field once it is empty again clears the red border.
  s.view->keyText.clear();
  // Saving an empty field is not a refusal; it only takes the earlier one back.
  s.view->saveKey();
  EXPECT_FALSE(s.view->keyRefused);
  // A saved key is removed; the refusal keeps its value.
  s.view->keyText = "cvk_12345678";
  s.view->saveKey();
  EXPECT_EQ(s.view->maskedKey(), "cvk_\u20265678");
  s.view->removeKey();
  EXPECT_EQ(s.view->maskedKey(), std::nullopt);
  EXPECT_EQ(s.view->keyPlaceholder(), "cvk_\u2026");
}

// Reading the clipboard is asynchronous, and the fake answers when the test says so. Between the
// two calls the field has to stay as it was.
TEST(SettingsScreen, PasteTrimsAndRefusesAnOverlongText) {
  Screen s;
  s.pasteboard->text = " \tcvk_pasted9876\n";
  s.view->pasteKey();
  EXPECT_EQ(s.view->keyText, "");  // the clipboard answers later
  EXPECT_EQ(s.pasteboard->answerReads(), 1);
  EXPECT_EQ(s.view->keyText, "cvk_pasted9876");
  EXPECT_EQ(s.view->maskedKey(), std::nullopt);  // pasting does not save
  s.pasteboard->text = std::nullopt;
  s.view->pasteKey();
  s.pasteboard->answerReads();
  // An empty clipboard leaves the earlier text in place and does not clear it.
  EXPECT_EQ(s.view->keyText, "cvk_pasted9876");
  // 5004 characters with the right prefix, so only the length can be the reason for the refusal.
  // The field keeps what it had.
  s.pasteboard->text = "cvk_" + std::string(5000, 'a');
  s.view->pasteKey();
  s.pasteboard->answerReads();
  EXPECT_EQ(s.view->keyText, "cvk_pasted9876");
  EXPECT_TRUE(s.view->keyRefused);
  // An answer after the screen's state went reaches nothing.
  s.pasteboard->text = "cvk_late1234";
  s.view->pasteKey();
  // The read is still open when the view goes. The fake delivers its one answer anyway, so the
  // callback has to notice that the view is gone and not touch it.
  s.view.reset();
  EXPECT_EQ(s.pasteboard->answerReads(), 1);
}

// Follows `signingIn` and `signInFailed` through a cancelled attempt, a successful one, a sign-out
// and an attempt that outlives the view.
TEST(SettingsScreen, SignInRunsOnceAndACancelShowsTheRedLine) {
  Screen s;
  // The base address ends in a path, and the question names the host alone.
  EXPECT_EQ(s.view->accountQuestion(), "Have an account on read.chorvale.example?");
  s.view->startSignIn();
  EXPECT_TRUE(s.view->signingIn);
  EXPECT_EQ(s.view->signInTitle(), "Signing in\u2026");
  s.view->startSignIn();
  // The second start came while the first was running and opened nothing. The assertion also
  // guards the index below.
  ASSERT_EQ(s.signIns.size(), 1u);
  s.signIns[0](std::nullopt);
  // The answer is handed on through the actor, so its queue is run before the flags are checked.
  s.actor->runPending();
  EXPECT_FALSE(s.view->signingIn);
  EXPECT_TRUE(s.view->signInFailed);
  s.view->startSignIn();
  // Checked before the second attempt is answered: starting again is enough to take the red line
  // away.
  EXPECT_FALSE(s.view->signInFailed);
  ASSERT_EQ(s.signIns.size(), 2u);
  s.signIns[1](recognition::AccountSignInResult{"cvk_signedin0001", std::string("alice@example.org")});
  s.actor->runPending();
  EXPECT_FALSE(s.view->signInFailed);
  EXPECT_TRUE(s.view->signedIn());
  EXPECT_EQ(s.view->signedInEmail(), "alice@example.org");
  s.view->signOut();
  EXPECT_FALSE(s.view->signedIn());
  // The screen's state goes while a sign-in runs; its answer reaches nothing.
  s.view->startSignIn();
  s.view.reset();
  s.signIns.back()(std::nullopt);
  s.actor->runPending();
  // Without a cloud address there is no sign-in.
  Screen none(std::nullopt);
  EXPECT_FALSE(none.view->hasCloud());
  none.view->startSignIn();
  EXPECT_TRUE(none.signIns.empty());
  EXPECT_FALSE(none.view->signingIn);
}

// Takes one good key and one bad key through saving, showing and removing, then searches
// everything that was logged for pieces of them.
TEST(SettingsScreen, NoKeyReachesTheLog) {
  // Opened before the screen and read after the inner block has destroyed it, so lines written
  // while the screen shuts down are searched too.
  platform::LogCapture log;
  {
    Screen s;
    s.view->keyText = " cvk_secretvalue42 ";
    s.view->saveKey();
    s.view->keyText = "cvk_wrong key";
    s.view->saveKey();
    s.view->appeared();
    s.actor->runPending();
    s.view->removeKey();
    // Lets work that was put off by up to 5 s run, so its log lines are caught as well.
    s.actor->advance(platform::Seconds(5));
  }
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("secretvalue"), std::string::npos) << line;
    EXPECT_EQ(line.find("wrong key"), std::string::npos) << line;
    // The tail of the good key, so a line that drops the beginning and logs only the end is found
    // too.
    EXPECT_EQ(line.find("alue42"), std::string::npos) << line;
  }
}

TEST(SettingsScreen, SoundChoicesAndDetailLines) {
  using P = player::PianoSound;
  struct Case {
    P sound;
    bool narrow;
    const char* piano;
    const char* voice;
  };
  // The flags stand in the order recorded, light, vocal, ah. A generated piano ignores `light`,
  // and a voice played on the piano ignores `ah`. The width shortens the piano line only; the
  // voice line does not take it into account.
  const std::vector<Case> cases{
      {{true, false, true, true},
       false,
       "Four loudness layers \u00b7 7 MB",
       "Recorded singers, every note on \u201cah\u201d. Heard from the next piece you open."},
      {{true, true, true, false},
       true,
       "4 MB",
       "Recorded singers, each syllable on its vowel. Heard from the next piece you open."},
      {{true, false, false, true},
       true,
       "7 MB",
       "The choir's parts played on the piano. Heard from the next piece you open."},
      {{false, true, true, true},
       false,
       "Made by the app itself: nothing to load, sounds electronic",
       "Recorded singers, every note on \u201cah\u201d. Heard from the next piece you open."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlayerSettingsView::pianoDetail(c.sound, c.narrow), c.piano);
    EXPECT_EQ(PlayerSettingsView::voiceDetail(c.sound), c.voice);
  }
  Screen s;
  using F = PlayerSettingsView::SoundFlag;
  // Reads the labels off a freshly built choice, so each expectation below covers one flag at one
  // width.
  auto labels = [&](F flag, bool narrow) {
    std::vector<std::string> out;
    for (const auto& segment : s.view->soundChoice(flag, narrow).segments()) out.push_back(segment.label);
    return out;
  };
  EXPECT_EQ(labels(F::recorded, false), (std::vector<std::string>{"Grand piano", "Generated piano"}));
  EXPECT_EQ(labels(F::recorded, true), (std::vector<std::string>{"Grand piano", "Generated"}));
  EXPECT_EQ(labels(F::light, false), (std::vector<std::string>{"Full", "Light"}));
  EXPECT_EQ(labels(F::ah, true), (std::vector<std::string>{"Words' vowels", "All on \u201cah\u201d"}));
  EXPECT_EQ(labels(F::ah, false), (std::vector<std::string>{"The words' vowels", "All on \u201cah\u201d"}));
  // The singers are the default, and for this flag the first segment stands for true.
  EXPECT_TRUE(s.view->soundChoice(F::vocal, false).segments()[0].selected);
}

// All four flags are stored as one record, so a pick of one must carry the other three along
// unchanged.
TEST(SettingsScreen, EveryPickStoresTheWholeRecordAndHiddenFlagsKeepTheirValue) {
  Screen s;
  using F = PlayerSettingsView::SoundFlag;
  s.view->reloadOnAppear();
  // Index 1 means true for `light` and, on the next line, false for `recorded`: the first segment
  // is the default look of the row, not a fixed truth value.
  s.view->soundChoice(F::light, false).pickAt(1);
  s.view->soundChoice(F::recorded, false).pickAt(1);
  // A missing record turns into empty bytes, so the comparison fails with a readable difference
  // instead of reading an absent value.
  auto stored = s.settings->data(player::kPianoSoundKey).value_or(platform::Bytes{});
  EXPECT_EQ(std::string(stored.begin(), stored.end()), R"({"ah":true,"light":true,"recorded":false,"vocal":true})");
  // The layers row hid; showing it again shows Light still.
  s.view->soundChoice(F::recorded, false).pickAt(0);
  EXPECT_TRUE(s.view->soundChoice(F::light, false).segments()[1].selected);
  s.view->soundChoice(F::vocal, false).pickAt(1);
  s.view->soundChoice(F::ah, false).pickAt(0);
  // A new screen state reads what was stored.
  s.make();
  s.view->reloadOnAppear();
  // In field order: recorded and light are true, vocal and ah false. These are the four picks
  // above, read by a view that saw none of them.
  EXPECT_EQ(s.view->sound, (player::PianoSound{true, true, false, false}));
  // Something else written while hidden shows on the next showing; what does not decode is the default.
  const std::string junk = "not json";
  s.settings->set(player::kPianoSoundKey, platform::Bytes(junk.begin(), junk.end()));
  // Showing the screen reads the record again, so a change made elsewhere does not wait for a new
  // view.
  s.view->appeared();
  EXPECT_EQ(s.view->sound, player::PianoSound{});
  // A save that fails keeps the stored value, and the card the pick.
  s.settings->failSaves = true;
  s.view->pick(F::recorded, false);
  // The failed save does not undo the pick on the card, so card and store differ until a later
  // save succeeds.
  EXPECT_FALSE(s.view->sound.recorded);
}

// The line to play is looked up at each preview: the account is saved between two calls, and the
// same view follows it.
TEST(SettingsScreen, TheVoicePreviewFollowsTheSingersLine) {
  Screen s;
  for (const char* name : {"S60a.mp3", "A55a.mp3", "A57a.mp3", "A60a.mp3"}) {
    auto file = s.folder / "Resources" / "PlayerWeb" / "choir" / name;
    fs::create_directories(file.parent_path());
    testing::writeFile(file, "mp3");
    // Writing the file makes it findable, and this makes it playable; a note needs both.
    s.audio->playable.insert(file);
  }
  auto piano = s.folder / "Resources" / "PlayerWeb" / "piano" / "60v8.mp3";
  fs::create_directories(piano.parent_path());
  testing::writeFile(piano, "mp3");
  s.audio->playable.insert(piano);
  // The cast holds because the preview's players all come from the FakeAudio of this screen.
  auto played = [&] {
    std::vector<std::string> out;
    for (const auto& player : s.preview.players())
      out.push_back(static_cast<FakeSoundPlayer&>(*player).file.filename().string());
    return out;
  };
  // Nothing is saved for the account yet, and the preview falls back to the soprano files of the
  // folder.
  EXPECT_EQ(s.view->voicePrefix(), "S");
  s.view->playVoicePreview();
  EXPECT_EQ(played(), (std::vector<std::string>{"S60a.mp3"}));
  player::HostState::Account account;
  account.profile = player::HostState::Account::Profile{"A"};
  s.modules.saveAccount(account);
  s.view->playVoicePreview();
  EXPECT_EQ(played(), (std::vector<std::string>{"A55a.mp3", "A57a.mp3", "A60a.mp3"}));
  // With the singers off the voice is the piano, so the saved line no longer matters and the piano
  // note sounds.
  s.view->pick(PlayerSettingsView::SoundFlag::vocal, false);
  s.view->playVoicePreview();
  EXPECT_EQ(played(), (std::vector<std::string>{"60v8.mp3"}));
  // A line brought from another computer is only compared with listed names.
  testing::writeFile(s.modules.accountFile(),
                     R"({"profile":{"divisi":"upper","line":"../piano/60","source":"chosen"},"xp":0})");
  s.view->pick(PlayerSettingsView::SoundFlag::vocal, true);
  s.view->playVoicePreview();
  // The stored line would lead out of the choir folder to the piano note if it were joined into a
  // path. The loop also passes when nothing plays at all.
  for (const auto& name : played()) EXPECT_NE(name, "60v8.mp3");
}

}  // namespace
}  // namespace chorvale::settings
