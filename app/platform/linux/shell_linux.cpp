#include "platform/linux/shell_linux.hpp"

#include <gdk/gdk.h>
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/overlay.h>
#include <gtkmm/separator.h>
#include <gtkmm/stack.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/window.h>

#include <utility>

#include "platform/linux/gtk_view.hpp"
#include "platform/log.hpp"
#include "platform/notification_centre.hpp"
#include "platform/symbols.hpp"

namespace chorvale::platform {
namespace fs = std::filesystem;

namespace {

void say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// Keeps a presentation's widgets until it is answered or dismissed; the
// widgets themselves are deleted on a later turn, outside their signals
// and after the redraw that hiding them asks for.
class ShownThing : public Presentation {
 public:
  explicit ShownThing(std::unique_ptr<Gtk::Window> window) : window_(std::move(window)) {}
  ~ShownThing() override { finish(); }

  void dismiss() override { finish(); }
  bool isShown() const override { return window_ != nullptr; }
  Gtk::Window* window() const { return window_.get(); }

  // Takes the window away and deletes it later.
  void finish() {
    if (!window_) return;
    window_->hide();
    auto* w = window_.release();
    // After GTK has drawn and laid out what the hiding changed: its frame
    // clock still holds the hidden window until then.
    Glib::signal_idle().connect_once([w] { delete w; });
  }

  std::shared_ptr<View> content;

 private:
  std::unique_ptr<Gtk::Window> window_;
};

// A full-window page: the stack shows the newest page still there, else the
// tabs' column.
class PageThing : public Presentation {
 public:
  PageThing(Gtk::Stack* pages, Gtk::Widget* widget, std::shared_ptr<View> content, std::shared_ptr<bool> alive)
      : pages_(pages), widget_(widget), content_(std::move(content)), alive_(std::move(alive)) {}
  ~PageThing() override { dismiss(); }

  void dismiss() override {
    if (!widget_) return;
    auto* widget = std::exchange(widget_, nullptr);
    if (*alive_) {
      bool front = pages_->get_visible_child() == widget;
      pages_->remove(*widget);
      if (front) {
        // The page below, or the tabs, take the keys again.
        if (auto* below = pages_->get_last_child()) {
          pages_->set_visible_child(*below);
          below->child_focus(Gtk::DirectionType::TAB_FORWARD);
        }
      }
    }
    content_.reset();
  }
  bool isShown() const override { return widget_ != nullptr; }

 private:
  Gtk::Stack* pages_;
  Gtk::Widget* widget_;
  std::shared_ptr<View> content_;
  std::shared_ptr<bool> alive_;
};

class OverlayThing : public Presentation {
 public:
  OverlayThing(Gtk::Overlay* overlay, Gtk::Widget* widget, std::shared_ptr<View> content, std::shared_ptr<bool> alive)
      : overlay_(overlay), widget_(widget), content_(std::move(content)), alive_(std::move(alive)) {}
  ~OverlayThing() override { dismiss(); }

  void dismiss() override {
    if (!widget_) return;
    if (*alive_) overlay_->remove_overlay(*widget_);
    widget_ = nullptr;
    content_.reset();
  }
  bool isShown() const override { return widget_ != nullptr; }

