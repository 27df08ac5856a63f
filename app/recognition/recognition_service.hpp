#pragma once
// What the catalogue asks of recognition on the device: the service that
// reads a piece through the engine, the speed estimates of the engine modes,
// and the engine's collection view and plate writer. Until the engine is
// wired into the application, the stand-ins below answer: every read fails
// with the models missing, the estimates are the defaults of an unprepared
// machine, and no plate is written.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recognition/collection_filing.hpp"
#include "recognition/native_collection.hpp"
#include "recognition/recognition_run.hpp"

namespace chorvale::recognition {

struct RecognitionRequest {
  std::filesystem::path source;
  bool picture = false;  // a picture is one page; otherwise a PDF
  std::filesystem::path work, out;
  std::string fileName;
  std::function<void(const RecognitionUpdate&)> progress;  // any thread
};

// Blocking; callers run it off the main actor.
class RecognitionService {
 public:
  virtual ~RecognitionService() = default;
  // Throws RecognitionError or the collection view's failure.
  virtual CollectionFiling recognize(const RecognitionRequest& request) = 0;
  // Renders every page as "page-%03d.png" into the folder; the picture
  // names. Throws RecognitionError.
  virtual std::vector<std::string> renderPages(const std::filesystem::path& pdf,
                                               const std::filesystem::path& folder) = 0;
};

class UnavailableRecognitionService : public RecognitionService {
 public:
  CollectionFiling recognize(const RecognitionRequest&) override { throw RecognitionError::modelsMissing(); }
  std::vector<std::string> renderPages(const std::filesystem::path&, const std::filesystem::path&) override {
    throw RecognitionError::modelsMissing();
  }
};

// The engine modes and what each is expected to cost.
class FastModels {
 public:
  enum class Mode { automatic, cpu, neuralEngine };
  enum class Status { loaded, prepared, preparedElsewhere, notPrepared };

  virtual ~FastModels() = default;
  virtual Mode storedMode() const { return Mode::automatic; }
  virtual Status preparedStatus() const { return Status::notPrepared; }
  virtual double cpuSecondsPerPage() const { return 11; }
  virtual double defaultCpuSecondsPerPage() const { return 1; }
  virtual double neuralSecondsPerPage() const { return 8.5; }
};

}  // namespace chorvale::recognition
