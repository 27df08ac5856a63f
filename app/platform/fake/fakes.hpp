#pragma once
// Scripted stand-ins for the platform services, for the core's tests. Each
// answers from what the test put in it and records what it was asked.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/fake/fakes_window.hpp"
#include "platform/services.hpp"

namespace chorvale::platform::fake {

class FakeSettingsStore : public SettingsStore {
 public:
  std::optional<Value> value(std::string_view key) const override;
  bool set(std::string_view key, Value value) override;
  bool remove(std::string_view key) override;

  ValueDictionary values;
  bool failSaves = false;  // set and remove keep the change but answer false
  int saves = 0;

 private:
  mutable std::mutex mutex_;
};

// Each read waits until the test answers it with `text` (answerReads).
class FakePasteboard : public Pasteboard {
 public:
  void readText(std::function<void(std::optional<std::string>)> done) override;
  // Answers every read still waiting with `text`; gives how many there were.
  int answerReads();

  std::optional<std::string> text;
  std::vector<std::function<void(std::optional<std::string>)>> waiting;
  int reads = 0;
};

class FakeBuildInformation : public BuildInformation {
 public:
  std::optional<Value> infoValue(std::string_view key) const override;
  std::optional<std::filesystem::path> resourceFolder() const override { return resources; }
  std::filesystem::path bundleFolder() const override { return bundle; }

  ValueDictionary info;
  std::optional<std::filesystem::path> resources;
  std::filesystem::path bundle = "/opt/chorvale";
};

class FakePlatformFacts : public PlatformFacts {
 public:
  // Every folder lies under `root`, as on Linux: root/data, root/documents, ...
  explicit FakePlatformFacts(std::filesystem::path root = "/home/singer");

  std::optional<std::string> environment(std::string_view name) const override;
  std::filesystem::path applicationSupportFolder() const override { return applicationSupport; }
  std::filesystem::path documentsFolder() const override { return documents; }
  std::filesystem::path cachesFolder() const override { return caches; }
  std::filesystem::path temporaryFolder() const override { return temporary; }
  std::filesystem::path homeFolder() const override { return home; }
  std::uint64_t physicalMemoryBytes() const override { return physicalMemory; }
  std::uint64_t availableMemoryBytes() const override { return availableMemory; }
  int activeProcessorCount() const override { return processors; }
  std::string hostName() const override { return host; }
  int processId() const override { return pid; }
  std::vector<std::string> preferredLanguages() const override { return languages; }
  bool isSandboxed() const override { return sandboxed; }
  bool isMac() const override { return mac; }
  bool reduceMotion() const override { return lessMotion; }

  std::map<std::string, std::string, std::less<>> variables;
  std::filesystem::path home, applicationSupport, documents, caches, temporary;
  std::uint64_t physicalMemory = 16ull << 30;
  std::uint64_t availableMemory = 8ull << 30;
  int processors = 8;
  std::string host = "choir-laptop";
  int pid = 4242;
  std::vector<std::string> languages{"en-GB"};
  bool sandboxed = false;
  bool mac = false;
  bool lessMotion = false;
};

// Answers each request with the first script entry whose method and address
// match (an entry answers once unless `repeat`), else with `cannotConnect`.
// Completions run at once, on the caller's thread.
class FakeHttpClient : public HttpClient {
 public:
  struct Answer {
    std::string method;  // empty: any
    std::string url;
    HttpOutcome outcome;
    bool repeat = false;
  };

  std::shared_ptr<HttpTask> start(HttpRequest request, Completion done) override;
  std::shared_ptr<HttpTask> startDownload(HttpRequest request, Completion done) override;

  void answer(std::string method, std::string url, int status, std::string body = {}, bool repeat = false);
  void fail(std::string method, std::string url, HttpFailure::Kind kind, std::string description);

  std::vector<HttpRequest> requests() const;
  // Downloads are written into this folder.
  std::filesystem::path downloadFolder = std::filesystem::temp_directory_path();

 private:
  std::optional<HttpOutcome> take(const HttpRequest& request);

  mutable std::mutex mutex_;
  std::deque<Answer> script_;
  std::vector<HttpRequest> requests_;
  int downloads_ = 0;
};

class FakeSecretStore : public SecretStore {
 public:
  std::optional<Bytes> read(std::string_view service, std::string_view account) override;
  bool write(std::string_view service, std::string_view account, const Bytes& secret) override;
  bool remove(std::string_view service, std::string_view account) override;

  std::map<std::pair<std::string, std::string>, Bytes> items;
  bool failWrites = false;  // write and remove change nothing and answer false
 private:
  std::mutex mutex_;
};

// Gives the scripted byte strings in turn, then counting bytes 0, 1, 2, ...
class FakeRandomSource : public RandomSource {
 public:
  Bytes randomBytes(std::size_t count) override;
  std::deque<Bytes> script;

