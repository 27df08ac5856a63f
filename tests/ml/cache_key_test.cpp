// SHA-256 against the FIPS 180 examples, session identities, run keys and labels.
#include <gtest/gtest.h>

#include <fstream>

#include "ml/cache_key.hpp"
#include "ml/sha256.hpp"
#include "test_support.hpp"

namespace kyv::ml::infer_cache {
namespace {

using ml::f32_tensor;
using ml::Reduction;

// Each message is hashed twice, whole and in pieces, and both must give the same digest. The
// lengths 0, 3, 56, 112 and 1000000 cover the padding: at 56 bytes the end marker and the 8-byte
// length no longer fit in the first 64-byte block, so a second one is needed.
TEST(Sha256, MatchesTheFipsExamples) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.message), c.digest) << c.message.size() << " bytes";
    // Fed in uneven pieces that straddle the 64-byte blocks.
    Sha256 h;
    // The step runs 1, 4, 13, 40, 24, 73 and so on, and is at least 1, so the loop ends. The first
    // four pieces reach byte 58 and the fifth crosses 64. `at` must advance before `step` changes,
    // or bytes would be skipped. substr cuts the last piece to what is left.
    for (std::size_t at = 0, step = 1; at < c.message.size(); at += step, step = step * 3 % 97 + 1)
      h.update(std::string_view(c.message).substr(at, step));
    EXPECT_EQ(h.hex(), c.digest) << c.message.size() << " bytes, fed in pieces";
  }
}

// Without the skip, the second function would run instructions that the processor does not have.
TEST(Sha256, TheInstructionPathMatchesThePlainOne) {
  if (!detail::sha256_instructions_available()) GTEST_SKIP() << "no SHA instructions on this processor";
  std::vector<std::uint8_t> data(64 * 37);
  std::uint32_t x = 12345;
  // The generator's state is kept in x by the inner assignment, and the unsigned arithmetic wraps.
  // The top byte is taken because the low bits of such a generator repeat quickly.
  for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  for (std::size_t blocks : {1u, 2u, 37u}) {
    // Both paths start from the same made-up state, so the block step is compared alone, with no
    // padding or digest text involved.
    std::uint32_t plain[8] = {1, 2, 3, 4, 5, 6, 7, 8}, fast[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    detail::sha256_blocks_plain(plain, data.data(), blocks);
    detail::sha256_blocks_instructions(fast, data.data(), blocks);
    EXPECT_TRUE(std::equal(plain, plain + 8, fast)) << blocks << " blocks";
  }
}

// The digest inputs spelled out byte by byte, as stored keys depend on them.
std::string u64le(std::uint64_t v) {
  // Lowest byte first whatever the host's byte order: 258 gives 02 01 and then six zero bytes.
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}
// A tag ends with a zero byte and a label begins with one. The byte is built as a one-character
// string because a "\0" literal would convert to an empty string.
std::string tag(const std::string& t) { return t + std::string(1, '\0'); }
std::string label(const std::string& l) { return std::string(1, '\0') + l; }

class SessionIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = (dir_.path() / "segnet.onnx").string();
    std::ofstream(model_, std::ios::binary) << "model bytes";
  }
  test::TempDir dir_;
  std::string model_;
};

TEST_F(SessionIdentity, DigestsTheModelContentAndEveryOption) {
  // The model enters as the 64-character hex digest of its content, not as raw bytes or a path.
  // Counts take eight bytes and switches one.
  const std::string expected =
      sha256_hex(tag("kyv-infer-session-v1") + sha256_hex(std::string("model bytes")) + label("intra=") + u64le(3) +
                 label("inter=") + u64le(0) + label("det=") + std::string(1, '\1') + label("gpu=") +
                 std::string(1, '\0') + label("optcache=") + std::string(1, '\0'));
  EXPECT_EQ(session_identity(model_, {3, -1, true, false}).text, expected);
  EXPECT_EQ(session_identity(model_, {3, 0, true, false}).text, expected);  // -1 counts as 0

  // A copy elsewhere shares the identity; each option changes it.
  const std::string copy = (dir_.path() / "copy.bin").string();
  std::filesystem::copy_file(model_, copy);
  EXPECT_EQ(session_identity(copy, {3, 0, true, false}).text, expected);
  // Each row changes one field of {3, 0, true, false}.
  const std::vector<SessionConfig> others = {
      {4, 0, true, false}, {3, 1, true, false}, {3, 0, false, false}, {3, 0, true, true}};
  for (const auto& c : others) EXPECT_NE(session_identity(model_, c).text, expected);
}

