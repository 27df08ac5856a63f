#include "shell/start.hpp"

namespace chorvale::shell {

std::string versionLine(const platform::BuildInformation& build) {
  return "chorvale " + build.infoText("CFBundleShortVersionString").value_or("") + " (" +
         build.infoText("CFBundleVersion").value_or("") + ")";
}

int runCommandLine(const std::vector<std::string>& arguments, const platform::BuildInformation& build,
                   std::ostream& out, std::ostream& err) {
  for (const auto& a : arguments) {
    if (a == "--version") {
      out << versionLine(build) << "\n";
      return 0;
    }
    if (a == "--help" || a == "-h") {
      out << "usage: chorvale [--version] [--help]\n"
             "Turns photographs, scans and PDF files of printed choral music into MusicXML\n"
             "and keeps them in a library of pieces.\n";
      return 0;
    }
    err << "chorvale: unknown option " << a << " (try --help)\n";
    return 2;
  }
  // The window comes with the application's screens; until then the program
  // starts its services and ends.
  err << versionLine(build) << ": the application's window is not built yet.\n";
  return 0;
}

}  // namespace chorvale::shell