 private:
  Gtk::Overlay* overlay_;
  Gtk::Widget* widget_;
  std::shared_ptr<View> content_;
  std::shared_ptr<bool> alive_;
};

}  // namespace

LinuxShell::LinuxShell(Executor& mainActor, LinuxShellOptions options)
    : mainActor_(mainActor), options_(std::move(options)) {}

LinuxShell::~LinuxShell() {
  *alive_ = false;
  // Hiding the window changes its phase: whoever set the handlers may be
  // gone already, so none is called any more.
  tabHandler_ = nullptr;
  phaseHandler_ = nullptr;
  urlHandler_ = nullptr;
  targetedHandler_ = nullptr;
  dropHandler_ = nullptr;
  if (window_) window_->hide();
}

int LinuxShell::run(const std::string& program, const std::vector<std::string>& arguments,
                    std::function<void()> started) {
  started_ = std::move(started);
  application_ = Gtk::Application::create(options_.applicationId, Gio::Application::Flags::HANDLES_OPEN);
  auto ensureWindow = [this] {
    if (!window_) {
      buildWindow();
      application_->add_window(*window_);
    }
    window_->present();
    if (!startedCalled_) {
      startedCalled_ = true;
      if (started_) started_();
    }
  };
  application_->signal_activate().connect(ensureWindow);
  application_->signal_shutdown().connect([] { NotificationCentre::shared().post(kApplicationWillTerminate); });
  application_->signal_open().connect(
      [this, ensureWindow](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
        ensureWindow();
        for (const auto& f : files) openURL(f->get_uri());
      });
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return application_->run(static_cast<int>(args.size()), argv.data());
}

void LinuxShell::quit() {
  if (application_) application_->quit();
}

void LinuxShell::showWindow() {
  if (!window_) buildWindow();
  window_->present();
}

void LinuxShell::buildWindow() {
  window_ = std::make_unique<Gtk::Window>();
  window_->set_title(options_.title);
  window_->set_default_size(options_.width, options_.height);
  overlay_ = Gtk::make_managed<Gtk::Overlay>();
  window_->set_child(*overlay_);
  pages_ = Gtk::make_managed<Gtk::Stack>();
  overlay_->set_child(*pages_);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  pages_->add(*column, "tabs");
  stack_ = Gtk::make_managed<Gtk::Stack>();
  stack_->set_hexpand(true);
  stack_->set_vexpand(true);
  column->append(*stack_);
  tabBarLine_ = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
  column->append(*tabBarLine_);
  tabBar_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
  tabBar_->set_homogeneous(true);
  tabBar_->add_css_class("chorvale-tab-bar");
  column->append(*tabBar_);
  tabBarLine_->set_visible(!tabBarHidden_);
  tabBar_->set_visible(!tabBarHidden_);

  // The whole window takes dropped files.
  auto target = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
  target->signal_enter().connect(
      [this](double, double) {
        setTargeted(true);
        return Gdk::DragAction::COPY;
      },
      false);
  target->signal_motion().connect(
      [this](double, double) {
        setTargeted(true);
        return Gdk::DragAction::COPY;
      },
      false);
  target->signal_leave().connect([this] { setTargeted(false); });
  target->signal_drop().connect([this](const Glib::ValueBase& value, double, double) { return drop(value); }, false);
  window_->add_controller(target);

  window_->property_is_active().signal_changed().connect([this] { updatePhase(); });
  window_->property_visible().signal_changed().connect([this] { updatePhase(); });
  window_->signal_realize().connect([this] {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_->gobj()));
    if (surface && GDK_IS_TOPLEVEL(surface)) {
      g_signal_connect_swapped(surface, "notify::state", G_CALLBACK(+[](LinuxShell* self) { self->updatePhase(); }),
                               this);
    }
  });
  window_->signal_unrealize().connect([this] {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_->gobj()));
    if (surface) g_signal_handlers_disconnect_by_data(surface, this);
  });

  // Tabs set before the window existed.
  auto tabs = std::move(tabs_);
  auto selected = selected_;
  tabs_.clear();
  std::vector<Tab> plain;
  for (auto& t : tabs) plain.push_back(std::move(t.tab));
  if (!plain.empty()) setTabs(std::move(plain));
  if (selected < tabs_.size()) showTab(selected);
}

void LinuxShell::setTabs(std::vector<Tab> tabs) {
  if (!window_) {
    // Kept until the window is made.
    tabs_.clear();
    for (auto& t : tabs) tabs_.push_back(TabEntry{std::move(t)});
    return;
  }
  for (auto& entry : tabs_) {
    tabBar_->remove(*entry.button);
    stack_->remove(*entry.page);
  }
  tabs_.clear();
  Gtk::ToggleButton* first = nullptr;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    TabEntry entry{std::move(tabs[i])};
    auto* button = Gtk::make_managed<Gtk::ToggleButton>();
    button->add_css_class("flat");
    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    auto icon = desktopIconName(entry.tab.symbol);
    auto* image = Gtk::make_managed<Gtk::Image>();
    if (icon) image->set_from_icon_name(std::string(*icon));
    image->set_pixel_size(20);
    label->append(*image);
    label->append(*Gtk::make_managed<Gtk::Label>(entry.tab.title));
    button->set_child(*label);
    if (first)
      button->set_group(*first);
    else
      first = button;
    button->signal_toggled().connect([this, i, button] {
      if (selecting_ || !button->get_active()) return;
      showTab(i);
      if (tabHandler_) tabHandler_(i);
    });
    tabBar_->append(*button);
    entry.button = button;
    entry.page = pageFor(entry.tab.content);
    stack_->add(*entry.page, "tab" + std::to_string(i));
    tabs_.push_back(std::move(entry));
  }
  selected_ = 0;
  if (!tabs_.empty()) showTab(0);
}

