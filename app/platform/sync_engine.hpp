#pragma once
// The sync's cloud database and its sync engine. The database answers the
// account status and fetches records by ID; the engine keeps the pending
// record and zone changes in order, asks its delegate for batches to send,
// fetches what changed on the server and reports every send and fetch as
// events, all on the main actor. Its state comes back to the delegate as a
// serialization, to be handed back when the next engine is made.
//
// Both work over a RecordServer: WebDAV on Linux (linux/webdav_server.hpp),
// an in-memory server in the fakes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/cloud_record.hpp"
#include "platform/main_actor.hpp"
#include "platform/task.hpp"

namespace chorvale::platform {

// The server an account is on, and the user there.
struct SyncAccount {
  std::string address;
  std::string user;
  bool operator==(const SyncAccount&) const = default;
};

// 0 undetermined, 1 available, 2 restricted, 3 no account, 4 temporarily unavailable.
struct AccountAnswer {
  int status = 0;
  std::optional<CloudError> error;
};

template <class T>
using CloudOutcome = std::variant<T, CloudError>;

// What the engine remembers of one zone between fetches.
struct ZoneCursor {
  std::optional<std::string> token;            // a sync token the server gave
  bool noTokens = false;                       // the server keeps no tokens; list it whole
  std::map<std::string, std::string> listing;  // record name to the tag last read
  std::map<std::string, std::string> types;    // record name to its type, once read
  // Records that did not read, with the tag they had and the tries so far.
  std::map<std::string, std::pair<std::string, int>> unreadable;
  bool operator==(const ZoneCursor&) const = default;
};

// What a server offers the engine. Every operation answers on the main actor.
class RecordServer {
 public:
  struct Saved {
    std::optional<std::string> tag;  // the new tag, when the answer carried one
  };
  // A zone's records as the server lists them: whole (every record with its
  // tag), or since a token (changed records, and names that went).
  struct Listing {
    bool zoneMissing = false;
    bool whole = true;
    std::map<std::string, std::string> entries;
    std::set<std::string> removed;
    std::optional<std::string> token;
    bool noTokens = false;
  };
  struct Gone {};
  // A record as read, and its tag (weak when the server is not sure yet).
  struct Fetched {
    CloudRecord record;
    std::optional<std::string> tag;
  };
  struct Counts {
    std::int64_t requests = 0;
    std::int64_t sentRecords = 0, sentFiles = 0, sentBytes = 0;
    std::int64_t receivedRecords = 0, receivedFiles = 0, receivedBytes = 0;
  };
  struct Connected {
    std::optional<std::string> problem;  // why the account was not taken
  };

  virtual ~RecordServer() = default;

  virtual std::optional<SyncAccount> account() const = 0;
  virtual Task<AccountAnswer> accountStatus() = 0;
  virtual Task<std::optional<CloudError>> saveZone(const RecordZoneID& zone) = 0;
  // Saves the record and its assets; with `ifMatch` only over that version,
  // without one only where the record does not exist.
  virtual Task<CloudOutcome<Saved>> save(const CloudRecord& record, std::optional<std::string> ifMatch) = 0;
  // Deletes the record and its assets; with `ifMatch` only that version.
  virtual Task<std::optional<CloudError>> remove(const RecordID& id, std::optional<std::string> ifMatch) = 0;
  // The record's present tag; nothing when it cannot be read.
  virtual Task<std::optional<std::string>> tag(const RecordID& id) = 0;
  virtual Task<CloudOutcome<Listing>> list(const RecordZoneID& zone, const ZoneCursor& cursor) = 0;
  // The record and its present tag; its assets are downloaded into `folder` and checked against their digests.
  virtual Task<CloudOutcome<std::variant<Fetched, Gone>>> fetch(const RecordID& id,
                                                                const std::filesystem::path& folder) = 0;
  virtual Task<Connected> connect(std::string address, std::string user, std::string password) = 0;
  // Forgets the account; false when there was none.
  virtual bool disconnect() = 0;
  virtual Counts counts() const = 0;
};

struct PendingRecordZoneChange {
  enum class Kind { saveRecord, deleteRecord };
  Kind kind = Kind::saveRecord;
  RecordID recordID;
  auto operator<=>(const PendingRecordZoneChange&) const = default;
};

struct PendingDatabaseChange {
  enum class Kind { saveZone };
  Kind kind = Kind::saveZone;
  RecordZoneID zoneID;
  auto operator<=>(const PendingDatabaseChange&) const = default;
};

// The engine's state in a form to store; opaque to its owner.
struct SyncEngineSerialization {
  std::string json;
  bool operator==(const SyncEngineSerialization&) const = default;
};

struct SyncEvent {
  struct StateUpdate {
    SyncEngineSerialization stateSerialization;
  };
  struct AccountChange {
    enum class Type { signIn, signOut, switchAccounts };
    Type changeType = Type::signIn;
    std::optional<SyncAccount> previousAccount, currentAccount;
  };
  struct FetchedDatabaseChanges {
    std::vector<RecordZoneID> deletions;
  };
  struct FetchedRecordZoneChanges {
    struct Deletion {
      RecordID recordID;
      std::string recordType;
    };
    std::vector<CloudRecord> modifications;
    std::vector<Deletion> deletions;
  };
  struct SentDatabaseChanges {
    struct FailedZoneSave {
      RecordZoneID zoneID;
      CloudError error;
    };
    std::vector<RecordZoneID> savedZones;
    std::vector<FailedZoneSave> failedZoneSaves;
  };
  struct SentRecordZoneChanges {
    struct FailedRecordSave {
      CloudRecord record;
      CloudError error;
    };
    std::vector<CloudRecord> savedRecords;
    std::vector<FailedRecordSave> failedRecordSaves;
    std::vector<RecordID> deletedRecordIDs;
    std::map<RecordID, CloudError> failedRecordDeletes;
  };
  struct DidFetchChanges {};

