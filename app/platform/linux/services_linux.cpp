#include "platform/linux/services_linux.hpp"

#include "platform/linux/audio_linux.hpp"
#include "platform/linux/build_information_linux.hpp"
#include "platform/linux/content_types_linux.hpp"
#include "platform/linux/deferred_jobs_linux.hpp"
#include "platform/linux/http_client_linux.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/pdf_service_linux.hpp"
#include "platform/linux/platform_facts_linux.hpp"
#include "platform/linux/process_control_linux.hpp"
#include "platform/linux/random_source_linux.hpp"
#include "platform/linux/secret_store_linux.hpp"
#include "platform/linux/settings_store_linux.hpp"
#include "platform/linux/webdav_server.hpp"

namespace chorvale::platform {

Services makeLinuxServices() {
  Services s;
  s.facts = std::make_shared<LinuxPlatformFacts>();
  s.build = std::make_shared<LinuxBuildInformation>();
  s.settings = std::make_shared<LinuxSettingsStore>(LinuxSettingsStore::defaultFile());
  s.http = std::make_shared<LinuxHttpClient>();
  s.secrets = makeSecretStore();
  s.random = std::make_shared<OpenSslRandomSource>();
  s.images = std::make_shared<VipsImageService>();
  s.contentTypes = std::make_shared<GioContentTypes>();
  s.deferredJobs = std::make_shared<ThreadDeferredJobs>();
  s.processes = std::make_shared<LinuxProcessControl>();
  s.mainActor = std::make_shared<GlibMainActor>();
  s.pdf = std::make_shared<PopplerPdfService>();
  s.audio = std::make_shared<GstAudio>(*s.mainActor);
  s.cloudDatabase = std::make_shared<CloudDatabase>(
      std::make_shared<WebDavServer>(s.http, s.settings, s.secrets, s.mainActor), s.mainActor);
  return s;
}

}  // namespace chorvale::platform
