// The window, the web view and drops in a real GTK window: these tests need a
// display (run them under xvfb-run).

#include <gdk/gdk.h>
#include <gst/gst.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <giomm/init.h>
#include <gtkmm/init.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/folder_server.hpp"
#include "platform/linux/films_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/pickers_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "platform/linux/web_view_linux.hpp"
#include "platform/log.hpp"
#include "platform/notification_centre.hpp"
#include "shell/start.hpp"
#include "support/gtk_display.hpp"
#include "support/main_loop.hpp"
#include "support/temp_folder.hpp"
#include "support/window_drop.hpp"

namespace chorvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::dropFiles;
using testing::dropTargetOf;
using testing::spinUntil;
using testing::TempFolder;
using testing::writeFile;

void collect(GtkWidget* w, std::vector<GtkWidget*>& out) {
  out.push_back(w);
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) collect(c, out);
}

std::vector<GtkWidget*> widgetsOf(LinuxShell& shell) {
  std::vector<GtkWidget*> all;
  collect(GTK_WIDGET(shell.window()->gobj()), all);
  return all;
}

// Waits until the window has drawn a frame of what it holds now.
void waitForFrame(LinuxShell& shell) {
  GtkWidget* w = GTK_WIDGET(shell.window()->gobj());
  GdkFrameClock* clock = gtk_widget_get_frame_clock(w);
  ASSERT_TRUE(clock);
  int painted = 0;
  gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &painted);
  gtk_widget_queue_draw(w);
  EXPECT_TRUE(spinUntil([&] { return painted > 0; }));
  g_signal_handler_disconnect(clock, id);
}

// Shows the shell's window and waits until it has been drawn at its size.
void showAndWait(LinuxShell& shell, int width, int height) {
  shell.showWindow();
  GtkWidget* w = GTK_WIDGET(shell.window()->gobj());
  ASSERT_TRUE(spinUntil([&] {
    return gtk_widget_get_mapped(w) && gtk_widget_get_width(w) == width && gtk_widget_get_height(w) == height;
  })) << "the window is "
      << gtk_widget_get_width(w) << "x" << gtk_widget_get_height(w);
  waitForFrame(shell);
}

TEST(Window, OpensWithItsThreeTabsAndItsScreenshotIsTheWindowsSizeAndNotBlank) {
  NEED_DISPLAY();
  GlibMainActor actor;
  LinuxShellOptions options;
  options.width = 800;
  options.height = 600;
  LinuxShell shell(actor, options);
  std::vector<ScenePhase> phases;
  shell.setScenePhaseHandler([&](ScenePhase p) { phases.push_back(p); });
  std::vector<std::size_t> chosen;
  shell.setTabSelectionHandler([&](std::size_t i) { chosen.push_back(i); });
  shell::openWindow(shell);
  showAndWait(shell, 800, 600);
  EXPECT_NE(shell.scenePhase(), ScenePhase::background) << "a shown window is active or inactive";
  EXPECT_TRUE(shell.hasKeyWindow());

  // The tab bar: three buttons, titled in order.
  std::vector<std::string> titles;
  std::vector<GtkWidget*> buttons;
  for (GtkWidget* w : widgetsOf(shell)) {
    if (GTK_IS_TOGGLE_BUTTON(w)) buttons.push_back(w);
    if (GTK_IS_LABEL(w) && gtk_widget_get_ancestor(w, GTK_TYPE_TOGGLE_BUTTON)) {
      titles.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Home", "Library", "Settings"}));
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(shell.selectedTab(), 0u);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[0])));

  // The user's click reaches the handler; the program's own choice does not.
  g_signal_emit_by_name(buttons[2], "clicked");
  EXPECT_EQ(shell.selectedTab(), 2u);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[0])));
  shell.selectTab(1);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[1])));
  EXPECT_EQ(chosen, std::vector<std::size_t>{2});

  // Kept beside the test program, for a person to look at; Library shows
  // as chosen, once the theme's change of its look has run.
  spinUntil([] { return false; }, 0.6);
  waitForFrame(shell);
  fs::path file = fs::path(CHORVALE_SCREENSHOT_DIR) / "window.png";
  fs::create_directories(file.parent_path());
  fs::remove(file);
  std::string why;
  ASSERT_TRUE(shell.writeScreenshot(file, &why)) << why;
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_filename(file.c_str(), &error);
  ASSERT_TRUE(texture) << (error ? error->message : "");
  int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  std::vector<guchar> pixels(static_cast<std::size_t>(width) * height * 4);
  gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
  g_object_unref(texture);
  // Not one flat colour: the tab bar's titles and icons stand out from the
  // background, in a few hundred pixels at least.
  std::set<std::uint32_t> colours;
  std::size_t differing = 0;
  const guchar* corner = pixels.data();
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    colours.insert(static_cast<std::uint32_t>(pixels[i]) << 16 | pixels[i + 1] << 8 | pixels[i + 2]);
    if (std::abs(pixels[i] - corner[0]) + std::abs(pixels[i + 1] - corner[1]) + std::abs(pixels[i + 2] - corner[2]) >
        60) {
      ++differing;
    }
  }
  EXPECT_EQ(corner[3], 255) << "the window's own background is drawn";
  EXPECT_GT(colours.size(), 8u);
  EXPECT_GT(differing, 300u);

  // Hidden, the window is in the background.
  shell.window()->hide();
  EXPECT_TRUE(spinUntil([&] { return shell.scenePhase() == ScenePhase::background; }, 5));
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.back(), ScenePhase::background);
  EXPECT_FALSE(shell.hasKeyWindow());
}

