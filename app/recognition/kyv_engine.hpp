#pragma once
// The engine calls of a device recognition, behind one small interface so
// that the job can run against a scripted engine in tests. The engine's own
// texts come back as C++ texts; the engine's copies are freed here. Its
// source is the application's one door to the engine: the linked engine
// here and the collection calls of NativeCollection are its only callers.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chorvale_kyv.h"

namespace chorvale::recognition {

class KyvEngine {
 public:
  virtual ~KyvEngine() = default;
  // 0 when a plan fits and was applied; `out` is filled either way.
  virtual int configure(std::uint64_t budgetBytes, int cores, int mode, chorvale_kyv_lane_plan& out) = 0;
  virtual std::uint64_t minBudgetBytes() = 0;
  virtual int setRunOptions(const std::string& json) = 0;
  // A null callback stops the reports.
  virtual void setProgressCallback(chorvale_kyv_progress_fn callback, void* context) = 0;
  virtual int checkpointedPages(const std::filesystem::path& folder, int pageCount) = 0;
  // False on failure, with the engine's message when it gave one.
  virtual bool prepare(const std::filesystem::path& models, std::optional<std::string>& message) = 0;
  // The manifest's text, or nothing with the engine's message when it gave one.
  virtual std::optional<std::string> splitCollection(const std::vector<std::filesystem::path>& pages,
                                                     const std::filesystem::path& models,
                                                     const std::filesystem::path& work,
                                                     const std::filesystem::path& out, const std::string& sourceName,
                                                     int dpi, chorvale_kyv_page_fn onPage, void* context,
                                                     std::optional<std::string>& message) = 0;
};

// The engine linked into the program.
std::shared_ptr<KyvEngine> linkedKyvEngine();

}  // namespace chorvale::recognition