Gtk::Widget* LinuxShell::pageFor(const std::shared_ptr<View>& content) {
  if (GtkWidget* w = widgetOf(content)) return Glib::wrap(w);
  return Gtk::make_managed<Gtk::Box>();
}

void LinuxShell::replaceTabContent(std::size_t index, std::shared_ptr<View> content) {
  if (index >= tabs_.size()) return;
  auto& entry = tabs_[index];
  entry.tab.content = std::move(content);
  if (!window_) return;
  stack_->remove(*entry.page);
  entry.page = pageFor(entry.tab.content);
  stack_->add(*entry.page, "tab" + std::to_string(index));
  if (index == selected_) showTab(index);
}

void LinuxShell::selectTab(std::size_t index) {
  if (index >= tabs_.size()) return;
  if (!window_) {
    selected_ = index;
    return;
  }
  showTab(index);
}

void LinuxShell::showTab(std::size_t index) {
  selected_ = index;
  stack_->set_visible_child(*tabs_[index].page);
  selecting_ = true;
  for (std::size_t i = 0; i < tabs_.size(); ++i) tabs_[i].button->set_active(i == index);
  selecting_ = false;
}

void LinuxShell::updatePhase() {
  ScenePhase phase = ScenePhase::background;
  if (window_ && window_->get_visible()) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_->gobj()));
    bool minimised = surface && GDK_IS_TOPLEVEL(surface) &&
                     (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
    if (!minimised) phase = window_->is_active() ? ScenePhase::active : ScenePhase::inactive;
  }
  if (phase == phase_) return;
  phase_ = phase;
  if (phaseHandler_) phaseHandler_(phase);
}

void LinuxShell::setTargeted(bool targeted) {
  if (targeted == targeted_) return;
  targeted_ = targeted;
  if (targetedHandler_) targetedHandler_(targeted);
}

void LinuxShell::addURLInterceptor(std::function<bool(const std::string&)> interceptor) {
  interceptors_.push_back(std::move(interceptor));
}

void LinuxShell::setOpenURLHandler(std::function<void(const std::string&)> handler) {
  urlHandler_ = std::move(handler);
  while (urlHandler_ && !pendingURLs_.empty()) {
    auto url = std::move(pendingURLs_.front());
    pendingURLs_.pop_front();
    urlHandler_(url);
  }
}

void LinuxShell::openURL(const std::string& url) {
  for (auto& intercept : interceptors_) {
    if (intercept(url)) return;
  }
  if (urlHandler_)
    urlHandler_(url);
  else
    pendingURLs_.push_back(url);
}

bool LinuxShell::drop(const Glib::ValueBase& value) {
  setTargeted(false);
  if (!G_VALUE_HOLDS(value.gobj(), GDK_TYPE_FILE_LIST)) return false;
  auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value.gobj()));
  GSList* files = list ? gdk_file_list_get_files(list) : nullptr;
  if (!files) return false;

  // Files on this machine are handed over where they lie; others (a phone,
  // a network share) are read into a folder of our own first, which goes
  // once the handler has run.
  struct Job {
    std::vector<DroppedFile> items;
    int pending = 0;
    std::optional<fs::path> staging;
    std::function<void(const std::vector<DroppedFile>&)> handler;
    ~Job() {
      std::error_code ec;
      if (staging) fs::remove_all(*staging, ec);
    }
  };
  auto job = std::make_shared<Job>();
  job->handler = dropHandler_;
  auto finish = [this, job] {
    mainActor_.post([job] {
      if (job->handler) job->handler(job->items);
    });
  };
  for (GSList* l = files; l; l = l->next) {
    GFile* file = G_FILE(l->data);
    char* base = g_file_get_basename(file);
    std::optional<std::string> name = base && *base ? std::optional<std::string>(base) : std::nullopt;
    g_free(base);
    if (char* path = g_file_get_path(file)) {
      job->items.push_back(DroppedFile{path, name});
      g_free(path);
      continue;
    }
    if (!job->staging) {
      GError* error = nullptr;
      char* dir = g_dir_make_tmp("chorvale-drop-XXXXXX", &error);
      if (!dir) {
        log(std::string("[drop] no folder for a dropped file: ") + (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
        continue;
      }
      job->staging = fs::path(dir);
      g_free(dir);
    }
    ++job->pending;
    struct Load {
      std::shared_ptr<Job> job;
      std::optional<std::string> name;
      std::function<void()> finish;
      int index;
    };
    auto* load = new Load{job, name, finish, job->pending};
    g_file_load_contents_async(
        file, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Load> load(static_cast<Load*>(data));
          char* contents = nullptr;
          gsize length = 0;
          GError* error = nullptr;
          if (g_file_load_contents_finish(G_FILE(source), result, &contents, &length, nullptr, &error)) {
            auto file = *load->job->staging / ("item-" + std::to_string(load->index));
            if (g_file_set_contents(file.c_str(), contents, static_cast<gssize>(length), &error)) {
              load->job->items.push_back(DroppedFile{file, load->name});
            }
            g_free(contents);
          }
          if (error) {
            log(std::string("[drop] a dropped item could not be read: ") + error->message);
            g_error_free(error);
          }
          if (--load->job->pending == 0) load->finish();
        },
        load);
  }
  g_slist_free(files);
  if (job->pending == 0) finish();
  return true;
}