// A page that reports, through the "chorvale" message handler, its
// picture's size and what the scheme handler answered to a few requests.
constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Test page</title></head>
<body><img id="pic" src="pictures/dot.png">
<script>
async function status(path) {
  try { const r = await fetch(path); return r.status + ":" + (await r.text()); }
  catch (e) { return "error"; }
}
window.addEventListener("load", async () => {
  const pic = document.getElementById("pic");
  const answers = {
    file: await status("notes.txt"),
    missing: await status("absent.txt"),
    climbing: await status("..%2Foutside.txt"),
    link: await status("link.txt"),
    pipe: await status("pipe.txt"),
    large: await fetch("large.txt").then(r => r.text()).then(t => t.length + ":" + t.slice(-6))
  };
  window.webkit.messageHandlers.chorvale.postMessage("not an object");
  window.webkit.messageHandlers.chorvale.postMessage(
      {type: "ready", width: pic.naturalWidth, height: pic.naturalHeight, answers: answers});
});
</script></body></html>
)";

// A 3x2 PNG of opaque red, made by GDK.
std::string pngOfThreeByTwo() {
  std::vector<guchar> rgba(3 * 2 * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 255;
    rgba[i + 3] = 255;
  }
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkTexture* texture = gdk_memory_texture_new(3, 2, GDK_MEMORY_R8G8B8A8, bytes, 12);
  GBytes* png = gdk_texture_save_to_png_bytes(texture);
  gsize size = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
  std::string out(data, size);
  g_bytes_unref(png);
  g_object_unref(texture);
  g_bytes_unref(bytes);
  return out;
}

