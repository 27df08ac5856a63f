#pragma once
// Reading a WebDAV server's multistatus answers (PROPFIND and the
// sync-collection REPORT) with libxml2: no network, no DTD, no entities, and
// no answer above a size cap. An answer that is not whole is not read at all.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chorvale::platform::webdav {

inline constexpr std::size_t kLargestAnswerBytes = 64 * 1024 * 1024;

struct Entry {
  std::string href;
  std::optional<std::string> etag;  // from a propstat answered 200
  bool collection = false;
  int status = 0;  // the response's own status, or its first propstat's
};

struct Multistatus {
  std::vector<Entry> entries;
  std::optional<std::string> syncToken;
};

// Nothing when the text is not a whole multistatus document, holds a DTD or
// an entity, or is too large.
std::optional<Multistatus> parseMultistatus(std::string_view body);
// Whether an error body names the precondition of a sync token the server
// no longer knows (RFC 6578 "valid-sync-token").
bool namesInvalidSyncToken(std::string_view body);

// The status code of a status line "HTTP/1.1 404 Not Found"; 0 when none.
int statusOfLine(std::string_view line);

}  // namespace chorvale::platform::webdav
