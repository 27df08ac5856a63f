#pragma once
// The page-text domain document, "config/domain/page-text.json": the words
// that name parts and roles, the transposition of the instruments they name,
// and the role ladder. Page text reads its naming tables and ladder from it
// and the transposition of a finished score reads its table, so it is
// compiled in once, here, below both.
#include <string_view>

namespace kyv::config {

inline constexpr const char* kPageTextDomainFile = "config/domain/page-text.json";

// The document's text, NUL-terminated, in read-only storage.
std::string_view page_text_domain_text();

}  // namespace kyv::config
