/*
 * Shows GTK dialogs for opening, exporting and choosing photos, and a camera window fed by a
 * GStreamer pipeline; the results arrive through callbacks. A dialog is built by makeChooser and
 * then handed to onAnswer, which deletes it after the response. A camera request lives in a
 * Session that its own window keeps alive. Buttons, keys, closing the window, a failing pipeline
 * and dismiss() all end in Session::answer, which lets just the first outcome through. Dialogs and
 * camera windows are deleted on a later turn of the main loop, because the answer may be running
 * inside one of their own signal handlers.
 */
#include "platform/linux/pickers_linux.hpp"

#include <gst/gst.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/window.h>

#include "platform/files.hpp"
#include "platform/linux/audio_linux.hpp"
#include "platform/linux/films_linux.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/log.hpp"

namespace chorvale::platform {
namespace fs = std::filesystem;

namespace {

// One chooser dialog, deleted once it has answered.
Gtk::FileChooserDialog* makeChooser(Gtk::Window* parent, const std::string& title, Gtk::FileChooser::Action action,
                                    const std::string& accept) {
  // A plain `new` without an owner: the dialog must go to onAnswer, which deletes it. The last
  // argument asks for the buttons in a header bar.
  auto* dialog = parent ? new Gtk::FileChooserDialog(*parent, title, action, true)
                        : new Gtk::FileChooserDialog(title, action, true);
  dialog->add_button("Cancel", Gtk::ResponseType::CANCEL);
  dialog->add_button(accept, Gtk::ResponseType::ACCEPT);
  dialog->set_default_response(Gtk::ResponseType::ACCEPT);
  return dialog;
}

// Read through GTK itself: a chosen file may be of a GFile class that has
// no C++ wrapper (a save dialog's new file is one).
std::vector<fs::path> chosenFiles(Gtk::FileChooserDialog& dialog) {
  std::vector<fs::path> out;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog.gobj()));
  G_GNUC_END_IGNORE_DEPRECATIONS
  for (guint i = 0; files && i < g_list_model_get_n_items(files); ++i) {
    // The item comes with a reference of its own and the path as an allocated string, so both are
    // released in each round. A file without a local path, such as one on some remote mounts, is
    // left out, so the result can be empty even after an accepted dialog.
    auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
    if (char* path = file ? g_file_get_path(file) : nullptr) {
      out.emplace_back(path);
      g_free(path);
    }
    if (file) g_object_unref(file);
  }
  if (files) g_object_unref(files);
  return out;
}

// Returns as soon as the dialog is shown; `answer` runs later, with true for the accept button and
// false for any other response. The dialog is hidden by then but still exists, so its selection
// can be read.
template <class F>
void onAnswer(Gtk::FileChooserDialog* dialog, F answer) {
  dialog->signal_response().connect([dialog, answer](int response) {
    dialog->hide();
    answer(response == Gtk::ResponseType::ACCEPT, *dialog);
    // This runs inside the dialog's own response signal, so deleting it at once would destroy the
    // object that is still emitting.
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
  });
  dialog->present();
}

}  // namespace

// Cancelling gives nullopt, while an accepted choice without local paths gives an empty list.
void GtkFilePicker::chooseFiles(std::string title, std::vector<FileKind> kinds, bool multiple,
                                std::function<void(std::optional<std::vector<fs::path>>)> done) {
  auto* dialog = makeChooser(parent_(), title, Gtk::FileChooser::Action::OPEN, "Open");
  dialog->set_select_multiple(multiple);
  // Without kinds no filter is set and all files are shown. Otherwise each type and pattern goes
  // into its own kind's filter and into the combined one, which is listed last but selected at the
  // start.
  if (!kinds.empty()) {
    auto all = Gtk::FileFilter::create();
    all->set_name("All supported files");
    for (const auto& kind : kinds) {
      auto filter = Gtk::FileFilter::create();
      filter->set_name(kind.name);
      for (const auto& m : kind.mimeTypes) filter->add_mime_type(m), all->add_mime_type(m);
      for (const auto& p : kind.patterns) filter->add_pattern(p), all->add_pattern(p);
      dialog->add_filter(filter);
    }
    dialog->add_filter(all);
    dialog->set_filter(all);
  }
  onAnswer(dialog, [done](bool accepted, Gtk::FileChooserDialog& d) {
    if (!accepted) return done(std::nullopt);
    done(chosenFiles(d));
  });
}

