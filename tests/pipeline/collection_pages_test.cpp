// The page checkpoint: its text, every refusal of its reader, the quick
// schema test, the count and the sweep.
#include "pipeline/collection_pages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "pipeline/collection_split.hpp"
#include "scratch.hpp"

namespace {

using kyv::pipeline::CollectionPageCheckpoint;
using kyv::pipeline::PageFragment;
using kyv::pipeline::testing::message_of;
using kyv::pipeline::testing::Scratch;
using Json = nlohmann::ordered_json;

// Fills each list with one entry, because the pointers given to edited() below need something at
// index 0. The values are chosen to show how numbers are written: 812 is whole, 1500.5 is exact in
// a float and 0.95 is not.
CollectionPageCheckpoint sample_page() {
  CollectionPageCheckpoint r;
  r.page = 2;
  r.printed_page = 14;
  PageFragment f;
  f.xml = "<score-partwise>\n</score-partwise>\n";
  f.partition_index = 0;
  f.first_system = 0;
  f.last_system = 1;
  f.band_y0 = 812.0f;
  f.band_y1 = 1500.5f;
  f.heading = kyv::staff::HeadingBand{700.0f, 790.0f, 0, 0.95f, 100.0f, 900.0f};
  f.empty_headings.push_back({10.0f, 20.0f, 0, 0.5f, 1.0f, 2.0f});
  kyv::pipeline::page_text::OtherLine line;
  // The two escaped bytes are one UTF-8 letter, so the round trip covers text outside ASCII.
  line.text = "Ave \xc3\xa9";
  line.role = kyv::pipeline::page_text::TextRole::title;
  f.text_lines.push_back(line);
  f.bar_numbering.anchors.push_back({1, 9});
  f.bar_numbering.counted = {1, 5};
  f.bar_numbering.last_counted = 8;
  f.loaded = {3000, 2000};
  f.autocropped = {2900, 1900};
  f.resized = {1450, 950};
  r.fragments.push_back(f);
  r.trim_bands.push_back({1624, 3001});
  r.trim_headings.push_back(kyv::pipeline::TrimHeading{2, 1400, 1580});
  // This list is nested: the outer entry belongs to a fragment, the inner ones are that fragment's
  // headings. Hence the pointer /trim_empty_headings/0/0 below.
  r.trim_empty_headings.push_back({{2, 20, 40}});
  return r;
}

TEST(PageCheckpoint, WritesSchemaFirstAndReadsBackEqual) {
  const CollectionPageCheckpoint r = sample_page();
  const std::string text = kyv::pipeline::page_checkpoint_json(r);
  // Finding the text at position 0 makes this a test of the beginning. The schema has to come
  // first because the quick schema test looks at no more than the first 256 bytes.
  EXPECT_EQ(text.rfind("{\n  \"schema\": \"collection-page/3\",\n  \"page\": 2,", 0), 0u) << text;
  EXPECT_NE(text.find("\"y0\": 812.0"), std::string::npos);
  // The float 0.95 is widened to a double before it is written, which brings out its true value.
  EXPECT_NE(text.find("\"confidence\": 0.949999988079071"), std::string::npos);
  EXPECT_NE(text.find("\"loaded\": [\n"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  const CollectionPageCheckpoint back = kyv::pipeline::parse_page_checkpoint(text);
  EXPECT_EQ(back.page, 2u);
  EXPECT_EQ(back.printed_page, 14);
  // Stops the test here if the list is empty, since the next line takes its first element.
  ASSERT_EQ(back.fragments.size(), 1u);
  const PageFragment& f = back.fragments[0];
  EXPECT_EQ(f.xml, r.fragments[0].xml);
  EXPECT_EQ(f.loaded, r.fragments[0].loaded);
  EXPECT_EQ(f.text_lines, r.fragments[0].text_lines);
  EXPECT_EQ(f.bar_numbering, r.fragments[0].bar_numbering);
  // Exact equality is right: the written digits are enough for the double, and narrowing it gives
  // the same float back.
  EXPECT_EQ(f.heading->confidence, 0.95f);
  EXPECT_EQ(back.trim_bands, r.trim_bands);
  EXPECT_EQ(back.trim_headings, r.trim_headings);
  EXPECT_EQ(back.trim_empty_headings, r.trim_empty_headings);
}

TEST(PageCheckpoint, FailedPageHasEmptyListsAndNullPrintedPage) {
  CollectionPageCheckpoint r;
  r.page = 3;
  r.failed = true;
  // A page with nothing to record still writes its keys, with null or empty lists, because the
  // reader refuses a record that lacks one.
  const Json j = Json::parse(kyv::pipeline::page_checkpoint_json(r));
  EXPECT_TRUE(j["printed_page"].is_null());
  EXPECT_EQ(j["fragments"], Json::array());
  EXPECT_EQ(j["trim_headings"], Json::array());
  EXPECT_EQ(j["failed"], true);
  EXPECT_EQ(j["without_music"], false);
}

TEST(PageCheckpoint, NonFiniteNumbersReadBackAsNaN) {
  CollectionPageCheckpoint r = sample_page();
  // JSON has no NaN or infinity, so both are written as null. The reader turns null into NaN, so
  // an infinity does not come back as itself.
  r.fragments[0].band_y0 = std::numeric_limits<float>::quiet_NaN();
  r.fragments[0].text_lines[0].conf = std::numeric_limits<double>::infinity();
  const std::string text = kyv::pipeline::page_checkpoint_json(r);
  EXPECT_NE(text.find("\"y0\": null"), std::string::npos);
  const CollectionPageCheckpoint back = kyv::pipeline::parse_page_checkpoint(text);
  EXPECT_TRUE(std::isnan(back.fragments[0].band_y0));
  EXPECT_TRUE(std::isnan(back.fragments[0].text_lines[0].conf));
}

// The sample's JSON with one member replaced (a JSON pointer) or removed.
std::string edited(const std::string& pointer, const std::optional<Json>& value) {
  Json j = Json::parse(kyv::pipeline::page_checkpoint_json(sample_page()));
  const Json::json_pointer p(pointer);
  // An empty optional removes the member, while Json(nullptr) writes a null in its place. Removal
  // goes by member name and so works for members of objects, not for list entries.
  if (value)
    j[p] = *value;
  else
    j[p.parent_pointer()].erase(p.back());
  // The compact form differs from the indented text the writer makes, so the refusals cannot
  // depend on layout.
  return j.dump();
}

TEST(PageCheckpoint, ReaderRefusesEachFaultWithItsMessage) {
  struct Case {
    std::string pointer;
    std::optional<Json> value;
    std::string message;
  };
  const std::string p = "collection-page: ";
  // Whole numbers written as 3.0 or 12.0 are refused, since the JSON type counts and not the
  // value. 4294967296 is 2^32, too large for a 32-bit row, and gets the same message as a wrong
  // type. A null list entry is reported by the first member it lacks.
  const std::vector<Case> cases = {
      {"/page", Json(0), p + "page is 1-based"},
      {"/page", Json(-1), p + "page must be a non-negative integer"},
      {"/page", Json(3.0), p + "page must be a non-negative integer"},
      {"/printed_page", Json(12.0), p + "printed_page must be an integer"},
      {"/printed_page", std::nullopt, p + "missing printed_page"},
      {"/fragments/0/systems", Json::array({3, 1}), p + "systems must be inclusive [first, last]"},
      {"/fragments/0/systems", Json::array({1}), p + "systems must be [a, b]"},
      {"/fragments/0/systems", Json::array({1, 2, 3}), p + "systems must be [a, b]"},
      {"/fragments/0/systems", Json::array({1, -2}), p + "systems must be a non-negative integer"},
      {"/fragments/0/text_lines/0/role", Json("Title"), p + "unknown text role \"Title\""},
      {"/fragments/0/heading", std::nullopt, p + "missing heading"},
      {"/fragments/0/bar_numbering/counted", Json::object(), p + "counted must be an array"},
      {"/fragments/0/bar_numbering/counted", Json::array({1.5}), p + "counted must be an integer"},
      {"/trim_bands/0/y0", Json(4294967296LL), p + "y0 must be an integer"},
      {"/trim_headings/0/page", Json(-4), p + "page must be a non-negative integer"},
      {"/trim_empty_headings/0/0", Json(nullptr), p + "missing page"},
      {"/schema", Json(3), p + "schema must be a string"},
      {"/schema", Json("collection-page/2"),
       p + "unsupported schema \"collection-page/2\" (this build writes \"collection-page/3\"; delete the state "
           "directory and run again)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(message_of([&] { kyv::pipeline::parse_page_checkpoint(edited(c.pointer, c.value)); }), c.message)
        << c.pointer;
  EXPECT_EQ(message_of([] { kyv::pipeline::parse_page_checkpoint("[]"); }), p + "root must be an object");
  // A missing schema is reported as one of the wrong type, unlike other missing members.
  EXPECT_EQ(message_of([] { kyv::pipeline::parse_page_checkpoint("{}"); }), p + "schema must be a string");
  // The object is complete, but text follows it, so the whole input must be JSON. The rest of the
  // message is the library's own, hence the comparison of the beginning alone.
  EXPECT_EQ(
      message_of([] { kyv::pipeline::parse_page_checkpoint("{\"schema\": 1} x"); }).rfind(p + "JSON parse failed: ", 0),
      0u);
  // A number no double holds is a fault of the text too, named as the record's.
  EXPECT_EQ(
      message_of([] { kyv::pipeline::parse_page_checkpoint("{\"page\": 1e999}"); }).rfind(p + "JSON parse failed: ", 0),
      0u);
  // Accepted: a null heading, and the role word "unknown" as role 6.
  const auto back = kyv::pipeline::parse_page_checkpoint(edited("/fragments/0/heading", Json(nullptr)));
  EXPECT_FALSE(back.fragments[0].heading);
  // The word is accepted as a role of its own, whereas the unlisted word in the table above is
  // refused.
  const auto unknown = kyv::pipeline::parse_page_checkpoint(edited("/fragments/0/text_lines/0/role", Json("unknown")));
  EXPECT_EQ(static_cast<int>(unknown.fragments[0].text_lines[0].role), 6);
}

TEST(PageCheckpoint, TrimRowsConvertToSourceRows) {
  PageFragment f;
  f.resized = {1000, 700};
  f.autocropped = {2000, 1400};
  f.loaded = {1500, 1000};
  // The factor is the cropped rows over the resized rows, 2000/1000 = 2. The loaded size is passed
  // over while a crop is known; it would have given 151.
  EXPECT_EQ(kyv::pipeline::trim_row(100.4, f), 201);  // 200.8
  EXPECT_EQ(kyv::pipeline::trim_row(250.5, f), 501);
  // Without a crop the loaded rows serve, 1500/1000 = 1.5.
  f.autocropped = {};
  EXPECT_EQ(kyv::pipeline::trim_row(100.4, f), 151);  // 150.6
  EXPECT_EQ(kyv::pipeline::trim_row(250.5, f), 376);  // 375.75
  // Without a resized size there is nothing to divide by, so the row is rounded as it stands.
  f.resized = {};
  EXPECT_EQ(kyv::pipeline::trim_row(100.4, f), 100);
  EXPECT_EQ(kyv::pipeline::trim_row(250.5, f), 251);  // halves away from zero
}

void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(PageCheckpoint, SchemaTestCountAndSweep) {
  Scratch s;
  CollectionPageCheckpoint r = sample_page();
  const auto path = [&](std::size_t page) { return s.dir / kyv::pipeline::page_checkpoint_name(page); };
  r.page = 1;
  write(path(1), kyv::pipeline::page_checkpoint_json(r));
  r.page = 3;
  write(path(3), kyv::pipeline::page_checkpoint_json(r));
  // A complete and valid record under the unfinished name: it must neither count as a page nor be
  // swept.
  write(s.dir / "page-002.json.part", kyv::pipeline::page_checkpoint_json(r));
  EXPECT_EQ(kyv::pipeline::readable_collection_page_states(s.dir.string(), 3), 2u);
  EXPECT_EQ(kyv::pipeline::readable_collection_page_states(s.dir.string(), 0), 0u);
  EXPECT_EQ(kyv::pipeline::sweep_stale_page_checkpoints(s.dir.string(), 3), 0u);  // all current

  // The schema past the first 256 bytes does not count.
  write(path(2), "{\"pad\": \"" + std::string(260, 'x') + "\", \"schema\": \"collection-page/3\"}");
  EXPECT_FALSE(kyv::pipeline::is_current_page_checkpoint(path(2).string()));
  // One odd file among current checkpoints sweeps nothing: it is set aside alone.
  write(path(2), "{\"schema\": \"collection-page/2\"}");
  EXPECT_EQ(kyv::pipeline::sweep_stale_page_checkpoints(s.dir.string(), 3), 0u);
  EXPECT_TRUE(std::filesystem::exists(path(1)));
  // An earlier build's checkpoints alone are swept, all of them.
  for (std::size_t page : {1, 3}) write(path(page), "{\"schema\": \"collection-page/1\", \"page\": 1}");
  EXPECT_EQ(kyv::pipeline::sweep_stale_page_checkpoints(s.dir.string(), 3), 3u);
  EXPECT_FALSE(std::filesystem::exists(path(1)));
  EXPECT_FALSE(std::filesystem::exists(path(3)));
  EXPECT_TRUE(std::filesystem::exists(s.dir / "page-002.json.part"));
}

TEST(PageCheckpoint, SetAsideTakesTheTimeAndNeverReplacesAFile) {
  Scratch s;
  // The time has 700 milliseconds, which the name drops without rounding up.
  const auto at = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{9} +
                  std::chrono::minutes{5} + std::chrono::milliseconds{700};
  const std::string cp = (s.dir / "page-004.json").string();
  write(cp, "first");
  EXPECT_EQ(kyv::pipeline::set_aside(cp, at), cp + ".unreadable-2026-03-01T09:05:00Z");
  write(cp, "second");
  // The same second would give the same name, so a counter starting at 2 keeps the first file, as
  // the next check of its text shows.
  EXPECT_EQ(kyv::pipeline::set_aside(cp, at), cp + ".unreadable-2026-03-01T09:05:00Z-2");
  EXPECT_EQ(kyv::pipeline::testing::file_text(cp + ".unreadable-2026-03-01T09:05:00Z"), "first");
  // Both earlier files have been moved away, so nothing stands at the path and the rename has no
  // source.
  EXPECT_THAT(message_of([&] { kyv::pipeline::set_aside(cp, at); }),
              ::testing::StartsWith("cannot set aside " + cp + ": "));
}

}  // namespace
