#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glibmm/refptr.h>

#include "platform/main_actor.hpp"
#include "platform/shell.hpp"

namespace Glib {
class ValueBase;
}
namespace Gtk {
class Application;
class Box;
class Overlay;
class Stack;
class ToggleButton;
class Widget;
class Window;
}  // namespace Gtk

namespace chorvale::platform {

struct LinuxShellOptions {
  // The application's identity on the session bus: a second start with
  // the same identity hands its files to the first and ends.
  std::string applicationId = "org.chorvale.Chorvale";
  std::string title = "Chorvale";
  int width = 1024;
  int height = 768;
};

// The window of the application on GTK 4: a tab view under an overlay, a
// drop target over the whole window, alerts and sheets over it.
class LinuxShell : public AppShell, public WindowControl {
 public:
  LinuxShell(Executor& mainActor, LinuxShellOptions options = {});
  ~LinuxShell() override;

  // Runs the application until its window closes: `started` runs once,
  // when the window first shows (a plain start or one that opens files).
  // `arguments` are the files and addresses to open, after the program's
  // name. Gives the exit status.
  int run(const std::string& program, const std::vector<std::string>& arguments, std::function<void()> started);
  void quit();

  // Makes and shows the window without an application (for tests, after
  // gtk_init).
  void showWindow();
  Gtk::Window* window() const { return window_.get(); }

  // Sees every opened address first; one that returns true is taken and
  // goes no further.
  void addURLInterceptor(std::function<bool(const std::string&)> interceptor);

  // Draws the window as it is now, with its open menus and popovers, into a
  // PNG file of its size in pixels.
  bool writeScreenshot(const std::filesystem::path& file, std::string* why = nullptr) const;

  // AppShell
  void setTabs(std::vector<Tab> tabs) override;
  void replaceTabContent(std::size_t index, std::shared_ptr<View> content) override;
  std::size_t selectedTab() const override { return selected_; }
  void selectTab(std::size_t index) override;
  void setTabSelectionHandler(std::function<void(std::size_t)> handler) override { tabHandler_ = std::move(handler); }
  ScenePhase scenePhase() const override { return phase_; }
  void setScenePhaseHandler(std::function<void(ScenePhase)> handler) override { phaseHandler_ = std::move(handler); }
  void setOpenURLHandler(std::function<void(const std::string&)> handler) override;
  void setDropTargetedHandler(std::function<void(bool)> handler) override { targetedHandler_ = std::move(handler); }
  void setDropHandler(std::function<void(const std::vector<DroppedFile>&)> handler) override {
    dropHandler_ = std::move(handler);
  }
  std::shared_ptr<Presentation> showAlert(Alert alert, std::function<void(std::size_t)> answered) override;
  std::shared_ptr<Presentation> showAlert(Alert alert, std::function<void(std::size_t)> answered,
                                          const std::shared_ptr<Presentation>& over) override;
  std::shared_ptr<Presentation> showTextPrompt(TextPrompt prompt,
                                               std::function<void(std::size_t, std::string)> answered) override;
  std::shared_ptr<Presentation> presentSheet(std::shared_ptr<View> content, std::string title,
                                             std::function<void()> dismissed) override;
  std::shared_ptr<Presentation> addOverlay(std::shared_ptr<View> content, OverlayPlacement placement,
                                           bool takesInput) override;
  std::shared_ptr<Presentation> presentPage(std::shared_ptr<View> content) override;
  void setTabBarHidden(bool hidden) override;
  bool tabBarHidden() const { return tabBarHidden_; }

  // WindowControl
  void lockOrientation(unsigned mask, std::optional<unsigned> turnTo) override;
  bool hasKeyWindow() const override;

 private:
  struct TabEntry {
    Tab tab;
    Gtk::ToggleButton* button = nullptr;
    Gtk::Widget* page = nullptr;  // the content's widget, or an empty box
  };

  void buildWindow();
  void showTab(std::size_t index);
  Gtk::Widget* pageFor(const std::shared_ptr<View>& content);
  void updatePhase();
  void setTargeted(bool targeted);
  void openURL(const std::string& url);
  bool drop(const Glib::ValueBase& value);

  Executor& mainActor_;
  LinuxShellOptions options_;
  Glib::RefPtr<Gtk::Application> application_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Overlay* overlay_ = nullptr;
  // The tabs' column, and the full-window pages over it.
  Gtk::Stack* pages_ = nullptr;
  Gtk::Stack* stack_ = nullptr;
  Gtk::Box* tabBar_ = nullptr;
  Gtk::Widget* tabBarLine_ = nullptr;
  bool tabBarHidden_ = false;
  std::vector<TabEntry> tabs_;
  std::size_t selected_ = 0;
  bool selecting_ = false;
  ScenePhase phase_ = ScenePhase::background;
  bool targeted_ = false;
  std::vector<std::function<bool(const std::string&)>> interceptors_;
  std::deque<std::string> pendingURLs_;
  std::function<void(std::size_t)> tabHandler_;
  std::function<void(ScenePhase)> phaseHandler_;
  std::function<void(const std::string&)> urlHandler_;
  std::function<void(bool)> targetedHandler_;
  std::function<void(const std::vector<DroppedFile>&)> dropHandler_;
  std::function<void()> started_;
  bool startedCalled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace chorvale::platform
