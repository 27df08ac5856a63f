#pragma once
// The loaded models of one recogniser candidate (PageTextSessions) and the
// long-lived engine that opens them and keeps the last set of each kind
// (PageTextEngine). One engine lives per models directory; every page of a
// run with the same key reuses its sets.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/run_options.hpp"
#include "ml/session.hpp"
#include "pipeline/page_text/reading/candidates.hpp"

namespace kyv::pipeline::page_text {

class PageTextEngine;

// Everything the detector and recogniser passes need of one candidate row.
// Built whole or not at all; afterwards only read, from any thread.
struct PageTextSessions {
  RecCandidate candidate;
  ml::SessionPtr det;  // empty for the language probe's set
  ml::SessionPtr rec;
  std::vector<std::string> rec_charset;
  ml::SessionPtr fallback_rec;
  std::vector<std::string> fallback_charset;
  double fallback_below = 0.0;
  ml::SessionPtr kind_rec;  // only while kind routing is on
  std::vector<std::string> kind_charset;

  // The row given, else the one the options choose for the language. Throws
  // std::runtime_error for the tesseract row (after the detector, when asked
  // for, is loaded), a row without a recogniser for the language, a missing
  // charset and whatever the engine's loader throws.
  PageTextSessions(const PageTextEngine& engine, const config::PageTextOptions& options, const std::string& models_dir,
                   std::string_view language, bool load_detector,
                   const std::optional<RecCandidate>& row = std::nullopt);
};

// The charset of a recogniser: "blank", the charset_entries of its charset
// text (the model's, or its sibling ".txt" file as `source` says), then " ".
std::vector<std::string> load_rec_charset(const std::string& model_charset, const std::string& model_path,
                                          RecCharset source);

class PageTextEngine {
 public:
  struct Model {
    ml::SessionPtr session;
    std::string charset;  // the model's "character" metadata; empty unless asked for
  };
  // Opens `path` with `threads` intra-operation threads; throws when it cannot.
  using Loader = std::function<Model(const std::string& path, int threads, bool read_charset)>;

  explicit PageTextEngine(Loader load_model);
  ~PageTextEngine();
  PageTextEngine(const PageTextEngine&) = delete;
  PageTextEngine& operator=(const PageTextEngine&) = delete;

  // The page's set (with the detector) for the options and language, built
  // when the main slot holds another key. A failed build leaves the slot's
  // set and key as they were.
  std::shared_ptr<const PageTextSessions> sessions(const config::PageTextOptions& options,
                                                   const std::string& models_dir, std::string_view language);
  // The language probe's set of `row`, without a detector, in its own slot.
  std::shared_ptr<const PageTextSessions> probe_sessions(const config::PageTextOptions& options,
                                                         const std::string& models_dir, std::string_view language,
                                                         const RecCandidate& row);

  Model load_model(const std::string& path, int threads, bool read_charset) const;

  // Whether `check` passes for `key`. A pass is kept, so the folder's files
  // are read for it once for the engine's pages; a failure is asked again,
  // as files put in place later may mend it. Asks for one key run one at a
  // time.
  bool passes(const std::string& key, const std::function<bool()>& check);

 private:
  struct Slot {
    std::mutex mutex;
    std::shared_ptr<const PageTextSessions> set;  // under mutex
    std::string key;                              // under mutex
  };
  struct Cache {
    Slot main, probe;
    std::mutex passed_mutex;
    std::map<std::string, bool> passed;  // under passed_mutex
  };

  template <class Build>
  std::shared_ptr<const PageTextSessions> from_slot(Slot& slot, const std::string& key, Build build);

  Loader load_model_;
  std::unique_ptr<Cache> cache_;
};

// Cache keys join their parts with the byte 0x1E.
inline constexpr char kKeySeparator = '\x1e';
// models directory, language, chosen row's name.
std::string session_key_prefix(const config::PageTextOptions& options, const std::string& models_dir,
                               std::string_view language);
// The prefix for the options' page language; the lexicon cache keys with it too.
std::string page_session_key_prefix(const config::PageTextOptions& options, const std::string& models_dir);
// prefix, threads, "kr1" or "kr0".
std::string main_session_key(const config::PageTextOptions& options, const std::string& models_dir,
                             std::string_view language);
// prefix, threads, "probe", the probe row's name.
std::string probe_session_key(const config::PageTextOptions& options, const std::string& models_dir,
                              std::string_view language, const RecCandidate& row);

}  // namespace kyv::pipeline::page_text
