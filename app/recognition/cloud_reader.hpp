#pragma once
// Reads one piece on the cloud service for one recognition run: resumes a
// pending job or starts one under the first key that is not refused, polls
// it, downloads the result files into the run's out folder and files the
// manifest. Blocking: it runs on a worker thread, never the main actor.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http_client.hpp"
#include "platform/settings_store.hpp"
#include "platform/threads.hpp"
#include "recognition/cloud_recognition.hpp"
#include "recognition/collection_filing.hpp"
#include "recognition/recognition_run.hpp"

namespace chorvale::recognition::CloudReader {

inline constexpr const char* kResumeFile = "cloud-job.txt";

class Failure : public std::runtime_error {
 public:
  enum class Case { refused, unavailable };
  static Failure refused(CloudRecognition::Refusal refusal);
  static Failure unavailable(const std::string& reason);

  Case kind() const { return kind_; }
  const std::optional<CloudRecognition::Refusal>& refusal() const { return refusal_; }

 private:
  Failure(Case kind, const std::string& text, std::optional<CloudRecognition::Refusal> refusal)
      : std::runtime_error(text), kind_(kind), refusal_(std::move(refusal)) {}
  Case kind_;
  std::optional<CloudRecognition::Refusal> refusal_;
};

// The read was cancelled during a wait.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("The cloud read was cancelled.") {}
};

struct Read {
  platform::HttpClient* http = nullptr;
  std::string base;                 // CloudReader::base
  std::filesystem::path file;       // the PDF
  std::string name;                 // the piece's file name
  int pages = 0;                    // 0 when unknown
  std::vector<std::string> keys;    // in the order to try them
  std::filesystem::path work, out;  // the run's folders
  // Waits for the page pictures rendered beside the job; an error text
  // when they could not be made.
  std::function<std::optional<std::string>()> pictures;
  std::function<void(const RecognitionUpdate&)> progress;
  // The engine's collection view; throws when it rejects the manifest.
  std::function<CollectionFiling(const std::string& manifest)> collectionView;
  platform::SettingsStore* settings = nullptr;  // where the reading speed is learnt
  const platform::CancelToken* cancel = nullptr;
  // Waits between polls; false when the wait was cancelled. The clock
  // measures the job for the learning. Both default to the real ones.
  std::function<bool(std::chrono::duration<double>)> wait;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<std::string()> boundary;  // a new random UUID by default
};

// Throws Failure, Cancelled, platform::FileWriteError or the collection
// view's error.
CollectionFiling read(const Read& read);

// The status of a job under one key.
CloudRecognition::Job job(const Read& read, const std::string& id, const std::string& key);
CloudRecognition::Job upload(const Read& read, const std::string& key);
void forgetJob(const std::filesystem::path& work);

}  // namespace chorvale::recognition::CloudReader
