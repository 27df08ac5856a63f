#pragma once
// The platform services of one running application, made together.

#include <memory>

#include "platform/audio.hpp"
#include "platform/build_information.hpp"
#include "platform/content_types.hpp"
#include "platform/deferred_jobs.hpp"
#include "platform/http_client.hpp"
#include "platform/image_service.hpp"
#include "platform/main_actor.hpp"
#include "platform/pasteboard.hpp"
#include "platform/pdf_service.hpp"
#include "platform/pickers.hpp"
#include "platform/platform_facts.hpp"
#include "platform/process_control.hpp"
#include "platform/random_source.hpp"
#include "platform/secret_store.hpp"
#include "platform/settings_store.hpp"
#include "platform/shell.hpp"
#include "platform/sync_engine.hpp"
#include "platform/web_authentication.hpp"
#include "platform/web_view.hpp"

namespace chorvale::platform {

struct Services {
  std::shared_ptr<PlatformFacts> facts;
  std::shared_ptr<BuildInformation> build;
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<RandomSource> random;
  std::shared_ptr<ImageService> images;
  std::shared_ptr<ContentTypes> contentTypes;
  std::shared_ptr<DeferredJobs> deferredJobs;
  std::shared_ptr<ProcessControl> processes;
  // The catalogue sync's server; none where the platform has none.
  std::shared_ptr<CloudDatabase> cloudDatabase;

  // The main actor, the PDF service and sound need no window.
  std::shared_ptr<Executor> mainActor;
  std::shared_ptr<PdfService> pdf;
  std::shared_ptr<Audio> audio;

  // These come with the window.
  std::shared_ptr<AppShell> shell;
  std::shared_ptr<WindowControl> windows;
  std::shared_ptr<WebViews> webViews;
  std::shared_ptr<Films> films;
  std::shared_ptr<FilePicker> filePicker;
  std::shared_ptr<PhotoPicker> photoPicker;
  std::shared_ptr<Camera> camera;
  std::shared_ptr<WebAuthentication> webAuthentication;
  std::shared_ptr<Pasteboard> pasteboard;
};

}  // namespace chorvale::platform
