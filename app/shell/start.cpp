#include "shell/start.hpp"

#include "shell/storage.hpp"

namespace chorvale::shell {

std::string versionLine(const platform::BuildInformation& build) {
  return "chorvale " + build.infoText("CFBundleShortVersionString").value_or("") + " (" +
         build.infoText("CFBundleVersion").value_or("") + ")";
}

CommandLine readCommandLine(const std::vector<std::string>& arguments, const platform::BuildInformation& build,
                            std::ostream& out, std::ostream& err) {
  CommandLine line;
  bool options = true;
  for (const auto& a : arguments) {
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--version") {
      out << versionLine(build) << "\n";
      return {0, {}};
    } else if (options && (a == "--help" || a == "-h")) {
      out << "usage: chorvale [--version] [--help] [FILE or ADDRESS...]\n"
             "Turns photographs, scans and PDF files of printed choral music into MusicXML\n"
             "and keeps them in a library of pieces. Files given are added to the library;\n"
             "a running Chorvale takes them into its window.\n";
      return {0, {}};
    } else if (options && a.size() > 1 && a[0] == '-') {
      err << "chorvale: unknown option " << a << " (try --help)\n";
      return {2, {}};
    } else {
      line.toOpen.push_back(a);
    }
  }
  return line;
}

void openWindow(platform::AppShell& shell) {
  std::vector<platform::Tab> tabs;
  tabs.push_back({"Home", "house", nullptr});
  tabs.push_back({"Library", "books.vertical", nullptr});
  tabs.push_back({"Settings", "gearshape", nullptr});
  shell.setTabs(std::move(tabs));
}

std::unique_ptr<catalogue::CatalogStore> openCatalogue(const platform::Services& services) {
  catalogue::CatalogStore::Environment environment;
  environment.storageRoot = storage(*services.facts).storageRoot;
  environment.resourceFolder = services.build->resourceFolder();
  environment.mainActor = services.mainActor;
  environment.syncEnabled = sync::CatalogSync::isEnabled(*services.build);
  return std::make_unique<catalogue::CatalogStore>(std::move(environment));
}

}  // namespace chorvale::shell
