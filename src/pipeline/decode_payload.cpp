/*
 * Turns a page's raw decode and its page text into byte payloads and back, and carries a stored
 * language decision into a running one. Each write function has a read twin that must take the
 * same fields in the same order and widths, because no field names are written. Lists go out as a
 * count and then their items, optional values as a flag and then the value if there is one. A
 * four-letter tag opens each payload and an end sentinel closes it.
 */
#include "pipeline/decode_payload.hpp"

#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>

namespace kyv::pipeline {
namespace {

// Given as the upper bound when the stored number is read back and cast, so it must rise if an
// enumerator is added after this one.
constexpr std::uint32_t kLargestStem = 2;     // music::Stem::down
constexpr std::uint32_t kLargestSignInk = 2;  // music::SignInk::confirmed

void write_symbol(PayloadWriter& w, const music::EncodedSymbol& s) {
  for (const std::string* token : {&s.rhythm, &s.pitch, &s.lift, &s.articulation, &s.position}) w.string(*token);
  // The flag keeps an absent value apart from one that is present but empty.
  w.boolean(s.reread_lift.has_value());
  if (s.reread_lift) w.string(*s.reread_lift);
  // Everything the decoder may set besides the tokens, so the corrections of
  // a resumed run see the same symbols.
  w.u32(static_cast<std::uint32_t>(s.stem));
  w.boolean(s.ink.has_value());
  if (s.ink) {
    w.i32(s.ink->staff);
    w.i32(s.ink->index);
    w.f32(s.ink->x);
    w.f32(s.ink->y);
  }
  w.u32(static_cast<std::uint32_t>(s.sign_ink));
  w.boolean(s.hidden_tuplet);
  w.boolean(s.head_mark.has_value());
  if (s.head_mark) w.byte(*s.head_mark);
  w.boolean(s.parenthesised);
  w.boolean(s.marked_bar_line);
  w.boolean(s.ficta);
  w.boolean(s.unprinted);
}

music::EncodedSymbol read_symbol(PayloadReader& r) {
  // Each token is read in its own statement because C++ leaves the evaluation order of function
  // arguments open; reading inside the constructor call could swap the fields.
  std::string rhythm = r.string();
  std::string pitch = r.string();
  std::string lift = r.string();
  std::string articulation = r.string();
  std::string position = r.string();
  music::EncodedSymbol s(std::move(rhythm), std::move(pitch), std::move(lift), std::move(articulation),
                         std::move(position));
  if (r.boolean()) s.reread_lift = r.string();
  s.stem = static_cast<music::Stem>(r.enumeration(kLargestStem));
  if (r.boolean()) {
    music::InkLink ink;
    ink.staff = r.i32();
    ink.index = r.i32();
    ink.x = r.f32();
    ink.y = r.f32();
    s.ink = ink;
  }
  s.sign_ink = static_cast<music::SignInk>(r.enumeration(kLargestSignInk));
  s.hidden_tuplet = r.boolean();
  if (r.boolean()) s.head_mark = r.byte();
  s.parenthesised = r.boolean();
  s.marked_bar_line = r.boolean();
  s.ficta = r.boolean();
  s.unprinted = r.boolean();
  return s;
}

void write_streams(PayloadWriter& w, const std::vector<music::SymbolStream>& streams) {
  w.count(streams.size());
  for (const music::SymbolStream& stream : streams) {
    // An empty stream still writes its count of 0, so the streams after it keep their index.
    w.count(stream.size());
    for (const music::EncodedSymbol& s : stream) write_symbol(w, s);
  }
}

std::vector<music::SymbolStream> read_streams(PayloadReader& r) {
  std::vector<music::SymbolStream> streams;
  // The count is read once, in the loop's initialiser, before any item is taken.
  for (std::size_t i = 0, n = r.count(); i < n; ++i) {
    music::SymbolStream stream;
    for (std::size_t k = 0, m = r.count(); k < m; ++k) stream.push_back(read_symbol(r));
    streams.push_back(std::move(stream));
  }
  return streams;
}

void write_role(PayloadWriter& w, page_text::TextRole role) {
  // One role byte and three zero bytes fill the four-byte field that read_role takes back as a
  // single number.
  w.byte(static_cast<std::uint8_t>(role));
  w.byte(0);
  w.byte(0);
  w.byte(0);
}

page_text::TextRole read_role(PayloadReader& r) {
  return static_cast<page_text::TextRole>(r.enumeration(page_text::kLargestTextRole) & 0xffu);
}

}  // namespace

Bytes encode_decoded_payload(const Decoded& decoded) {
  PayloadWriter w;
  w.tag("DECO");
  // Both lists have the same form, so nothing in the bytes tells them apart but this order.
  write_streams(w, decoded.staff_streams);
  write_streams(w, decoded.one_line_streams);
  w.end_sentinel();
  return w.take();
}

Decoded decode_decoded_payload(const Bytes& payload, const std::string& path) {
  PayloadReader r(payload, path, "Step 10's decode");
  r.tag("DECO");
  Decoded d;
  d.staff_streams = read_streams(r);
  d.one_line_streams = read_streams(r);
  r.end_sentinel();
  return d;
}

Bytes encode_page_text_read_payload(const PageTextRead& read) {
  PayloadWriter w;
  w.tag("TEXT");
  w.string(read.language_at_start);
  w.string(read.language_decided);
  w.count(read.page_text.staffs.size());
  for (const page_text::StaffToken& t : read.page_text.staffs) {
    // The stored index is 32 bits wide.
    if (t.staff > std::numeric_limits<std::uint32_t>::max())
      throw std::logic_error("Substep 11.2's det/rec: a staff index does not fit the stored 32 bits");
    // The check above makes this cast lossless; a larger index throws and no payload is returned.
    w.u32(static_cast<std::uint32_t>(t.staff));
    w.f64(t.x);
    w.string(t.text);
    w.f64(t.conf);
    w.f64(t.w);
    // The role stands between the width and y here, but comes last in the other lines below.
    write_role(w, t.role);
    w.f64(t.y);
    w.f64(t.h);
  }
  w.count(read.page_text.other.size());
  for (const page_text::OtherLine& l : read.page_text.other) {
    w.f64(l.x);
    w.f64(l.y);
    w.string(l.text);
    w.f64(l.conf);
    w.f64(l.x0);
    w.f64(l.x1);
    w.f64(l.y0);
    w.f64(l.y1);
    write_role(w, l.role);
  }
  w.end_sentinel();
  return w.take();
}

PageTextRead decode_page_text_read_payload(const Bytes& payload, const std::string& path) {
  PayloadReader r(payload, path, "Substep 11.2's det/rec");
  r.tag("TEXT");
  PageTextRead read;
  read.language_at_start = r.string();
  read.language_decided = r.string();
  for (std::size_t i = 0, n = r.count(); i < n; ++i) {
    page_text::StaffToken t;
    t.staff = r.u32();
    t.x = r.f64();
    t.text = r.string();
    t.conf = r.f64();
    t.w = r.f64();
    t.role = read_role(r);
    t.y = r.f64();
    t.h = r.f64();
    read.page_text.staffs.push_back(std::move(t));
  }
  for (std::size_t i = 0, n = r.count(); i < n; ++i) {
    page_text::OtherLine l;
    l.x = r.f64();
    l.y = r.f64();
    l.text = r.string();
    l.conf = r.f64();
    l.x0 = r.f64();
    l.x1 = r.f64();
    l.y0 = r.f64();
    l.y1 = r.f64();
    l.role = read_role(r);
    read.page_text.other.push_back(std::move(l));
  }
  r.end_sentinel();
  return read;
}

bool page_text_read_fits(const PageTextRead& read, const std::string& language) {
  // A reading that started with no language and decided "de" fits a run with none or with "de",
  // but not one with "fr". A reading that decided nothing fits every language.
  return language == read.language_at_start || language == read.language_decided || read.language_decided.empty();
}

namespace {

// The decision holds a plain pointer, so each language text it is given
// lives in this set for the rest of the process.
const char* lasting_language(const std::string& language) {
  static std::mutex mutex;
  static std::set<std::string> texts;
  std::lock_guard lock(mutex);
  // A set's nodes stay in place when others are inserted, so pointers handed out earlier remain
  // valid; a text already present gives its existing copy.
  return texts.insert(language).first->c_str();
}

}  // namespace

void adopt_decided_language(config::LangDecision& decision, const std::string& language_at_start,
                            const PageTextRead& read) {
  // This is the run's own language at start, not the one stored in the reading.
  if (!language_at_start.empty() || read.language_decided.empty()) return;
  // Fetched before the decision is locked, so the two mutexes are never held together.
  const char* language = lasting_language(read.language_decided);
  std::lock_guard lock(decision.mutex);
  // Tested under the lock, so a language that another page has set meanwhile stands.
  if (decision.lang == nullptr) decision.lang = language;
}

}  // namespace kyv::pipeline
