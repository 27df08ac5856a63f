/*
 * Carries one job from upload to filed manifest, with the resume file as the only record of it
 * that outlasts a call. The file is written right after an upload and removed when the job fails
 * on the service, when no key gets a status for it, or when all is done. Other errors and a
 * cancellation leave it, so the next call takes up the same job without a new upload. Requests go
 * through `send`, and callers see trouble with them as `Failure`, whose kind decides whether
 * another key is tried.
 */
#include "recognition/cloud_reader.hpp"

#include <thread>

#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/uuid.hpp"
#include "recognition/cloud_estimate.hpp"

namespace chorvale::recognition::CloudReader {

namespace fs = std::filesystem;
using CloudRecognition::Job;

// The text is built first, because the refusal is moved from in the next statement.
Failure Failure::refused(CloudRecognition::Refusal refusal) {
  auto text = "the cloud refused the job (" + refusal.code + ")";
  return Failure(Case::refused, text, std::move(refusal));
}

Failure Failure::unavailable(const std::string& reason) { return Failure(Case::unavailable, reason, std::nullopt); }

namespace {

// Failed polls in a row that are put up with: the sixth one ends the read. A good answer sets the
// count back to zero.
constexpr int kBornePollFailures = 5;
constexpr std::chrono::seconds kPollInterval{3};

struct Answer {
  int status = 0;
  std::string body;
};

// Throws only when no response came. Any HTTP status is returned, and the caller judges it.
Answer send(const Read& r, platform::HttpRequest request) {
  auto outcome = r.http->perform(std::move(request), r.cancel);
  if (auto* failure = std::get_if<platform::HttpFailure>(&outcome)) throw Failure::unavailable(failure->description);
  auto& response = std::get<platform::HttpResponse>(outcome);
  return {response.status, std::move(response.body)};
}

void report(const Read& r, bool sending, const std::vector<std::int64_t>& read,
            const std::vector<std::int64_t>& reading) {
  if (!r.progress) return;
  RecognitionUpdate::Cloud c{sending, r.pages, {}, {}};
  for (auto p : read) c.read.push_back(static_cast<int>(p));
  for (auto p : reading) c.reading.push_back(static_cast<int>(p));
  r.progress({c});
}

void reportAnswer(const Read& r, const Job& job) {
  report(r, false, job.pagesRead.value_or(std::vector<std::int64_t>{}),
         job.pagesReading.value_or(std::vector<std::int64_t>{}));
}

// A `wait` given by the caller replaces the clock and the cancel check here entirely.
bool waitBetweenPolls(const Read& r) {
  if (r.wait) return r.wait(kPollInterval);
  // The real wait: in short steps, so that a cancellation ends it soon.
  auto until = std::chrono::steady_clock::now() + kPollInterval;
  while (std::chrono::steady_clock::now() < until) {
    if (r.cancel && r.cancel->isCancelled()) return false;
    // The step bounds how late a cancellation is noticed, to about 50 ms instead of the full
    // interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return !(r.cancel && r.cancel->isCancelled());
}

std::chrono::steady_clock::time_point now(const Read& r) { return r.now ? r.now() : std::chrono::steady_clock::now(); }

std::optional<std::string> pendingJob(const fs::path& work) {
  auto text = platform::readWholeFile(work / kResumeFile, platform::kSmallFileCap);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace

void forgetJob(const fs::path& work) {
  std::error_code ec;
  fs::remove(work / kResumeFile, ec);
}

Job job(const Read& r, const std::string& id, const std::string& key) {
  auto answer = send(r, CloudRecognition::statusRequest(r.base, key, id));
  if (answer.status == 200 || answer.status == 202)
    if (auto j = Job::decode(answer.body)) return *j;
  throw Failure::unavailable("the cloud answered " + std::to_string(answer.status) + " about the job");
}

// Only a 402 becomes `refused`, which lets `read` try the next key. A 402 whose body cannot be
// understood still counts as one, under a general code and without counts.
Job upload(const Read& r, const std::string& key) {
  std::string why;
  auto bytes = platform::readWholeFile(r.file, platform::kDocumentFileCap, &why);
  if (!bytes) throw Failure::unavailable("the file could not be read: " + r.file.filename().string() + ": " + why);
  auto boundary = r.boundary ? r.boundary() : platform::Uuid::random().text();
  auto answer = send(r, CloudRecognition::startRequest(r.base, key, *bytes, r.name, r.pages, boundary));
  if (answer.status == 200 || answer.status == 202) {
    if (auto j = Job::decode(answer.body)) return *j;
  } else if (answer.status == 402) {
    throw Failure::refused(
        CloudRecognition::refusal(answer.body).value_or(CloudRecognition::Refusal{"quota_exceeded", {}, {}}));
  }
  throw Failure::unavailable("the cloud answered " + std::to_string(answer.status));
}

CollectionFiling read(const Read& r) {
  if (r.keys.empty()) throw Failure::unavailable("no key");
  std::optional<Job> current;
  std::string pollingKey;
  // Set only for a fresh upload. When a job is resumed its start is unknown, so its time is not
  // learnt.
  std::optional<std::chrono::steady_clock::time_point> started;

  if (auto pending = pendingJob(r.work)) {
    report(r, false, {}, {});
    for (const auto& key : r.keys) {
      try {
        current = job(r, *pending, key);
        pollingKey = key;
        break;
      } catch (const Failure&) {}
    }
    if (!current) forgetJob(r.work);
  }
  if (!current) {
    report(r, true, {}, {});
    started = now(r);
    std::optional<Failure> lastRefusal;
    for (const auto& key : r.keys) {
      try {
        current = upload(r, key);
        pollingKey = key;
        break;
      } catch (const Failure& f) {
        // Another key helps only against a refusal; any other failure ends the read at once.
        if (f.kind() != Failure::Case::refused) throw;
        lastRefusal = f;
      }
    }
    // Holds a value here: there is at least one key, and each pass either breaks, throws or stores
    // a refusal.
    if (!current) throw *lastRefusal;
    // Written before the first poll, so that an interruption from here on can be resumed.
    platform::writeFileAtomically(r.work / kResumeFile, current->id);
  }

  // Copied, because `current` is replaced by each poll.
  const std::string id = current->id;
  int failures = 0;
  reportAnswer(r, *current);
  for (;;) {
    if (current->status == "completed") break;
    if (current->status == "failed") {
      forgetJob(r.work);
      if (current->error && current->error->message) throw Failure::unavailable(*current->error->message);
      throw Failure::unavailable("the cloud could not read it");
    }
    for (;;) {
      // Every poll is preceded by a wait, also the one after a failed poll.
      if (!waitBetweenPolls(r)) throw Cancelled();
      try {
        current = job(r, id, pollingKey);
        failures = 0;
        break;
      } catch (const Failure&) {
        if (failures >= kBornePollFailures) throw;
        ++failures;
      }
    }
    // An answer without page lists is not reported, as it would show as no pages read.
    if (current->status != "completed" && current->status != "failed" && (current->pagesRead || current->pagesReading))
      reportAnswer(r, *current);
  }

  fs::create_directories(r.out);
  for (const auto& name : CloudRecognition::resultFiles(*current)) {
    auto answer = send(r, CloudRecognition::fileRequest(r.base, pollingKey, id, name));
    if (answer.status != 200)
      throw Failure::unavailable("the cloud answered " + std::to_string(answer.status) + " for a file");
    platform::writeFileAtomically(r.out / name, answer.body);
  }
  auto manifest = platform::readWholeFile(r.out / "manifest.json", platform::kRecordFileCap);
  if (!manifest) throw Failure::unavailable("the cloud sent no manifest");
  if (!r.collectionView) throw Failure::unavailable("the collection view is not available");
  auto filing = r.collectionView(*manifest);
  // Measured after the filing, so a rejected manifest teaches nothing, and before the wait for the
  // pictures, which is not the cloud's time.
  if (started && r.settings)
    CloudRecognition::noteReadingTime(r.pages, std::chrono::duration<double>(now(r) - *started).count(), *r.settings);
  if (r.pictures)
    if (auto error = r.pictures()) platform::log("[cloud] page pictures not rendered, so no plate: " + *error);
  // Last on purpose: if a download or the filing throws, the job can still be fetched again.
  forgetJob(r.work);
  return filing;
}

}  // namespace chorvale::recognition::CloudReader