std::shared_ptr<Presentation> LinuxShell::showAlert(Alert alert, std::function<void(std::size_t)> answered,
                                                    const std::shared_ptr<Presentation>& over) {
  auto shown = showAlert(std::move(alert), std::move(answered));
  auto* sheet = dynamic_cast<ShownThing*>(over.get());
  auto* dialog = dynamic_cast<ShownThing*>(shown.get());
  if (sheet && sheet->window() && dialog && dialog->window()) dialog->window()->set_transient_for(*sheet->window());
  return shown;
}

std::shared_ptr<Presentation> LinuxShell::showAlert(Alert alert, std::function<void(std::size_t)> answered) {
  if (alert.buttons.empty()) alert.buttons.push_back({"OK", AlertButton::Role::cancel});
  std::size_t cancel = alert.buttons.size() - 1;
  for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
    if (alert.buttons[i].role == AlertButton::Role::cancel) {
      cancel = i;
      break;
    }
  }
  std::unique_ptr<Gtk::Window> owned;
  Gtk::MessageDialog* dialog;
  if (window_) {
    dialog =
        new Gtk::MessageDialog(*window_, alert.title, false, Gtk::MessageType::OTHER, Gtk::ButtonsType::NONE, true);
  } else {
    dialog = new Gtk::MessageDialog(alert.title, false, Gtk::MessageType::OTHER, Gtk::ButtonsType::NONE, true);
  }
  owned.reset(dialog);
  if (!alert.message.empty()) dialog->set_secondary_text(alert.message);
  for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
    auto* button = dialog->add_button(alert.buttons[i].title, static_cast<int>(i));
    if (alert.buttons[i].role == AlertButton::Role::destructive) button->add_css_class("destructive-action");
  }
  if (alert.defaultButton && *alert.defaultButton < alert.buttons.size())
    dialog->set_default_response(static_cast<int>(*alert.defaultButton));
  auto shown = std::make_shared<ShownThing>(std::move(owned));
  std::weak_ptr<ShownThing> weak = shown;
  dialog->signal_response().connect([weak, answered, cancel](int response) {
    auto s = weak.lock();
    if (!s || !s->isShown()) return;
    s->finish();
    std::size_t button = response >= 0 ? static_cast<std::size_t>(response) : cancel;
    if (answered) answered(button);
  });
  dialog->present();
  return shown;
}

