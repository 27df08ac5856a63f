#pragma once
// How a recognition's result is filed in the catalogue: nothing, one piece,
// or a folder of numbered pieces; and the texts that word its page lists.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/bar_number_disagreement.hpp"
#include "recognition/collection_filing_enums.hpp"

namespace chorvale::recognition {

struct CollectionFiling {
  using Kind = FilingKind;

  struct Number {
    std::int64_t index = 0;
    std::string file;  // the number's MusicXML in the run's out folder
    std::string title;
    std::vector<std::int64_t> sourcePages;
    std::vector<std::int64_t> printedPages;
    std::vector<BarNumberDisagreement> barNumberDisagreements;
    bool operator==(const Number&) const = default;
  };

  Kind filing = Kind::nothing;
  std::vector<std::int64_t> failedPages;
  std::vector<BarNumberDisagreement> barNumberDisagreements;
  std::vector<Number> numbers;

  bool operator==(const CollectionFiling&) const = default;

  // Every key is required; throws platform::JsonDecodingError (or the
  // parser's error for text that is not JSON).
  static CollectionFiling decode(std::string_view json);

  // The first number of a single piece; nothing otherwise.
  std::optional<Number> singleNumber() const;

  static std::string collectionTitle(std::string_view runTitle);
  static std::optional<std::string> failedPagesText(const std::vector<std::int64_t>& pages);
  static std::optional<std::string> pagesLabel(const std::vector<std::int64_t>& pages);
  static std::optional<std::string> barsOffText(const std::vector<BarNumberDisagreement>& list);
  static std::vector<std::string> barsOffLines(const std::vector<BarNumberDisagreement>& list);
  static std::string barsOffLine(const BarNumberDisagreement::Span& span, std::int64_t page);
};

}  // namespace chorvale::recognition
