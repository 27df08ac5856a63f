// The merge's reader: one pass over the text with a stack of open elements.
// The children of every open element wait in one shared list, the deepest
// last, and move into their element, sized once, when it closes.
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/utf8.hpp"
#include "musicxml/xml/xml_text.hpp"

namespace kyv::musicxml::xml {
namespace {

constexpr std::string_view kPrefix = "MusicXML parse error: ";

[[noreturn]] void fail(std::string_view detail) {
  throw std::runtime_error(std::string(kPrefix) + std::string(detail));
}
[[noreturn]] void fail_bare(const char* message) { throw std::runtime_error(message); }

bool is_tag_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A name byte of XML: ASCII letters and digits, "-", ".", "_", ":" and every
// byte of a multi-byte UTF-8 character.
bool is_name_byte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == ':' || c >= 0x80;
}

bool starts_name(char c) { return is_name_byte(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.'; }

// Names the writer can write back as they were read.
bool is_name(std::string_view name) {
  if (name.empty() || !starts_name(name.front())) return false;
  for (const char c : name)
    if (!is_name_byte(c)) return false;
  return true;
}

// A name as it appears in a message: at most 40 bytes of it.
std::string shown(std::string_view name) {
  return name.size() <= 40 ? std::string(name) : std::string(name.substr(0, 40)) + "...";
}

int digit_value(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character of "#..." or "#x..." (the reference without "&" and ";").
void append_character_reference(std::string& out, std::string_view ref) {
  const bool hex = ref.size() >= 2 && ref[1] == 'x';
  const std::string_view digits = ref.substr(hex ? 2 : 1);
  const int base = hex ? 16 : 10;
  if (digits.empty()) fail_bare("Invalid character reference");
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int d = digit_value(c, base);
    if (d < 0) fail_bare("Invalid character reference");
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (value > 0xFFFFFFFFu) fail_bare("Invalid character reference");
  }
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) fail_bare("Invalid character reference");
  core::append_utf8(out, static_cast<std::uint32_t>(value));
}

// A text run or an attribute value with its references decoded.
std::string decode(std::string_view run) {
  std::string out;
  out.reserve(run.size());
  std::size_t i = 0;
  while (i < run.size()) {
    const std::size_t amp = run.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(run.substr(i));
      break;
    }
    out.append(run.substr(i, amp - i));
    std::size_t end = amp + 1;
    while (end < run.size() && run[end] != ';' && run[end] != '&') ++end;
    if (end >= run.size() || run[end] != ';') fail_bare("Unterminated entity");
    const std::string_view ref = run.substr(amp + 1, end - amp - 1);
    if (ref == "amp")
      out += '&';
    else if (ref == "lt")
      out += '<';
    else if (ref == "gt")
      out += '>';
    else if (ref == "quot")
      out += '"';
    else if (ref == "apos")
      out += '\'';
    else if (!ref.empty() && ref.front() == '#')
      append_character_reference(out, ref);
    else
      fail_bare("Unrecognized entity");
    i = end + 1;
  }
  return out;
}

// Text white space only, with a line feed among it: the layout between
// elements, which the tree does not keep.
bool is_layout(std::string_view text) { return text.find('\n') != std::string_view::npos && is_blank(text); }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text), item_limit_(max_items(text.size())) {}

  Element run() {
    while (pos_ < text_.size()) {
      const std::size_t lt = text_.find('<', pos_);
      const std::size_t run_end = lt == std::string_view::npos ? text_.size() : lt;
      if (run_end > pos_) text_run(text_.substr(pos_, run_end - pos_));
      if (lt == std::string_view::npos) break;
      pos_ = lt;
      markup();
    }
    if (!open_.empty()) fail("missing </" + std::string(open_.back().raw) + ">");
    if (!has_root_) fail_bare("empty MusicXML document");
    return std::move(root_);
  }

 private:
  struct Open {
    Element element;
    std::string_view raw;     // the tag name as written, prefix included
    std::size_t first_child;  // where its children begin in pending_
  };

  void count_items(std::size_t n) {
    items_ += n;
    if (items_ > item_limit_)
      fail("more than " + std::to_string(item_limit_) + " elements, texts and attributes in a text of " +
           std::to_string(text_.size()) + " bytes (the reader takes " + std::to_string(kItemAllowance) +
           " and one more per " + std::to_string(kBytesPerItem) + " bytes)");
  }

  void add_child(Node node) {
    count_items(1);
    pending_.push_back(std::move(node));
  }

  void text_run(std::string_view run) {
    // A run without references is its own decoding: the layout between
    // elements, and any run outside the root, then cost no copy.
    if (run.find('&') == std::string_view::npos && (open_.empty() || is_layout(run))) return;
    std::string decoded = decode(run);
    if (decoded.empty() || open_.empty() || is_layout(decoded)) return;
    add_child(Node::of_text(std::move(decoded)));
  }

  void markup() {
    const std::string_view rest = text_.substr(pos_);
    if (rest.starts_with("<!--")) {
      const std::size_t end = text_.find("-->", pos_ + 4);
      if (end == std::string_view::npos) fail("unterminated comment");
      pos_ = end + 3;
    } else if (rest.starts_with("<![CDATA[")) {
      const std::size_t end = text_.find("]]>", pos_ + 9);
      if (end == std::string_view::npos) fail("unterminated CDATA");
      if (!open_.empty()) add_child(Node::of_text(std::string(text_.substr(pos_ + 9, end - pos_ - 9))));
      pos_ = end + 3;
    } else if (rest.starts_with("<!")) {
      declaration();
    } else if (rest.starts_with("<?")) {
      const std::size_t end = text_.find("?>", pos_ + 2);
      if (end == std::string_view::npos) fail("unterminated processing instruction");
      pos_ = end + 2;
    } else if (rest.starts_with("</")) {
      end_tag();
    } else {
      start_tag();
    }
  }

  // A document type and its internal subset, skipped whole: nothing it
  // declares is read, fetched or expanded. Quoted literals, comments and
  // processing instructions inside it may hold "<" and ">" of their own.
  void declaration() {
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t depth = 0;
    std::size_t i = pos_ + 2;
    while (i < text_.size()) {
      const char c = text_[i];
      const std::string_view rest = text_.substr(i);
      std::size_t last = npos;  // the last byte of a part skipped whole
      if (c == '"' || c == '\'') {
        last = text_.find(c, i + 1);
      } else if (rest.starts_with("<!--")) {
        last = text_.find("-->", i + 4);
        if (last != npos) last += 2;
      } else if (rest.starts_with("<?")) {
        last = text_.find("?>", i + 2);
        if (last != npos) last += 1;
      } else {
        if (c == '<') {
          ++depth;
        } else if (c == '>') {
          if (depth == 0) {
            pos_ = i + 1;
            return;
          }
          --depth;
        }
        ++i;
        continue;
      }
      if (last == npos) break;
      i = last + 1;
    }
    fail("unterminated DOCTYPE");
  }

  void end_tag() {
    const std::size_t gt = text_.find('>', pos_ + 2);
    if (gt == std::string_view::npos) fail("unterminated end tag");
    std::string_view name = text_.substr(pos_ + 2, gt - pos_ - 2);
    while (!name.empty() && is_tag_white(name.back())) name.remove_suffix(1);
    if (open_.empty()) fail_bare("unbalanced MusicXML end tag");
    if (name != open_.back().raw)
      fail("expected </" + std::string(open_.back().raw) + ">, found </" + std::string(name) + ">");
    Open closed = std::move(open_.back());
    open_.pop_back();
    closed.element.children.reserve(pending_.size() - closed.first_child);
    for (std::size_t i = closed.first_child; i < pending_.size(); ++i)
      closed.element.children.push_back(std::move(pending_[i]));
    pending_.resize(closed.first_child);
    if (!open_.empty()) {
      pending_.push_back(Node::of_element(std::move(closed.element)));
    } else {
      root_ = std::move(closed.element);
      has_root_ = true;
    }
    pos_ = gt + 1;
  }

  void start_tag() {
    std::size_t gt = pos_ + 1;
    char quote = 0;
    for (; gt < text_.size(); ++gt) {
      const char c = text_[gt];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (gt >= text_.size()) fail("unterminated start tag");
    std::string_view inside = text_.substr(pos_ + 1, gt - pos_ - 1);
    const bool empty = !inside.empty() && inside.back() == '/';
    if (empty) inside.remove_suffix(1);

    std::size_t name_end = 0;
    while (name_end < inside.size() && !is_tag_white(inside[name_end])) ++name_end;
    const std::string_view raw = inside.substr(0, name_end);
    const std::size_t colon = raw.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? raw : raw.substr(colon + 1);
    if (!is_name(raw) || local.empty() || !starts_name(local.front()))
      fail("invalid element name <" + shown(raw) + ">");
    if (open_.size() + 1 > kMaxDepth) fail("elements nested deeper than " + std::to_string(kMaxDepth) + " levels");

    Element element;
    element.name = std::string(local);
    read_attributes(element, inside.substr(name_end));
    count_items(1 + element.attributes.size());
    pos_ = gt + 1;

    if (!empty) {
      open_.push_back(Open{std::move(element), raw, pending_.size()});
    } else if (!open_.empty()) {
      pending_.push_back(Node::of_element(std::move(element)));
    } else if (!has_root_) {
      root_ = std::move(element);
      has_root_ = true;
    }
  }

  // Stops quietly at the first attribute it cannot read, keeping those before.
  void read_attributes(Element& element, std::string_view s) {
    attributes_.clear();
    names_.clear();
    // A fresh set: clearing one keeps its buckets, and every later tag would
    // pay for the largest.
    if (!seen_.empty()) seen_ = {};
    std::size_t i = 0;
    const auto skip_white = [&] {
      while (i < s.size() && is_tag_white(s[i])) ++i;
    };
    for (;;) {
      skip_white();
      if (i >= s.size()) break;
      const std::size_t name_start = i;
      while (i < s.size() && !is_tag_white(s[i]) && s[i] != '=') ++i;
      if (i >= s.size()) break;
      const std::string_view name = s.substr(name_start, i - name_start);
      if (!is_name(name)) break;
      skip_white();
      if (i >= s.size() || s[i] != '=') break;
      ++i;
      skip_white();
      if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) break;
      const char quote = s[i];
      const std::size_t close = s.find(quote, i + 1);
      if (close == std::string_view::npos) break;
      std::string value = decode(s.substr(i + 1, close - i - 1));
      i = close + 1;
      if (!first_of_its_name(name)) continue;
      attributes_.emplace_back(std::string(name), std::move(value));
    }
    element.attributes.reserve(attributes_.size());
    for (auto& pair : attributes_) element.attributes.push_back(std::move(pair));
  }

  // Whether no attribute of this name was read yet: a scan while the tag has
  // few, a set once it has many, so that a tag of many attributes reads in
  // linear time.
  bool first_of_its_name(std::string_view name) {
    constexpr std::size_t kScanned = 16;
    if (names_.size() < kScanned) {
      for (const std::string_view kept : names_)
        if (kept == name) return false;
    } else {
      if (seen_.empty()) seen_.insert(names_.begin(), names_.end());
      if (!seen_.insert(name).second) return false;
    }
    names_.push_back(name);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t items_ = 0;
  std::size_t item_limit_;
  std::vector<Open> open_;
  std::vector<Node> pending_;
  Element root_;
  bool has_root_ = false;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::vector<std::string_view> names_;        // of attributes_, as views into text_
  std::unordered_set<std::string_view> seen_;  // names_ once a tag has many
};

}  // namespace

Element parse(std::string_view text) {
  if (text.size() > kMaxTextBytes)
    fail("the text is " + std::to_string(text.size()) + " bytes, more than the " + std::to_string(kMaxTextBytes) +
         " (" + std::to_string(kMaxTextBytes >> 20) + " MiB) the reader takes");
  if (const std::size_t at = core::first_bad_utf8_at(text); at != std::string_view::npos)
    fail("the text is not UTF-8: no character begins at byte " + std::to_string(at));
  try {
    return Reader(text).run();
  } catch (const std::runtime_error&) {
    throw;
  } catch (const std::exception& e) {
    // Memory running out while a text is copied reaches the caller as the
    // reader's own kind of failure.
    throw std::runtime_error(e.what());
  }
}

}  // namespace kyv::musicxml::xml
