// Every embedded table of the engine loads, and every table a document holds
// has a reader: a bad table fails here rather than in a user's run. Add each
// new embedded document to kEmbeddedDocuments.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "music/thresholds.hpp"
#include "music/tracks_ladder.hpp"
#include "musicxml/base/thresholds.hpp"
#include "pipeline/page_text/base/thresholds.hpp"
#include "staff/connectors/connector_shape.hpp"
#include "staff/base/domain.hpp"
#include "staff/base/thresholds.hpp"
#include "step10/base/staff_decoder_domain.hpp"
#include "step10/base/thresholds.hpp"

namespace {

// file serves only as the label in a failure trace; the JSON that is parsed comes from text(), so
// no file is opened. load_all has to return the name of each table it loaded, because the test
// compares those names with the document's keys.
struct EmbeddedDocument {
  const char* file;
  std::string_view (*text)();
  // Loads every table of the document through its accessors and names them.
  std::vector<std::string> (*load_all)();
};

// Both members are plain function pointers. The staff decoder's JSON is a constant and not a
// function, so a lambda without captures wraps it and converts to the pointer type.
const EmbeddedDocument kEmbeddedDocuments[] = {
    {"config/domain/staff-thresholds.json", kyv::staff::embedded_staff_thresholds_json,
     kyv::staff::staff_threshold_tables_read},
    {"config/domain/staff.json", kyv::staff::embedded_staff_domain_json, kyv::staff::staff_domain_tables_read},
    {"config/domain/music-thresholds.json", kyv::music::music_thresholds_text, kyv::music::load_all_thresholds},
    {"config/domain/musicxml-thresholds.json", kyv::musicxml::thresholds_json, kyv::musicxml::read_all_thresholds},
    {"config/domain/connector.json", kyv::staff::embedded_connector_domain_json,
     kyv::staff::connector_shape_tables_read},
    {"config/domain/step10-thresholds.json", kyv::step10::step10_thresholds_text, kyv::step10::load_all_thresholds},
    {"config/domain/tracks.json", kyv::music::tracks_ladder_json, kyv::music::tracks_ladder_tables_read},
    {"config/domain/staff-decoder.json", [] { return kyv::step10::staff_decoder_domain::kStaffDecoderDomainJson; },
     kyv::step10::staff_decoder_domain::staff_decoder_tables_read},
    {"config/domain/page-text-thresholds.json", kyv::pipeline::page_text::page_text_thresholds_json,
     kyv::pipeline::page_text::page_text_threshold_tables},
};

TEST(EmbeddedTables, EveryTableOfEveryDocumentLoads) {
  for (const EmbeddedDocument& d : kEmbeddedDocuments) {
    SCOPED_TRACE(d.file);
    std::vector<std::string> loaded;
    // A throwing reader ends the whole test here, so the documents after it in the table go
    // unchecked in that run.
    ASSERT_NO_THROW(loaded = d.load_all());
    const nlohmann::json doc = nlohmann::json::parse(d.text());
    std::vector<std::string> present;
    for (const auto& [key, value] : doc.items())
      if (key != "$comment") present.push_back(key);
    // Readers may name their tables in any order, so both lists are sorted before they are
    // compared. Counts matter too: a table named twice by load_all makes the lists differ.
    std::sort(loaded.begin(), loaded.end());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(loaded, present) << "a table of the document has no reader, or a reader no table";
  }
}

}  // namespace
