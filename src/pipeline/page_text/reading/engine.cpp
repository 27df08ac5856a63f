/*
 * Hands out sets of loaded page-text sessions and keeps the latest main set and the latest probe
 * set for reuse. A request is turned into a text key, and its slot either returns the set it holds
 * under that key or builds a new one. Sets are shared by pointer, so one that is replaced in its
 * slot lives on until its last user lets go.
 */
#include "pipeline/page_text/reading/sessions.hpp"

#include <stdexcept>

#include "pipeline/page_text/words/language.hpp"

namespace kyv::pipeline::page_text {

PageTextEngine::PageTextEngine(Loader load_model)
    : load_model_(std::move(load_model)), cache_(std::make_unique<Cache>()) {}

PageTextEngine::~PageTextEngine() = default;

// Callers get a model whose session is not null: a missing loader and a loader that returns no
// session both end in an exception.
PageTextEngine::Model PageTextEngine::load_model(const std::string& path, int threads, bool read_charset) const {
  if (!load_model_) throw std::logic_error("The page-text engine was made without a model loader.");
  Model m = load_model_(path, threads, read_charset);
  if (!m.session) throw std::runtime_error("The page-text model loader gave no session for " + path + ".");
  return m;
}

// Only success is remembered: a check that fails or throws runs again at the next call with that
// key. The lock is held during the check, so checks for different keys also wait for each other.
bool PageTextEngine::passes(const std::string& key, const std::function<bool()>& check) {
  std::lock_guard lock(cache_->passed_mutex);
  if (cache_->passed.contains(key)) return true;
  if (!check()) return false;
  cache_->passed.emplace(key, true);
  return true;
}

// The lookup and any build run under the slot's mutex, so two passes asking
// for one key at once build it once. The new set replaces the slot's only
// when it is whole.
template <class Build>
std::shared_ptr<const PageTextSessions> PageTextEngine::from_slot(Slot& slot, const std::string& key, Build build) {
  std::lock_guard lock(slot.mutex);
  if (slot.set && slot.key == key) return slot.set;
  // If the build throws, the slot keeps its former set and key. Until the new set is stored, the
  // old one also stays in memory.
  std::shared_ptr<const PageTextSessions> built = build();
  slot.set = built;
  slot.key = key;
  return built;
}

std::shared_ptr<const PageTextSessions> PageTextEngine::sessions(const config::PageTextOptions& options,
                                                                 const std::string& models_dir,
                                                                 std::string_view language) {
  const std::string key = main_session_key(options, models_dir, language);
  return from_slot(cache_->main, key, [&] {
    return std::make_shared<const PageTextSessions>(*this, options, models_dir, language, true);
  });
}

// Uses a slot of its own, so probing one row after another does not push out the main set. A
// different row name replaces the previous probe set.
std::shared_ptr<const PageTextSessions> PageTextEngine::probe_sessions(const config::PageTextOptions& options,
                                                                       const std::string& models_dir,
                                                                       std::string_view language,
                                                                       const RecCandidate& row) {
  const std::string key = probe_session_key(options, models_dir, language, row);
  return from_slot(cache_->probe, key, [&] {
    return std::make_shared<const PageTextSessions>(*this, options, models_dir, language, false, row);
  });
}

// The separators keep neighbouring fields apart, so that "ab" with "c" and "a" with "bc" give
// different keys. No separator follows the last field; a caller that appends more puts one first.
std::string session_key_prefix(const config::PageTextOptions& options, const std::string& models_dir,
                               std::string_view language) {
  std::string key = models_dir;
  key += kKeySeparator;
  key += language;
  key += kKeySeparator;
  key += rec_candidate(options, language).name;
  return key;
}

std::string page_session_key_prefix(const config::PageTextOptions& options, const std::string& models_dir) {
  return session_key_prefix(options, models_dir, page_language(options));
}

// An option that changes what the build makes has to enter this key, or from_slot would return the
// set built for its earlier value. With | for the separator, the language de and 4 from intra, a
// key reads models_dir|de|name|4|kr1.
std::string main_session_key(const config::PageTextOptions& options, const std::string& models_dir,
                             std::string_view language) {
  std::string key = session_key_prefix(options, models_dir, language);
  key += kKeySeparator;
  key += std::to_string(intra(options));
  key += kKeySeparator;
  key += kind_routing_on(options) ? "kr1" : "kr0";
  return key;
}

std::string probe_session_key(const config::PageTextOptions& options, const std::string& models_dir,
                              std::string_view language, const RecCandidate& row) {
  std::string key = session_key_prefix(options, models_dir, language);
  key += kKeySeparator;
  key += std::to_string(intra(options));
  key += kKeySeparator;
  key += "probe";
  key += kKeySeparator;
  // Only the row's name tells probes apart, so two rows of the same name would share one set.
  key += row.name;
  return key;
}

}  // namespace kyv::pipeline::page_text
