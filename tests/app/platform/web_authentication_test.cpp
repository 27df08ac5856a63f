/*
 * Drives browser sign-in with a fake main actor and a fake process control, so no real browser is
 * opened. A started session sends its address to the browser and waits; a delivered address is
 * matched by its scheme, and the answer reaches the recorder once the test drains the actor. That
 * is why the recorded answers are checked after runPending().
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/linux/web_authentication_linux.hpp"
#include "platform/log.hpp"

namespace chorvale::platform {
namespace {

using fake::FakeMainActor;
using fake::FakeProcessControl;

struct Answers {
  // An empty optional is an answer too, a session that ended with no address; an empty vector
  // means nothing has been answered yet.
  std::vector<std::optional<std::string>> got;
  auto recorder() {
    // The callback holds a pointer to this object, so an Answers must stay where it is until its
    // last callback has run.
    return [this](std::optional<std::string> url) { got.push_back(std::move(url)); };
  }
};

TEST(BrowserSignIn, TheBrowsersAddressReachesTheWaitingSessionOnTheMainActor) {
  FakeMainActor actor;
  FakeProcessControl processes;
  BrowserWebAuthentication signIn(actor, processes);
  Answers answers;
  signIn.start("https://id.test/authorize?state=s1", "chorvale-signin", answers.recorder());
  EXPECT_EQ(processes.openedURLs, std::vector<std::string>{"https://id.test/authorize?state=s1"});
  EXPECT_FALSE(signIn.deliver("https://elsewhere.test/")) << "other addresses open as usual";
  EXPECT_TRUE(signIn.deliver("Chorvale-Signin:/oauth?code=c1&state=s1")) << "schemes ignore case";
  EXPECT_TRUE(answers.got.empty());
  actor.runPending();
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0], "Chorvale-Signin:/oauth?code=c1&state=s1");
}

TEST(BrowserSignIn, EverySessionAnswersOnceAndAStrayAddressIsDroppedWithALogLine) {
  FakeMainActor actor;
  FakeProcessControl processes;
  BrowserWebAuthentication signIn(actor, processes);
  LogCapture log;
  Answers first, second, third, fourth;

  signIn.start("https://id.test/a", "chorvale-signin", first.recorder());
  auto session = signIn.start("https://id.test/b", "chorvale-signin", second.recorder());
  session->cancel();
  session->cancel();
  // Nobody waits after the cancel, yet the address is still claimed: the result follows the
  // scheme, not whether a session was there.
  EXPECT_TRUE(signIn.deliver("chorvale-signin:/oauth?code=late"));

  processes.browserOpens = false;
  signIn.start("https://id.test/c", "chorvale-signin", third.recorder());
  EXPECT_TRUE(signIn.deliver("chorvale-signin:/oauth?code=nobody"));

  processes.browserOpens = true;
  // Started after both stray addresses, this session must not be given either of them.
  signIn.start("https://id.test/d", "chorvale-signin", fourth.recorder());
  actor.runPending();

  using Got = std::vector<std::optional<std::string>>;
  EXPECT_EQ(first.got, Got{std::nullopt}) << "a newer session takes its place";
  EXPECT_EQ(second.got, Got{std::nullopt}) << "cancelled";
  EXPECT_EQ(third.got, Got{std::nullopt}) << "the browser could not be opened";
  EXPECT_TRUE(fourth.got.empty()) << "still waiting";
  std::string line = "[sign-in] an address came back from the browser with no sign-in waiting for it; it is ignored";
  // One line each for "late" and "nobody"; comparing whole lines would show up a code that slipped
  // into the log.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{line, line})) << "the codes are not logged";
}

}  // namespace
}  // namespace chorvale::platform