TEST(Window, APageServedThroughTheSchemeTalksToTheHostAndGetsScriptResultsBack) {
  NEED_DISPLAY();
  TempFolder temp;
  fs::create_directories(temp / "web/pictures");
  writeFile(temp / "web/index.html", kPage);
  writeFile(temp / "web/notes.txt", "la la la");
  writeFile(temp / "web/pictures/dot.png", pngOfThreeByTwo());
  writeFile(temp / "outside.txt", "not for the page");
  fs::create_symlink(temp / "outside.txt", temp / "web/link.txt");
  // A pipe in the folder is refused, never waited on; a large file comes
  // through whole, streamed.
  ASSERT_EQ(::mkfifo((temp / "web/pipe.txt").c_str(), 0600), 0);
  std::string large;
  for (int i = 0; large.size() < (std::size_t{3} << 20); ++i) large += std::to_string(i % 10);
  large += "-end!-";
  writeFile(temp / "web/large.txt", large);

  GlibMainActor actor;
  LinuxShell shell(actor);
  WebKitWebViews views(actor);
  WebViewConfiguration config;
  config.schemeHandlers["chorvale"] = std::make_shared<FolderSchemeHandler>(temp / "web", [](const fs::path& p) {
    auto e = p.extension();
    return e == ".html" ? "text/html" : e == ".png" ? "image/png" : "text/plain";
  });
  std::vector<std::string> messages;
  config.messageHandlers["chorvale"] = [&](const std::string& json) { messages.push_back(json); };
  auto view = views.makeWebView(std::move(config));
  std::vector<std::string> events;
  view->setNavigationEvents({[&] { events.push_back("started"); }, [&] { events.push_back("finished"); },
                             [&](std::string why) { events.push_back("failed: " + why); }});
  shell.setTabs({{"Player", "music.note", view->view()}});
  showAndWait(shell, 1024, 768);
  EXPECT_TRUE(view->isInWindow());

  LogCapture log;
  view->load("chorvale://player/");
  ASSERT_TRUE(spinUntil([&] { return !messages.empty(); }, 60));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{"started", "finished"}));
  EXPECT_EQ(view->url(), "chorvale://player/");
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[web] a message to \"chorvale\" was refused: its body is not a JSON object"});
  auto message = nlohmann::json::parse(messages[0]);
  EXPECT_EQ(message["type"], "ready");
  EXPECT_EQ(message["width"], 3) << "the picture came through the scheme as a PNG";
  EXPECT_EQ(message["height"], 2);
  EXPECT_EQ(message["answers"]["file"], "200:la la la");
  EXPECT_EQ(message["answers"]["missing"], "404:");
  EXPECT_EQ(message["answers"]["climbing"], "404:");
  EXPECT_EQ(message["answers"]["link"], "404:") << "a link that leads out of the folder";
  EXPECT_EQ(message["answers"]["pipe"], "404:");
  EXPECT_EQ(message["answers"]["large"], std::to_string(large.size()) + ":-end!-");

  // Scripts give their value as JSON, or the page's exception.
  const struct {
    const char* script;
    const char* json;
    const char* error;  // a piece of the exception's text, or empty
  } cases[] = {
      {"document.title + ':' + 6 * 7", "\"Test page:42\"", ""},
      {"[1, true, null, 'x']", R"([1,true,null,"x"])", ""},
      {"1 + 1 === 2", "true", ""},
      {"undefined", "", ""},
      {"throw new Error('no such bar')", "", "no such bar"},
  };
  for (const auto& c : cases) {
    std::optional<ScriptResult> result;
    view->evaluateScript(c.script, [&](ScriptResult r) { result = std::move(r); });
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); })) << c.script;
    EXPECT_EQ(result->json, c.json) << c.script;
    if (*c.error)
      EXPECT_NE(result->error.find(c.error), std::string::npos) << c.script << ": " << result->error;
    else
      EXPECT_EQ(result->error, "") << c.script;
  }

  // A message handler taken away no longer hears the page.
  view->removeMessageHandler("chorvale");
  bool ran = false;
  view->evaluateScript("try { window.webkit.messageHandlers.chorvale.postMessage({type: 'late'}); } catch (e) {}",
                       [&](ScriptResult) { ran = true; });
  ASSERT_TRUE(spinUntil([&] { return ran; }));
  spinUntil([] { return false; }, 0.5);
  EXPECT_EQ(messages.size(), 1u);
}

