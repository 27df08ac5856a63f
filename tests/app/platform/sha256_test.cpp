/*
 * Checks SHA-256 against fixed digests and the system's sha256sum, for input given whole, in
 * pieces and from files, and then checks the random source. The size of the pieces must never
 * change a digest.
 */
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/linux/random_source_linux.hpp"
#include "platform/sha256.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

using chorvale::testing::TempFolder;
using chorvale::testing::writeFile;

TEST(Sha256, KnownVectors) {
  const std::pair<std::string, const char*> vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [input, digest] : vectors) {
    EXPECT_EQ(hexLowercase(sha256(input)), digest) << input.size() << " bytes";
  }
  // Streamed in uneven pieces, the same digest.
  Sha256 h;
  std::string a(1000000, 'a');
  // 4099 is no multiple of the 64-byte SHA-256 block, so pieces cross block borders. The last one
  // is shorter: 243 full pieces leave 3943 bytes.
  for (std::size_t i = 0; i < a.size(); i += 4099) h.update(std::string_view(a).substr(i, 4099));
  EXPECT_EQ(hexLowercase(h.finish()), vectors[3].second);
}

// The digest of a 9 MiB file read in 4 MiB pieces (three reads, the last
// short), checked against coreutils' sha256sum.
TEST(Sha256, AFileStreamedInPieces) {
  TempFolder dir;
  std::string content(9 * 1024 * 1024, '\0');
  std::uint32_t x = 12345;
  for (auto& c : content) {
    // A fixed seed and wrapping 32-bit arithmetic give the same varied bytes on each run, so
    // pieces read twice or out of order would change the digest.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  writeFile(dir / "scan.pdf", content);

  std::string expected;
  if (FILE* p = ::popen(("sha256sum '" + (dir / "scan.pdf").string() + "'").c_str(), "r")) {
    // Holds 64 hex digits and a closing zero; the file name that sha256sum prints after them is
    // not read.
    char buf[65] = {};
    if (std::fread(buf, 1, 64, p) == 64) expected = buf;
    ::pclose(p);
  }
  ASSERT_EQ(expected.size(), 64u) << "sha256sum did not answer";
  for (std::size_t chunk : {kFileDigestChunkBytes, std::size_t{1024 * 1024}, std::size_t{7}}) {
    auto digest = sha256OfFile(dir / "scan.pdf", chunk);
    ASSERT_TRUE(digest);
    EXPECT_EQ(hexLowercase(*digest), expected) << chunk;
  }
  EXPECT_FALSE(sha256OfFile(dir / "missing.pdf"));
  EXPECT_FALSE(sha256OfFile(dir.path())) << "a folder cannot be read";
  writeFile(dir / "empty", "");
  // An empty file has a digest, unlike a missing one, which gives an empty optional.
  EXPECT_EQ(hexLowercase(*sha256OfFile(dir / "empty")), hexLowercase(sha256("")));
}

TEST(RandomSource, GivesTheBytesAskedForFreshEachTime) {
  OpenSslRandomSource random;
  auto a = random.randomBytes(32), b = random.randomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  // Two honest draws of 32 bytes agree with a chance of 1 in 2 to the power 256.
  EXPECT_NE(a, b);
  EXPECT_TRUE(random.randomBytes(0).empty());
}

}  // namespace
}  // namespace chorvale::platform
