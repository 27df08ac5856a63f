#pragma once
// The process-wide state behind the flat interface: the engine mutex, the
// calling-order flags, the Processors per models directory and the stored
// progress function.
#include <cstddef>
#include <mutex>
#include <string>

#include "pipeline/processor.hpp"

namespace kyv::interface {

// Serialises every call that plans, configures, prepares or recognises.
// Non-recursive: nothing called while it is held may take it again.
std::mutex& engine_mutex();

// Under the engine mutex.
struct CallOrder {
  bool planned = false;            // a plan has been applied
  bool last_accelerated = false;   // the Core ML choice of the last applied plan
  bool options_installed = false;  // a run-options document was installed
};
CallOrder& call_order();

// The Processor of a models directory (the text exactly as passed), made from
// a copy of the installed run options when missing; with load_sessions its
// model sessions are opened too. A construction or a first loading that
// throws inserts nothing. The caller holds the engine mutex.
pipeline::Processor& processor_for(const std::string& models_dir, bool load_sessions = false);
// Opens a Processor's sessions while the call that made it goes on to read
// its pages, and waits for that opening when the call returns: nothing of
// the engine runs on once a call has returned, when the process may end.
class OpeningAhead {
 public:
  explicit OpeningAhead(pipeline::Processor& processor) : processor_(processor) { processor_.start_opening(); }
  ~OpeningAhead() { processor_.settle_opening(); }
  OpeningAhead(const OpeningAhead&) = delete;
  OpeningAhead& operator=(const OpeningAhead&) = delete;

 private:
  pipeline::Processor& processor_;
};

bool has_processors();   // engine mutex held
void drop_processors();  // engine mutex held

// Take the engine mutex themselves; for tests and diagnostics.
std::size_t processor_count();
const pipeline::Processor* prepared_processor(const std::string& models_dir);

// The stored progress function and its context, under the progress mutex;
// the engine's progress slot points at a forwarder while a function is set.
using ProgressFunction = void (*)(int kind, int done, int total, void* context);
void set_progress(ProgressFunction fn, void* context);

// Clears the language decision that the installed run options share.
void forget_language();

// The title of a page run: the file name after the last "/", cut before its
// last "." unless that dot is its first character.
std::string page_title(const std::string& image_path);

}  // namespace kyv::interface