TEST(Window, DroppedFilesReachTheDropHandlerWithTheirNames) {
  NEED_DISPLAY();
  TempFolder temp;
  writeFile(temp / "Ave Maria.pdf", "%PDF-1.4 a piece");
  GlibMainActor actor;
  LinuxShell shell(actor);
  shell::openWindow(shell);
  showAndWait(shell, 1024, 768);
  std::vector<bool> targeted;
  shell.setDropTargetedHandler([&](bool t) { targeted.push_back(t); });
  std::vector<std::vector<DroppedFile>> drops;
  std::vector<std::string> contents;
  shell.setDropHandler([&](const std::vector<DroppedFile>& items) {
    drops.push_back(items);
    // Each item can be read while the handler runs.
    for (const auto& item : items) {
      std::ifstream in(item.file, std::ios::binary);
      contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  });
  GtkDropTarget* target = dropTargetOf(shell);
  ASSERT_TRUE(target);

  // A drag enters and moves: the window says so once.
  GdkDragAction action{};
  g_signal_emit_by_name(target, "enter", 5.0, 5.0, &action);
  g_signal_emit_by_name(target, "motion", 6.0, 6.0, &action);
  EXPECT_EQ(targeted, std::vector<bool>{true});

  // A file of this machine is handed over where it lies; one with no path
  // here (a resource stands for a phone's or a share's file) is read into a
  // copy first, which goes once the handler has run.
  const char* resource = "/org/gtk/libgtk/inspector/actions.ui";
  GBytes* expected = g_resources_lookup_data(resource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  ASSERT_TRUE(expected) << "GTK carries " << resource;
  gsize size = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(expected, &size));
  std::string resourceBytes(data, size);
  g_bytes_unref(expected);
  GFile* local = g_file_new_for_path((temp / "Ave Maria.pdf").c_str());
  GFile* remote = g_file_new_for_uri((std::string("resource://") + resource).c_str());
  EXPECT_TRUE(dropFiles(target, {local, remote}));
  g_object_unref(local);
  g_object_unref(remote);
  EXPECT_EQ(targeted, (std::vector<bool>{true, false}));
  ASSERT_TRUE(spinUntil([&] { return !drops.empty(); }, 10));
  ASSERT_EQ(drops[0].size(), 2u);
  EXPECT_EQ(drops[0][0].file, temp / "Ave Maria.pdf");
  EXPECT_EQ(drops[0][0].suggestedName, "Ave Maria.pdf");
  EXPECT_EQ(drops[0][1].suggestedName, "actions.ui");
  EXPECT_EQ(contents, (std::vector<std::string>{"%PDF-1.4 a piece", resourceBytes}));
  EXPECT_TRUE(fs::exists(temp / "Ave Maria.pdf")) << "the user's own file stays";
  EXPECT_FALSE(fs::exists(drops[0][1].file)) << "the copy went after the handler";

  // A file that cannot be read is left out, and the handler still hears of
  // the drop.
  LogCapture log;
  GFile* gone = g_file_new_for_uri("resource:///org/chorvale/no-such-item");
  EXPECT_TRUE(dropFiles(target, {gone}));
  g_object_unref(gone);
  ASSERT_TRUE(spinUntil([&] { return drops.size() == 2; }, 10));
  EXPECT_TRUE(drops[1].empty());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("[drop] a dropped item could not be read: ")) << log.lines()[0];
}

