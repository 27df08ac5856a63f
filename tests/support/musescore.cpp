/*
 * Checks MusicXML by running a Python script through the shell and turning its exit status into a
 * gtest result. Text is first written to a scratch file, then checked by path like a file the
 * caller names.
 */
#include "support/musescore.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kyv::testing {

namespace {

struct Run {
  // An exit status is never negative, so -1 marks a pipe that did not open or a shell that did not
  // exit normally.
  int status = -1;
  std::string output;
};

// The paths join the command line as they stand, so the caller quotes each one and may give
// several, parted by spaces.
Run run_counter(const std::string& paths) {
  const std::string command =
      std::string("'") + KYV_PYTHON + "' '" + KYV_MUSESCORE_CHECK_SCRIPT + "' --fail " + paths + " 2>&1";
  Run run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

bool musescore_installed() {
  return std::system("command -v mscore3 >/dev/null 2>&1 || command -v musescore3 >/dev/null 2>&1") == 0;
}

::testing::AssertionResult opens_in_musescore_without_warning_paths(const std::string& paths,
                                                                    const std::string& label) {
  const Run run = run_counter(paths);
  if (run.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << label << ": MuseScore 3 warns (exit " << run.status << "):\n" << run.output;
}

::testing::AssertionResult opens_in_musescore_without_warning(const std::string& text, const std::string& label) {
  std::string name = (std::filesystem::temp_directory_path() / "kyv-musescore-XXXXXX").string();
  const int fd = mkstemp(name.data());
  if (fd < 0) return ::testing::AssertionFailure() << label << ": no scratch file";
  close(fd);
  // mkstemp needs a name that ends in XXXXXX, so the suffix is added afterwards by a rename.
  const std::string file = name + ".musicxml";
  std::filesystem::rename(name, file);
  {
    std::ofstream out(file, std::ios::binary);
    out << text;
  }
  ::testing::AssertionResult result = opens_in_musescore_without_warning_paths("'" + file + "'", label);
  std::filesystem::remove(file);
  return result;
}

}  // namespace kyv::testing
