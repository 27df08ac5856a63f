/*
 * Puts ICU behind functions that take and return UTF-8. Case changes, normalisation, search and
 * dates convert to ICU's UTF-16 strings, where ill-formed bytes turn into U+FFFD; trimming,
 * percent-encoding, cutting and validation walk the bytes themselves and can keep or report such
 * bytes. Comparisons go through composed, searches through searchForm, and dates through a
 * formatter, an optional zone and plainBlanks. The functions keep no state of their own between
 * calls.
 */
#include "platform/unicode_text.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/normalizer2.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace chorvale::platform::text {
namespace {

using icu::UnicodeString;

// The U8 macros report an ill-formed sequence as a negative value, which counts as no white space,
// so trimming stops there.
bool isWhite(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// ICU owns the instance and shares it, so callers get a reference and must not delete it.
const icu::Normalizer2& normalizer(bool compose) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n =
      compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || !n) throw std::runtime_error("Unicode normalisation data is missing.");
  return *n;
}

UnicodeString fromUtf8(std::string_view s) {
  return UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Decomposed, without non-spacing marks, case-folded.
UnicodeString searchForm(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  // Decomposing first turns an accent into a mark of its own: "é" becomes "e" and U+0301, and the
  // loop then drops the mark.
  UnicodeString d = normalizer(false).normalize(fromUtf8(s), status);
  UnicodeString bare;
  for (int32_t i = 0; i < d.length();) {
    UChar32 c = d.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    // A code point beyond U+FFFF takes two UTF-16 units, so the step is 1 or 2.
    i += U16_LENGTH(c);
  }
  // Folding goes further than lower case: "ß" becomes "ss", so either spelling finds the other.
  return bare.foldCase();
}

icu::DateFormat::EStyle icuStyle(DateStyle s) {
  switch (s) {
    case DateStyle::none:
      return icu::DateFormat::kNone;
    case DateStyle::shortStyle:
      return icu::DateFormat::kShort;
    case DateStyle::mediumStyle:
      return icu::DateFormat::kMedium;
    case DateStyle::longStyle:
      return icu::DateFormat::kLong;
    case DateStyle::fullStyle:
      return icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

// Changes every space separator to U+0020, such as the narrow U+202F that some locale data puts
// before "PM". Tabs and line breaks are control characters and stay.
std::string plainBlanks(const UnicodeString& u) {
  UnicodeString out;
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    out.append(u_charType(c) == U_SPACE_SEPARATOR ? UChar32{' '} : c);
    i += U16_LENGTH(c);
  }
  return toUtf8(out);
}

// UDate counts milliseconds since 1970 as a double; anything finer is cut off.
UDate toUDate(std::chrono::system_clock::time_point t) {
  return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

void applyZone(icu::DateFormat& f, std::string_view timeZone) {
  if (timeZone.empty()) return;
  // The formatter takes ownership of the zone. For an unknown name ICU gives a zone that behaves
  // as GMT, not null, so a misspelt name shows up only as a shifted time.
  f.adoptTimeZone(icu::TimeZone::createTimeZone(fromUtf8(timeZone)));
}

std::unique_ptr<icu::DateFormat> styled(std::string_view locale, DateStyle date, DateStyle timeOfDay) {
  // ICU wants a name that ends in a zero byte, which a string_view does not promise, hence the
  // temporary string.
  icu::Locale loc(std::string(locale).c_str());
  std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(timeOfDay), loc));
  if (!f) throw std::runtime_error("No date format for the locale " + std::string(locale) + ".");
  return f;
}

}  // namespace

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    // U8_NEXT moves `next` past the whole character; `start` follows only once that character
    // proves to be white.
    U8_NEXT(s, next, length, c);
    if (!isWhite(c)) break;
    start = next;
  }
  int32_t end = length;
  // For a text of nothing but white space `start` has already reached the end, so this loop is
  // skipped and the result is empty. Otherwise U8_PREV steps back by whole characters: a trailing
  // U+00A0 (C2 A0) takes two bytes off.
  while (end > start) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, start, prev, c);
    if (!isWhite(c)) break;
    end = prev;
  }
  return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

bool containsWhitespace(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (isWhite(c)) return true;
  }
  return false;
}

std::string capitalized(std::string_view text) {
  UnicodeString u = fromUtf8(text), out;
  bool inWord = false;
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (isWhite(c)) {
      inWord = false;
      out.append(c);
      continue;
    }
    // Title case differs from upper case for digraphs: "ǆ" opens a word as "ǅ", not "Ǆ". Both
    // calls map one character to one, so "ß" stays "ß".
    out.append(inWord ? u_tolower(c) : u_totitle(c));
    // Only white space ends a word, so letters after an apostrophe or hyphen stay lower: "o'neil"
    // becomes "O'neil".
    inWord = true;
  }
  return toUtf8(out);
}

// The root locale keeps the result the same everywhere; Turkish rules would turn "I" into a
// dotless "ı".
std::string lowercased(std::string_view text) { return toUtf8(fromUtf8(text).toLower(icu::Locale::getRoot())); }

std::string composed(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  return toUtf8(normalizer(true).normalize(fromUtf8(text), status));
}

// Identical bytes settle it without normalising. Otherwise U+00E9 and "e" with U+0301 both compose
// to U+00E9 and count as equal.
bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || composed(a) == composed(b); }