// Runs a GStreamer pipeline to its end; false with the reason on an error.
bool runPipeline(const std::string& description, std::string* why) {
  gst_init(nullptr, nullptr);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (!pipeline) {
    *why = error ? error->message : "no pipeline";
    if (error) g_error_free(error);
    return false;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (!ok) *why = message ? "the pipeline failed" : "the pipeline did not end";
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ok;
}

TEST(Window, AFilmPlaysMutedToItsEndAndWhatIsNoFilmIsReportedOnce) {
  NEED_DISPLAY();
  TempFolder temp;
  std::string why;
  // Half a second of a blue picture, made here.
  ASSERT_TRUE(
      runPipeline("videotestsrc num-buffers=12 pattern=blue ! video/x-raw,width=64,height=48,framerate=25/1 ! "
                  "vp8enc ! webmmux ! filesink location=" +
                      (temp / "splash.webm").string(),
                  &why))
      << why;
  writeFile(temp / "notes.mp4", "these are words, not a film");
  GlibMainActor actor;
  GstFilms films(actor);
  struct Outcome {
    std::shared_ptr<FilmView> film;
    std::vector<std::string> failures;
  };
  const struct {
    const char* name;
    bool plays;
    const char* failure;  // the start of the one reason given
  } cases[] = {
      {"splash.webm", true, ""},
      {"notes.mp4", false, ""},
      {"absent.mp4", false, "There is no film absent.mp4."},
  };
  for (const auto& c : cases) {
    Outcome o;
    o.film = films.makeFilm(temp / c.name);
    o.film->setFailureHandler([&](std::string reason) { o.failures.push_back(std::move(reason)); });
    ASSERT_TRUE(o.film->view()) << c.name;
    o.film->play();
    if (c.plays) {
      ASSERT_TRUE(spinUntil([&] { return o.film->hasEnded(); })) << c.name;
      EXPECT_TRUE(o.failures.empty()) << c.name << ": " << (o.failures.empty() ? "" : o.failures[0]);
    } else {
      ASSERT_TRUE(spinUntil([&] { return !o.failures.empty(); })) << c.name;
      spinUntil([] { return false; }, 0.3);
      ASSERT_EQ(o.failures.size(), 1u) << c.name;
      EXPECT_TRUE(o.failures[0].starts_with(c.failure)) << o.failures[0];
      EXPECT_FALSE(o.film->hasEnded());
    }
  }
}

// The first button titled `title` in any window of the program.
GtkWidget* buttonTitled(const std::string& title) {
  GListModel* toplevels = gtk_window_get_toplevels();
  GtkWidget* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
    auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
    std::vector<GtkWidget*> all;
    collect(window, all);
    for (GtkWidget* w : all) {
      if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) && title == gtk_button_get_label(GTK_BUTTON(w))) {
        found = w;
      }
    }
    g_object_unref(window);
  }
  return found;
}

TEST(Window, TheCameraTakesThePictureItShowsOrSaysThereIsNone) {
  NEED_DISPLAY();
  GlibMainActor actor;
  auto noParent = []() -> Gtk::Window* { return nullptr; };

  GstCamera none(actor, noParent, GstCameraOptions{"v4l2src", false});
  EXPECT_FALSE(none.isAvailable());
  std::optional<CameraOutcome> outcome;
  none.takePicture([&](CameraOutcome o) { outcome = std::move(o); });
  ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->kind, CameraOutcome::Kind::noCamera);
  EXPECT_EQ(outcome->message, "No camera was found.");

  GstCamera camera(actor, noParent,
                   GstCameraOptions{"videotestsrc is-live=true pattern=red ! video/x-raw,width=64,height=48", false});
  ASSERT_TRUE(camera.isAvailable());
  outcome.reset();
  camera.takePicture([&](CameraOutcome o) { outcome = std::move(o); });
  GtkWidget* take = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (take = buttonTitled("Take picture")) != nullptr; }));
  // Pressed before the first frame has come, it would say so; the preview
  // needs a moment.
  spinUntil([] { return false; }, 1);
  g_signal_emit_by_name(take, "clicked");
  ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
  ASSERT_EQ(outcome->kind, CameraOutcome::Kind::taken) << outcome->message;
  ASSERT_TRUE(outcome->picture);
  const Image& picture = outcome->picture->pixels;
  EXPECT_EQ(picture.width, 64);
  EXPECT_EQ(picture.height, 48);
  ASSERT_EQ(picture.rgba.size(), 64u * 48 * 4);
  const std::uint8_t* middle = &picture.rgba[(24 * 64 + 32) * 4];
  EXPECT_GT(middle[0], 200);  // red
  EXPECT_LT(middle[1], 50);
  EXPECT_LT(middle[2], 50);
  spinUntil([] { return false; }, 0.3);
  EXPECT_EQ(buttonTitled("Take picture"), nullptr) << "the camera's window went";

  // Cancelled from its window, it says so.
  outcome.reset();
  camera.takePicture([&](CameraOutcome o) { outcome = std::move(o); });
  GtkWidget* cancel = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (cancel = buttonTitled("Cancel")) != nullptr; }));
  g_signal_emit_by_name(cancel, "clicked");
  ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->kind, CameraOutcome::Kind::cancelled);
}

