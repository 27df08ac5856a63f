#pragma once
// An in-memory record server for the sync's tests: one FakeCloud holds the
// zones and records that several installations share, each through a
// FakeRecordServer of its own with its own account. Faults are scripted per
// request, and every request is recorded.

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/sync_engine.hpp"

namespace chorvale::platform::fake {

class FakeCloud {
 public:
  struct Stored {
    CloudRecord record;  // without system fields; assets without files
    std::string tag;
    std::map<std::string, std::string> assets;  // field to the file's bytes
  };
  // The operations as the requests name them: "account", "saveZone", "save",
  // "remove", "tag", "list", "fetch", "connect".
  struct Fault {
    std::string operation;   // empty: any
    std::string recordName;  // empty: any
    CloudError error;
    int times = 1;
  };

  std::map<RecordZoneID, std::map<std::string, Stored>> zones;
  std::deque<Fault> faults;
  // "operation name", in order.
  std::vector<std::string> requests;
  // Tags read within this many reads after a save come out weak.
  int weakReads = 0;
  // Listings come without their tags, or empty, as a broken server's would.
  bool listWithoutTags = false;
  bool listEmpty = false;

  void fail(std::string operation, std::string recordName, CloudError::Code code, std::string description,
            int times = 1);
  std::optional<CloudError> take(const std::string& operation, const std::string& recordName);
  std::string newTag();
  const Stored* find(const RecordID& id) const;

 private:
  int tags_ = 0;
  std::map<RecordID, int> weakLeft_;
  friend class FakeRecordServer;
};

class FakeRecordServer : public RecordServer {
 public:
  FakeRecordServer(std::shared_ptr<FakeCloud> cloud, std::shared_ptr<Executor> mainActor);

  std::optional<SyncAccount> account() const override { return account_; }
  Task<AccountAnswer> accountStatus() override;
  Task<std::optional<CloudError>> saveZone(const RecordZoneID& zone) override;
  Task<CloudOutcome<Saved>> save(const CloudRecord& record, std::optional<std::string> ifMatch) override;
  Task<std::optional<CloudError>> remove(const RecordID& id, std::optional<std::string> ifMatch) override;
  Task<std::optional<std::string>> tag(const RecordID& id) override;
  Task<CloudOutcome<Listing>> list(const RecordZoneID& zone, const ZoneCursor& cursor) override;
  Task<CloudOutcome<std::variant<Fetched, Gone>>> fetch(const RecordID& id,
                                                        const std::filesystem::path& folder) override;
  Task<Connected> connect(std::string address, std::string user, std::string password) override;
  bool disconnect() override;
  Counts counts() const override { return counts_; }

  std::optional<SyncAccount> account_;
  // The account status answered while an account is set.
  int status = 1;

 private:
  Task<std::optional<CloudError>> begin(std::string operation, std::string name);

  std::shared_ptr<FakeCloud> cloud_;
  std::shared_ptr<Executor> mainActor_;
  Counts counts_;
};

}  // namespace chorvale::platform::fake