std::shared_ptr<Presentation> LinuxShell::showTextPrompt(TextPrompt prompt,
                                                         std::function<void(std::size_t, std::string)> answered) {
  if (prompt.buttons.empty())
    prompt.buttons = {{"OK", AlertButton::Role::plain}, {"Cancel", AlertButton::Role::cancel}};
  std::size_t cancel = prompt.buttons.size() - 1;
  for (std::size_t i = 0; i < prompt.buttons.size(); ++i) {
    if (prompt.buttons[i].role == AlertButton::Role::cancel) {
      cancel = i;
      break;
    }
  }
  auto window = std::make_unique<Gtk::Window>();
  window->set_title(prompt.title);
  window->set_modal(true);
  window->set_resizable(false);
  if (window_) window->set_transient_for(*window_);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  column->set_margin_top(18);
  column->set_margin_bottom(18);
  column->set_margin_start(18);
  column->set_margin_end(18);
  auto* title = Gtk::make_managed<Gtk::Label>(prompt.title);
  title->add_css_class("title-4");
  title->set_xalign(0);
  column->append(*title);
  if (!prompt.message.empty()) {
    auto* message = Gtk::make_managed<Gtk::Label>(prompt.message);
    message->set_wrap(true);
    message->set_xalign(0);
    column->append(*message);
  }
  auto* entry = Gtk::make_managed<Gtk::Entry>();
  entry->set_placeholder_text(prompt.placeholder);
  entry->set_text(prompt.text);
  entry->set_width_chars(28);
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 (prompt.placeholder.empty() ? prompt.title : prompt.placeholder).c_str(), -1);
  column->append(*entry);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  row->set_halign(Gtk::Align::END);
  column->append(*row);
  window->set_child(*column);
  Gtk::Window* w = window.get();
  auto shown = std::make_shared<ShownThing>(std::move(window));
  std::weak_ptr<ShownThing> weak = shown;
  // Every way out answers once: a button, Enter (the default button),
  // Escape or closing the window (the cancel button).
  auto respond = [weak, answered, entry](std::size_t button) {
    auto s = weak.lock();
    if (!s || !s->isShown()) return;
    std::string text = entry->get_text();
    s->finish();
    if (answered) answered(button, std::move(text));
  };
  for (std::size_t i = 0; i < prompt.buttons.size(); ++i) {
    auto* button = Gtk::make_managed<Gtk::Button>(prompt.buttons[i].title);
    if (prompt.buttons[i].role == AlertButton::Role::destructive) button->add_css_class("destructive-action");
    if (prompt.defaultButton == i) button->add_css_class("suggested-action");
    button->signal_clicked().connect([respond, i] { respond(i); });
    row->append(*button);
  }
  std::size_t enter = prompt.defaultButton && *prompt.defaultButton < prompt.buttons.size() ? *prompt.defaultButton : 0;
  entry->signal_activate().connect([respond, enter] { respond(enter); });
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [respond, cancel](guint key, guint, Gdk::ModifierType) {
        if (key != GDK_KEY_Escape) return false;
        respond(cancel);
        return true;
      },
      false);
  w->add_controller(keys);
  w->signal_close_request().connect(
      [respond, cancel] {
        respond(cancel);
        return true;
      },
      false);
  w->present();
  // The text is there to be typed over.
  entry->grab_focus();
  entry->select_region(0, -1);
  return shown;
}

std::shared_ptr<Presentation> LinuxShell::presentSheet(std::shared_ptr<View> content, std::string title,
                                                       std::function<void()> dismissed) {
  auto sheet = std::make_unique<Gtk::Window>();
  sheet->set_title(title);
  sheet->set_modal(true);
  if (window_) {
    sheet->set_transient_for(*window_);
    sheet->set_default_size(std::max(320, options_.width * 2 / 3), std::max(240, options_.height * 2 / 3));
  }
  sheet->set_child(*pageFor(content));
  Gtk::Window* w = sheet.get();
  auto shown = std::make_shared<ShownThing>(std::move(sheet));
  shown->content = std::move(content);
  std::weak_ptr<ShownThing> weak = shown;
  w->signal_close_request().connect(
      [weak, dismissed] {
        auto s = weak.lock();
        if (s && s->isShown()) {
          s->finish();
          if (dismissed) dismissed();
        }
        return true;
      },
      false);
  w->present();
  return shown;
}

std::shared_ptr<Presentation> LinuxShell::addOverlay(std::shared_ptr<View> content, OverlayPlacement placement,
                                                     bool takesInput) {
  if (!window_) buildWindow();
  Gtk::Widget* widget = pageFor(content);
  auto align = [widget](Gtk::Align h, Gtk::Align v) {
    widget->set_halign(h);
    widget->set_valign(v);
  };
  switch (placement) {
    case OverlayPlacement::fill:
      align(Gtk::Align::FILL, Gtk::Align::FILL);
      break;
    case OverlayPlacement::centre:
      align(Gtk::Align::CENTER, Gtk::Align::CENTER);
      break;
    case OverlayPlacement::bottom:
      align(Gtk::Align::FILL, Gtk::Align::END);
      break;
    case OverlayPlacement::topTrailing:
      align(Gtk::Align::END, Gtk::Align::START);
      break;
  }
  widget->set_can_target(takesInput);
  overlay_->add_overlay(*widget);
  return std::make_shared<OverlayThing>(overlay_, widget, std::move(content), alive_);
}

