/*
 * Builds a CollectionFiling from JSON and words its page lists and bar disagreements as short
 * English texts. decode fills a local value key by key and throws on an unknown filing, so the
 * caller gets a whole filing or an exception. The wording functions keep no state and return
 * nothing, or no lines, when there is nothing to report.
 */
#include "recognition/collection_filing.hpp"

#include <algorithm>
#include <set>

#include "platform/json.hpp"
#include "platform/unicode_text.hpp"

namespace chorvale::recognition {

namespace read = platform::json_read;

namespace {

std::string joined(const std::vector<std::int64_t>& values, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += separator;
    out += std::to_string(values[i]);
  }
  return out;
}

constexpr std::string_view kEnDash = "\u2013";

}  // namespace

CollectionFiling CollectionFiling::decode(std::string_view text) {
  auto root = nlohmann::json::parse(text);
  read::object(root, "collection filing");
  CollectionFiling out;
  auto kind = read::text(read::required(root, "filing"), "filing");
  // An unknown word must throw here: falling through would leave the default Kind::nothing, and a
  // wrong input would pass for a run with nothing to file.
  if (auto filing = filingKindNamed(kind))
    out.filing = *filing;
  else
    throw platform::JsonDecodingError("The filing \"" + kind + "\" is not nothing, single or folder.");
  for (const auto& n : read::array(read::required(root, "numbers"), "numbers")) {
    Number number;
    number.index = read::integer(read::required(n, "index"), "index");
    number.file = read::text(read::required(n, "file"), "file");
    number.title = read::text(read::required(n, "title"), "title");
    number.sourcePages = read::integers(read::required(n, "source_pages"), "source_pages");
    number.printedPages = read::integers(read::required(n, "printed_pages"), "printed_pages");
    number.barNumberDisagreements =
        decodeDisagreements(read::required(n, "bar_number_disagreements"), "bar_number_disagreements");
    out.numbers.push_back(std::move(number));
  }
  out.failedPages = read::integers(read::required(root, "failed_pages"), "failed_pages");
  out.barNumberDisagreements =
      decodeDisagreements(read::required(root, "bar_number_disagreements"), "bar_number_disagreements");
  return out;
}

std::optional<CollectionFiling::Number> CollectionFiling::singleNumber() const {
  // decode does not tie the kind to the count of numbers, so a single filing may arrive with an
  // empty list, on which front() would be undefined.
  if (filing != Kind::single || numbers.empty()) return std::nullopt;
  return numbers.front();
}

std::string CollectionFiling::collectionTitle(std::string_view runTitle) {
  auto trimmed = platform::text::trimmingWhitespaceAndNewlines(runTitle);
  return trimmed.empty() ? "Collection" : trimmed;
}

// Up to three pages are listed in the order given, duplicates included; from four on only the
// count is told. {4, 7} gives "pages 4, 7 not read".
std::optional<std::string> CollectionFiling::failedPagesText(const std::vector<std::int64_t>& pages) {
  switch (pages.size()) {
    case 0:
      return std::nullopt;
    case 1:
      return "page " + std::to_string(pages[0]) + " not read";
    case 2:
    case 3:
      return "pages " + joined(pages, ", ") + " not read";
    default:
      return std::to_string(pages.size()) + " pages not read";
  }
}

std::optional<std::string> CollectionFiling::pagesLabel(const std::vector<std::int64_t>& pages) {
  // The set sorts and drops duplicates, so k counts distinct pages: {5, 3, 5} becomes 3, 5 with k
  // = 2.
  std::set<std::int64_t> unique(pages.begin(), pages.end());
  std::vector<std::int64_t> sorted(unique.begin(), unique.end());
  auto k = static_cast<std::int64_t>(sorted.size());
  if (k == 0) return std::nullopt;
  if (k == 1) return "p. " + std::to_string(sorted[0]);
  auto a = sorted.front(), b = sorted.back();
  // For distinct pages, b - a + 1 equals k only when they are consecutive. {3, 5} spans 3 but
  // holds 2, so it is listed; {3, 4, 5} becomes a range. From four pages on the label is first to
  // last, whatever the gaps.
  if (k <= 3 && b - a + 1 != k) return "pp. " + joined(sorted, ", ");
  return "pp. " + std::to_string(a) + std::string(kEnDash) + std::to_string(b);
}

std::optional<std::string> CollectionFiling::barsOffText(const std::vector<BarNumberDisagreement>& list) {
  std::vector<std::int64_t> pages;
  // A page is added once per entry, however many of its spans are off; an entry whose spans are
  // all zero adds nothing.
  for (const auto& d : list)
    if (std::any_of(d.spans.begin(), d.spans.end(), [](const auto& s) { return s.bars != 0; })) pages.push_back(d.page);
  std::sort(pages.begin(), pages.end());
  switch (pages.size()) {
    case 0:
      return std::nullopt;
    case 1:
      return "bars off on p. " + std::to_string(pages[0]);
    case 2:
    case 3:
      return "bars off on pp. " + joined(pages, ", ");
    default:
      return "bars off on " + std::to_string(pages.size()) + " pages";
  }
}

std::vector<std::string> CollectionFiling::barsOffLines(const std::vector<BarNumberDisagreement>& list) {
  auto sorted = list;
  // The stable sort keeps entries of the same page in their incoming order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.page < b.page; });
  std::vector<std::string> lines;
  for (const auto& d : sorted) {
    std::vector<BarNumberDisagreement::Span> spans;
    for (const auto& s : d.spans)
      if (s.bars != 0) spans.push_back(s);
    std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
      return a.firstSystem != b.firstSystem ? a.firstSystem < b.firstSystem : a.lastSystem < b.lastSystem;
    });
    for (const auto& s : spans) lines.push_back(barsOffLine(s, d.page));
  }
  return lines;
}

// Systems are counted from 0 and shown from 1, while the page is printed as given. Page 4, systems
// 0 to 2 and bars -1 give "p. 4, systems 1–3: 1 bar extra". Zero bars would read as extra, so
// barsOffLines filters those spans out first.
std::string CollectionFiling::barsOffLine(const BarNumberDisagreement::Span& span, std::int64_t page) {
  std::string systems = span.firstSystem == span.lastSystem
                            ? "system " + std::to_string(span.firstSystem + 1)
                            : "systems " + std::to_string(span.firstSystem + 1) + std::string(kEnDash) +
                                  std::to_string(span.lastSystem + 1);
  // The magnitude as unsigned, so that the smallest integer prints too.
  std::uint64_t m = span.bars < 0 ? std::uint64_t(0) - std::uint64_t(span.bars) : std::uint64_t(span.bars);
  return "p. " + std::to_string(page) + ", " + systems + ": " + std::to_string(m) + (m == 1 ? " bar " : " bars ") +
         (span.bars >= 1 ? "missing" : "extra");
}

}  // namespace chorvale::recognition
