/*
 * Pins down how the fakes behave, since other tests lean on them. Each fake is scripted or
 * triggered through its own type and then used through the interface the application sees.
 * FakeServices hands out both sides of the same objects, so what is set on one side shows on the
 * other.
 */
#include <future>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/log.hpp"

namespace chorvale::platform::fake {
namespace {

TEST(Fakes, TheHttpClientAnswersAsScripted) {
  FakeHttpClient http;
  // The last argument makes this answer repeat. The POST answer below lacks it and is used up by
  // one request.
  http.answer("GET", "https://cloud.test/health", 200, "{\"engines\":2}", true);
  http.answer("POST", "https://cloud.test/v1/recognitions", 402, "{}");
  http.fail("GET", "https://cloud.test/v1/usage", HttpFailure::Kind::timedOut, "The request timed out.");
  auto run = [&](std::string method, std::string url) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    // The request runs on another thread, but get() waits for it, so the calls stay in order and
    // the captured reference to the client stays valid.
    return std::async(std::launch::async, [&http, r] { return http.perform(r); }).get();
  };
  EXPECT_EQ(std::get<HttpResponse>(run("GET", "https://cloud.test/health")).body, "{\"engines\":2}");
  EXPECT_EQ(std::get<HttpResponse>(run("GET", "https://cloud.test/health")).status, 200) << "repeats";
  EXPECT_EQ(std::get<HttpResponse>(run("POST", "https://cloud.test/v1/recognitions")).status, 402);
  // With its only answer spent, the request fails as if the server could not be reached, and it
  // still counts among the five requests below.
  EXPECT_EQ(std::get<HttpFailure>(run("POST", "https://cloud.test/v1/recognitions")).kind,
            HttpFailure::Kind::cannotConnect)
      << "answered once";
  EXPECT_EQ(std::get<HttpFailure>(run("GET", "https://cloud.test/v1/usage")).kind, HttpFailure::Kind::timedOut);
  EXPECT_EQ(http.requests().size(), 5u);
}

TEST(Fakes, DeferredJobsRunWhenLaunchedAndCompleteOnce) {
  FakeDeferredJobs jobs;
  std::shared_ptr<DeferredTask> handed;
  jobs.registerHandler("chorvale.prepare-neural-engine", [&](std::shared_ptr<DeferredTask> t) {
    handed = t;
    t->setExpirationHandler([t] { t->setCompleted(false); });
  });
  jobs.submit({"chorvale.prepare-neural-engine", true, false, {}});
  EXPECT_TRUE(jobs.waiting.at("chorvale.prepare-neural-engine").requiresExternalPower);
  auto task = jobs.launch("chorvale.prepare-neural-engine");
  ASSERT_TRUE(task);
  EXPECT_EQ(handed, task);
  // Expiring runs the handler set above, which completes the task with false. The later true does
  // not replace that result, yet completions() counts both calls.
  task->expire();
  task->setCompleted(true);
  EXPECT_EQ(task->completion(), false);
  EXPECT_EQ(task->completions(), 2);
  // Launching takes the job out of those waiting, so a second launch has nothing to hand over.
  EXPECT_FALSE(jobs.launch("chorvale.prepare-neural-engine")) << "it ran already";
  jobs.refuseSubmissions = true;
  EXPECT_THROW(jobs.submit({"chorvale.prepare-neural-engine", false, false, {}}), DeferredJobError);
}

TEST(Fakes, ServicesTogether) {
  FakeServices fakes("/home/alto");
  // The setter reports the failed save, but the new value can still be read afterwards.
  fakes.settings->failSaves = true;
  // The scripted bytes serve the first request. Once they are used up, the fake counts up from
  // zero, so two bytes are 0 and 1.
  fakes.random->script.push_back({1, 2, 3});
  auto s = fakes.services();
  EXPECT_FALSE(s.settings->set("openTab", "home"));
  EXPECT_EQ(s.settings->text("openTab"), "home");
  EXPECT_EQ(s.random->randomBytes(3), (Bytes{1, 2, 3}));
  EXPECT_EQ(s.random->randomBytes(2), (Bytes{0, 1}));
  EXPECT_EQ(s.facts->applicationSupportFolder(), "/home/alto/data");
  EXPECT_TRUE(s.contentTypes->conforms(*s.contentTypes->ofFile("/x/photo.png"), KnownType::image));
  EXPECT_FALSE(s.contentTypes->known(KnownType::musicXML));
}

TEST(Fakes, TheShellAndTheWebViewPlayTheUsersAndThePagesPart) {
  FakeServices fakes;
  auto s = fakes.services();
  std::vector<std::string> seen;
  s.shell->setTabs({{"Home", "house", nullptr}, {"Library", "books.vertical", nullptr}});
  s.shell->setTabSelectionHandler([&](std::size_t i) { seen.push_back("tab " + std::to_string(i)); });
  fakes.shell->open("chorvale-signin:/oauth?code=1");  // before anyone listens: kept
  // The address opened earlier is delivered when the handler is set, which is why it comes first
  // in `seen`, ahead of the tab.
  s.shell->setOpenURLHandler([&](const std::string& u) { seen.push_back(u); });
  fakes.shell->userSelectsTab(1);
  // Only tabs 0 and 1 exist, so this selection must not reach the handler.
  fakes.shell->userSelectsTab(7);  // no such tab
  s.shell->showAlert(
      {"Delete?", "", {{"Delete", AlertButton::Role::destructive}, {"Cancel", AlertButton::Role::cancel}}},
      [&](std::size_t b) { seen.push_back("button " + std::to_string(b)); });
  EXPECT_TRUE(fakes.shell->answerAlert(1));
  EXPECT_FALSE(fakes.shell->answerAlert(0)) << "answered once";
  EXPECT_EQ(seen, (std::vector<std::string>{"chorvale-signin:/oauth?code=1", "tab 1", "button 1"}));

  // Created before the messages are posted, so that it catches the line logged for the refused
  // one.
  LogCapture log;
  WebViewConfiguration config;
  std::vector<std::string> messages;
  config.messageHandlers["player"] = [&](const std::string& json) { messages.push_back(json); };
  auto view = s.webViews->makeWebView(std::move(config));
  // The fake behind the view just made, through which the test plays the page.
  auto& page = *fakes.webViews->made.at(0);
  page.postMessage("player", R"({"type":"ready"})");
  // Valid JSON, but an array: it is logged and does not reach the handler.
  page.postMessage("player", "[1,2]");
  EXPECT_EQ(messages, std::vector<std::string>{R"({"type":"ready"})"});
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[web] a message to \"player\" was refused: its body is not a JSON object"});
}

}  // namespace
}  // namespace chorvale::platform::fake
