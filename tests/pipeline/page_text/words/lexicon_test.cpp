// The lexicon's text primitives, language codes, word-list files (plain,
// gzip, cut short, over the size limit), loading and the shared slot, and
// the lists and dictionaries of the development models directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../scratch.hpp"
#include "lexicon_fixtures.hpp"
#include "pipeline/page_text/words/lexicon.hpp"
#include "pipeline/page_text/words/lexicon_choice.hpp"
#include "pipeline/page_text/words/lyric_text.hpp"

namespace kyv::pipeline::page_text {
namespace {

using kyv::pipeline::testing::message_of;
using kyv::pipeline::testing::Scratch;
using testing::gzip_of;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testing::write_file;

namespace fs = std::filesystem;

// Gives the set a fixed order so that its whole content can be compared. The order is by bytes, so
// words beginning with an accented or Cyrillic letter come after the ASCII ones.
std::vector<std::string> sorted(const TextSet& set) {
  std::vector<std::string> v(set.begin(), set.end());
  std::sort(v.begin(), v.end());
  return v;
}

// A sequence that does not fit in the rest of the text is not an error: its first byte becomes a
// code point of its own and decoding goes on one byte later, so a cut "\xE2\x82" gives 0xE2 and
// 0x82.
TEST(LyricText, DecodesLenientlyAndNeverReadsPastTheEnd) {
  struct Case {
    std::string text;
    std::u32string cps;
  };
  // 0xC3 before 'A' gives (0x03 << 6) | (0x41 & 0x3F) = 0xC1. That literal is written in two parts
  // because 'A' is a hex digit and would otherwise be read into the escape; the split literals
  // further down have the same reason.
  const Case cases[] = {
      {"a\xC3\xA9", {U'a', 0xE9}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xF0\x9D\x84\x9E", {0x1D11E}},
      {"a\xC3", {U'a', 0xC3}},               // a two-byte sequence cut by the end
      {"\xE2\x82", {0xE2, 0x82}},            // three bytes cut after two
      {"\xF0\x9D\x84", {0xF0, 0x9D, 0x84}},  // four bytes cut after three
      {"\x80z", {0x80, U'z'}},               // a stray continuation byte
      {"\xF8\xFF", {0xF8, 0xFF}},            // no sequence begins with these
      {"\xC3"
       "A",
       {0xC1}},                          // continuation bytes are not checked
      {"\xF7\xBF\xBF\xBF", {0x1FFFFF}},  // above U+10FFFF, as the rule gives it
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lyric_text::code_points_of(c.text), c.cps) << c.text;
    // The count has to agree with the decoder on broken text as well, or lengths and positions
    // would drift apart.
    EXPECT_EQ(lyric_text::code_point_count(c.text), c.cps.size()) << c.text;
    // Stepping by hand checks two things: the position stays within the text after each step, and
    // it ends exactly at the size, so no byte at the end is left unread.
    std::size_t pos = 0;
    char32_t cp = 0;
    while (lyric_text::next_code_point(c.text, pos, cp)) ASSERT_LE(pos, c.text.size());
    EXPECT_EQ(pos, c.text.size());
  }
  // The primitives built on it stay inside a cut text too.
  EXPECT_EQ(lyric_text::lower_word("A\xC3"), "a\xC3\xA3");  // the lone byte is U+00C3, lowered
  // The pieces are encoded anew from the decoded values: the lone byte 0xE2 comes back as the two
  // bytes of U+00E2. Joined, the pieces of a broken text are therefore not its original bytes.
  EXPECT_EQ(lyric_text::split_code_points("\xE2\x82"), (std::vector<std::string>{"\xC3\xA2", "\xC2\x82"}));
  // The two bytes count as U+00F0 and U+009D, and one letter among them is enough.
  EXPECT_TRUE(lyric_text::has_word_letter("\xF0\x9D"));
}

// The first six values sit in pairs on both sides of each change of length: 0x7F and 0x80, 0x7FF
// and 0x800, 0xFFFF and 0x10000.
TEST(LyricText, AppendsByTheLengthOfTheValue) {
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  // The surrogate 0xD800 and the too large 0x1FFFFF are written by their size alone, without a
  // check. The latter gives the same four bytes that the decoder above reads back as 0x1FFFFF.
  const Case cases[] = {{0x7F, "\x7F"},           {0x80, "\xC2\x80"},
                        {0x7FF, "\xDF\xBF"},      {0x800, "\xE0\xA0\x80"},
                        {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
                        {0xD800, "\xED\xA0\x80"}, {0x1FFFFF, "\xF7\xBF\xBF\xBF"}};
  for (const Case& c : cases) {
    std::string out;
    lyric_text::append_code_point(out, c.cp);
    EXPECT_EQ(out, c.bytes) << std::hex << static_cast<std::uint32_t>(c.cp);
  }
}

TEST(LyricText, LowersLatinOneAndBasicCyrillicOnly) {
  EXPECT_EQ(lyric_text::lower_word("\xC3\x80\xC3\x89\xC3\x8E"), "\xC3\xA0\xC3\xA9\xC3\xAE");  // ÀÉÎ
  EXPECT_EQ(lyric_text::lower_word("\xC5\x92UVRE"), "\xC5\x92uvre");                          // Œ stays
  // Two shifts are at work: Ё goes from U+0401 to U+0451, 0x50 up, while Л goes from U+041B to
  // U+043B, 0x20 up.
  EXPECT_EQ(lyric_text::lower_word("\xD0\x81\xD0\x9B\xD0\x9A\xD0\x90"), "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0");  // ЁЛКА
  // The multiplication sign lies among the Latin-1 capitals; the 0x20 shift would turn it into the
  // division sign U+00F7.
  EXPECT_EQ(lyric_text::lower_code_point(0xD7), 0xD7u);
  // The last capital of the Latin-1 range still moves: 0xDE + 0x20 = 0xFE.
  EXPECT_EQ(lyric_text::lower_code_point(0xDE), 0xFEu);
  // Ÿ has its small form at U+00FF, but it lies outside the ranges lowered here and stays.
  EXPECT_EQ(lyric_text::lower_code_point(0x178), 0x178u);
  EXPECT_EQ(lyric_text::lower_code_point(0x391), 0x391u);  // Greek stays
}

TEST(LyricText, LetterRule) {
  struct Case {
    char32_t cp;
    bool letter;
  };
  // The rule is wider than the alphabet: the guillemets 0xAB and 0xBB, the mark 0xBF and the sign
  // 0xD7 count as letters. Digits, the hyphen, a combining accent and the wide forms up to 0xFF20
  // do not; 0xFF21, the wide A, does.
  const Case cases[] = {{U'a', true},    {U'Z', true},    {U'1', false},  {U'-', false},   {0xAB, true},
                        {0xBB, true},    {0xBF, true},    {0xD7, true},   {0x2026, false}, {0x301, false},
                        {0xFF0C, false}, {0xFF20, false}, {0xFF21, true}, {0x20AC, false}, {0x3001, false}};
  for (const Case& c : cases)
    EXPECT_EQ(lyric_text::is_word_letter(c.cp), c.letter) << std::hex << static_cast<std::uint32_t>(c.cp);
  EXPECT_TRUE(lyric_text::is_letter_or_digit(U'7'));
  // An empty text has no letter to fail on, yet the answer is false, so an empty word does not
  // pass as a word.
  EXPECT_FALSE(lyric_text::all_word_letters(""));
  EXPECT_FALSE(lyric_text::all_word_letters("don't"));
  // The guillemets are letters by the rule above, so a quoted word passes whole, quotes included.
  EXPECT_TRUE(lyric_text::all_word_letters("\xC2\xABno\xC2\xBB"));
}

TEST(Lexicon, LanguageBasesAndFiles) {
  struct Case {
    const char* code;
    const char* base;
  };
  // The code is trimmed, lowered and cut at the first '-' or '_'. A blank code falls back to "en",
  // but "_x" is not blank and is cut down to nothing, so its base is empty.
  const Case cases[] = {{"en-GB", "en"}, {"EN_gb", "en"}, {" \ten \t", "en"}, {"", "en"},
                        {"  ", "en"},    {"_x", ""},      {" RU-ru ", "ru"},  {"de", "de"}};
  for (const Case& c : cases) EXPECT_EQ(base_lang(c.code), c.base) << '"' << c.code << '"';
  // Unlike base_lang this keeps the region and writes '-' as '_'.
  EXPECT_EQ(normalize_lang(" Pt-BR\t"), "pt_br");
  EXPECT_EQ(wordlist_file("ru"), "ru_words.txt");
  EXPECT_EQ(wordlist_file("es"), "es_words.txt");
  EXPECT_EQ(hyphenation_file("en"), "hyph_en_US.dic");
  EXPECT_EQ(hyphenation_file("la"), "hyph_la.dic");
  // Spanish gets a word-list name but no dictionary name, so callers have to handle the missing
  // value.
  EXPECT_EQ(hyphenation_file("es"), std::nullopt);
  EXPECT_TRUE(stop_words_of("fr").contains("\xC3\xA0"));  // à
  EXPECT_EQ(stop_words_of("ru").size(), 17u);
  EXPECT_TRUE(stop_words_of("es").empty());
  EXPECT_EQ(lexicon_alphabet("en"), "abcdefghijklmnopqrstuvwxyz");
  // Spanish gets the plain 26 letters, without ñ.
  EXPECT_EQ(lexicon_alphabet("es"), "abcdefghijklmnopqrstuvwxyz");
  // Counted in code points, since each of the 33 Russian letters, ё among them, takes two bytes.
  EXPECT_EQ(lyric_text::code_point_count(lexicon_alphabet("ru")), 33u);
}

// A line gives its first field, lowered; a number after it is dropped. One character in that field
// that is no letter drops the whole line, so "don't" does not leave "don" behind.
TEST(Lexicon, WordListLines) {
  struct Case {
    const char* line;
    const char* word;  // nullptr: the line adds nothing
  };
  const Case cases[] = {
      {"Hallo", "hallo"},
      {"hallo 42", "hallo"},
      {" hallo\r", "hallo"},
      {"\tStra\xC3\x9F"
       "e\t7",
       "stra\xC3\x9F"
       "e"},
      {"don't", nullptr},
      {"high-est", nullptr},
      {"# note", nullptr},
      {"x2", nullptr},
      {"", nullptr},
      {" \r", nullptr},
      {"\xD0\x81LKA", "\xD1\x91lka"},
  };
  for (const Case& c : cases) {
    const TextSet words = parse_wordlist(c.line);
    if (c.word == nullptr)
      EXPECT_TRUE(words.empty()) << c.line;
    else
      EXPECT_THAT(sorted(words), ::testing::ElementsAre(c.word)) << c.line;
  }
  // Duplicates collapse; the last line needs no line feed.
  EXPECT_THAT(sorted(parse_wordlist("Hallo\nhallo 42\r\n hallo\r\nwelt")), ::testing::ElementsAre("hallo", "welt"));
}

TEST(Lexicon, WordListsPlainGzipCutAndOverTheLimit) {
  Scratch s;
  const std::string list = "Amen\nalleluia 12\n";
  const config::PageTextOptions options;
  // Only the gzip form beside no plain list; a gzip body under the plain name.
  write_file(s.dir / "ru_words.txt.gz", gzip_of("\xD1\x81\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0\n"));
  // The name says plain but the body is gzip, so the reader has to go by the content and not by
  // the file's ending.
  write_file(s.dir / "de_words.txt", gzip_of(list));
  EXPECT_THAT(sorted(load_lexicon(options, s.dir, "ru").words),
              ::testing::ElementsAre("\xD1\x81\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0"));
  EXPECT_THAT(sorted(load_lexicon(options, s.dir, "de").words), ::testing::ElementsAre("alleluia", "amen"));

  const std::string body = gzip_of(list);
  EXPECT_EQ(gunzip_text(body), list);
  // Only the first member is read; what follows it is left alone.
  EXPECT_EQ(gunzip_text(body + gzip_of("other\n")), list);
  EXPECT_EQ(gunzip_text(body + "trailing bytes"), list);
  // Cut short, a header only, garbage after the magic: the loop ends with
  // an empty text.
  for (const std::string& broken : {body.substr(0, body.size() / 2), body.substr(0, 10), std::string("\x1f\x8b\x08"),
                                    std::string("\x1f\x8bgarbage that never inflates")})
    EXPECT_EQ(gunzip_text(broken), "") << broken.size();
  // The gzip trailer is eight bytes long. Cutting four leaves the compressed data whole and the
  // checksum part in place, and still the list is empty: a stream that does not reach its end
  // gives no words, not even those already inflated.
  write_file(s.dir / "fr_words.txt.gz", body.substr(0, body.size() - 4));
  EXPECT_TRUE(load_lexicon(options, s.dir, "fr").words.empty());

  // A body that inflates past the limit reads as one that does not inflate,
  // and so does a plain file over it.
  const std::string big(4096, 'a');
  const std::string bomb = gzip_of(big);
  // The compressed body is far below the limits used next, so a check of the file's size alone
  // would let it through; the limit has to hold for the inflated text.
  EXPECT_LT(bomb.size(), 100u);
  // The limit is inclusive: 4096 bytes pass at 4096 and are refused at 4095. A refused text is
  // empty, not cut to the limit.
  EXPECT_EQ(gunzip_text(bomb, 4096), big);
  EXPECT_EQ(gunzip_text(bomb, 4095), "");
  write_file(s.dir / "it_words.txt", bomb);
  EXPECT_EQ(read_wordlist_bytes((s.dir / "it_words.txt").string(), 4095), "");
  EXPECT_EQ(find_wordlist_text(s.dir, "it", 4095), "");
  // With the default limit the same file reads whole, which shows that the empty answers above
  // come from the limit and not from the file.
  EXPECT_EQ(find_wordlist_text(s.dir, "it"), big);
  write_file(s.dir / "la_words.txt", big);
  EXPECT_EQ(read_wordlist_bytes((s.dir / "la_words.txt").string(), 100), "");
  EXPECT_EQ(read_wordlist_bytes((s.dir / "la_words.txt").string(), 4096), big);

  // A directory in a list's place is no list; a missing file is none.
  fs::create_directories(s.dir / "en_words.txt");
  // The load does not fail; it gives a lexicon without words.
  EXPECT_TRUE(load_lexicon(options, s.dir, "en").words.empty());
  EXPECT_EQ(read_wordlist_bytes((s.dir / "absent.txt").string()), "");
}

TEST(Lexicon, LoadsItsRecordFromTheDirectory) {
  Scratch s;
  write_file(s.dir / "en_words.txt", "the\nLord\nshepherd\n");
  // In "shepherd" the pattern puts 2 between e and p and 1 between p and h. The even value forbids
  // a break, the odd one allows it after the fourth letter, which gives "shep" and "herd".
  write_file(s.dir / "hyph_en_US.dic", "UTF-8\nhe2p1h\n");
  write_file(s.dir / "de_words.txt", "Hirte\n");
  config::PageTextOptions options;
  // The region is dropped for the lookup: "en-GB" reads en_words.txt and the dictionary named for
  // en_US.
  const Lexicon en = load_lexicon(options, s.dir, "en-GB");
  EXPECT_EQ(en.lang, "en");
  EXPECT_THAT(sorted(en.words), ::testing::ElementsAre("lord", "shepherd", "the"));
  ASSERT_TRUE(en.patterns.has_value());
  EXPECT_EQ(lexicon_syllables(en, "shepherd"), (std::vector<std::string>{"shep", "herd"}));
  EXPECT_TRUE(en.stop_words.contains("the"));
  EXPECT_EQ(en.min_part, 2u);
  EXPECT_TRUE(en.seam_break);

  // seam_break is taken from the options at load time, while min_part goes with the language: 2
  // for English above, 3 for German below. The English lexicon already loaded is a separate
  // record.
  options.seam_break = false;
  const Lexicon de = load_lexicon(options, s.dir, "DE");
  EXPECT_EQ(de.lang, "de");
  EXPECT_FALSE(de.patterns.has_value());  // no dictionary file
  EXPECT_EQ(de.min_part, 3u);
  EXPECT_FALSE(de.seam_break);
  // Without patterns there is nothing to break by, and the word comes back as one piece.
  EXPECT_EQ(lexicon_syllables(de, "hirte"), (std::vector<std::string>{"hirte"}));

  // A dictionary of comments only gives no patterns.
  write_file(s.dir / "hyph_en_US.dic", "UTF-8\n% nothing here\n");
  EXPECT_FALSE(load_lexicon(options, s.dir, "en").patterns.has_value());
}

// A directory whose entries cannot be looked up: a loop of links, which
// stops root as well, and, for other users, a directory without search
// permission.
std::vector<fs::path> unsearchable_dirs(const fs::path& scratch) {
  // Call it once per scratch directory: creating the link a second time throws because it exists.
  std::vector<fs::path> dirs;
  // The link points to itself, so resolving any name below it ends in an error other than "no such
  // file", whoever runs the test.
  fs::create_symlink(scratch / "loop", scratch / "loop");
  dirs.push_back(scratch / "loop");
  // Callers set the mode back to 0700 when they are done, since a recursive removal by an ordinary
  // user could not open the directory before that.
  fs::create_directories(scratch / "locked");
  ::chmod((scratch / "locked").c_str(), 0);
  std::error_code ec;
  (void)fs::status(scratch / "locked" / "en_words.txt", ec);
  // Root passes the permission bits and sees just a missing file, which is an ordinary answer and
  // not a failed lookup; the directory is then left out of the list.
  if (ec && ec != std::errc::no_such_file_or_directory) dirs.push_back(scratch / "locked");
  return dirs;
}

TEST(Lexicon, SharedSlotReloadsOnANewKeyAndKeepsItsLexiconWhenALoadFails) {
  Scratch s;
  write_file(s.dir / "a" / "en_words.txt", "amen\n");
  write_file(s.dir / "b" / "en_words.txt", "gloria\n");
  const config::PageTextOptions options;
  const std::string a = (s.dir / "a").string(), b = (s.dir / "b").string();
  // The caller's key, not the directory, is what the slot compares. The literal is split after
  // \x1e because the 'e' of "en" is a hex digit and would be read into the escape.
  const auto first = shared_lexicon(options, a,
                                    "slot-a\x1e"
                                    "en",
                                    "en");
  EXPECT_EQ(shared_lexicon(options, a,
                           "slot-a\x1e"
                           "en",
                           "en"),
            first);
  const auto second = shared_lexicon(options, b,
                                     "slot-b\x1e"
                                     "en",
                                     "en");
  // first is still held here, so its memory cannot have been used again and different pointers do
  // mean different lexicons.
  EXPECT_NE(second, first);
  EXPECT_TRUE(first->words.contains("amen"));  // the first caller's lexicon lives on
  EXPECT_TRUE(second->words.contains("gloria"));

  for (const fs::path& bad : unsearchable_dirs(s.dir)) {
    // The new key forces a load, and the load throws. If the slot took the key or dropped its
    // lexicon before the load had succeeded, the call with the old key below would load again and
    // return another pointer.
    EXPECT_THAT(message_of([&] { shared_lexicon(options, bad.string(), "slot-bad", "en"); }),
                HasSubstr("Cannot look for the word list " + (bad / "en_words.txt").string() + ": "))
        << bad;
    // The slot keeps its lexicon and key, and its mutex is free again.
    EXPECT_EQ(shared_lexicon(options, b,
                             "slot-b\x1e"
                             "en",
                             "en"),
              second)
        << bad;
  }
  ::chmod((s.dir / "locked").c_str(), 0700);
}

TEST(Lexicon, AdoptionDecisionsAndTheirLines) {
  Scratch s;
  // 15779 distinct words of four letters, and one word fewer.
  std::string words;
  // The letters are the digits of i in base 26, so no two words are equal: i = 15778 gives 0, 23,
  // 8, 22, which is "axiw".
  for (int i = 0; i < 15779; ++i) {
    const std::string w{static_cast<char>('a' + i / 17576), static_cast<char>('a' + i / 676 % 26),
                        static_cast<char>('a' + i / 26 % 26), static_cast<char>('a' + i % 26)};
    words += w + "\n";
  }
  // Each line is four letters and a line feed, so cutting five bytes removes exactly the last word
  // and leaves 15778, one below the floor.
  const std::string thin = words.substr(0, words.size() - 5);
  const auto dir = [&](const std::string& name) { return (s.dir / name).string(); };
  write_file(s.dir / "thin" / "de_words.txt", thin);
  // The dictionary is present, so the short list is the sole thing wanting in this directory.
  write_file(s.dir / "thin" / "hyph_de_DE.dic", "UTF-8\na1b\n");
  write_file(s.dir / "full" / "de_words.txt", words);
  write_file(s.dir / "full" / "hyph_de_DE.dic", "UTF-8\na1b\n");
  write_file(s.dir / "nodic" / "de_words.txt", words);
  // The file exists but inflates to nothing, so it counts 0 words and is judged a thin list; a
  // directory with neither list nor dictionary gives no_lexicon instead.
  write_file(s.dir / "cut" / "fr_words.txt.gz", gzip_of(words).substr(0, 200));
  write_file(s.dir / "cut" / "hyph_fr.dic", "UTF-8\na1b\n");
  write_file(s.dir / "es" / "es_words.txt", "hola\nadios\n");
  config::PageTextOptions plain, all;
  // The switch is trimmed and lowered when compared with "all"; the rows for the full directory
  // show that it takes effect.
  all.latin_lexicon = " ALL\t";

  struct Case {
    // Held by reference, so plain and all have to outlive the table.
    const config::PageTextOptions& options;
    std::string dir, language;
    LexiconDecision decision;
  };
  using R = LexiconReason;
  // The rows fix the order of the checks: a thin list is reported even where the option would not
  // adopt it, and not_adopted appears once list and dictionary are both good. English and Russian
  // are complete with 0 words in a directory that does not exist.
  const Case cases[] = {
      {plain, dir("thin"), "de", {"de", "en", 15778, true, R::thin_wordlist}},
      {all, dir("thin"), "de", {"de", "en", 15778, true, R::thin_wordlist}},
      {plain, dir("full"), "de", {"de", "en", 15779, true, R::not_adopted}},
      {all, dir("full"), "de-DE", {"de", "de", 15779, true, R::complete}},
      {all, dir("nodic"), "de", {"de", "en", 15779, false, R::no_hyphenation}},
      {all, dir("cut"), "fr", {"fr", "en", 0, true, R::thin_wordlist}},
      {all, dir("es"), "es", {"es", "en", 2, false, R::no_lexicon}},
      {all, dir("none"), "fr", {"fr", "en", 0, false, R::no_lexicon}},
      {plain, dir("none"), "en", {"en", "en", 0, true, R::complete}},
      {plain, dir("none"), "EN-us", {"en", "en", 0, true, R::complete}},
      {plain, dir("none"), "ru", {"ru", "ru", 0, true, R::complete}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decide_lexicon(c.options, c.dir, c.language), c.decision) << c.dir << c.language;

  EXPECT_EQ(lexicon_choice_line(decide_lexicon(plain, dir("full"), "de")),
            "page-text-lexicon: de -> en (reason=not-adopted words=15779 floor=15779 hyph=yes)");
  EXPECT_EQ(lexicon_choice_line(decide_lexicon(all, dir("none"), "fr")),
            "page-text-lexicon: fr -> en (reason=no-lexicon words=0 floor=15779 hyph=no)");
  // The line is empty when the language keeps its own lexicon, so an ordinary English or Russian
  // run reports nothing.
  EXPECT_EQ(lexicon_choice_line(decide_lexicon(plain, dir("none"), "EN-us")), "");
  EXPECT_EQ(lexicon_choice_line(decide_lexicon(plain, dir("none"), "ru")), "");
  // A value outside the enumeration gets the name "complete" instead of an error.
  EXPECT_EQ(lexicon_reason_name(static_cast<LexiconReason>(9)), "complete");

  // Decided once per directory and language: a later change of the files or
  // of the options is not seen. "de" and "de-DE" are two keys.
  EXPECT_EQ(lexicon_language(all, dir("full"), "de-DE"), "de");
  EXPECT_EQ(lexicon_language(plain, dir("full"), "de-DE"), "de");
  EXPECT_EQ(lexicon_language(plain, dir("full"), "de"), "en");
  EXPECT_EQ(cached_lexicon_decision(all, dir("full"), "de").reason, R::not_adopted);

  ::testing::internal::CaptureStderr();
  // Even with the plain options the missing dictionary is the reason given, since it is checked
  // before the adoption. The English call after it adds no output.
  print_lexicon_choice(plain, dir("nodic"), "de");
  print_lexicon_choice(plain, dir("none"), "en");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "page-text-lexicon: de -> en (reason=no-hyphenation words=15779 floor=15779 hyph=no)\n");

  // A path that cannot be tested fails the decision, and nothing is cached.
  for (const fs::path& bad : unsearchable_dirs(s.dir)) {
    // Asked twice, because a stored result would let the second call return without throwing.
    for (int attempt = 0; attempt < 2; ++attempt)
      EXPECT_THAT(message_of([&] { cached_lexicon_decision(all, bad.string(), "de"); }),
                  HasSubstr("Cannot look for the word list "));
    EXPECT_EQ(decide_lexicon(all, bad.string(), "ru").reason, R::complete);  // nothing is looked at
  }
  ::chmod((s.dir / "locked").c_str(), 0700);
}

// The lists and dictionaries of the development models directory (made by
// scripts/make-models.sh from Debian's packages).
class DevModels : public ::testing::Test {
 protected:
  static std::string path(const std::string& name) { return std::string(KYV_DEV_MODELS) + "/" + name; }
  static bool present(const std::string& name) { return fs::is_regular_file(path(name)); }
  // Lines that are not empty are counted; a missing file gives 0. The count stands for the number
  // of words as long as each line holds one valid word and none repeats.
  static std::uint64_t lines(const std::string& name) {
    std::ifstream in(path(name));
    std::uint64_t n = 0;
    for (std::string line; std::getline(in, line);) n += !line.empty();
    return n;
  }
};

TEST_F(DevModels, EnglishLoadsThroughTheSharedSlot) {
  // Both files are needed, and a machine without them skips the test instead of failing it.
  for (const char* f : {"en_words.txt", "hyph_en_US.dic"})
    if (!present(f)) GTEST_SKIP() << path(f) << " is missing; scripts/make-models.sh makes it";
  const config::PageTextOptions options;
  // The key carries the directory and a part of its own, so it cannot match a key that another
  // test left in the shared slot.
  const auto en = shared_lexicon(options, KYV_DEV_MODELS,
                                 std::string(KYV_DEV_MODELS) +
                                     "\x1e"
                                     "dev\x1e"
                                     "en",
                                 "en");
  EXPECT_EQ(en->words.size(), lines("en_words.txt"));  // the list holds one valid word a line
  EXPECT_TRUE(en->words.contains("shepherd"));
  ASSERT_TRUE(en->patterns.has_value());
  // A lower bound, so the test does not depend on the exact size of the installed dictionary.
  EXPECT_GT(en->patterns->table.size(), 4000u);
  EXPECT_EQ(lexicon_language(options, KYV_DEV_MODELS, "en"), "en");
}

TEST_F(DevModels, AdoptionLinesNameTheLatinLists) {
  struct Lang {
    const char* base;
    const char* list;
    const char* dictionary;
  };
  const config::PageTextOptions options;
  for (const Lang& l : {Lang{"de", "de_words.txt", "hyph_de_DE.dic"}, Lang{"fr", "fr_words.txt", "hyph_fr.dic"},
                        Lang{"it", "it_words.txt", "hyph_it_IT.dic"}}) {
    // A missing pair passes over this language alone; GTEST_SKIP would leave the function and drop
    // the languages after it.
    if (!present(l.list) || !present(l.dictionary)) {
      std::cout << "skipped " << l.base << ": " << path(l.list) << " or " << path(l.dictionary) << " is missing\n";
      continue;
    }
    // With default options a good list is still not adopted. The expected reason also asks that
    // each list reach the floor of 15779 words, since a shorter one would be reported as thin.
    EXPECT_EQ(lexicon_choice_line(cached_lexicon_decision(options, KYV_DEV_MODELS, l.base)),
              std::string("page-text-lexicon: ") + l.base +
                  " -> en (reason=not-adopted words=" + std::to_string(lines(l.list)) + " floor=15779 hyph=yes)");
  }
  // The Russian list holds the stems of Debian's hunspell-ru.
  if (present("hyph_ru_RU.dic") && present("ru_words.txt")) {
    // Loaded directly, so neither the shared slot nor the stored decisions take part.
    const Lexicon ru = load_lexicon(options, KYV_DEV_MODELS, "ru");
    EXPECT_TRUE(ru.words.contains("\xd0\xbf\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f"));  // "песня"
    ASSERT_TRUE(ru.patterns.has_value());
  } else {
    std::cout << "skipped ru: " << path("ru_words.txt") << " or " << path("hyph_ru_RU.dic") << " is missing\n";
  }
}

}  // namespace
}  // namespace kyv::pipeline::page_text
