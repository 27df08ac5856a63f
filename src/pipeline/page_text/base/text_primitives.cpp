/*
 * Decodes, classifies, folds and compares UTF-8 text for the page-text rules. The scanning
 * functions move a byte cursor one decoded sequence at a time, and they differ in which lead bytes
 * may open a four-byte sequence, so the decoders aren't interchangeable on malformed or four-byte
 * input. fold_text builds a normalised key from fold_code_point, and folded_letter_count measures
 * that key. Trimming and the prefix tests leave the text as it is and compare or cut it directly.
 */
#include "pipeline/page_text/base/text_primitives.hpp"

#include "core/utf8.hpp"
#include "pipeline/page_text/base/ascii.hpp"
#include "pipeline/page_text/base/text_trim.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Each caller names which lead bytes begin a four-byte sequence; `at` lies
// inside the text.
core::Utf8Step decode_at(std::string_view s, std::size_t at, core::FourByteLeads four) {
  return core::decode_utf8(s, at, core::Utf8Policy::lenient, {.four_byte_leads = four});
}

}  // namespace

namespace vocab {

// Returns 0 at the end without moving the cursor. A null byte in the text can give 0 too, so loops
// should test the cursor and not the result.
char32_t next_code_point(std::string_view text, std::size_t& cursor) {
  if (cursor >= text.size()) return 0;
  const core::Utf8Step d = decode_at(text, cursor, core::FourByteLeads::none);
  cursor += d.length;
  return d.code_point;
}

// Covers A to Z and the Cyrillic capitals U+0410 to U+042F, both 32 below their small forms:
// U+0416 becomes U+0436. Other letters, U+0401 among them, come back unchanged, unlike in
// fold_code_point.
char32_t lower_code_point(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0x410 && c <= 0x42F)) return c + 32;
  return c;
}

}  // namespace vocab

// Has no end check, so the cursor must lie inside the text on entry; the loops here test that
// before each call.
char32_t folding_code_point(std::string_view text, std::size_t& cursor) {
  const core::Utf8Step d = decode_at(text, cursor, core::FourByteLeads::f0_to_f7);
  cursor += d.length;
  return d.code_point;
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  // The byte count is an upper bound on the number of code points, so the vector doesn't grow
  // while filling.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const core::Utf8Step d = decode_at(text, i, core::FourByteLeads::f0_up);
    out.push_back(d.code_point);
    i += d.length;
  }
  return out;
}

// Passes no four-byte setting and so takes the decoder's default, which sets it apart from
// code_points.
std::vector<std::uint32_t> utf8_code_points(std::string_view text) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const core::Utf8Step step = core::decode_utf8(text, i, core::Utf8Policy::lenient);
    out.push_back(step.code_point);
    i += step.length;
  }
  return out;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Knows Latin up to U+02AF, Greek and Cyrillic; a character of another script is not a letter
// here. The multiplication and division signs, U+00D7 and U+00F7, sit among the Latin letters and
// are left out by hand.
bool is_letter(char32_t c) {
  if (c < 0x80) return is_ascii_alpha(static_cast<unsigned char>(c));
  if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
  if (c >= 0xC0 && c <= 0xFF) return c != 0xD7 && c != 0xF7;
  if (c >= 0x100 && c <= 0x2AF) return true;
  if (c >= 0x370 && c <= 0x3FF) return true;
  return c >= 0x400 && c <= 0x52F && !(c >= 0x482 && c <= 0x489);
}

bool has_letter(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (is_letter(folding_code_point(text, i))) return true;
  return false;
}

// Gives the folded code point, or -1 for a sign that separates words. Latin letters from U+0100 on
// and Greek pass through with their case kept.
std::int32_t fold_code_point(char32_t c) {
  const auto same = static_cast<std::int32_t>(c);
  if (c >= 0xA0 && c <= 0xBF) {
    switch (c) {
      case 0xAA:
      case 0xB2:
      case 0xB3:
      case 0xB5:
      case 0xB9:
      case 0xBA:
      case 0xBC:
      case 0xBD:
      case 0xBE:
        return same;
      default:
        return -1;
    }
  }
  // Must precede the next range, which would otherwise fold the multiplication sign as a capital.
  if (c == 0xD7 || c == 0xF7) return -1;
  if (c >= 0xC0 && c <= 0xDE) return same + 0x20;
  if (c >= 0x2000 && c <= 0x206F) return -1;
  // Setting these bits adds 0x50, as the row starts at 0x400: U+0401 becomes U+0451.
  if (c >= 0x400 && c <= 0x40F) return same | 0x50;
  if (c >= 0x410 && c <= 0x42F) return same + 0x20;
  if (c >= 0x430 && c <= 0x45F) return same;
  // Capitals are even here and their small forms follow, so setting the low bit lowers a capital
  // and keeps a small letter.
  if (c >= 0x460 && c <= 0x481) return same | 1;
  if (c >= 0x482 && c <= 0x489) return -1;
  if (c >= 0x48A && c <= 0x4BF) return same | 1;
  if (c == 0x4C0) return 0x4CF;
  // In this stretch the capitals are odd, so 1 is added to odd values only: U+04C1 becomes U+04C2,
  // which itself stays.
  if (c >= 0x4C1 && c <= 0x4CE) return same + (same & 1);
  if (c >= 0x4D0 && c <= 0x52F) return same | 1;
  if (c >= 0x3000 && c <= 0x303F) return -1;
  if (c >= 0xFF00 && c <= 0xFFEF) return -1;
  return same;
}