TEST_F(SessionIdentity, AnUnreadableModelFailsWithItsPath) {
  const std::string missing = (dir_.path() / "absent.onnx").string();
  try {
    session_identity(missing, {});
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "infer cache: cannot read " + missing);
  }
}

TEST(SessionIdentityForms, SyntheticAndDerivedIdentities) {
  // An empty name adds nothing after the tag, not even a separator.
  EXPECT_EQ(synthetic_session_identity("").text, sha256_hex(tag("kyv-infer-session-synthetic-v1")));
  const SessionFingerprint parent = synthetic_session_identity("decoder");
  EXPECT_EQ(parent.derived("loop").text,
            sha256_hex(tag("kyv-infer-session-derived-v1") + parent.text + std::string(1, '\0') + "loop"));
}

TEST(CacheKey, EncodesTheRunExactlyAndInOrder) {
  const std::string id(64, 'a');
  const auto a = f32_tensor("a", {2}, {1.0f, 2.0f});
  // An empty shape is a scalar: rank 0, no dimensions, yet one byte of content.
  const auto b = ml::u8_tensor("b", {}, {7});
  const std::string key = cache_key(id, {a, b}, {"y", "z"}, Reduction::class_argmax);

  std::string a_bytes(8, '\0');
  const float av[2] = {1.0f, 2.0f};
  std::memcpy(a_bytes.data(), av, 8);
  // Each tensor gives name length, name, type byte, rank, dimensions, byte count and bytes. The
  // lengths keep neighbouring fields from running into each other. A change here means that
  // entries stored under earlier keys are no longer found.
  const std::string expected =
      sha256_hex(tag("kyv-infer-cache-key-v1") + id + u64le(2) +                                       //
                 u64le(1) + "a" + std::string(1, '\1') + u64le(1) + u64le(2) + u64le(8) + a_bytes +    //
                 u64le(1) + "b" + std::string(1, '\3') + u64le(0) + u64le(1) + std::string(1, '\7') +  //
                 u64le(2) + u64le(1) + "y" + u64le(1) + "z" + label("reduce=") + std::string(1, '\2'));
  EXPECT_EQ(key, expected);

  EXPECT_NE(cache_key(id, {b, a}, {"y", "z"}, Reduction::class_argmax), key);
  EXPECT_NE(cache_key(id, {a, b}, {"z", "y"}, Reduction::class_argmax), key);
  EXPECT_NE(cache_key(id, {a, b}, {"y", "z"}, Reduction::none), key);
  EXPECT_NE(cache_key(id, {a, b}, {"y", "z"}, Reduction::last_axis_argmax), key);
  EXPECT_NE(cache_key(std::string(64, 'b'), {a, b}, {"y", "z"}, Reduction::class_argmax), key);
}

TEST(ModelLabel, IsTheFileNameWithoutItsLastExtension) {
  // The stem follows the last dot, but a leading dot starts no extension, and a path without a
  // file name falls back to "model".
  const std::vector<std::pair<std::string, std::string>> cases = {{"/models/segnet.onnx", "segnet"},
                                                                  {"derived/segnet-int8.onnx", "segnet-int8"},
                                                                  {"a/b.tar.gz", "b.tar"},
                                                                  {"dir/.hidden", ".hidden"},
                                                                  {"models/", "model"},
                                                                  {"", "model"}};
  for (const auto& [path, want] : cases) EXPECT_EQ(model_label(path), want) << path;
}

}  // namespace
}  // namespace kyv::ml::infer_cache