  std::variant<StateUpdate, AccountChange, FetchedDatabaseChanges, FetchedRecordZoneChanges, SentDatabaseChanges,
               SentRecordZoneChanges, DidFetchChanges>
      value;
};

// Which zones a send or fetch covers.
struct SyncScope {
  enum class Kind { all, allExcluding, zoneIDs };
  Kind kind = Kind::all;
  std::set<RecordZoneID> zones;
  bool contains(const RecordZoneID& zone) const;
  static SyncScope allExcluding(std::set<RecordZoneID> zones) { return {Kind::allExcluding, std::move(zones)}; }
  static SyncScope only(std::set<RecordZoneID> zones) { return {Kind::zoneIDs, std::move(zones)}; }
};

struct FetchChangesOptions {
  SyncScope scope;
  // Fetched first, when the scope holds them.
  std::vector<RecordZoneID> prioritizedZoneIDs;
};
struct SendChangesOptions {
  SyncScope scope;
};
enum class SyncReason { scheduled, manual };
struct FetchChangesContext {
  SyncReason reason = SyncReason::scheduled;
  FetchChangesOptions options;
};
struct SendChangesContext {
  SyncReason reason = SyncReason::scheduled;
  SendChangesOptions options;
};

struct RecordZoneChangeBatch {
  std::vector<PendingRecordZoneChange> pendingChanges;
  std::function<std::optional<CloudRecord>(const RecordID&)> recordProvider;
};

class SyncEngine;

// Called on the main actor.
class SyncEngineDelegate {
 public:
  virtual ~SyncEngineDelegate() = default;
  virtual Task<void> handleEvent(SyncEvent event, SyncEngine& engine) = 0;
  virtual std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext& context,
                                                                         SyncEngine& engine) = 0;
  virtual FetchChangesOptions nextFetchChangesOptions(const FetchChangesContext& context, SyncEngine& engine) = 0;
};

// Per ID a record or an error; or an error for the whole request.
using RecordsAnswer = CloudOutcome<std::map<RecordID, CloudOutcome<CloudRecord>>>;

class CloudDatabase : public std::enable_shared_from_this<CloudDatabase> {
 public:
  CloudDatabase(std::shared_ptr<RecordServer> server, std::shared_ptr<Executor> mainActor);

  // Answers on the main actor.
  void accountStatus(std::function<void(AccountAnswer)> done);
  // At most four requests at a time; one answer for all.
  void records(std::vector<RecordID> ids, std::function<void(RecordsAnswer)> done);
  Task<RecordsAnswer> records(std::vector<RecordID> ids);

  std::optional<SyncAccount> account() const { return server_->account(); }
  // Checks the server and the account, then keeps them; `done` gets the
  // problem in words, or nothing when the account was taken. Engines hear of
  // a new server or user as an account change.
  void connect(std::string address, std::string user, std::string password,
               std::function<void(std::optional<std::string>)> done);
  void disconnect();

  // A refused login stops every request until connect or this.
  bool isRefused() const { return refused_; }
  void clearRefusal() { refused_ = false; }

  // Where received assets are kept while their records are handled.
  void setDownloadFolder(std::filesystem::path folder) { downloads_ = std::move(folder); }
  const std::filesystem::path& downloadFolder() const { return downloads_; }

  RecordServer::Counts counts() const { return server_->counts(); }
  Executor& mainActor() const { return *mainActor_; }

