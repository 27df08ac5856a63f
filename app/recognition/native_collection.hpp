#pragma once
// The engine's view of a finished collection split (nothing, one piece or a
// folder of pieces) and its plate writer, as the catalogue and the readings
// call them. Both are plain calls, safe beside a running split.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "recognition/collection_filing.hpp"

namespace chorvale::recognition {

struct PlateRequest {
  std::filesystem::path musicXML;  // the piece as filed in the catalogue
  CollectionFiling::Number number;
  bool wholeSource = false;  // the only piece: every inked page when it names none
  std::optional<std::string> scan;
  std::filesystem::path work;  // where the page-source records lie
  bool inFolder = false;       // the piece lies one folder below "Catalog"
};

class NativeCollection {
 public:
  // The engine refused the manifest; the text is the engine's.
  class Failure : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // The engine's entry points, replaceable for tests.
  struct Engine {
    char* (*collectionView)(const char* manifest, char** error);
    int (*writePlate)(const char* musicxml, const int* pages, int count, bool pagesFromInk, const char* sourceName,
                      const char* work, bool parentRelative, char** notes, char** error);
    void (*release)(void* text);
  };
  static Engine engine();

  NativeCollection() : engine_(engine()) {}
  explicit NativeCollection(Engine engine) : engine_(engine) {}
  virtual ~NativeCollection() = default;

  // `manifest` is the text of "manifest.json". Throws Failure, or the
  // decoder's error when the view does not decode.
  virtual CollectionFiling collectionView(const std::string& manifest);
  // The plate's file name ("Kyrie.plate.json") when the engine wrote one;
  // notes and failures are logged, never thrown.
  virtual std::optional<std::string> writePlate(const PlateRequest& request);

 private:
  Engine engine_;
};

}  // namespace chorvale::recognition
