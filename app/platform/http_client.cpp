/*
 * Looks up response headers regardless of case, and makes the asynchronous start calls blocking by
 * waiting on a future that their completion fills.
 */
#include "platform/http_client.hpp"

#include <cctype>
#include <future>
#include <stdexcept>

namespace chorvale::platform {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // Names of equal length only, so the loop below can index both; the first match wins.
    if (k.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(k[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return v;
  }
  return std::nullopt;
}

HttpOutcome HttpClient::perform(HttpRequest request, const CancelToken* cancel) {
  return wait(false, std::move(request), cancel);
}

HttpOutcome HttpClient::download(HttpRequest request, const CancelToken* cancel) {
  return wait(true, std::move(request), cancel);
}

HttpOutcome HttpClient::wait(bool toFile, HttpRequest request, const CancelToken* cancel) {
  if (isMainThread()) {
    throw std::logic_error("An HTTP request was made to wait on the main thread; start it instead.");
  }
  auto promise = std::make_shared<std::promise<HttpOutcome>>();
  auto result = promise->get_future();
  // The completion must run exactly once: a second set_value throws, and without a first one get()
  // below never returns.
  Completion done = [promise](HttpOutcome outcome) { promise->set_value(std::move(outcome)); };
  auto task = toFile ? startDownload(std::move(request), std::move(done)) : start(std::move(request), std::move(done));
  if (cancel && task) {
    // Held weakly, so that a token outliving the request does not keep its task alive.
    std::weak_ptr<HttpTask> weak = task;
    cancel->onCancel([weak] {
      if (auto t = weak.lock()) t->cancel();
    });
  }
  return result.get();
}

}  // namespace chorvale::platform
