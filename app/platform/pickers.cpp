/*
 * Writes the copy of an exported file and adapts the detailed export answer to the simpler
 * callback.
 */
#include "platform/pickers.hpp"

#include "platform/files.hpp"
#include "platform/log.hpp"

namespace chorvale::platform {

ExportAnswer writeExportCopy(const std::filesystem::path& file, const std::filesystem::path& destination,
                             const ExportCheck& check) {
  auto failed = [](std::string reason) {
    // Logged before the reason is moved into the answer, which would leave nothing dependable to
    // log.
    log("[export] " + reason);
    return ExportAnswer{ExportAnswer::Kind::failed, {}, std::move(reason)};
  };
  // The check comes before any reading, so a refused destination costs no file access; an empty
  // check accepts every destination.
  if (check)
    if (auto refused = check(destination)) return failed(*refused);
  std::string why;
  auto bytes = readWholeFile(file, kDocumentFileCap, &why);
  if (!bytes) return failed("The file could not be read: " + why + ".");
  try {
    writeFileAtomically(destination, *bytes);
  } catch (const FileWriteError& e) {
    return failed(e.what());
  }
  return {ExportAnswer::Kind::saved, destination, {}};
}

void FilePicker::exportCopy(const std::filesystem::path& file, std::string suggestedName,
                            std::function<void(std::optional<std::filesystem::path>)> done) {
  // The null check selects the virtual overload; cancelled and failed both reach the caller as
  // nothing.
  exportCopy(file, std::move(suggestedName), nullptr, [done = std::move(done)](ExportAnswer answer) {
    done(answer.kind == ExportAnswer::Kind::saved ? std::optional(answer.copy) : std::nullopt);
  });
}

}  // namespace chorvale::platform
