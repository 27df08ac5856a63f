/*
 * Drives the notification centre through post() and checks what its observers record in local
 * variables captured by reference. The tests cover typed values, stopping and posting from inside
 * a delivery, and deliveries that wait in a queue. The returned observation is what a test later
 * stops.
 */
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/notification_centre.hpp"

namespace chorvale::platform {
namespace {

TEST(NotificationCentre, DeliversByNameWithTheUserInformation) {
  NotificationCentre centre;
  std::vector<std::string> heard;
  auto shown = centre.observe("ChorvalePlayerCloseShown", [&](const Notification& n) {
    // value() gives a null pointer when the key holds another type, so the third post, with a
    // string under "shown", is heard as "none".
    const bool* value = n.value<bool>("shown");
    heard.push_back(n.name + (value ? (*value ? " true" : " false") : " none"));
  });
  auto nav = centre.observe("ChorvalePlayerNav", [&](const Notification& n) {
    const auto* buttons = n.value<std::vector<std::string>>("buttons");
    heard.push_back(n.name + " " + std::to_string(buttons ? buttons->size() : 0));
  });
  centre.post("ChorvalePlayerCloseShown", {{"shown", false}});
  centre.post("ChorvalePlayerNav", {{"buttons", std::vector<std::string>{"back", "done"}}});
  centre.post("ChorvalePlayerCloseShown", {{"shown", std::string("not a Boolean")}});
  centre.post("ChorvalePlayerEscapeLeft");
  nav.stop();
  centre.post("ChorvalePlayerNav");
  EXPECT_EQ(heard, (std::vector<std::string>{"ChorvalePlayerCloseShown false", "ChorvalePlayerNav 2",
                                             "ChorvalePlayerCloseShown none"}));
}

TEST(NotificationCentre, ObserversMayStopAndPostWhileTheyAreCalled) {
  NotificationCentre centre;
  int a = 0, b = 0;
  // Declared before it is assigned, so that the lambda can capture it and stop it from inside its
  // own call.
  NotificationCentre::Observation first;
  first = centre.observe("n", [&](const Notification&) {
    ++a;
    first.stop();
    centre.post("m");
  });
  auto second = centre.observe("n", [&](const Notification&) { ++b; });
  auto third = centre.observe("m", [&](const Notification&) { ++b; });
  centre.post("n");
  centre.post("n");
  EXPECT_EQ(a, 1);
  // The first "n" adds one for second and, through "m", one for third; the next "n" reaches second
  // only, which makes 3.
  EXPECT_EQ(b, 3);
}

TEST(NotificationCentre, ADispatchedDeliveryIsDroppedOnceTheObservationStops) {
  NotificationCentre centre;
  std::vector<std::function<void()>> queue;  // stands in for the main thread's queue
  int heard = 0;
  auto o = centre.observe(
      "ChorvalePlayerPageDrawn", [&](const Notification&) { ++heard; },
      [&](std::function<void()> job) { queue.push_back(std::move(job)); });
  centre.post("ChorvalePlayerPageDrawn");
  centre.post("ChorvalePlayerPageDrawn");
  EXPECT_EQ(heard, 0);
  queue[0]();
  o.stop();
  // This job was queued before stop(), yet it must not call the observer: heard stays at 1.
  queue[1]();
  EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace chorvale::platform