// The file chooser the program shows, once it shows.
GtkFileChooser* shownChooser() {
  GtkFileChooser* found = nullptr;
  spinUntil([&] {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
      auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
      if (GTK_IS_FILE_CHOOSER(window) && gtk_widget_get_visible(window)) found = GTK_FILE_CHOOSER(window);
      g_object_unref(window);
    }
    return found != nullptr;
  });
  // It reads its first folder before it takes another.
  spinUntil([] { return false; }, 1);
  return found;
}

// Answers as the user's button would, once the chooser has read its
// folder (before that it holds an answer back).
void answerChooser(GtkFileChooser* chooser, int response) {
  spinUntil([] { return false; }, 1);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_dialog_response(GTK_DIALOG(chooser), response);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

TEST(Window, TheFileChooserGivesTheChosenFilesAndWritesTheExportedCopy) {
  NEED_DISPLAY();
  TempFolder temp;
  writeFile(temp / "Ave Maria.musicxml", "<score-partwise/>");
  fs::create_directories(temp / "exports");
  GlibMainActor actor;
  GtkFilePicker picker([]() -> Gtk::Window* { return nullptr; });
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS

  std::optional<std::optional<std::vector<fs::path>>> chosen;
  picker.chooseFiles("Import", {{"MusicXML", {}, {"*.musicxml"}}}, true, [&](auto files) { chosen = files; });
  GtkFileChooser* chooser = shownChooser();
  ASSERT_TRUE(chooser);
  GFile* file = g_file_new_for_path((temp / "Ave Maria.musicxml").c_str());
  EXPECT_TRUE(gtk_file_chooser_set_file(chooser, file, nullptr));
  g_object_unref(file);
  answerChooser(chooser, GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(spinUntil([&] { return chosen.has_value(); }));
  EXPECT_EQ(*chosen, std::vector<fs::path>{temp / "Ave Maria.musicxml"});

  chosen.reset();
  picker.chooseFiles("Import", {}, false, [&](auto files) { chosen = files; });
  chooser = shownChooser();
  ASSERT_TRUE(chooser);
  answerChooser(chooser, GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(spinUntil([&] { return chosen.has_value(); }));
  EXPECT_EQ(*chosen, std::nullopt) << "cancelled";

  // Saved, cancelled, and a destination the check refuses.
  auto exportTo = [&](const std::optional<std::string>& folderName, ExportCheck check) {
    std::optional<ExportAnswer> exported;
    picker.exportCopy(temp / "Ave Maria.musicxml", "Ave Maria (copy).musicxml", std::move(check),
                      [&](ExportAnswer a) { exported = a; });
    GtkFileChooser* saver = shownChooser();
    EXPECT_TRUE(saver);
    if (!saver) return ExportAnswer{};
    char* name = gtk_file_chooser_get_current_name(saver);
    EXPECT_STREQ(name, "Ave Maria (copy).musicxml");
    g_free(name);
    if (folderName) {
      GFile* folder = g_file_new_for_path((temp / *folderName).c_str());
      EXPECT_TRUE(gtk_file_chooser_set_current_folder(saver, folder, nullptr));
      g_object_unref(folder);
    }
    answerChooser(saver, folderName ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    EXPECT_TRUE(spinUntil([&] { return exported.has_value(); }));
    return exported.value_or(ExportAnswer{});
  };
  auto saved = exportTo("exports", nullptr);
  ASSERT_EQ(saved.kind, ExportAnswer::Kind::saved);
  ASSERT_EQ(saved.copy, temp / "exports/Ave Maria (copy).musicxml");
  std::ifstream in(saved.copy, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "<score-partwise/>");
  EXPECT_EQ(exportTo(std::nullopt, nullptr).kind, ExportAnswer::Kind::cancelled);
  fs::create_directories(temp / "kept");
  auto refused = exportTo("kept", [](const fs::path&) { return std::optional<std::string>("Not there."); });
  EXPECT_EQ(refused, (ExportAnswer{ExportAnswer::Kind::failed, {}, "Not there."}));
  EXPECT_FALSE(fs::exists(temp / "kept/Ave Maria (copy).musicxml"));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The application's end is told to the process once, on the main thread,
// before run() returns.
TEST(Window, TheApplicationsEndIsAnnounced) {
  NEED_DISPLAY();
  GlibMainActor actor;
  LinuxShellOptions options;
  options.applicationId = "";  // no identity: nothing to register on a bus
  LinuxShell shell(actor, options);
  int heard = 0;
  bool started = false, onMainThread = false;
  auto watch = NotificationCentre::shared().observe(kApplicationWillTerminate, [&](const Notification&) {
    ++heard;
    onMainThread = g_main_context_is_owner(g_main_context_default());
  });
  int status = shell.run(fs::read_symlink("/proc/self/exe").string(), {}, [&] {
    started = true;
    EXPECT_EQ(heard, 0);
    shell.quit();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(started);
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(onMainThread);
}

// A second start of the program with the same identity hands what it was
// asked to open to the first and ends. The test runs this program three
// times on a session bus of its own: the first instance, inside it the
// second start, and the outer test that reads what the first one heard.
TEST(Window, ASecondStartHandsItsFilesAndAddressesToTheFirst) {
  NEED_DISPLAY();
  const char* role = std::getenv("CHORVALE_TEST_INSTANCE");
  const std::string id = "org.chorvale.InstanceTest";
  const std::vector<std::string> toOpen{"Ave Maria.pdf", "chorvale-signin:/oauth?code=c1&state=s1"};
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=Window.ASecondStartHandsItsFilesAndAddressesToTheFirst";
  GlibMainActor actor;
  LinuxShellOptions options;
  options.applicationId = id;
  if (role && std::string(role) == "second") {
    LinuxShell shell(actor, options);
    int status = shell.run(self, toOpen, [&] { shell.quit(); });
    EXPECT_EQ(status, 0);
    return;
  }
  if (role && std::string(role) == "first") {
    LinuxShell shell(actor, options);
    std::vector<std::string> heard;
    // Never waits for ever: the outer test reads what was heard by then.
    auto giveUp = actor.postAfter(Seconds(30), [&] { shell.quit(); });
    int status = shell.run(self, {}, [&] {
      shell.setOpenURLHandler([&](const std::string& url) {
        heard.push_back(url);
        if (heard.size() == toOpen.size()) shell.quit();
      });
      g_setenv("CHORVALE_TEST_INSTANCE", "second", TRUE);
      std::vector<char*> argv{self.data(), filter.data(), nullptr};
      GError* error = nullptr;
      EXPECT_TRUE(g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error))
          << (error ? error->message : "");
    });
    EXPECT_EQ(status, 0);
    for (const auto& url : heard) std::printf("heard %s\n", url.c_str());
    return;
  }

  gchar* runner = g_find_program_in_path("dbus-run-session");
  if (!runner) GTEST_SKIP() << "dbus-run-session is missing (Debian dbus-daemon): the session bus cannot be tried";
  std::string bus = runner;
  g_free(runner);
  std::vector<std::string> args{bus, "--", self, filter};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar** env = g_environ_setenv(g_get_environ(), "CHORVALE_TEST_INSTANCE", "first", TRUE);
  gchar* out = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  TempFolder cwd;
  ASSERT_TRUE(g_spawn_sync(cwd.path().c_str(), argv.data(), env, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                           nullptr, &wait, &error))
      << (error ? error->message : "");
  g_strfreev(env);
  std::string output = out ? out : "";
  g_free(out);
  EXPECT_TRUE(g_spawn_check_wait_status(wait, nullptr)) << output;
  // A file given by name opens as its file: address in the folder of the
  // start; an address of our scheme arrives as it is.
  gchar* file = g_filename_to_uri((cwd / "Ave Maria.pdf").c_str(), nullptr, nullptr);
  EXPECT_NE(output.find(std::string("heard ") + file + "\n"), std::string::npos) << output;
  g_free(file);
  EXPECT_NE(output.find("heard chorvale-signin:/oauth?code=c1&state=s1\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace chorvale::platform
