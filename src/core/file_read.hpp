#pragma once
// Reading a file from outside whole, with the checks that come before any
// byte is read: only a regular file, and none larger than the caller's limit.
// A pipe or a device named as a file is refused at once, never waited on.
#include <cstdint>
#include <string>

namespace kyv::core {

enum class ReadStatus {
  ok,
  cannot_open,  // missing, or no permission
  directory,    // a directory in the file's place
  not_regular,  // a pipe, a device, a socket
  too_large,    // above the limit, by its size or by what it yielded
  cannot_read,  // an input error while reading
};

struct FileBytes {
  ReadStatus status = ReadStatus::cannot_open;
  std::string bytes;  // the whole file when status is ok
  int error = 0;      // errno of the failed call, for cannot_open and cannot_read
};

FileBytes read_regular_file(const std::string& path, std::uint64_t max_bytes);

// At most the first `max_bytes` bytes of a regular file, whatever its size.
FileBytes read_file_head(const std::string& path, std::size_t max_bytes);

// Why a read that was not ok failed, in the words of a message: "it does not
// exist", "it is not a regular file", "it is a directory", "it is larger
// than 16 MiB" (the limit it was read with), or the system's error text.
std::string read_problem(const FileBytes& file, std::uint64_t max_bytes);

// "16 MiB", "512 KiB", "300 bytes".
std::string byte_count_text(std::uint64_t bytes);

}  // namespace kyv::core
