// Small word lists, dictionaries and gzip bodies of the lexicon tests, and the
// English lexicon most lyric tests read with.
#pragma once

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "config/run_options.hpp"
#include "pipeline/page_text/words/lexicon.hpp"

namespace kyv::pipeline::page_text::testing {

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// One gzip member holding `text`.
inline std::string gzip_of(std::string_view text) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

inline std::string lines_of(std::initializer_list<std::string_view> words) {
  std::string text;
  for (std::string_view w : words) (text += w) += '\n';
  return text;
}

// A lexicon of these words and, when given, the patterns of this dictionary.
inline Lexicon lexicon_of(std::string_view base, std::initializer_list<std::string_view> words,
                          std::string_view dictionary = {}, bool seam_break = true) {
  config::PageTextOptions options;
  options.seam_break = seam_break;
  std::optional<HyphenPatterns> patterns;
  if (!dictionary.empty()) patterns = parse_hyphen_patterns(dictionary);
  return make_lexicon(options, base, parse_wordlist(lines_of(words)), std::move(patterns));
}

// The English lexicon of the token-reading cases: "highest" is not a word,
// and the patterns break highest as high-est, thelord as th-elord and into
// as in-to.
inline constexpr std::string_view kSmallEnglishPatterns = "UTF-8\ngh1e\nth1el\nn1t\n";

inline Lexicon small_english(bool seam_break = true) {
  return lexicon_of("en", {"high", "est", "the", "lord", "in", "to", "into"}, kSmallEnglishPatterns, seam_break);
}

}  // namespace kyv::pipeline::page_text::testing
