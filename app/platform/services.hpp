#pragma once
// The platform services of one running application, made together.

#include <memory>

#include "platform/build_information.hpp"
#include "platform/content_types.hpp"
#include "platform/deferred_jobs.hpp"
#include "platform/http_client.hpp"
#include "platform/image_service.hpp"
#include "platform/platform_facts.hpp"
#include "platform/process_control.hpp"
#include "platform/random_source.hpp"
#include "platform/secret_store.hpp"
#include "platform/settings_store.hpp"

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
};

}  // namespace chorvale::platform
