// kyv-vocab: prints the decoder heads' vocabularies as one JSON object
// {head output name: [tokens in class-index order]}, so that tools outside the
// engine read them from the one place they are written.

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include <nlohmann/json.hpp>

#include "step10/base/vocabulary.hpp"

int main(int argc, char** argv) {
  int indent = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pretty") == 0) {
      indent = 2;
    } else {
      std::fprintf(stderr, "usage: kyv-vocab [--pretty]\n");
      return 2;
    }
  }
  try {
    nlohmann::json out = nlohmann::json::object();
    for (auto& head : kyv::step10::decoder_head_vocabularies()) out[std::string(head.head)] = std::move(head.tokens);
    std::cout << out.dump(indent) << '\n';
    std::cout.flush();
    return std::cout ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kyv-vocab: %s\n", e.what());
    return 1;
  }
}
