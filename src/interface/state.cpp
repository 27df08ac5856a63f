/*
 * Keeps one Processor per models directory for the life of the process, along with the call-order
 * flags and the progress callback. The Processor map and the flags have no lock of their own and
 * rely on the caller holding the engine mutex. The progress callback has a separate mutex, so it
 * can change while the engine is busy.
 */
#include "interface/state.hpp"

#include <map>
#include <memory>

#include "config/installed_options.hpp"
#include "par/progress.hpp"

namespace kyv::interface {
namespace {

using ProcessorMap = std::map<std::string, std::unique_ptr<pipeline::Processor>>;

ProcessorMap& processor_map() {
  static ProcessorMap map;
  return map;
}

struct ProgressStore {
  std::mutex mutex;
  ProgressFunction fn = nullptr;
  void* context = nullptr;
};

ProgressStore& progress_store() {
  static ProgressStore store;
  return store;
}

// The mutexes exist from load on.
[[maybe_unused]] const bool created_at_load = (engine_mutex(), progress_store(), true);

// Reads function and context together, then calls outside the lock so that a
// callback may set another one.
void progress_trampoline(int kind, int done, int total) {
  ProgressFunction fn;
  void* context;
  {
    ProgressStore& store = progress_store();
    std::lock_guard lock(store.mutex);
    fn = store.fn;
    context = store.context;
  }
  // The function can be null here if it was cleared after the engine had already picked up the
  // forwarder.
  if (fn != nullptr) fn(kind, done, total, context);
}

}  // namespace

std::mutex& engine_mutex() {
  static std::mutex mutex;
  return mutex;
}

CallOrder& call_order() {
  static CallOrder order;
  return order;
}

pipeline::Processor& processor_for(const std::string& models_dir, bool load_sessions) {
  ProcessorMap& map = processor_map();
  auto it = map.find(models_dir);
  if (it != map.end()) {
    // Also runs for a Processor that an earlier call made without loading its sessions.
    if (load_sessions) it->second->prepare();
    return *it->second;
  }
  auto made = std::make_unique<pipeline::Processor>(models_dir, abi::current_run_options());
  if (load_sessions) made->prepare();
  return *map.emplace(models_dir, std::move(made)).first->second;
}

bool has_processors() { return !processor_map().empty(); }

// Destroys the Processors, so references from processor_for and pointers from prepared_processor
// dangle afterwards.
void drop_processors() { processor_map().clear(); }

std::size_t processor_count() {
  std::lock_guard lock(engine_mutex());
  return processor_map().size();
}

// Finds a Processor whether or not its sessions are open, and never makes one.
const pipeline::Processor* prepared_processor(const std::string& models_dir) {
  std::lock_guard lock(engine_mutex());
  auto it = processor_map().find(models_dir);
  return it == processor_map().end() ? nullptr : it->second.get();
}

void set_progress(ProgressFunction fn, void* context) {
  {
    ProgressStore& store = progress_store();
    std::lock_guard lock(store.mutex);
    store.fn = fn;
    store.context = context;
  }
  // Comes after the pair is stored, so a newly installed forwarder finds its function.
  progress::callback_slot().store(fn != nullptr ? &progress_trampoline : nullptr);
}

void forget_language() {
  const config::RunOptions options = abi::current_run_options();
  // The options are a copy, but the decision is reached through a shared pointer, so the reset
  // affects the installed options too.
  config::LangDecision& decision = *options.page_text.lang_decision;
  std::lock_guard lock(decision.mutex);
  decision.lang = nullptr;
}

std::string page_title(const std::string& image_path) {
  const auto slash = image_path.rfind('/');
  std::string name = slash == std::string::npos ? image_path : image_path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // "/scans/op.12.png" gives "op.12", while ".png" stays ".png".
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  return name;
}

}  // namespace kyv::interface