// Lowers letters and turns each run of separators into one blank, with none at either end: "
// Don't, STOP!" becomes "don t stop".
std::string fold_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  // The blank is written only when a kept character follows, which is why trailing separators
  // leave nothing behind.
  const auto begin_kept = [&] {
    if (pending && !out.empty()) out.push_back(' ');
    pending = false;
  };
  const auto fold_ascii = [&](char c) {
    const char lowered = ascii_lower(c);
    if (is_ascii_alnum(static_cast<unsigned char>(lowered))) {
      begin_kept();
      out.push_back(lowered);
    } else {
      pending = true;
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      fold_ascii(static_cast<char>(b));
      ++i;
      continue;
    }
    const char32_t cp = folding_code_point(text, i);
    // An overlong sequence decodes to ASCII: taken as that byte, so that a
    // blank or a sign in disguise still separates and never lands in the
    // folded text.
    if (cp < 0x80) {
      fold_ascii(static_cast<char>(cp));
      continue;
    }
    if (cp >= 0x300 && cp <= 0x36F) continue;  // combining marks go and leave the flag as it is
    const std::int32_t folded = fold_code_point(cp);
    if (folded < 0) {
      pending = true;
      continue;
    }
    begin_kept();
    // Written again from the code point: a well-formed four-byte sequence
    // comes out as it stood, and one whose continuation bytes were blanks or
    // signs comes out well formed, without them.
    core::append_utf8(out, static_cast<std::uint32_t>(folded));
  }
  return out;
}

std::size_t folded_letter_count(std::string_view text) {
  std::size_t n = 0;
  // Digits and blanks don't count, but each kept code point above U+007F does, whether or not
  // is_letter knows it.
  for (const char32_t c : code_points(fold_text(text)))
    if (c > 0x7F || is_ascii_alpha(static_cast<unsigned char>(c))) ++n;
  return n;
}

std::string_view trim_text(std::string_view text) {
  std::size_t first = text.size(), last = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    if (!is_space(vocab::next_code_point(text, i))) {
      if (first == text.size()) first = start;
      // The cursor already stands past the character, so last is an exclusive end. For " ab "
      // first is 1 and last is 3, which leaves "ab".
      last = i;
    }
  }
  if (first == text.size()) return text.substr(0, 0);
  return text.substr(first, last - first);
}

// A bare prefix test with no word boundary: "Solo" begins with "so", and an empty word matches any
// text. Each string has its own cursor, because equal letters may differ in byte length.
bool begins_with_folded(std::string_view text, std::string_view word) {
  std::size_t t = 0, w = 0;
  while (w < word.size()) {
    if (t >= text.size()) return false;
    if (vocab::lower_code_point(vocab::next_code_point(text, t)) !=
        vocab::lower_code_point(vocab::next_code_point(word, w)))
      return false;
  }
  return true;
}

bool begins_with_word(std::string_view text, std::string_view word) {
  const std::string_view t = trim_ascii_blanks(text);
  if (t.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (ascii_lower(t[i]) != ascii_lower(word[i])) return false;
  // The word must end here, so "Solo:" matches "solo" but "Soloist" doesn't. A non-ASCII byte also
  // counts as an end.
  return t.size() == word.size() || !is_ascii_alnum(static_cast<unsigned char>(t[word.size()]));
}

double unit_of_staff(std::int64_t staff, const std::vector<StaffGeom>& staffs) {
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (staff < 0 || static_cast<std::uint64_t>(staff) >= staffs.size()) return kFallbackStaffUnit;
  const double unit = staffs[static_cast<std::size_t>(staff)].unit;
  // A staff can have unit 0, as staff_geom gives for single-line samples; the fallback keeps
  // callers from scaling by it.
  return unit > 0.0 ? unit : kFallbackStaffUnit;
}

}  // namespace kyv::pipeline::page_text
