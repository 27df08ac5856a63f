/*
 * Runs the validation script under bash as a child process and gathers both its output streams
 * through one pipe. Exit status 0 is success. Text goes into a temporary file and through the same
 * file check, and a failure is wrapped again with the label.
 */
#include "support/musicxml_schema.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

extern char** environ;

namespace kyv::testing {

namespace {

// Runs the validation script on one file; its exit status and everything it
// printed on either stream.
struct Run {
  int status = -1;
  std::string output;
};

Run run_script(const std::string& file) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {-1, std::string("pipe failed: ") + std::strerror(errno)};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::string bash = "/bin/bash";
  std::string script = KYV_VALIDATE_MUSICXML_SCRIPT;
  std::string path = file;
  std::vector<char*> argv{bash.data(), script.data(), path.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, bash.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before the loop: read returns 0 only once no write end
  // is open, so keeping it would block for ever. After a failed spawn the loop ends at once.
  close(pipe_fds[1]);
  Run run;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.output.append(buffer, std::size_t(n));
  }
  close(pipe_fds[0]);
  // posix_spawn returns its error number instead of setting errno, and without a child there is
  // nothing to wait for.
  if (spawned != 0) return {-1, std::string("could not start bash: ") + std::strerror(spawned)};
  int status = 0;
  // The wait comes after the pipe is drained, since a child with much to print would block on a
  // full pipe and never exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

::testing::AssertionResult validates_as_musicxml_file(const std::filesystem::path& file) {
  const Run run = run_script(file.string());
  if (run.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << file.string() << " does not validate against the MusicXML 4.0 schema (exit "
                                       << run.status << "):\n"
                                       << run.output;
}

::testing::AssertionResult validates_as_musicxml(const std::string& text, const std::string& label) {
  std::string name = (std::filesystem::temp_directory_path() / "kyv-musicxml-XXXXXX").string();
  const int fd = mkstemp(name.data());
  if (fd < 0) return ::testing::AssertionFailure() << "cannot make a temporary file: " << std::strerror(errno);
  close(fd);
  {
    // The block closes the stream, so the text is flushed before the script opens the file.
    std::ofstream out(name, std::ios::binary);
    out << text;
  }
  ::testing::AssertionResult result = validates_as_musicxml_file(name);
  std::filesystem::remove(name);
  if (!result) return ::testing::AssertionFailure() << label << ": " << result.message();
  return result;
}

}  // namespace kyv::testing