// The comparison must stay on UTF-8: in UTF-16 units, characters beyond U+FFFF would sort before
// U+E000. std::string compares its bytes as unsigned, so non-ASCII text sorts after ASCII.
int compareCanonically(std::string_view a, std::string_view b) {
  // Byte order of UTF-8 is code point order.
  return composed(a).compare(composed(b));
}

bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view query) {
  UnicodeString q = searchForm(query);
  // A query made only of non-spacing marks is empty in its search form and is found in every text,
  // like an empty query.
  if (q.isEmpty()) return true;
  return searchForm(text).indexOf(q) >= 0;
}

std::optional<std::string> percentEncodedExceptAlphanumerics(std::string_view text, std::string_view kept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::nullopt;
    // `kept` is asked about ASCII only, because the cast to char would cut a larger value down:
    // U+0141 would pass for "A" (0x41).
    const bool keep = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 ||
                      (c < 0x80 && kept.find(static_cast<char>(c)) != std::string_view::npos);
    if (keep) {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      continue;
    }
    // Each byte of a refused character is written out: "€" (E2 82 AC) becomes "%E2%82%AC".
    for (auto k = start; k < i; ++k) {
      out += '%';
      out += kHex[bytes[k] >> 4];
      out += kHex[bytes[k] & 0xf];
    }
  }
  return out;
}

// Goes byte by byte without decoding, so it accepts ill-formed text and encodes all non-ASCII
// bytes: "é" becomes "%C3%A9", where percentEncodedExceptAlphanumerics would leave it as it is.
std::string percentEncodedExceptUnreserved(std::string_view text, std::string_view alsoKept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, because the shift below indexes kHex and a negative char would give a negative
    // index.
    auto c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || (c < 0x80 && alsoKept.find(ch) != std::string_view::npos);
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string formatDate(std::chrono::system_clock::time_point time, std::string_view locale, DateStyle date,
                       DateStyle timeOfDay, std::string_view timeZone) {
  auto f = styled(locale, date, timeOfDay);
  applyZone(*f, timeZone);
  UnicodeString out;
  f->format(toUDate(time), out);
  return plainBlanks(out);
}

std::string formatDateFromTemplate(std::chrono::system_clock::time_point time, std::string_view locale,
                                   std::string_view skeleton, std::string_view timeZone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc(std::string(locale).c_str());
  std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(loc, status));
  if (U_FAILURE(status)) throw std::runtime_error("No date patterns for the locale " + std::string(locale) + ".");
  // The generator puts the fields in the locale's order: "d MMMM" becomes "MMMM d" for "en_US".
  // ICU calls do nothing once `status` holds a failure, so the check after the formatter covers
  // this call too.
  UnicodeString pattern = gen->getBestPattern(fromUtf8(skeleton), status);
  icu::SimpleDateFormat f(pattern, loc, status);
  if (U_FAILURE(status)) throw std::runtime_error("No date format for the locale " + std::string(locale) + ".");
  applyZone(f, timeZone);
  UnicodeString out;
  f.format(toUDate(time), out);
  return plainBlanks(out);
}

std::string datePattern(std::string_view locale, DateStyle date, DateStyle timeOfDay) {
  auto f = styled(locale, date, timeOfDay);
  // Only SimpleDateFormat has a pattern to show; any other formatter gives an empty text.
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(f.get());
  if (!simple) return {};
  UnicodeString pattern;
  simple->toPattern(pattern);
  return plainBlanks(pattern);
}

namespace {

// Whether the byte may begin a character: it is no continuation byte (10xxxxxx).
bool beginsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

char32_t nextCodePoint(std::string_view text, std::size_t& at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t i = static_cast<std::int64_t>(at);
  UChar32 c = 0;
  // U8_NEXT reads its first byte before it looks at the length, so `at` must be less than
  // text.size().
  U8_NEXT(bytes, i, length, c);
  at = static_cast<std::size_t>(i);
  // A real U+FFFD in the text gives the same answer as an ill-formed sequence; isValidUtf8 tells
  // the two apart.
  return c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c);
}

// On ill-formed text this can differ from the number of nextCodePoint steps: a stray continuation
// byte counts as nothing here but reads as one U+FFFD there.
std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  for (char byte : text) count += beginsCharacter(byte) ? 1 : 0;
  return count;
}

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[keep] is the first byte left out, and the check above keeps it in range. For "aé" (61 C3
  // A9) and 2 bytes, text[2] is a continuation byte, so `keep` drops to 1 and the result is "a".
  std::size_t keep = maxBytes;
  while (keep > 0 && !beginsCharacter(text[keep])) --keep;
  return text.substr(0, keep);
}

std::string_view utf8Suffix(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  // Going backwards, a character counts once its first byte is reached. For "aé" and a count of 1,
  // A9 is passed, C3 counts, and the view starts at byte 1.
  for (std::size_t kept = 0; kept < count && start > 0;) {
    --start;
    if (beginsCharacter(text[start])) ++kept;
  }
  return text.substr(start);
}

bool isValidUtf8(std::string_view s) {
  // ICU's reading refuses overlong forms, surrogates and values past U+10FFFF,
  // which other programs (GLib, the web page's JSON) refuse too.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int64_t>(s.size());
  std::int64_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace chorvale::platform::text
