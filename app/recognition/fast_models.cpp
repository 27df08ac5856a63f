/*
 * Judges how ready the accelerated models are, estimates reading times from stored measurements,
 * and runs preparations on request or as a deferred job. Settings carry the mode, the prepared
 * flag, the install path and the timings, while the cache folder is listed afresh at each check,
 * because the flag alone cannot show that the compiled models are still there. The blocking
 * preparation goes through inBackground; prepare posts its results back to the main actor, where
 * setState informs the listeners. The preparation entry has to see to it that markPrepared has run
 * before it returns, or prepare ends in the failed state.
 */
#include "recognition/fast_models.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/unicode_text.hpp"
#include "recognition/recognition_run.hpp"

namespace chorvale::recognition {

namespace fs = std::filesystem;

namespace {

// These names are the stored format: renaming one makes values saved under the old name invisible.
constexpr const char* kModeKey = "recognitionEngine";
constexpr const char* kPreparedKey = "fastModelsPrepared";
constexpr const char* kInstallKey = "neuralReadyInstall";
constexpr const char* kCpuKey = "cpuSecondsPerPage";
constexpr const char* kUnitsKey = "cpuDecodeUnits";
constexpr const char* kNeuralKey = "neuralSecondsPerPage";
// Seconds per page, used until a measurement is stored.
constexpr double kCpuDefault = 11;
constexpr double kNeuralDefault = 8.5;
constexpr double kLeastExpected = 5;

// Each unit count has its own figure beside the general one: 4 units are stored under
// "cpuSecondsPerPage.4".
std::string unitsKey(std::int64_t units) { return std::string(kCpuKey) + "." + std::to_string(units); }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

FastModels::State FastModels::State::preparing(std::optional<std::chrono::system_clock::time_point> since,
                                               double expected) {
  State s;
  s.kind = Case::preparing;
  s.since = since;
  s.expected = expected;
  return s;
}

FastModels::State FastModels::State::failed(std::string message) {
  State s;
  s.kind = Case::failed;
  s.message = std::move(message);
  return s;
}

FastModels::State FastModels::State::ready() {
  State s;
  s.kind = Case::ready;
  return s;
}

// Only the fields that belong to the kind are compared, so leftovers in the others cannot make
// setState announce a change.
bool FastModels::State::operator==(const State& other) const {
  if (kind != other.kind) return false;
  if (kind == Case::preparing) return since == other.since && expected == other.expected;
  if (kind == Case::failed) return message == other.message;
  return true;
}

FastModels::FastModels(Environment environment) : environment_(std::move(environment)) {
  // During construction this virtual call runs this class's version, even when a subclass
  // overrides it.
  mode_ = storedMode();
  auto prepared = environment_.settings ? environment_.settings->boolean(kPreparedKey) : std::nullopt;
  state_ = prepared.value_or(false) && cacheHoldsExpectedKeys() ? State::ready() : State::notPrepared();
}

FastModels::Mode FastModels::storedMode() const {
  auto text = environment_.settings ? environment_.settings->text(kModeKey) : std::nullopt;
  // A stored name that is no longer known counts as automatic, like a missing one.
  return text ? modelsModeNamed(*text).value_or(Mode::automatic) : Mode::automatic;
}

std::set<std::string> FastModels::keysOfText(std::string_view text) {
  std::set<std::string> keys;
  std::string line;
  auto flush = [&] {
    if (!line.empty()) keys.insert(line);
    line.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, and then bytes such as 0xC2 would never match the comparisons
    // below.
    auto c = static_cast<unsigned char>(text[i]);
    // Besides the ASCII breaks, the branches take the UTF-8 forms of U+0085, U+2028 and U+2029 and
    // skip their remaining bytes. CR LF flushes twice, but flush ignores the empty line: "a\r\nb"
    // gives a and b.
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      flush();
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      flush();
      i += 1;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      flush();
      i += 2;
    } else {
      line += text[i];
    }
  }
  // Takes the last line when the text does not end in a break.
  flush();
  return keys;
}

const std::set<std::string>& FastModels::expectedKeys() const {
  // The one attempt also covers failure: a missing or invalid file leaves the set empty for the
  // life of the object. Nothing changes the set afterwards, so the returned reference can be read
  // on several threads without a lock.
  std::call_once(keysOnce_, [this] {
    if (!environment_.resourceFolder) return;
    auto text =
        platform::readWholeFile(*environment_.resourceFolder / "KYVModels" / kKeyFileName, platform::kSmallFileCap);
    if (!text || !platform::text::isValidUtf8(*text)) return;
    keys_ = keysOfText(*text);
  });
  return keys_;
}

// Nothing means the folder could not be listed; an empty vector means that it is empty.
std::optional<std::vector<std::string>> FastModels::cacheEntries() const {
  auto folder = cacheDirectory();
  if (!folder) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    names.push_back(it->path().filename().string());
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop before its
  // own check. Without this test a partial listing would pass for a full one.
  if (ec) return std::nullopt;
  return names;
}

bool FastModels::cacheHoldsExpectedKeys() const {
  auto names = cacheEntries();
  if (!names) return false;
  const auto& keys = expectedKeys();
  // With no key list to compare against, any entry at all counts as prepared.
  if (keys.empty()) return !names->empty();
  std::set<std::string> present(names->begin(), names->end());
  return std::all_of(keys.begin(), keys.end(), [&](const std::string& k) { return present.count(k) > 0; });
}

FastModels::Readiness FastModels::preparedStatus() const {
  if (!environment_.acceleratedPath) return Readiness::notPrepared;
  // Loaded sessions outrank everything stored: they are usable now, whatever the flag or the cache
  // says.
  if (modelsLive()) return Readiness::loaded;
  auto prepared = environment_.settings ? environment_.settings->boolean(kPreparedKey) : std::nullopt;
  if (!prepared.value_or(false) || !cacheHoldsExpectedKeys()) return Readiness::notPrepared;
  // settings needs no test here, since the flag can only be true when a store exists. A missing
  // path counts as stale, just like a different one.
  auto install = environment_.settings->text(kInstallKey);
  if (!install || *install != environment_.installPath) return Readiness::stale;
  return Readiness::prepared;
}

// Seconds added once per accelerated reading, whatever its page count; prepare also uses them as
// the expected duration.
double FastModels::preparationOverhead(Readiness readiness) {
  switch (readiness) {
    case Readiness::loaded:
      return 0;
    case Readiness::prepared:
      return 20;
    case Readiness::stale:
      return 45;
    case Readiness::notPrepared:
      break;
  }
  return 75;
}

void FastModels::markPrepared() {
  if (!environment_.settings) return;
  environment_.settings->set(kPreparedKey, true);
  environment_.settings->set(kInstallKey, environment_.installPath);
}

std::optional<double> FastModels::stored(std::string_view key) const {
  return environment_.settings ? environment_.settings->number(key) : std::nullopt;
}

double FastModels::cpuSecondsPerPage(std::optional<int> units) const {
  // The figure is sought from narrow to broad: the given units or those of the last run, then the
  // general figure, then the default. A count of 0 skips the first step.
  std::int64_t n = units ? *units : (environment_.settings ? environment_.settings->integer(kUnitsKey).value_or(0) : 0);
  if (n > 0)
    if (auto v = stored(unitsKey(n))) return *v;
  return stored(kCpuKey).value_or(kCpuDefault);
}

double FastModels::cpuScale() const {
  // A stored figure was measured here and needs no scaling. The default is scaled by the
  // processors less two: 10 give 4 / 8 = 0.5, and three or fewer give 4.
  if (environment_.settings && environment_.settings->value(kCpuKey)) return 1.0;
  return 4.0 / std::max(environment_.activeProcessors - 2, 1);
}

double FastModels::neuralSecondsPerPage() const { return stored(kNeuralKey).value_or(kNeuralDefault); }

double FastModels::deviceSeconds(std::int64_t pages) const {
  auto n = static_cast<double>(pages);
  double cpu = cpuSecondsPerPage() * n * cpuScale();
  if (!environment_.acceleratedPath) return cpu;
  // With nothing stored, 6 processors and 10 pages, the CPU takes 110 seconds. Prepared models
  // take 20 + 85 = 105 and win in automatic mode; unprepared ones take 75 + 85 = 160 and lose.
  double neural = preparationOverhead(preparedStatus()) + neuralSecondsPerPage() * n;
  // Uses the stored mode because mode_ belongs to the main actor, while this may run on any
  // thread.
  switch (storedMode()) {
    case Mode::automatic:
      return std::min(cpu, neural);
    case Mode::cpu:
      return cpu;
    case Mode::neuralEngine:
      break;
  }
  return neural;
}

// Moves the stored figure three tenths of the way to the sample: 10 and 20 give 13. The caller
// must have checked that settings exist.
void FastModels::blend(const std::string& key, double fallback, double sample) {
  double old = stored(key).value_or(fallback);
  environment_.settings->set(key, 0.7 * old + 0.3 * sample);
}

void FastModels::recordTimings(bool neural, int units, std::vector<double> pageSeconds) {
  if (pageSeconds.empty() || !environment_.settings) return;
  std::sort(pageSeconds.begin(), pageSeconds.end());
  // The median, so that one unusually slow page does not distort the figure; of an even count the
  // upper middle is taken, as 9 from 4, 6, 9, 30.
  double sample = pageSeconds[pageSeconds.size() / 2];
  if (neural) {
    blend(kNeuralKey, kNeuralDefault, sample);
    return;
  }
  // Read before the writes below, which change both keys it depends on. It is the starting point
  // for a unit count that has no figure yet.
  double previous = cpuSecondsPerPage();
  blend(unitsKey(units), previous, sample);
  blend(kCpuKey, kCpuDefault, sample);
  environment_.settings->set(kUnitsKey, std::int64_t{units});
}

void FastModels::removeStaleCaches() {
  const auto& keys = expectedKeys();
  // Without the key list every entry would look stale and be deleted.
  if (keys.empty()) return;
  auto names = cacheEntries();
  if (!names) return;
  std::set<std::string> present(names->begin(), names->end());
  // Nothing is deleted until the full expected set is present, so an incomplete preparation costs
  // no existing entry.
  for (const auto& k : keys)
    if (!present.count(k)) return;
  for (const auto& name : *names) {
    if (keys.count(name)) continue;
    std::error_code ec;
    fs::remove_all(*cacheDirectory() / name, ec);
    if (ec)
      platform::log("[kyv] could not remove CoreML cache entry " + name + ": " + ec.message());
    else
      platform::log("[kyv] removed stale CoreML cache entry " + name);
  }
}

void FastModels::scheduleBackgroundPreparation() {
  auto& jobs = environment_.jobs;
  if (!jobs) return;
  // A request submitted under an earlier mode may still be pending, so it is withdrawn and not
  // merely left unrenewed.
  if (storedMode() == Mode::cpu || !environment_.acceleratedPath) {
    jobs->cancel(kBackgroundTaskIdentifier);
    return;
  }
  auto readiness = preparedStatus();
  if (readiness != Readiness::stale && readiness != Readiness::notPrepared) return;
  platform::DeferredJobRequest request;
  request.identifier = kBackgroundTaskIdentifier;
  request.requiresExternalPower = true;
  request.requiresNetwork = false;
  try {
    jobs->submit(request);
  } catch (const std::exception& e) {
    platform::log(std::string("[kyv] could not schedule the Neural Engine preparation: ") + e.what());
  }
}

void FastModels::BackgroundCompletion::finish(bool success) {
  // The lock covers both the test and the change of the flag; otherwise expiration and the end of
  // the job could both complete the task.
  std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  task_->setCompleted(success);
}

// Nothing waits for the job, so whatever it captures by pointer must outlive it.
void FastModels::inBackground(std::function<void()> job) const {
  if (environment_.background)
    environment_.background(std::move(job));
  else
    std::thread(std::move(job)).detach();
}

void FastModels::handleBackgroundTask(std::shared_ptr<platform::DeferredTask> task) {
  if (!task) return;
  if (task->identifier() != kBackgroundTaskIdentifier) {
    task->setCompleted(false);
    return;
  }
  auto completion = std::make_shared<BackgroundCompletion>(task);
  // Set before the work starts, so that an early expiration finds its handler. Both lambdas share
  // the one completion object.
  task->setExpirationHandler([completion] { completion->finish(false); });
  inBackground([this, completion] {
    try {
      if (!environment_.prepareModels) throw RecognitionError::fastModelsUnavailable();
      environment_.prepareModels(false, [] {});
      completion->finish(true);
    } catch (const std::exception& e) {
      platform::log(std::string("[kyv] background Neural Engine preparation failed: ") + e.what());
      completion->finish(false);
      // Asks for another try; the mode and readiness are checked again there, so a switch to the
      // CPU in the meantime ends the retries.
      scheduleBackgroundPreparation();
    }
  });
}

void FastModels::logCacheMismatch() const {
  auto folder = cacheDirectory();
  auto names = cacheEntries().value_or(std::vector<std::string>{});
  // Sorted to match the order of the expected set, so the two logged lists can be compared by eye.
  std::sort(names.begin(), names.end());
  const auto& keys = expectedKeys();
  std::vector<std::string> expected(keys.begin(), keys.end());
  platform::log("[kyv] CoreML cache " + (folder ? folder->string() : std::string("(no Caches directory)")) +
                " holds [" + joined(names) + "], expected [" + joined(expected) + "]");
}

std::chrono::system_clock::time_point FastModels::now() const {
  return environment_.now ? environment_.now() : std::chrono::system_clock::now();
}

void FastModels::setState(State state) {
  if (state == state_) return;
  state_ = std::move(state);
  // Called after the assignment, so listeners that ask for state() see the new one.
  changed_.call();
}

void FastModels::setMode(Mode mode) {
  if (environment_.settings) environment_.settings->set(kModeKey, std::string(modelsModeName(mode)));
  mode_ = mode;
  changed_.call();
  // Must follow the store above, because scheduling reads the stored mode and not mode_.
  scheduleBackgroundPreparation();
}

void FastModels::refreshState() {
  // A running preparation reports its own end; a refresh must not overwrite it. A failure likewise
  // stays visible until the models turn out to be ready.
  if (state_.kind == State::Case::preparing) return;
  auto readiness = preparedStatus();
  if (readiness == Readiness::loaded || readiness == Readiness::prepared)
    setState(State::ready());
  else if (state_.kind == State::Case::ready)
    setState(State::notPrepared());
}

void FastModels::prepare() {
  if (state_.kind == State::Case::preparing) return;
  // Loaded models have an overhead of 0, which is raised to 5 here.
  double expected = std::max(preparationOverhead(preparedStatus()), kLeastExpected);
  setState(State::preparing(std::nullopt, expected));
  auto main = environment_.mainActor;
  if (!main) return;
  // The one instance lives as long as the application.
  inBackground([this, main, expected] {
    std::optional<std::string> failure;
    try {
      if (!environment_.prepareModels) throw RecognitionError::fastModelsUnavailable();
      environment_.prepareModels(true, [this, main, expected] {
        main->post([this, expected] {
          // Checked again on the main actor, since the state may have moved on between the post
          // and its turn.
          if (state_.kind == State::Case::preparing) setState(State::preparing(now(), expected));
        });
      });
    } catch (const std::exception& e) {
      failure = e.what();
    }
    main->post([this, failure] {
      if (failure) {
        setState(State::failed(*failure));
        return;
      }
      // Returning without an exception is not enough: the flag and the cache must both confirm
      // that the models were saved.
      auto prepared = environment_.settings ? environment_.settings->boolean(kPreparedKey) : std::nullopt;
      if (prepared.value_or(false) && cacheHoldsExpectedKeys()) {
        setState(State::ready());
        // Deleting folders may block, so it leaves the main actor, and it starts only once the new
        // entries are confirmed.
        inBackground([this] { removeStaleCaches(); });
      } else {
        logCacheMismatch();
        setState(State::failed(kNotSaved));
      }
    });
  });
}

}  // namespace chorvale::recognition