std::shared_ptr<Presentation> LinuxShell::presentPage(std::shared_ptr<View> content) {
  if (!window_) buildWindow();
  Gtk::Widget* widget = pageFor(content);
  widget->set_hexpand(true);
  widget->set_vexpand(true);
  pages_->add(*widget);
  pages_->set_visible_child(*widget);
  widget->child_focus(Gtk::DirectionType::TAB_FORWARD);
  return std::make_shared<PageThing>(pages_, widget, std::move(content), alive_);
}

void LinuxShell::setTabBarHidden(bool hidden) {
  tabBarHidden_ = hidden;
  if (!tabBar_) return;
  tabBar_->set_visible(!hidden);
  tabBarLine_->set_visible(!hidden);
}

void LinuxShell::lockOrientation(unsigned, std::optional<unsigned>) {}

bool LinuxShell::hasKeyWindow() const { return window_ && window_->get_visible(); }

namespace {

// The open menus and popovers of the window, each where its own surface
// lies: (x, y) is where the surface of `w`'s native lies in the window's.
void appendPopovers(GtkWidget* w, GtkSnapshot* snapshot, double x, double y) {
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
    if (!GTK_IS_POPOVER(c) || !gtk_widget_get_mapped(c)) {
      appendPopovers(c, snapshot, x, y);
      continue;
    }
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(c));
    if (!surface || !GDK_IS_POPUP(surface)) continue;
    double px = x + gdk_popup_get_position_x(GDK_POPUP(surface)), py = y + gdk_popup_get_position_y(GDK_POPUP(surface));
    double tx = 0, ty = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(c), &tx, &ty);
    gtk_snapshot_save(snapshot);
    graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(px + tx), static_cast<float>(py + ty));
    gtk_snapshot_translate(snapshot, &at);
    GTK_WIDGET_GET_CLASS(c)->snapshot(c, snapshot);
    gtk_snapshot_restore(snapshot);
    appendPopovers(c, snapshot, px, py);
  }
}

}  // namespace

bool LinuxShell::writeScreenshot(const fs::path& file, std::string* why) const {
  if (!window_ || !window_->get_realized()) {
    say(why, "The window is not on screen.");
    return false;
  }
  GtkWidget* w = GTK_WIDGET(window_->gobj());
  int width = gtk_widget_get_width(w), height = gtk_widget_get_height(w);
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(w));
  if (width < 1 || height < 1 || !renderer) {
    say(why, "The window has no size yet.");
    return false;
  }
  // The window draws itself afresh into a snapshot of our own, as it is
  // now: it has no title bar of ours, so that is the whole window.
  GtkSnapshot* snapshot = gtk_snapshot_new();
  // Under the contents, the theme's window colour that the surface shows
  // through them (opaque white where the theme names none).
  GdkRGBA background{1, 1, 1, 1};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStyleContext* style = gtk_widget_get_style_context(w);
  if (!gtk_style_context_lookup_color(style, "window_bg_color", &background)) {
    gtk_style_context_lookup_color(style, "theme_bg_color", &background);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  background.alpha = 1;
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  gtk_snapshot_append_color(snapshot, &background, &bounds);
  GTK_WIDGET_GET_CLASS(w)->snapshot(w, snapshot);
  // Popovers lie where the window's surface puts them, which starts at the
  // client-side shadow rather than at the widget.
  double wx = 0, wy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(w), &wx, &wy);
  appendPopovers(w, snapshot, -wx, -wy);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (!node) {
    say(why, "The window drew nothing.");
    return false;
  }
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
  gsk_render_node_unref(node);
  bool ok = texture && gdk_texture_save_to_png(texture, file.c_str());
  if (texture) g_object_unref(texture);
  if (!ok) say(why, "The screenshot could not be written to " + file.string() + ".");
  return ok;
}

}  // namespace chorvale::platform
