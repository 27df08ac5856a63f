/*
 * Reads every page file into memory, hands the texts to the merge and replaces the output file
 * with the result. Reading and merging come before the folder is made and the file written, so a
 * page that cannot be read or merged throws while the output path is still untouched. The file
 * helpers report failure through status and error codes, which become std::runtime_error here. The
 * shorter overloads only fill in default options and call the full ones.
 */
#include "musicxml/merge/merge_files.hpp"

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "core/file_read.hpp"
#include "core/file_write.hpp"

namespace kyv::musicxml::merge {
namespace {

// Returns only for ReadStatus::ok; every other status leaves by an exception that names the path,
// so callers need no check of their own.
std::string read_page(const std::string& path) {
  core::FileBytes file = core::read_regular_file(path, kMaxPageFileBytes);
  switch (file.status) {
    case core::ReadStatus::ok:
      return std::move(file.bytes);
    case core::ReadStatus::cannot_open:
      throw std::runtime_error("IO error: " + path);
    case core::ReadStatus::directory:
      throw std::runtime_error("IO error: " + path + " (a directory)");
    case core::ReadStatus::not_regular:
      throw std::runtime_error("IO error: " + path + " (not a regular file)");
    case core::ReadStatus::too_large:
      // The shift by 20 turns bytes into MiB: the limit of 256ull << 20 prints as 256.
      throw std::runtime_error("IO error: " + path + " (larger than " + std::to_string(kMaxPageFileBytes >> 20) +
                               " MiB)");
    case core::ReadStatus::cannot_read:
      break;
  }
  // Reached through the break of cannot_read; file.error supplies the system's reason for the
  // message.
  throw std::runtime_error("IO error: " + path + " (" + std::strerror(file.error) + ")");
}

}  // namespace

MergeReport merge_files(const std::vector<std::string>& paths, const std::string& out_path,
                        const config::MergeOptions& merge_options, const config::MusicXmlOptions& musicxml_options,
                        const config::MergeDiagnostics& merge_diagnostics,
                        const config::MusicXmlDiagnostics& musicxml_diagnostics,
                        const std::optional<std::vector<bool>>& page_breaks) {
  if (paths.empty()) throw std::runtime_error("Serialization error: no MusicXML files to merge");
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const std::string& path : paths) texts.push_back(read_page(path));
  MergeReport report;
  const std::string merged = merge_pages(texts, report, merge_options, musicxml_options, merge_diagnostics,
                                         musicxml_diagnostics, {}, page_breaks, std::nullopt);
  const std::filesystem::path out(out_path);
  // A bare name such as out.xml has no parent path, and there is no folder to make for it.
  if (out.has_parent_path()) {
    std::error_code ignored;  // a folder that cannot be made shows in the write
    std::filesystem::create_directories(out.parent_path(), ignored);
  }
  // Zero means the file was replaced; any other value is an error number that strerror can word.
  if (const int error = core::replace_file(out_path, merged); error != 0)
    throw std::runtime_error("IO error: cannot write " + out_path + " (" + std::strerror(error) + ")");
  return report;
}

MergeReport merge_files(const std::vector<std::string>& paths, const std::string& out_path,
                        const std::optional<std::vector<bool>>& page_breaks) {
  return merge_files(paths, out_path, config::MergeOptions{}, config::MusicXmlOptions{}, config::MergeDiagnostics{},
                     config::MusicXmlDiagnostics{}, page_breaks);
}

std::string merge_pages(const std::vector<std::string>& pages, MergeReport& report,
                        const std::optional<std::vector<bool>>& page_breaks) {
  return merge_pages(pages, report, config::MergeOptions{}, config::MusicXmlOptions{}, config::MergeDiagnostics{},
                     config::MusicXmlDiagnostics{}, {}, page_breaks, std::nullopt);
}

}  // namespace kyv::musicxml::merge
