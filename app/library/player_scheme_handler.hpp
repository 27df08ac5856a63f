#pragma once
// The only server the player page has: the "chorvale" scheme of one player
// web view. It hands out the page's own files from "PlayerWeb", the
// catalogue's files and page pictures from "Catalog" and the state documents
// from "Modules", never anything outside those folders. Page pictures are
// rendered on a worker thread of the handler's own, once, and kept as files
// beside their piece.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/image_service.hpp"
#include "platform/main_actor.hpp"
#include "platform/pdf_service.hpp"
#include "platform/web_view.hpp"
#include "player/plate.hpp"

namespace chorvale::player {

class PictureWorker;

class PlayerSchemeHandler : public platform::UrlSchemeHandler,
                            public std::enable_shared_from_this<PlayerSchemeHandler> {
 public:
  // "chorvale://player/index.html?open=off&lyrics=1": the player page, the
  // base of the page query.
  static const std::string& playerPageURL();
  // "chorvale://player/": the base of state document addresses.
  static const std::string& rootURL();
  // "chorvale://player/module.html".
  static const std::string& modulePageURL();

  enum class Folder { web, catalog, modules };
  struct Route {
    Folder folder = Folder::web;
    std::string path;  // relative, "/"-separated; empty for the folder itself
    bool operator==(const Route&) const = default;
  };

  // The 16 content types by lower-case extension.
  static const std::map<std::string, std::string, std::less<>>& mimeTypes();
  // The type of a file path by its extension in any case;
  // "application/octet-stream" for any other.
  static std::string mimeType(const std::filesystem::path& file);

  // A percent-decoded URL path to its folder and relative path; nothing
  // for a ".." piece, a bad escape or a NUL. The host and query play no part.
  static std::optional<Route> route(std::string_view urlPath);

  struct Environment {
    std::optional<std::filesystem::path> documents;  // the storage root
    std::optional<std::filesystem::path> web;        // the folder "PlayerWeb"
    std::shared_ptr<platform::Executor> mainActor;   // where answers to pictures go
    std::shared_ptr<const platform::PdfService> pdf;
    std::shared_ptr<const platform::ImageService> images;
    int pictureWidth = 2400;  // PlatePictures::pictureWidth of this machine
  };
  static std::shared_ptr<PlayerSchemeHandler> make(Environment environment);
  ~PlayerSchemeHandler() override;
  PlayerSchemeHandler(const PlayerSchemeHandler&) = delete;
  PlayerSchemeHandler& operator=(const PlayerSchemeHandler&) = delete;

  // Where a routed path is served from; nothing without that folder.
  std::optional<std::filesystem::path> fileURL(Folder folder, std::string_view path) const;

  // Answers the task: plain files at once, pictures once rendered.
  void start(std::shared_ptr<platform::UrlSchemeTask> task) override;
  // Nothing more is sent to the task.
  void stop(const std::shared_ptr<platform::UrlSchemeTask>& task) override;
  // Stops every live task, as the web view goes: pictures not yet rendered
  // are not rendered.
  void stopAll();
  std::size_t liveCount() const;
  // Waits until the picture jobs queued so far have run (tests, benchmarks).
  void waitForPictures();

  // The picture file kept for a request: "<source>.page-%03d.w<width>.png"
  // or "<source>.upright.png".
  std::string pictureFileName(const Plate::PictureAddress& request) const;
  bool hasPictures() const { return pictures_ != nullptr; }

 private:
  explicit PlayerSchemeHandler(Environment environment);

  void serve(const std::shared_ptr<platform::UrlSchemeTask>& task);
  void startPicture(const Plate::PictureAddress& request, const std::shared_ptr<platform::UrlSchemeTask>& task);
  // On the worker.
  std::optional<platform::Bytes> renderPicture(const Plate::PictureAddress& request,
                                               const std::shared_ptr<platform::UrlSchemeTask>& task);
  // On the main actor.
  void answerPicture(std::optional<platform::Bytes> png, const std::shared_ptr<platform::UrlSchemeTask>& task);

  Environment environment_;
  std::optional<std::filesystem::path> catalog_;
  // Used on the worker only.
  std::shared_ptr<PlatePictures> pictures_;
  std::shared_ptr<PictureWorker> worker_;
  mutable std::mutex liveLock_;
  std::set<std::shared_ptr<platform::UrlSchemeTask>> live_;
};

}  // namespace chorvale::player