 private:
  std::uint8_t next_ = 0;
};

// Pictures by file name; a file with no picture is no image.
class FakeImageService : public ImageService {
 public:
  bool isImage(const std::filesystem::path& file) const override;
  std::optional<Image> decode(const std::filesystem::path& file) const override;
  std::optional<Image> decode(std::span<const std::uint8_t> encoded) const override;
  std::optional<Image> thumbnail(const std::filesystem::path& file, int maxPixel) const override;
  std::optional<PixelSize> pixelSize(const std::filesystem::path& file) const override;
  // The encoders give "JPEG q=<quality> o=<orientation> <w>x<h>" and "PNG <w>x<h>" as bytes.
  std::optional<Bytes> encodeJpeg(const Image& image, double quality, int orientation) const override;
  std::optional<Bytes> encodePng(const Image& image) const override;

  std::map<std::filesystem::path, Image> pictures;
  bool failEncoding = false;
};

// Types by file name, by extension and by identifier, with the known kinds
// and a table of which type is a kind of which.
class FakeContentTypes : public ContentTypes {
 public:
  FakeContentTypes();  // PDF, PNG, JPEG, XML, ZIP and text, as on Linux

  std::optional<ContentType> known(KnownType kind) const override;
  std::optional<ContentType> withIdentifier(std::string_view identifier) const override;
  std::optional<ContentType> forExtension(std::string_view extension) const override;
  std::optional<ContentType> ofFile(const std::filesystem::path& file) const override;
  bool conforms(const ContentType& type, const ContentType& base) const override;
  using ContentTypes::conforms;
  std::optional<std::string> preferredExtension(const ContentType& type) const override;

  std::map<KnownType, std::string> knownTypes;
  std::map<std::string, std::string, std::less<>> byExtension;        // extension -> identifier
  std::map<std::filesystem::path, std::string> byFile;                // file -> identifier (else by extension)
  std::map<std::string, std::set<std::string>, std::less<>> parents;  // identifier -> what it is a kind of
  std::map<std::string, std::string, std::less<>> extensions;         // identifier -> preferred extension
};

// Nothing runs by itself: `launch` hands a submitted job to its handler.
class FakeDeferredJobs : public DeferredJobs {
 public:
  class Task : public DeferredTask {
   public:
    explicit Task(std::string identifier) : identifier_(std::move(identifier)) {}
    const std::string& identifier() const override { return identifier_; }
    void setExpirationHandler(std::function<void()> handler) override;
    void setCompleted(bool success) override;
    std::optional<bool> completion() const override;
    // Calls the expiration handler once unless the task has completed.
    void expire();
    int completions() const;

   private:
    std::string identifier_;
    mutable std::mutex mutex_;
    std::function<void()> expiration_;
    std::optional<bool> completion_;
    int completions_ = 0;
    bool expired_ = false;
  };

  bool registerHandler(std::string identifier, Handler handler) override;
  void submit(DeferredJobRequest request) override;
  void cancel(std::string_view identifier) override;

  // Launches the waiting job of the identifier; nothing when none waits.
  std::shared_ptr<Task> launch(std::string_view identifier);

  std::map<std::string, DeferredJobRequest, std::less<>> waiting;
  std::vector<DeferredJobRequest> submitted;
  std::vector<std::string> cancelled;
  bool refuseSubmissions = false;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

class FakeProcessControl : public ProcessControl {
 public:
  struct Spawned {
    std::filesystem::path program;
    std::vector<std::string> arguments, environment;
  };
  int spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment) override;
  bool openURL(std::string_view url) override;
  // Records the status and returns.
  void endProcess(int status) override;

  std::vector<Spawned> spawned;
  std::vector<std::string> openedURLs;
  std::optional<int> endedWith;
  bool failSpawn = false;
  bool browserOpens = true;
};

// Every service as a fake, over a folder for the files they may write.
struct FakeServices {
  explicit FakeServices(const std::filesystem::path& root = "/home/singer");

  std::shared_ptr<FakePlatformFacts> facts;
  std::shared_ptr<FakeBuildInformation> build;
  std::shared_ptr<FakeSettingsStore> settings;
  std::shared_ptr<FakeHttpClient> http;
  std::shared_ptr<FakeSecretStore> secrets;
  std::shared_ptr<FakeRandomSource> random;
  std::shared_ptr<FakeImageService> images;
  std::shared_ptr<FakeContentTypes> contentTypes;
  std::shared_ptr<FakeDeferredJobs> deferredJobs;
  std::shared_ptr<FakeProcessControl> processes;
  std::shared_ptr<FakeMainActor> mainActor;
  std::shared_ptr<FakePdfService> pdf;
  std::shared_ptr<FakeAudio> audio;
  std::shared_ptr<FakeShell> shell;
  std::shared_ptr<FakeWebViews> webViews;
  std::shared_ptr<FakeFilms> films;
  std::shared_ptr<FakePickers> pickers;  // files, photos and the camera
  std::shared_ptr<FakeWebAuthentication> webAuthentication;

  Services services() const;
};

}  // namespace chorvale::platform::fake
