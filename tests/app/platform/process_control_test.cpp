/*
 * Starts real processes to check spawning, the refusal of addresses that are not web addresses,
 * and the exit status. Results come back through a file, the captured log or waitpid().
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/linux/process_control_linux.hpp"
#include "platform/log.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

using chorvale::testing::TempFolder;

TEST(ProcessControl, StartsAProgramWithExactlyTheGivenArgumentsAndEnvironment) {
  TempFolder dir;
  LinuxProcessControl processes;
  const auto out = dir / "out.txt";
  // After -c and the script, "sh" becomes $0, so the spaced argument is $1 and the path $2. HOME
  // prints as "unset" only if the parent's environment is not passed on. The text is renamed into
  // place when complete, so the poll below cannot read half of it.
  int pid = processes.spawn(
      "/bin/sh",
      {"-c", "printf '%s|%s|%s' \"$1\" \"$UPDATE_IMAGE\" \"${HOME-unset}\" > \"$2.part\" && mv \"$2.part\" \"$2\"",
       "sh", "one arg with spaces", out.string()},
      {"UPDATE_IMAGE=/tmp/x.dmg"});
  EXPECT_GT(pid, 0);
  std::optional<std::string> text;
  // Waits at most 200 times 10 ms, about two seconds.
  for (int i = 0; i < 200 && !(text = readWholeFile(out)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(text, "one arg with spaces|/tmp/x.dmg|unset");
  EXPECT_THROW(processes.spawn(dir / "no-such-program", {}, {}), std::system_error);
}

TEST(ProcessControl, OpensOnlyWebAddresses) {
  LinuxProcessControl processes;
  LogCapture log;
  EXPECT_FALSE(processes.openURL("file:///etc/passwd"));
  EXPECT_FALSE(processes.openURL("javascript:alert(1)"));
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(ProcessControl, EndsTheProcessWithTheStatus) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Status 99 would show that endProcess() had returned.
    LinuxProcessControl().endProcess(7);
    ::_exit(99);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace chorvale::platform
