// Shows any scene of any built-in skin in a resizable window, to look at the
// skins by eye. Keys: s the next skin, r the next role, m reduced motion on
// or off. Tap a decoration to change it or make its bird sing; swipe across
// a bird to change its colour.

#include <gtkmm.h>

#include <cstdio>
#include <memory>

#include "platform/linux/audio_linux.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/random_source_linux.hpp"
#include "settings/gtk/scenery_widget.hpp"
#include "settings/skin_resources.hpp"

namespace {

using namespace chorvale;

struct Resources : platform::BuildInformation {
  std::optional<platform::Value> infoValue(std::string_view) const override { return std::nullopt; }
  std::optional<std::filesystem::path> resourceFolder() const override { return CHORVALE_RESOURCE_DIR; }
  std::filesystem::path bundleFolder() const override { return CHORVALE_RESOURCE_DIR; }
};

class Viewer : public Gtk::Window {
 public:
  explicit Viewer(std::shared_ptr<platform::GlibMainActor> actor) : actor_(std::move(actor)) {
    set_default_size(390, 844);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
          if (key == GDK_KEY_s)
            skin_ = (skin_ + 1) % settings::Skin::builtIn().size();
          else if (key == GDK_KEY_r)
            role_ = (role_ + 1) % std::size(settings::kAllSceneRoles);
          else if (key == GDK_KEY_m)
            reduce_ = !reduce_;
          else
            return false;
          show();
          return true;
        },
        false);
    add_controller(keys);
    show();
  }

 private:
  void show() {
    const auto& skin = settings::Skin::builtIn()[skin_];
    const auto role = settings::kAllSceneRoles[role_];
    auto* scenery = Gtk::make_managed<settings::gtk::SceneryWidget>(skin, skin.scene(role), actor_);
    scenery->setReduceMotion(reduce_);
    set_child(*scenery);
    set_title(skin.name + " — " + std::string(settings::sceneRoleText(role)) + (reduce_ ? " (reduced motion)" : ""));
  }

  std::shared_ptr<platform::GlibMainActor> actor_;
  std::size_t skin_ = 0, role_ = 0;
  bool reduce_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  auto actor = std::make_shared<platform::GlibMainActor>();
  auto audio = std::make_shared<platform::GstAudio>(*actor);
  settings::installSkinResources({std::make_shared<Resources>(), std::make_shared<platform::VipsImageService>(), audio,
                                  std::make_shared<platform::OpenSslRandomSource>()});
  auto app = Gtk::Application::create("org.chorvale.SkinViewer");
  const int status = app->make_window_and_run<Viewer>(argc, argv, actor);
  settings::installSkinResources({});
  return status;
}
