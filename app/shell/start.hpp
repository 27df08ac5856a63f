#pragma once
// The program's start: its command line, and what it says about itself.

#include <ostream>
#include <string>
#include <vector>

#include "platform/build_information.hpp"

namespace chorvale::shell {

// "chorvale 1.0 (12)": the short version and the build number of the build
// information; an absent value is left empty.
std::string versionLine(const platform::BuildInformation& build);

// Runs the command line (without the program's name) and gives the exit
// status: --version and --help answer on `out`; an unknown option is named
// on `err` with status 2.
int runCommandLine(const std::vector<std::string>& arguments, const platform::BuildInformation& build,
                   std::ostream& out, std::ostream& err);

}  // namespace chorvale::shell
