#pragma once
// GTK once per test program, as the application starts it; false where
// there is no display to open.

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>

#include <giomm/init.h>
#include <gtkmm/init.h>

namespace chorvale::testing {

inline bool haveGtkDisplay() {
  static const bool ok = [] {
    // WebKit's sandbox cannot start as root (as in CI's containers); only
    // the tests turn it off, never the application.
    if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
    // No accessibility bus to look for on a bare display, and no settings
    // daemon: the file chooser's settings are kept in memory.
    setenv("GTK_A11Y", "none", 0);
    setenv("GSETTINGS_BACKEND", "memory", 0);
    if (!gtk_init_check()) return false;
    // What the application object does at the program's start.
    Gio::init();
    Gtk::init_gtkmm_internals();
    return true;
  }();
  return ok;
}

}  // namespace chorvale::testing

#define NEED_DISPLAY()                        \
  if (!::chorvale::testing::haveGtkDisplay()) \
  GTEST_SKIP() << "no display: run the window tests under xvfb-run (Debian xvfb)"
