/*
 * Asks the engine for the view of a split's manifest and for a piece's plate, through the function
 * pointers in engine_. Texts that come back pass through take(), which releases them with the
 * function from the same table. A refused view becomes a Failure, while a failed plate leaves a
 * log line and an empty result.
 */
#include "recognition/native_collection.hpp"

#include <climits>
#include <memory>
#include <vector>

#include "platform/log.hpp"

namespace chorvale::recognition {
namespace {

// Takes an engine text: copied out and freed on every path.
std::optional<std::string> take(char* text, void (*release)(void*)) {
  if (!text) return std::nullopt;
  std::unique_ptr<char, void (*)(void*)> held(text, release);
  return std::string(held.get());
}

}  // namespace

CollectionFiling NativeCollection::collectionView(const std::string& manifest) {
  char* error = nullptr;
  char* view = engine_.collectionView(manifest.c_str(), &error);
  // Both texts are taken before the test below, so neither leaks when Failure is thrown.
  auto message = take(error, engine_.release);
  auto text = take(view, engine_.release);
  if (!text) throw Failure(message.value_or("Unknown error."));
  return CollectionFiling::decode(*text);
}

std::optional<std::string> NativeCollection::writePlate(const PlateRequest& request) {
  std::vector<int> pages;
  // A bad page becomes 0 instead of being dropped: a list of bad pages must not turn into an empty
  // one, which has its own meaning with wholeSource.
  for (auto p : request.number.sourcePages) {
    // Out of the 32-bit range is no page the engine could find.
    pages.push_back(p < 1 || p > INT_MAX ? 0 : static_cast<int>(p));
  }
  char* notes = nullptr;
  char* error = nullptr;
  auto scan = request.scan.value_or("");
  int result =
      engine_.writePlate(request.musicXML.c_str(), pages.data(), static_cast<int>(pages.size()), request.wholeSource,
                         scan.c_str(), request.work.c_str(), request.inFolder, &notes, &error);
  if (auto text = take(notes, engine_.release)) {
    std::size_t start = 0;
    // Logs the notes line by line and skips blank lines: "a\r\n\nb" logs "a" and "b".
    while (start <= text->size()) {
      auto end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      auto line = text->substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) platform::log("[plate] " + line);
      start = end + 1;
    }
  }
  auto message = take(error, engine_.release);
  auto name = request.musicXML.filename().string();
  if (result < 0) {
    platform::log("[plate] " + name + ": plate not written: " + message.value_or("Unknown error."));
    return std::nullopt;
  }
  if (result != 1) return std::nullopt;
  return request.musicXML.stem().string() + ".plate.json";
}

}  // namespace chorvale::recognition
