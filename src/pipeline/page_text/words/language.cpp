/*
 * Works out the language of a page and reads the page-text switches from the run options. A set
 * `lang` takes precedence; without it, the pages of a run share one decision, which
 * settle_language records once and reset_language clears. That decision is a pointer, null while
 * undecided, and is read and written under its mutex. It points into the constant table below, so
 * a returned view stays valid after the lock is released.
 */
#include "pipeline/page_text/words/language.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <string>

#include "par/lanes.hpp"
#include "pipeline/page_text/base/text_trim.hpp"

namespace kyv::pipeline::page_text {
namespace {

// The page languages; the shared decision holds pointers to these texts.
constexpr std::array<const char*, 6> kLanguages = {"ru", "en", "fr", "de", "la", "it"};

// Swaps the caller's text for the table's own, since the decision outlives the call and must not
// point into a passing string. The match is exact: "RU" gives null.
const char* interned(std::string_view language) {
  for (const char* l : kLanguages)
    if (language == l) return l;
  return nullptr;
}

// Hands out the decision unlocked; each caller takes the mutex before touching `lang`.
config::LangDecision& decision_of(const config::PageTextOptions& options) {
  if (!options.lang_decision) throw std::logic_error("The page-text options carry no shared language decision.");
  return *options.lang_decision;
}

}  // namespace

bool lang_is_set(const config::PageTextOptions& options) { return !trim_ascii_blanks(options.lang).empty(); }

std::string normalised_lang(const config::PageTextOptions& options) {
  std::string s(trim_ascii_blanks(options.lang));
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Regional tags are reduced to their language: "de-AT" and "de_AT" both become "de".
  const auto cut = s.find_first_of("-_");
  if (cut != std::string::npos) s.erase(cut);
  return s;
}

std::string_view option_language(const config::PageTextOptions& options) {
  return normalised_lang(options) == "ru" ? "ru" : "en";
}

std::string_view page_language(const config::PageTextOptions& options) {
  // A set `lang` is answered without the shared decision, so options that carry none do not throw
  // here.
  if (lang_is_set(options)) return option_language(options);
  config::LangDecision& d = decision_of(options);
  std::lock_guard lock(d.mutex);
  return d.lang != nullptr ? d.lang : "en";
}

std::optional<std::string_view> decided_language(const config::PageTextOptions& options) {
  config::LangDecision& d = decision_of(options);
  std::lock_guard lock(d.mutex);
  if (d.lang == nullptr) return std::nullopt;
  return std::string_view(d.lang);
}

std::string_view settle_language(const config::PageTextOptions& options, std::string_view language) {
  const char* l = interned(language);
  if (l == nullptr)
    throw std::invalid_argument("The page language '" + std::string(language) +
                                "' is none of ru, en, fr, de, la and it, so it cannot settle the run.");
  config::LangDecision& d = decision_of(options);
  std::lock_guard lock(d.mutex);
  // Check and write happen under one lock. If one page settles "de" and another then brings "fr",
  // the second call gets "de" back.
  if (d.lang == nullptr) d.lang = l;
  return d.lang;
}

void reset_language(const config::PageTextOptions& options) {
  config::LangDecision& d = decision_of(options);
  std::lock_guard lock(d.mutex);
  d.lang = nullptr;
}

// Switching the Latin lexicon off leaves only "ru" and "en". Otherwise "fr-CA" gives "fr", while
// an empty or unlisted language gives "en".
std::string_view option_lexicon_language(const config::PageTextOptions& options) {
  if (options.latin_lexicon == "0" || options.latin_lexicon == "false") return option_language(options);
  const std::string lang = normalised_lang(options);
  for (const char* l : {"ru", "fr", "de", "la", "it"})
    if (lang == l) return l;
  return "en";
}

// The shared decision counts here only for Russian: with `lang` unset and "de" decided, the result
// is still "en".
std::string_view canonical_page_language(const config::PageTextOptions& options) {
  if (page_language(options) == "ru") return "ru";
  return option_lexicon_language(options);
}

KindRoute kind_route(const config::PageTextOptions& options) {
  const std::string& v = options.kind_route;
  if (v == "0" || v == "false") return KindRoute::Off;
  if (v == "band") return KindRoute::Band;
  return KindRoute::Kind;
}

bool kind_routing_on(const config::PageTextOptions& options) { return kind_route(options) != KindRoute::Off; }

std::uint8_t crop_kind(const config::PageTextOptions& options, std::uint8_t band) {
  return kind_route(options) == KindRoute::Band ? band : 0;
}

bool rec_batching_on(const config::PageTextOptions& options) { return options.rec_batch > 1; }

// Falls back to 8 even while batching is off, that is for 0 and 1; rec_batch_opt returns none for
// those two instead.
std::uint64_t rec_batch_size(const config::PageTextOptions& options) {
  return options.rec_batch > 1 ? options.rec_batch : 8;
}

std::optional<std::uint64_t> rec_batch_opt(const config::PageTextOptions& options) {
  if (options.rec_batch > 1) return options.rec_batch;
  return std::nullopt;
}

bool par_on(const config::PageTextOptions& options) { return options.par; }

bool overlap_on(const config::PageTextOptions& options) { return options.overlap; }

bool page_text_overlapped(const config::PageTextOptions& options) { return options.page_text && options.overlap; }

std::uint64_t det_limit(const config::PageTextOptions& options) { return options.det_limit; }

int intra(const config::PageTextOptions& options) {
  // The limit is applied in 64 bits before the narrowing, so a huge option becomes 1024 and cannot
  // overflow the int.
  if (options.intra > 1) return static_cast<int>(std::min<std::uint64_t>(options.intra, 1024));
  return static_cast<int>(par::kyv_page_text_intra());
}

}  // namespace kyv::pipeline::page_text