void GtkFilePicker::exportCopy(const fs::path& file, std::string suggestedName, ExportCheck check,
                               std::function<void(ExportAnswer)> done) {
  auto* dialog = makeChooser(parent_(), "Save a copy", Gtk::FileChooser::Action::SAVE, "Save");
  dialog->set_current_name(suggestedName.empty() ? file.filename().string() : suggestedName);
  // `file` and `check` are captured by value because the answer comes after exportCopy has
  // returned.
  onAnswer(dialog, [done, file, check](bool accepted, Gtk::FileChooserDialog& d) {
    auto chosen = accepted ? chosenFiles(d) : std::vector<fs::path>{};
    // Also covers an accepted target without a local path, so front() has an element.
    if (chosen.empty()) return done({ExportAnswer::Kind::cancelled, {}, {}});
    done(writeExportCopy(file, chosen.front(), check));
  });
}

// Cancelling and choosing nothing usable look the same to the caller: an empty list.
void GtkFilePicker::choosePhotos(std::function<void(std::vector<fs::path>)> done) {
  auto* dialog = makeChooser(parent_(), "Choose photos", Gtk::FileChooser::Action::OPEN, "Choose");
  dialog->set_select_multiple(true);
  auto images = Gtk::FileFilter::create();
  images->set_name("Pictures");
  images->add_pixbuf_formats();
  // The pixbuf formats cover what the installed loaders read; these types can be chosen even where
  // a loader, for HEIC say, is not installed.
  for (const char* m : {"image/png", "image/jpeg", "image/heic", "image/heif", "image/webp", "image/tiff"}) {
    images->add_mime_type(m);
  }
  dialog->add_filter(images);
  dialog->set_filter(images);
  onAnswer(dialog, [done](bool accepted, Gtk::FileChooserDialog& d) {
    done(accepted ? chosenFiles(d) : std::vector<fs::path>{});
  });
}

GstCameraOptions cameraOptions(const SettingsStore& settings) {
  GstCameraOptions options;
  auto named = settings.text("cameraSource");
  if (!named) return options;
  // takePicture puts this name into the text of a pipeline description, so it has to be one of
  // these exact element names.
  if (*named == "v4l2src" || *named == "pipewiresrc" || *named == "videotestsrc")
    options.source = *named;
  else
    log("[camera] the setting cameraSource names no camera source this program knows; v4l2src is used");
  return options;
}

namespace {
// Sources that stand for devices of the machine, which are looked for.
bool isDeviceSource(const std::string& source) { return source == "v4l2src" || source == "pipewiresrc"; }
}  // namespace

// One camera request, from takePicture to its outcome. `window` and `frames` are moved out by
// answer(), so they are null once `answered` is set and must not be used after that.
struct GstCamera::Session {
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<FramePicture> frames;
  std::function<void(CameraOutcome)> done;
  bool answered = false;
  // The window's handlers hold the session; deleting the window on a
  // later turn lets it go.
  void answer(Executor& actor, CameraOutcome outcome) {
    if (answered) return;
    // Set before anything else, so that a handler triggered by the steps below finds the session
    // already answered.
    answered = true;
    window->hide();
    frames->stop();
    // The shared_ptr wrappers make the lambda copyable, which captured unique_ptrs would not
    // allow.
    actor.post(
        [w = std::shared_ptr<Gtk::Window>(std::move(window)), f = std::shared_ptr<FramePicture>(std::move(frames))] {});
    // Runs last, when the window is hidden and the frames are stopped. Callers hold a shared_ptr
    // to the session during the call, so it outlives `done`.
    done(std::move(outcome));
  }
};

void GstCamera::dismiss() {
  // `shown_` is weak: once the session has gone there is nothing to do, and an answered one
  // ignores the call.
  if (auto s = shown_.lock()) s->answer(mainActor_, {CameraOutcome::Kind::cancelled, std::nullopt, ""});
}

// Looks for devices anew at each call and keeps no result, so a camera plugged in later is found.
bool GstCamera::isAvailable() const {
  if (!isDeviceSource(options_.source)) return true;
  if (!options_.monitorDevices) return false;
  ensureGstreamer();
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
  bool found = false;
  if (gst_device_monitor_start(monitor)) {
    GList* devices = gst_device_monitor_get_devices(monitor);
    found = devices != nullptr;
    // The list and the references in it belong to this function. No devices means a null list,
    // which GLib accepts here.
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
  }
  gst_object_unref(monitor);
  return found;
}

