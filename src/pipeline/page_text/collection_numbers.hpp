#pragma once
// Bar numbers and printed page numbers across the pages of a collection:
// an unanchored page with one printed bar number is numbered by it; the
// stretches where the plate and the count disagree are listed; the folios
// chain when they run in step with the pages.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "pipeline/page_text/marks/number_heading.hpp"
#include "pipeline/page_text/base/numbering.hpp"
#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

// The part of one page that belongs to a piece.
struct NumberSegment {
  bool numbered = false;
  bar_number::Numbering numbering;
  std::string musicxml;  // replaced when the segment is shifted
  std::uint64_t page = 0;
  std::uint64_t first_system = 0;
  std::uint64_t last_system = 0;
};

// One piece of the collection, or one page whose heading is read.
struct DocumentNumber {
  std::vector<NumberSegment> segments;
  bool has_lines = false;
  std::uint64_t page = 0;
  std::array<float, 4> bounds{};  // top, bottom, left, right of the heading's place
  std::vector<OtherLine> lines;
};

struct NumberingBand {
  std::uint64_t first_system = 0;
  bar_number::Numbering numbering;  // systems counted from first_system
};

// One page of the collection, in page order.
struct SheetNumbering {
  std::int64_t page = 0;  // 1-based
  std::int64_t folio = 0;
  bool folio_read = false;
  std::vector<NumberingBand> bands;
};

struct DisagreementSpan {
  std::uint64_t first_system = 0;
  std::uint64_t second_system = 0;
  std::int64_t bars = 0;
  bool operator==(const DisagreementSpan&) const = default;
};

struct BarNumberDisagreementRecord {
  std::int64_t page = 0;
  std::vector<bar_number::Anchor> anchors;  // systems counted from the page's first
  std::vector<DisagreementSpan> spans;
  bool operator==(const BarNumberDisagreementRecord&) const = default;
};

struct CollectionNumbering {
  std::vector<Heading> readings;  // one per DocumentNumber; empty for those without lines
  std::vector<BarNumberDisagreementRecord> disagreements;
  std::vector<std::optional<std::int64_t>> folios;  // one per sheet
  std::optional<std::int64_t> folio_offset;
};

CollectionNumbering collection_numbering(const config::PageTextOptions& options,
                                         const config::PageTextDiagnostics& diagnostics,
                                         const std::vector<SheetNumbering>& sheets,
                                         std::vector<DocumentNumber>& numbers);

// Numbers each unanchored page of a piece by its one printed number, where
// that number leaves no bar below 0.
void chain_over_numbers(const config::PageTextDiagnostics& diagnostics, std::vector<DocumentNumber>& numbers);

std::vector<DisagreementSpan> anchor_disagreements(const std::vector<bar_number::Anchor>& anchors,
                                                   const std::vector<std::int64_t>& counted);

}  // namespace kyv::pipeline::page_text
