/*
 * Passes the calls of the KyvEngine interface on to the engine's C functions, lending paths and
 * strings as C pointers for the length of a call. Text that the engine allocates goes through
 * taken(), which leaves the caller with an ordinary string. Callers get the one shared object from
 * linkedKyvEngine(), while NativeCollection receives three C functions as plain pointers and
 * handles their texts itself.
 */
#include "recognition/kyv_engine.hpp"

// The application's one door to the engine: every call of its C interface
// is made in this file.

#include "recognition/native_collection.hpp"

namespace chorvale::recognition {

namespace {

// Takes the engine's text and frees the engine's copy.
std::optional<std::string> taken(char* text) {
  if (!text) return std::nullopt;
  std::string out(text);
  // The copy in out must exist before this call, since text is invalid afterwards.
  chorvale_kyv_free(text);
  return out;
}

class LinkedKyvEngine : public KyvEngine {
 public:
  int configure(std::uint64_t budgetBytes, int cores, int mode, chorvale_kyv_lane_plan& out) override {
    return chorvale_kyv_configure(budgetBytes, cores, mode, &out);
  }
  std::uint64_t minBudgetBytes() override { return chorvale_kyv_min_budget_bytes(); }
  int setRunOptions(const std::string& json) override { return chorvale_kyv_set_run_options(json.c_str()); }
  void setProgressCallback(chorvale_kyv_progress_fn callback, void* context) override {
    chorvale_kyv_set_progress_callback(callback, context);
  }
  int checkpointedPages(const std::filesystem::path& folder, int pageCount) override {
    return chorvale_kyv_collection_checkpointed_pages(folder.c_str(), pageCount);
  }
  bool prepare(const std::filesystem::path& models, std::optional<std::string>& message) override {
    char* error = nullptr;
    int rc = chorvale_kyv_prepare(models.c_str(), &error);
    message = taken(error);
    return rc == 0;
  }
  std::optional<std::string> splitCollection(const std::vector<std::filesystem::path>& pages,
                                             const std::filesystem::path& models, const std::filesystem::path& work,
                                             const std::filesystem::path& out, const std::string& sourceName, int dpi,
                                             chorvale_kyv_page_fn onPage, void* context,
                                             std::optional<std::string>& message) override {
    // The engine reads the paths while it runs: they stay alive until it returns.
    std::vector<std::string> texts;
    texts.reserve(pages.size());
    for (const auto& p : pages) texts.push_back(p.string());
    // Pointers are gathered in a second pass, once texts has stopped growing: a reallocation could
    // move the strings, and a short string may keep its characters inside the object.
    std::vector<const char*> pointers;
    pointers.reserve(texts.size());
    for (const auto& t : texts) pointers.push_back(t.c_str());
    char* error = nullptr;
    char* manifest = chorvale_kyv_split_collection(pointers.empty() ? nullptr : pointers.data(),
                                                   static_cast<int>(pointers.size()), models.c_str(), work.c_str(),
                                                   out.c_str(), sourceName.c_str(), dpi, 0, onPage, context, &error);
    // Both texts are taken whatever the outcome, so an error text that comes with a manifest is
    // freed too.
    message = taken(error);
    return taken(manifest);
  }
};

}  // namespace

NativeCollection::Engine NativeCollection::engine() {
  return {chorvale_kyv_collection_view, chorvale_kyv_write_plate, chorvale_kyv_free};
}

std::shared_ptr<KyvEngine> linkedKyvEngine() {
  // Built on the first call and then shared; the language makes this initialization run once even
  // when threads race to it.
  static auto engine = std::make_shared<LinkedKyvEngine>();
  return engine;
}

}  // namespace chorvale::recognition
