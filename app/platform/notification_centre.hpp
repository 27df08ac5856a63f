#pragma once
// The in-process notification centre: notifications posted by name with
// values under plain keys, delivered to every observer of that name.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace chorvale::platform {

using UserInfo = std::map<std::string, std::any, std::less<>>;

// The platform's notices on the shared centre. The application is about to
// end: posted on the main actor, and every observer has run when post()
// returns.
inline constexpr const char* kApplicationWillTerminate = "applicationWillTerminate";

struct Notification {
  std::string name;
  UserInfo userInfo;

  // The value under the key when it is a T.
  template <class T>
  const T* value(std::string_view key) const {
    auto it = userInfo.find(key);
    return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
  }
};

class NotificationCentre {
 public:
  // Runs a delivery somewhere else (on the main thread, say).
  using Dispatch = std::function<void(std::function<void()>)>;
  using Observer = std::function<void(const Notification&)>;

  // Ends the observation when destroyed or stopped; a delivery already
  // dispatched elsewhere is dropped when it arrives after that.
  class Observation {
   public:
    Observation() = default;
    Observation(Observation&&) noexcept;
    Observation& operator=(Observation&&) noexcept;
    ~Observation();
    void stop();

   private:
    friend class NotificationCentre;
    struct Entry;
    Observation(std::weak_ptr<NotificationCentre*> centre, std::shared_ptr<Entry> entry);
    std::weak_ptr<NotificationCentre*> centre_;
    std::shared_ptr<Entry> entry_;
  };

  NotificationCentre();
  ~NotificationCentre();
  NotificationCentre(const NotificationCentre&) = delete;
  NotificationCentre& operator=(const NotificationCentre&) = delete;

  // The process's default centre.
  static NotificationCentre& shared();

  // Without `dispatch` the observer runs on the posting thread, during post().
  [[nodiscard]] Observation observe(std::string name, Observer observer, Dispatch dispatch = {});
  void post(std::string name, UserInfo userInfo = {});

 private:
  void drop(const std::shared_ptr<Observation::Entry>& entry);

  std::mutex mutex_;
  std::vector<std::shared_ptr<Observation::Entry>> entries_;
  std::shared_ptr<NotificationCentre*> self_;
};

}  // namespace chorvale::platform
