#pragma once

#include <deque>
#include <mutex>

#include <glib.h>

#include "platform/main_actor.hpp"

namespace chorvale::platform {

// The main actor on a GLib main context (the default one: the GTK main
// loop). Posted work runs in the order posted, one piece per turn of the
// loop, so that the loop keeps drawing and taking input in between.
class GlibMainActor : public Executor {
 public:
  explicit GlibMainActor(GMainContext* context = nullptr);
  ~GlibMainActor() override;

  void post(std::function<void()> work) override;
  std::shared_ptr<Timer> postAfter(Seconds delay, std::function<void()> work) override;
  bool isCurrent() const override;
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }

 private:
  static gboolean dispatch(gpointer self);

  GMainContext* context_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  GSource* source_ = nullptr;  // armed while queue_ holds work
};

}  // namespace chorvale::platform
