/*
 * Turns one page's reading into two texts, a JSON document and a plain listing, and puts both on
 * disk. The text builders are pure functions of the result; numbers pass through fixed-decimal
 * formatting and strings through one of two quoting styles, JSON's or the listing's own. Disk work
 * is kept apart in the writing functions, which report a failed file operation on standard error
 * and through a false return.
 */
#include "pipeline/page_text/reading/dumps.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "core/utf8.hpp"

namespace kyv::pipeline::page_text {
namespace {

// snprintf returns the length the whole text needs even when it had to cut it. A result of 512
// therefore already means a cut, since the closing null takes one byte of the buffer, and the text
// is printed again into a string of the right size.
std::string formatted(const char* format, double v) {
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, format, v);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), format, v);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

// The staff index from its low 32 bits read as a signed number.
std::string staff_index(std::uint64_t staff) {
  // 4294967295 comes out as -1, and 4294967296 as 0 because the higher bits are dropped.
  return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(staff & 0xFFFFFFFFu)));
}

std::string role_text(TextRole role) { return json_quoted(role_name(role)); }

// Written under a temporary name and renamed into place; one line on
// standard error when that fails.
bool write_file(const std::filesystem::path& path, const std::string& text) {
  // The temporary file stands in the same directory as its target, so the rename stays within one
  // file system and a half-written text never appears under the final name.
  const std::filesystem::path tmp = path.string() + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "page-text dump: cannot write %s: %s\n", tmp.c_str(), std::strerror(errno));
    return false;
  }
  // The close has its own statement so that it runs after a short write too. Its result counts as
  // well, because buffered bytes may reach the disk only then.
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Taken before fclose, which may change errno.
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  std::error_code ec;
  if (!written || !closed) {
    std::fprintf(stderr, "page-text dump: cannot write %s: %s\n", tmp.c_str(), std::strerror(write_errno));
    std::filesystem::remove(tmp, ec);
    return false;
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::fprintf(stderr, "page-text dump: cannot put %s in place: %s\n", path.c_str(), ec.message().c_str());
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return false;
  }
  return true;
}

}  // namespace

std::string format_1f(double v) { return formatted("%.1f", v); }
std::string format_6f(double v) { return formatted("%.6f", v); }

namespace {

// Tab, line feed, carriage return and backslash as the dump quoting writes them.
bool escaped_blank(char c, std::string& out) {
  const char* e = c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\\' ? "\\\\" : nullptr;
  if (e == nullptr) return false;
  out += e;
  return true;
}

}  // namespace

std::string json_quoted(std::string_view text) { return core::json_text(nlohmann::json(std::string(text))); }

// The text don't becomes "don't"; a text holding both kinds of quote stays between single quotes,
// with each single quote inside written as \'.
std::string dump_quoted(std::string_view text) {
  if (text.empty()) return "''";
  const bool single = text.find('\'') != std::string_view::npos, dbl = text.find('"') != std::string_view::npos;
  std::string out;
  if (single && !dbl) {
    out = "\"";
    for (char c : text) {
      if (c == '\\')
        out += "\\\\";
      else
        out += c;
    }
    out += '"';
    return out;
  }
  out = "'";
  for (char c : text) {
    // A true result means the escape has already been appended, so the character itself must not
    // follow.
    if (escaped_blank(c, out)) continue;
    if (c == '\'')
      out += "\\'";
    else
      out += c;
  }
  out += '\'';
  return out;
}

namespace {

// "[]", or the objects of `members` one after another in brackets.
template <class T, class Members>
std::string json_list(const std::vector<T>& items, Members members) {
  if (items.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ",\n";
    // The members bring their own indentation and final line feed; only the braces and the commas
    // between objects are added here.
    out += "    {\n" + members(items[i]) + "    }";
  }
  return out + "\n  ]";
}

}  // namespace

// The document is put together by hand, which fixes the member order and the decimals: an x of 12
// is written 12.0 and a conf of 0.9 as 0.900000. Recognised text has its bad UTF-8 replaced before
// it is quoted, as json_quoted does not do that itself.
std::string page_text_json(const PageTextResult& result) {
  std::string out = "{\n  \"staffs\": ";
  out += json_list(result.staffs, [](const StaffToken& t) {
    return "      \"staff\": " + staff_index(t.staff) + ",\n      \"x\": " + format_1f(t.x) +
           ",\n      \"text\": " + json_quoted(core::replace_bad_utf8(t.text)) +
           ",\n      \"conf\": " + format_6f(t.conf) + ",\n      \"role\": " + role_text(t.role) + "\n";
  });
  out += ",\n  \"other\": ";
  out += json_list(result.other, [](const OtherLine& l) {
    return "      \"x\": " + format_1f(l.x) + ",\n      \"y\": " + format_1f(l.y) +
           ",\n      \"text\": " + json_quoted(core::replace_bad_utf8(l.text)) +
           ",\n      \"conf\": " + format_6f(l.conf) + ",\n      \"role\": " + role_text(l.role) + "\n";
  });
  out += "\n}\n";
  return out;
}

// Leaves out conf and role, which only the JSON carries, and quotes the text without replacing bad
// UTF-8.
std::string page_text_txt(const PageTextResult& result) {
  std::string out;
  for (const StaffToken& t : result.staffs)
    out += "staff=" + staff_index(t.staff) + " x=" + format_1f(t.x) + " " + dump_quoted(t.text) + "\n";
  for (const OtherLine& l : result.other)
    out += "other x=" + format_1f(l.x) + " y=" + format_1f(l.y) + " " + dump_quoted(l.text) + "\n";
  return out;
}

bool write_page_text_dump(const PageTextResult& result, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The error code is tested and not the return value, which is false also for a directory that
  // already exists.
  if (ec) {
    std::fprintf(stderr, "page-text dump: cannot make the directory %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
  }
  // Both writes run before their results are combined, so a failed JSON file does not keep the
  // listing from being written.
  const bool json = write_file(dir / kPageTextJsonDump, page_text_json(result));
  const bool txt = write_file(dir / kPageTextTxtDump, page_text_txt(result));
  return json && txt;
}

}  // namespace kyv::pipeline::page_text