void GstCamera::takePicture(std::function<void(CameraOutcome)> done) {
  if (!isAvailable()) {
    mainActor_.post([done] { done({CameraOutcome::Kind::noCamera, std::nullopt, "No camera was found."}); });
    return;
  }
  // One camera window at a time: a new request ends the one shown.
  dismiss();
  auto session = std::make_shared<Session>();
  shown_ = session;
  session->done = std::move(done);
  session->frames = std::make_unique<FramePicture>(mainActor_, false);
  session->window = std::make_unique<Gtk::Window>();
  auto& window = *session->window;
  window.set_title("Camera");
  window.set_modal(true);
  if (auto* parent = parent_()) window.set_transient_for(*parent);
  window.set_default_size(800, 600);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  column->append(*Glib::wrap(widgetOf(session->frames->view())));
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  buttons->set_halign(Gtk::Align::CENTER);
  auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
  auto* take = Gtk::make_managed<Gtk::Button>("Take picture");
  take->add_css_class("suggested-action");
  buttons->append(*cancel);
  buttons->append(*take);
  column->append(*buttons);
  window.set_child(*column);
  Executor& actor = mainActor_;
  // The handlers hold the session weakly, apart from the empty hide handler below, which is what
  // keeps it alive. They capture the executor and not `this`, so they do not touch the GstCamera
  // object.
  std::weak_ptr<Session> weak = session;
  auto finish = [&actor, weak](CameraOutcome outcome) {
    if (auto s = weak.lock()) s->answer(actor, std::move(outcome));
  };
  // Until it answers, the session keeps itself.
  window.signal_hide().connect([session] {});
  cancel->signal_clicked().connect([finish]() { finish({CameraOutcome::Kind::cancelled, std::nullopt, ""}); });
  // Returning true stops GTK's own closing of the window; answer() hides it and has it deleted
  // later. The final `false` connects this ahead of the default handler, so that the return value
  // counts.
  window.signal_close_request().connect(
      [finish]() {
        finish({CameraOutcome::Kind::cancelled, std::nullopt, ""});
        return true;
      },
      false);
  auto shoot = [weak, finish]() {
    auto s = weak.lock();
    // After an answer `frames` is null, so a second press must stop here.
    if (!s || s->answered) return;
    auto frame = s->frames->lastFrame();
    // Taking a picture before the first frame ends the request as failed; the window does not stay
    // open for another try.
    if (!frame) return finish({CameraOutcome::Kind::failed, std::nullopt, "The camera has shown no picture yet."});
    finish({CameraOutcome::Kind::taken, CameraPicture{std::move(*frame), 1}, ""});
  };
  take->signal_clicked().connect(shoot);
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [shoot, finish](guint key, guint, Gdk::ModifierType) {
        if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_space) {
          shoot();
          return true;
        }
        if (key == GDK_KEY_Escape) {
          finish({CameraOutcome::Kind::cancelled, std::nullopt, ""});
          return true;
        }
        return false;
      },
      false);
  // In the capture phase the window sees keys before the focused button does, so Enter or Space
  // takes the picture even when Cancel has the focus.
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  window.add_controller(keys);
  // Set before start(), so that a failure during startup already has a handler.
  session->frames->setFailureHandler([finish](std::string reason) {
    finish({CameraOutcome::Kind::failed, std::nullopt, "The camera failed: " + reason});
  });
  std::string why;
  // RGBA is the layout asked of the converter. The sink does not wait for timestamps and holds at
  // most two frames, dropping old ones, so a slow reader sees recent pictures instead of a growing
  // delay.
  std::string description =
      options_.source +
      " ! videoconvert ! video/x-raw,format=RGBA ! appsink name=frames sync=false max-buffers=2 drop=true";
  if (!session->frames->start(description, &why)) {
    // Posted instead of answered here: answer() hides the window, and present() below would show
    // it again.
    mainActor_.post([finish, why]() {
      finish({CameraOutcome::Kind::failed, std::nullopt, "The camera could not be opened: " + why});
    });
  }
  window.present();
}

}  // namespace chorvale::platform