  // Made once per process for its delegate; a saved state resumes it.
  struct EngineConfiguration {
    std::optional<SyncEngineSerialization> stateSerialization;
    std::weak_ptr<SyncEngineDelegate> delegate;
    bool automaticallySync = true;
  };
  std::shared_ptr<SyncEngine> makeEngine(EngineConfiguration configuration);

 private:
  friend class SyncEngine;
  // Notes a refused login from any answer.
  void note(const std::optional<CloudError>& error);
  CloudError refusedError() const;
  void accountChanged(SyncEvent::AccountChange change);

  std::shared_ptr<RecordServer> server_;
  std::shared_ptr<Executor> mainActor_;
  std::filesystem::path downloads_;
  bool refused_ = false;
  std::vector<std::weak_ptr<SyncEngine>> engines_;
};

class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
 public:
  // The pending changes, in order; a change already pending is not added twice.
  class State {
   public:
    const std::vector<PendingRecordZoneChange>& pendingRecordZoneChanges() const { return changes_; }
    const std::vector<PendingDatabaseChange>& pendingDatabaseChanges() const { return zoneSaves_; }
    void add(const std::vector<PendingRecordZoneChange>& changes);
    void remove(const std::vector<PendingRecordZoneChange>& changes);
    void add(const std::vector<PendingDatabaseChange>& changes);
    void remove(const std::vector<PendingDatabaseChange>& changes);

   private:
    friend class SyncEngine;
    explicit State(SyncEngine& engine) : engine_(engine) {}
    SyncEngine& engine_;
    std::vector<PendingRecordZoneChange> changes_;
    std::vector<PendingDatabaseChange> zoneSaves_;
  };

  // Timings of the automatic syncing.
  static constexpr double kSendDelaySeconds = 1;
  static constexpr double kFirstRetrySeconds = 5;
  static constexpr double kLongestRetrySeconds = 300;
  static constexpr double kFetchEverySeconds = 300;
  // A weak tag is asked for again this often, a second apart.
  static constexpr int kTagReads = 6;

  SyncEngine(std::shared_ptr<CloudDatabase> database, CloudDatabase::EngineConfiguration configuration);
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  State& state() { return state_; }
  const State& state() const { return state_; }
  CloudDatabase& database() const { return *database_; }

  // Throw CloudFailure when the work could not be done; what failed for
  // single records comes as events.
  Task<void> fetchChanges(FetchChangesOptions options = {});
  Task<void> sendChanges(SendChangesOptions options = {});

  // No send or fetch runs or is due soon (a retry after a failure aside).
  bool isIdle() const;
  SyncEngineSerialization serialization() const;

  // Starts the automatic syncing; the database calls it once.
  void begin();

 private:
  friend class CloudDatabase;
  friend class State;
  struct Gate;
  struct Running;
  struct BatchEnd {
    std::optional<CloudError> retryable;  // the send stopped on it
    bool anyFailure = false;
  };

  void changed(bool sendSoon);
  void scheduleSend(double seconds);
  void scheduleFetch(double seconds);
  void retryLater();
  Task<void> automatic(bool send);
  Task<void> automaticSend();
  Task<void> automaticFetch();
  Task<void> send(SendChangesOptions options, SyncReason reason);
  Task<void> fetch(FetchChangesOptions options, SyncReason reason);
  Task<void> saveZones(SyncScope scope);
  Task<BatchEnd> sendBatch(RecordZoneChangeBatch batch);
  Task<std::optional<std::string>> strongTag(const RecordID& id);
  void keepCursor(const RecordZoneID& zone, const ZoneCursor& cursor, int epoch);
  Task<void> flush(SyncEvent::FetchedRecordZoneChanges& changes);
  Task<void> fetchZone(const RecordZoneID& zone, SyncEngineDelegate& delegate);
  Task<void> deliver(SyncEvent event);
  void accountChanged(SyncEvent::AccountChange change);
  void restore(const SyncEngineSerialization& serialization);
  std::shared_ptr<SyncEngineDelegate> delegate() const { return delegate_.lock(); }

  std::shared_ptr<CloudDatabase> database_;
  std::weak_ptr<SyncEngineDelegate> delegate_;
  bool automatic_;
  State state_{*this};
  std::map<RecordZoneID, ZoneCursor> zones_;
  std::map<RecordID, std::string> tags_;
  std::set<RecordID> held_;  // the tag of its last save was still weak
  double backoff_ = 0;       // seconds before the next retry; 0 when none waits
  std::unique_ptr<Gate> gate_;
  int running_ = 0;
  int starting_ = 0;  // automatic work posted and not yet begun
  int epoch_ = 0;     // counts account changes; work of an old account writes nothing back
  bool updatePosted_ = false;
  std::shared_ptr<Timer> sendTimer_, retryTimer_, fetchTimer_;
};

}  // namespace chorvale::platform
