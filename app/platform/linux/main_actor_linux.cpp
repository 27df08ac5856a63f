/*
 * Runs work on a GLib main context, either queued or after a delay. Posted work shares one source
 * that stays attached while the queue holds anything, and dispatch takes one piece per turn; a
 * delayed piece gets a timer source of its own. The mutex guards the queue and its source, so post
 * may be called from other threads.
 */
#include "platform/linux/main_actor_linux.hpp"

#include <atomic>
#include <cmath>

namespace chorvale::platform {
namespace {

class GlibTimer : public Timer {
 public:
  GlibTimer(GMainContext* context, std::function<void()> work) : context_(context), work_(std::move(work)) {}
  ~GlibTimer() override {
    if (source_) g_source_unref(source_);
  }

  void arm(guint milliseconds, const std::shared_ptr<GlibTimer>& self) {
    source_ = g_timeout_source_new(milliseconds);
    // The source holds the timer, so it still fires when the caller drops its own pointer.
    auto* hold = new std::shared_ptr<GlibTimer>(self);
    g_source_set_callback(
        source_,
        [](gpointer data) -> gboolean {
          auto& timer = *static_cast<std::shared_ptr<GlibTimer>*>(data);
          // Whichever of this and cancel sets the flag first wins, so the work runs at most once
          // and not after a cancel that came first.
          if (!timer->cancelled_.exchange(true)) {
            auto work = std::move(timer->work_);
            work();
          }
          return G_SOURCE_REMOVE;
        },
        hold, [](gpointer data) { delete static_cast<std::shared_ptr<GlibTimer>*>(data); });
    g_source_attach(source_, context_);
  }

  void cancel() override {
    if (cancelled_.exchange(true)) return;
    // Destroying a source is safe from any thread; the work is dropped with it.
    g_source_destroy(source_);
  }

 private:
  GMainContext* context_;
  std::function<void()> work_;
  GSource* source_ = nullptr;
  std::atomic<bool> cancelled_{false};
};

}  // namespace

GlibMainActor::GlibMainActor(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())) {}

GlibMainActor::~GlibMainActor() {
  std::lock_guard lock(mutex_);
  // The source carries a bare `this`, so it must go too; queued work is dropped.
  if (source_) g_source_destroy(source_);
  g_main_context_unref(context_);
}

void GlibMainActor::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  if (source_) return;
  source_ = g_idle_source_new();
  g_source_set_priority(source_, G_PRIORITY_DEFAULT);
  g_source_set_callback(source_, &GlibMainActor::dispatch, this, nullptr);
  g_source_attach(source_, context_);
  g_source_unref(source_);  // the context holds it until it is removed
}

gboolean GlibMainActor::dispatch(gpointer data) {
  auto* self = static_cast<GlibMainActor*>(data);
  std::function<void()> work;
  bool more;
  {
    std::lock_guard lock(self->mutex_);
    work = std::move(self->queue_.front());
    self->queue_.pop_front();
    more = !self->queue_.empty();
    // The source stays while work is queued; a post after this arms a new one.
    if (!more) self->source_ = nullptr;
  }
  // Outside the lock, so the work may post again.
  work();
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

std::shared_ptr<Timer> GlibMainActor::postAfter(Seconds delay, std::function<void()> work) {
  // Rounded up so as not to fire early: 0.0015 s gives 2 ms. The cap below keeps the value within
  // a guint.
  double ms = std::ceil(std::max(0.0, delay.count()) * 1000.0);
  auto timer = std::make_shared<GlibTimer>(context_, std::move(work));
  timer->arm(static_cast<guint>(std::min(ms, 4.0e9)), timer);
  return timer;
}

bool GlibMainActor::isCurrent() const { return g_main_context_is_owner(context_); }

}  // namespace chorvale::platform
