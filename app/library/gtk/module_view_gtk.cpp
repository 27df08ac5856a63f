/*
 * Lays a page out as an overlay: a box in the skin's paper colour fills it, and the close control
 * sits on top. One update step copies the model's wish for that control to its visibility, once at
 * construction and again on each change the model reports.
 */
#include "library/gtk/module_view_gtk.hpp"

#include "platform/linux/gtk_view.hpp"
#include "settings/gtk/settings_kit_gtk.hpp"

namespace chorvale::player::gtk {

namespace {

class ModulePage : public platform::GtkView {
 public:
  ModulePage(std::shared_ptr<ModuleView> model, PlayerLooks looks)
      : GtkView(gtk_overlay_new()), model_(std::move(model)) {
    auto skin = looks.skin ? looks.skin() : settings::Skin::builtIn().front();
    GtkWidget* root = widget();
    gtk_widget_set_hexpand(root, true);
    gtk_widget_set_vexpand(root, true);
    auto* paper = Gtk::make_managed<Gtk::Box>();
    paper->add_css_class("cv-module-paper");
    paper->set_hexpand(true);
    paper->set_vexpand(true);
    settings::gtk::styleWidget(*paper, "* { background-color: " + settings::cssRgba(skin.colors.paper, 1) + "; }");
    gtk_overlay_set_child(GTK_OVERLAY(root), GTK_WIDGET(paper->gobj()));
    // The handler holds the model weakly, so a press that arrives after the model has gone does
    // nothing.
    close_ = makeCloseControl(skin, looks.mainActor, [model = std::weak_ptr<ModuleView>(model_)] {
      if (auto m = model.lock()) m->close();
    });
    gtk_widget_add_css_class(close_, "cv-module-close");
    gtk_overlay_add_overlay(GTK_OVERLAY(root), close_);
    watch_ = model_->onChange([this] { update(); });
    update();
  }
  // The change callback captures a bare this and uses close_, so it is ended before the members
  // are destroyed.
  ~ModulePage() override { watch_.end(); }

 private:
  void update() { gtk_widget_set_visible(close_, model_->closeControlShown()); }

  std::shared_ptr<ModuleView> model_;
  GtkWidget* close_ = nullptr;
  platform::Subscription watch_;
};

}  // namespace

std::shared_ptr<platform::View> makeModuleView(std::shared_ptr<ModuleView> model, PlayerLooks looks) {
  return std::make_shared<ModulePage>(std::move(model), std::move(looks));
}

}  // namespace chorvale::player::gtk
