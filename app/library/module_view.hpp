#pragma once
// The full-window page of a module session: the skin's paper, and over it
// the player screen of the session's opening, as a page of its own, for as
// long as the session has one. A new opening (a new id) replaces the player;
// when the opening goes to none the view asks its opener to close it. It
// holds the skin store while it shows, so that a dress the page chooses is
// worn only once it has gone. Main actor only.

#include <functional>
#include <memory>
#include <optional>

#include "platform/callback_list.hpp"
#include "platform/main_actor.hpp"
#include "platform/shell.hpp"
#include "library/module_session.hpp"
#include "library/player_view.hpp"

namespace chorvale::player {

class ModuleView {
 public:
  static constexpr const char* kScreenName = "piece";

  struct Environment {
    std::shared_ptr<platform::AppShell> shell;      // the player's page over this one
    std::shared_ptr<platform::Executor> mainActor;  // changes of the opening are shown on the next turn
    settings::SkinStore* skins = nullptr;           // held while the view shows
    PlayerView::Environment player;                 // each opening's player screen
    // The player screen's widget for its model.
    std::function<std::shared_ptr<platform::View>(std::shared_ptr<PlayerView>)> playerPage;
  };

  // `makeSession` is called once, when the session is first needed.
  ModuleView(std::function<std::shared_ptr<ModuleSession>()> makeSession, std::function<void()> onClose,
             Environment environment);
  // Undoes what appear() did, when disappear() has not run.
  ~ModuleView();
  ModuleView(const ModuleView&) = delete;
  ModuleView& operator=(const ModuleView&) = delete;

  const std::shared_ptr<ModuleSession>& session();
  // The player screen now shown over the view; none while none shows.
  const std::shared_ptr<PlayerView>& player() const { return player_; }
  // No player could open at the first showing (its document cannot be
  // read): the view offers its own close control.
  bool closeControlShown() const { return stranded_; }

  // On screen: the skin held, then the player opened for free playing.
  void appear();
  // Off screen: the skin released (once) and the player taken away.
  void disappear();
  // The view's own close control.
  void close();

  // Called after every change of what the view shows.
  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) { return changed_.add(std::move(f)); }

 private:
  void later(std::function<void()> work);
  // Shows the session's opening: a new player for a new id, none for none.
  void follow();
  void dropPlayer();

  std::function<std::shared_ptr<ModuleSession>()> makeSession_;
  std::function<void()> onClose_;
  Environment env_;
  std::shared_ptr<ModuleSession> session_;
  platform::Subscription watch_;
  std::shared_ptr<PlayerView> player_;
  std::shared_ptr<platform::Presentation> playerPage_;
  bool appeared_ = false;
  bool disappeared_ = false;
  bool hadPlayer_ = false;
  bool closed_ = false;
  bool stranded_ = false;
  platform::CallbackList<> changed_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace chorvale::player
