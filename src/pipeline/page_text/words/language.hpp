#pragma once
// The page language of a pass and the small readers of the page-text
// switches. A run's language is the run option `lang` when it is set;
// otherwise the first page whose language probe settles decides it for the
// whole run through the shared decision of the run options, read and written
// only under its mutex. Languages are two-letter codes of static storage.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/run_options.hpp"

namespace kyv::pipeline::page_text {

enum class KindRoute : std::uint8_t { Off = 0, Kind = 1, Band = 2 };

// Whether `lang` holds a byte that is not a blank.
bool lang_is_set(const config::PageTextOptions& options);
// `lang` trimmed, lower-cased (ASCII) and cut at its first "-" or "_".
std::string normalised_lang(const config::PageTextOptions& options);
// "ru" when the normalised `lang` is exactly "ru", else "en".
std::string_view option_language(const config::PageTextOptions& options);
// The option's language when set, else the run's decided one, else "en".
std::string_view page_language(const config::PageTextOptions& options);
// The run's decided language, read under its mutex; none while undecided.
std::optional<std::string_view> decided_language(const config::PageTextOptions& options);
// Records `language` when the run has decided none yet; returns the recorded
// one, so the first page to settle wins. Throws std::invalid_argument for a
// text that is not one of the page languages.
std::string_view settle_language(const config::PageTextOptions& options, std::string_view language);
// Forgets the run's decided language.
void reset_language(const config::PageTextOptions& options);
// The language the lexicon is asked for by the options alone.
std::string_view option_lexicon_language(const config::PageTextOptions& options);
// "ru" for a Russian page, else the option's lexicon language.
std::string_view canonical_page_language(const config::PageTextOptions& options);

// "0" and "false" are Off, "band" is Band, anything else Kind; compared exactly.
KindRoute kind_route(const config::PageTextOptions& options);
bool kind_routing_on(const config::PageTextOptions& options);
// The crop's band value under Band, else 0.
std::uint8_t crop_kind(const config::PageTextOptions& options, std::uint8_t band);
inline bool is_plain_kind(std::uint8_t kind) { return kind == 0; }

bool rec_batching_on(const config::PageTextOptions& options);
// rec_batch when above 1, else 8.
std::uint64_t rec_batch_size(const config::PageTextOptions& options);
std::optional<std::uint64_t> rec_batch_opt(const config::PageTextOptions& options);

bool par_on(const config::PageTextOptions& options);
// The switch when count is 0, else false.
inline bool parallel_allowed(bool on, std::uint64_t count) { return on && count == 0; }
bool overlap_on(const config::PageTextOptions& options);
bool page_text_overlapped(const config::PageTextOptions& options);
std::uint64_t det_limit(const config::PageTextOptions& options);
// The intra-operation thread count page-text sessions open with, 1 to 1024:
// the option when above 1, else the lane plan's page-text threads.
int intra(const config::PageTextOptions& options);

}  // namespace kyv::pipeline::page_text
