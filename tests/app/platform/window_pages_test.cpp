// Full-window pages over the tabs, the hidden tab bar and the web view's
// navigation policy, in a real GTK window (under xvfb-run).

#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/folder_server.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "platform/linux/web_view_linux.hpp"
#include "platform/log.hpp"
#include "shell/start.hpp"
#include "support/gtk_display.hpp"
#include "support/main_loop.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::spinUntil;
using testing::TempFolder;
using testing::writeFile;

// A labelled box that counts how often it came on screen and went.
struct Counted {
  // Declared before view, whose initialiser uses it: members are built in the order they are
  // declared.
  GtkWidget* widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  int maps = 0, unmaps = 0;
  std::shared_ptr<View> view = std::make_shared<GtkView>(widget);
  explicit Counted(const char* text) {
    // The button gives the page something that can take the focus, which the focus check in the
    // first test relies on.
    auto* button = gtk_button_new_with_label(text);
    gtk_box_append(GTK_BOX(widget), button);
    g_signal_connect_swapped(widget, "map", G_CALLBACK(+[](Counted* c) { ++c->maps; }), this);
    g_signal_connect_swapped(widget, "unmap", G_CALLBACK(+[](Counted* c) { ++c->unmaps; }), this);
  }
  // The window may still hold the widget when this object goes, and a later unmap would then call
  // a handler with a dangling pointer. This body runs before view is released, so the widget is
  // still there to disconnect from.
  ~Counted() { g_signal_handlers_disconnect_by_data(widget, this); }
  // Mapped rather than visible: a widget inside a hidden parent keeps its visible flag but is not
  // mapped.
  bool shown() const { return gtk_widget_get_mapped(widget); }
};

// Walks the widget tree breadth first, with the vector as both queue and record, and gives null
// when no widget carries the tab bar's class.
GtkWidget* tabBarOf(LinuxShell& shell) {
  std::vector<GtkWidget*> all{GTK_WIDGET(shell.window()->gobj())};
  // Goes by index because the loop appends to the vector, which may move its storage and would
  // invalidate iterators.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (gtk_widget_has_css_class(all[i], "chorvale-tab-bar")) return all[i];
    for (GtkWidget* c = gtk_widget_get_first_child(all[i]); c; c = gtk_widget_get_next_sibling(c)) all.push_back(c);
  }
  return nullptr;
}

TEST(WindowPages, PagesCoverTheTabsAndTheNewestTakesTheKeys) {
  NEED_DISPLAY();
  GlibMainActor actor;
  LinuxShell shell(actor);
  Counted library("Library");
  // Only tab 1 gets content from the test, so it has to be selected before the library can come on
  // screen.
  shell::openWindow(shell, [&](std::size_t i) { return i == 1 ? library.view : nullptr; });
  shell.selectTab(1);
  shell.showWindow();
  ASSERT_TRUE(spinUntil([&] { return library.shown(); }));
  GtkWidget* bar = tabBarOf(shell);
  ASSERT_TRUE(bar);
  EXPECT_TRUE(gtk_widget_get_mapped(bar));

  Counted first("First"), second("Second");
  // The returned handle is kept because dismissing goes through it, which lets the test take the
  // pages away in an order of its own.
  auto one = shell.presentPage(first.view);
  ASSERT_TRUE(spinUntil([&] { return first.shown(); }));
  EXPECT_FALSE(library.shown()) << "the tabs go off screen under a page";
  EXPECT_FALSE(gtk_widget_get_mapped(bar));
  EXPECT_TRUE(gtk_widget_is_ancestor(gtk_root_get_focus(GTK_ROOT(shell.window()->gobj())), first.widget))
      << "the page takes the keys";

  auto two = shell.presentPage(second.view);
  ASSERT_TRUE(spinUntil([&] { return second.shown(); }));
  EXPECT_FALSE(first.shown());
  // Taking the page below away leaves the front one where it is.
  one->dismiss();
  EXPECT_FALSE(one->isShown());
  EXPECT_TRUE(second.shown());
  two->dismiss();
  ASSERT_TRUE(spinUntil([&] { return library.shown(); }));
  // One map when the window opened and one after the last page went. A third would mean the tabs
  // flashed up between the pages or when the lower one was dismissed.
  EXPECT_EQ(library.maps, 2) << "the tabs came back once";
  EXPECT_EQ(library.unmaps, 1);
  // It went off screen when the second page covered it, so dismissing it while covered adds no
  // further unmap.
  EXPECT_EQ(first.unmaps, 1);
  EXPECT_TRUE(gtk_widget_get_mapped(bar));
  EXPECT_EQ(gtk_widget_get_parent(first.widget), nullptr) << "a dismissed page leaves the window";
}

