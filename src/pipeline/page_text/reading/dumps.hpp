#pragma once
// The page's reading written for people and tools when a page runs with a
// dump directory: "11_2_page_text.json" and "11_2_page_text.txt". They are
// diagnostics only: a dump that cannot be written says so on standard error
// and never fails the page.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

inline constexpr const char* kPageTextJsonDump = "11_2_page_text.json";
inline constexpr const char* kPageTextTxtDump = "11_2_page_text.txt";

// Both files in `dir` (made with its parents), each written under a
// temporary name and renamed into place. Whether both were written.
bool write_page_text_dump(const PageTextResult& result, const std::filesystem::path& dir);

std::string page_text_json(const PageTextResult& result);
std::string page_text_txt(const PageTextResult& result);

// As a JSON string, written as the engine writes every JSON text.
std::string json_quoted(std::string_view text);
// Between single quotes with backslash escapes, or between double quotes
// when the text holds a single quote and no double quote.
std::string dump_quoted(std::string_view text);

std::string format_1f(double v);
std::string format_6f(double v);

}  // namespace kyv::pipeline::page_text
