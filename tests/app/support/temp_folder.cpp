#include "support/temp_folder.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace chorvale::testing {

TempFolder::TempFolder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "chorvale-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("Could not make a test folder.");
  path_ = tmpl;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("Could not write " + file.string());
}

}  // namespace chorvale::testing