TEST(WindowPages, TheTabBarHides) {
  NEED_DISPLAY();
  GlibMainActor actor;
  LinuxShell shell(actor);
  // Hidden before the window exists, it is made hidden.
  shell.setTabBarHidden(true);
  shell::openWindow(shell);
  shell.showWindow();
  GtkWidget* bar = tabBarOf(shell);
  ASSERT_TRUE(bar);
  // The condition is never true, so this simply runs the main loop for 0.2 seconds, giving the
  // shown window time to bring the bar back if it were going to.
  spinUntil([] { return false; }, 0.2);
  // Checks the bar's own visible flag, so the result does not depend on whether the window has
  // been mapped yet.
  EXPECT_FALSE(gtk_widget_get_visible(bar));
  shell.setTabBarHidden(false);
  EXPECT_TRUE(gtk_widget_get_visible(bar));
  EXPECT_FALSE(shell.tabBarHidden());
  shell.setTabBarHidden(true);
  EXPECT_FALSE(gtk_widget_get_visible(bar));
}

// A page that goes elsewhere from a link, a script, a frame and a new window.
constexpr const char* kLeavingPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Stays</title></head><body>
<a id="away" href="https://example.org/away">away</a>
<script>
window.addEventListener("load", () => {
  const frame = document.createElement("iframe");
  frame.src = "https://example.org/frame";
  document.body.appendChild(frame);
  const blank = document.createElement("iframe");
  document.body.appendChild(blank);
  window.open("http://example.org/window");
});
</script></body></html>
)";

// The page tries to reach example.org by a frame and a new window as it loads, then by a link and
// a script once it has finished. Each refusal is read from the log, and the view's address must
// not move.
TEST(WindowPages, AViewKeptToItsSchemeGoesNowhereElse) {
  NEED_DISPLAY();
  TempFolder temp;
  writeFile(temp / "index.html", kLeavingPage);
  writeFile(temp / "other.html", "<title>Other</title>");
  GlibMainActor actor;
  LinuxShell shell(actor);
  WebKitWebViews views(actor);
  WebViewConfiguration config;
  config.schemeHandlers["chorvale"] =
      std::make_shared<FolderSchemeHandler>(temp.path(), [](const fs::path&) { return "text/html"; });
  // Separate from the handler above: that one serves the scheme's files, while this list limits
  // where the view may navigate.
  config.navigationSchemes = {"chorvale"};
  auto view = views.makeWebView(std::move(config));
  int finished = 0;
  view->setNavigationEvents({{}, [&] { ++finished; }, {}});
  shell.setTabs({{"Page", "music.note", view->view()}});
  shell.showWindow();

  // Capturing starts before the load because the frame and the new window are tried while the page
  // loads.
  LogCapture log;
  view->load("chorvale://player/index.html");
  ASSERT_TRUE(spinUntil([&] { return finished > 0; }, 60));
  std::optional<ScriptResult> clicked;
  view->evaluateScript("document.getElementById('away').click(); location.href = 'https://example.org/script'; 1",
                       [&](ScriptResult r) { clicked = r; });
  ASSERT_TRUE(spinUntil([&] { return clicked.has_value(); }));
  // The callback says only that the script ran; the navigations it asked for are decided later, so
  // the loop runs on for 1.5 seconds before the address and the log are read.
  spinUntil([] { return false; }, 1.5);
  EXPECT_EQ(view->url(), "chorvale://player/index.html");
  std::vector<std::string> refused;
  for (const auto& line : log.lines())
    if (line.starts_with("[web] a navigation to ")) refused.push_back(line);
  // Four attempts are made, and at least three must have been logged.
  EXPECT_GE(refused.size(), 3u);
  for (const auto& line : refused) {
    // The whole line is compared, so a path such as /away in the log would fail here, and so would
    // a refusal of the blank frame, which names neither address.
    EXPECT_TRUE(line == "[web] a navigation to https://example.org was refused" ||
                line == "[web] a navigation to http://example.org was refused")
        << line;
  }
  // Its own scheme is still open to it.
  int before = finished;
  // The count already stands above zero from the first load, so the wait below looks for it to
  // rise past the value saved before this script.
  view->evaluateScript("location.href = 'chorvale://player/other.html'");
  ASSERT_TRUE(spinUntil([&] { return finished > before; }, 20));
  EXPECT_EQ(view->url(), "chorvale://player/other.html");
}

}  // namespace
}  // namespace chorvale::platform
