#pragma once
// Writing a whole file so that a failure part way never costs the file that
// stood there: the bytes go to a temporary file in the same folder, which is
// flushed, closed and checked before it is renamed into place. The temporary
// is "<name>.<pid>-<serial>.part", so that one a killed process left behind
// can be told by its process id.
#include <string>
#include <string_view>

namespace kyv::core {

// Replaces the file at `path` with the bytes; 0 on success, else the errno of
// the step that failed, with the old file whole and no temporary file left.
// A new file gets the umask's permissions, a replaced one keeps its mode.
// A symbolic link is followed and stays. A device or a pipe in the file's
// place is written directly (it cannot be renamed over); a pipe without a
// reader fails at once.
int replace_file(const std::string& path, std::string_view bytes);

}  // namespace kyv::core
