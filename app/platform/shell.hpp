#pragma once
// The application's window: its tabs, what the outside world sends it
// (opened files and addresses, dropped files, the scene phase), and what it
// puts in front of the user (alerts, sheets, overlays). Everything here runs
// on the main actor.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_enums.hpp"

namespace chorvale::platform {

// A piece of the window's contents made by the platform's widget layer; the
// core passes it around without looking inside.
class View {
 public:
  virtual ~View() = default;
};

struct Tab {
  std::string title;
  std::string symbol;  // a system symbol name ("house")
  std::shared_ptr<View> content;
};

struct AlertButton {
  enum class Role { plain, cancel, destructive };
  std::string title;
  Role role = Role::plain;
};

struct Alert {
  std::string title;
  std::string message;
  std::vector<AlertButton> buttons;  // none: one "OK" of the cancel role
  // The button Enter presses; Escape presses the cancel button.
  std::optional<std::size_t> defaultButton = std::nullopt;
};

// An alert that asks for one line of text.
struct TextPrompt {
  std::string title;
  std::string message;
  std::string placeholder;
  std::string text;                  // shown selected
  std::vector<AlertButton> buttons;  // none: "OK" and "Cancel"
  // The button Enter presses; Escape presses the cancel button.
  std::optional<std::size_t> defaultButton;
};

// One dropped item: a file that exists while the drop handler runs, and the
// name its source suggested for it.
struct DroppedFile {
  std::filesystem::path file;
  std::optional<std::string> suggestedName;
};

enum class OverlayPlacement { fill, centre, bottom, topTrailing };

// Something shown until it is dismissed: an alert, a sheet, an overlay.
class Presentation {
 public:
  virtual ~Presentation() = default;
  // Takes it away without calling its answer or dismissal handler.
  virtual void dismiss() = 0;
  virtual bool isShown() const = 0;
};

class AppShell {
 public:
  virtual ~AppShell() = default;

  // The tab view's tabs, in order; the first is selected.
  virtual void setTabs(std::vector<Tab> tabs) = 0;
  // Builds one tab's screen anew; the selection stays.
  virtual void replaceTabContent(std::size_t index, std::shared_ptr<View> content) = 0;
  virtual std::size_t selectedTab() const = 0;
  virtual void selectTab(std::size_t index) = 0;
  // Called when the user selects a tab (not for selectTab).
  virtual void setTabSelectionHandler(std::function<void(std::size_t)> handler) = 0;

  virtual ScenePhase scenePhase() const = 0;
  // Called on each change of the phase, not for the phase at start.
  virtual void setScenePhaseHandler(std::function<void(ScenePhase)> handler) = 0;

  // Files and addresses opened from outside: a file's "file:" URL, or an
  // address of a scheme the desktop file registers. Those that arrive before
  // a handler is set are kept for it.
  virtual void setOpenURLHandler(std::function<void(const std::string& url)> handler) = 0;

  // Whether a drag that carries items is over the window; called only when
  // the answer changes.
  virtual void setDropTargetedHandler(std::function<void(bool)> handler) = 0;
  // The items of one drop, in order, on the main actor; each file exists
  // only until the handler returns. Items that could not be read are left
  // out, so the list may be empty.
  virtual void setDropHandler(std::function<void(const std::vector<DroppedFile>&)> handler) = 0;

  // Shows an alert over the window; `answered` gets the index of the button
  // pressed (closing the alert counts as its cancel button).
  virtual std::shared_ptr<Presentation> showAlert(Alert alert, std::function<void(std::size_t)> answered) = 0;
  // The same over a sheet, which the alert stays above; over the window
  // when `over` is none or no sheet of this shell.
  virtual std::shared_ptr<Presentation> showAlert(Alert alert, std::function<void(std::size_t)> answered,
                                                  const std::shared_ptr<Presentation>& over) {
    (void)over;
    return showAlert(std::move(alert), std::move(answered));
  }
  // Shows a prompt over the window; `answered` gets the index of the
  // button pressed and the text as it stands (closing the prompt counts as
  // its cancel button).
  virtual std::shared_ptr<Presentation> showTextPrompt(TextPrompt prompt,
                                                       std::function<void(std::size_t, std::string)> answered) = 0;
  // Shows `content` in a sheet over the window; `dismissed` runs when the
  // user closes it.
  virtual std::shared_ptr<Presentation> presentSheet(std::shared_ptr<View> content, std::string title,
                                                     std::function<void()> dismissed) = 0;
  // Lays `content` over the tabs. An overlay that takes no input lets every
  // click and drag through to what lies below.
  virtual std::shared_ptr<Presentation> addOverlay(std::shared_ptr<View> content, OverlayPlacement placement,
                                                   bool takesInput) = 0;
  // Shows `content` over the whole window, the tabs included, until it is
  // dismissed; the newest page is in front and takes the keys. What lies
  // below goes off screen while a page covers it, and comes back when the
  // last page over it goes. Overlays stay above every page.
  virtual std::shared_ptr<Presentation> presentPage(std::shared_ptr<View> content) = 0;
  // Hides or shows the tab bar; the tabs' contents stay as they are.
  virtual void setTabBarHidden(bool hidden) = 0;
};

// The platform's orientation lock and key window. A desktop window has no
// orientation and is its own key window: these answer without effect.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // `mask` and `turnTo` are interface orientation masks: portrait 2,
  // landscape right 8, landscape left 16, all but upside down 26.
  virtual void lockOrientation(unsigned mask, std::optional<unsigned> turnTo) = 0;
  // Whether a window exists that sheets and pickers can be shown over.
  virtual bool hasKeyWindow() const = 0;
};

}  // namespace chorvale::platform
