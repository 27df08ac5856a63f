#pragma once
// The payloads of two Step 10 boundary files: Step 10's decode (every field
// of every decoded symbol, so a resumed run corrects exactly what the
// dumping run corrected) and the page text with the language decision
// before and after it was read.
#include <string>

#include "config/run_options.hpp"
#include "pipeline/payload_fields.hpp"
#include "pipeline/decoded.hpp"
#include "pipeline/page_text_seams.hpp"

namespace kyv::pipeline {

struct PageTextRead {
  std::string language_at_start;  // empty when none was decided yet
  std::string language_decided;   // after the page was read; empty when none
  page_text::PageTextResult page_text;
  bool operator==(const PageTextRead&) const = default;
};

Bytes encode_decoded_payload(const Decoded& decoded);
Decoded decode_decoded_payload(const Bytes& payload, const std::string& path);
Bytes encode_page_text_read_payload(const PageTextRead& read);
PageTextRead decode_page_text_read_payload(const Bytes& payload, const std::string& path);

// Whether a stored reading may stand for the page text of a run whose
// language decision is `language` (empty when none).
bool page_text_read_fits(const PageTextRead& read, const std::string& language);

// A stored reading taken by a run that had no language at start: the shared
// decision becomes the reading's decided language, when it is still unset
// and the reading decided one.
void adopt_decided_language(config::LangDecision& decision, const std::string& language_at_start,
                            const PageTextRead& read);

}  // namespace kyv::pipeline
