/*
 * Checks how files, extensions and identifiers are matched to MIME types through GIO. Most checks
 * use the system's MIME database; the last test builds a tiny one in a temporary folder and hands
 * its parent to the constructor, so that the choice of extension can be predicted.
 */
#include <gtest/gtest.h>

#include "platform/linux/content_types_linux.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

using chorvale::testing::TempFolder;
using chorvale::testing::writeFile;

TEST(ContentTypes, FromNamesAndFromBytes) {
  TempFolder dir;
  GioContentTypes types;
  const std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n";
  // The length is given because the bytes contain zeros, at which a plain literal would be cut
  // off. The 16 bytes are the 8-byte signature, a 4-byte chunk length and IHDR.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<choir><part/></choir>\n";
  const std::string zip = std::string("PK\x03\x04\x14\0\0\0\0\0", 10);
  // The first four files are empty, so only the name can decide. The other five have no extension,
  // so the type has to come from their bytes.
  const struct {
    const char* name;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"Ave.pdf", "", "application/pdf"},     {"photo.png", "", "image/png"},
      {"shot.jpg", "", "image/jpeg"},         {"archive.zip", "", "application/zip"},
      {"score", pdf, "application/pdf"},      {"picture", png, "image/png"},
      {"page", xml, "application/xml"},       {"bundle", zip, "application/zip"},
      {"words", "Agnus Dei\n", "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / c.name, c.bytes);
    auto type = types.ofFile(dir / c.name);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->identifier, c.type);
  }
  // The name alone would suggest a PDF, but a file that does not exist gets no type.
  EXPECT_FALSE(types.ofFile(dir / "missing.pdf"));
  EXPECT_EQ(types.forExtension("pdf"), (ContentType{"application/pdf"}));
  EXPECT_FALSE(types.forExtension("no-such-extension-here"));
}

TEST(ContentTypes, KindsAndExtensions) {
  GioContentTypes types;
  const ContentType png{"image/png"}, pdf{"application/pdf"}, text{"text/plain"};
  EXPECT_TRUE(types.conforms(png, KnownType::image));
  EXPECT_FALSE(types.conforms(pdf, KnownType::image));
  EXPECT_TRUE(types.conforms(pdf, KnownType::pdf));
  EXPECT_TRUE(types.conforms(pdf, KnownType::data));
  EXPECT_FALSE(types.conforms(text, KnownType::xml));
  // The +xml suffix marks a type as XML, although it is also an image.
  EXPECT_TRUE(types.conforms(ContentType{"image/svg+xml"}, KnownType::xml));
  EXPECT_EQ(types.preferredExtension(pdf), "pdf");
  EXPECT_EQ(types.preferredExtension(png), "png");
  EXPECT_FALSE(types.preferredExtension(ContentType{"application/x-nothing-of-the-kind"}));
  EXPECT_EQ(types.withIdentifier("application/pdf"), pdf);
  EXPECT_FALSE(types.withIdentifier("application/x-nothing-of-the-kind"));
  // A MusicXML type is known only where the MIME database declares it; when
  // it is, it is a kind of XML.
  if (auto musicxml = types.known(KnownType::musicXML)) {
    EXPECT_TRUE(types.conforms(*musicxml, KnownType::xml));
  }
}

TEST(ContentTypes, AnExtensionFromAnotherMimeDatabase) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "mime");
  // Each line is weight, type and glob. For x-test the glob of weight 60 wins over the one of 50,
  // although it comes later. The pattern *.[ab]x stands for two endings, so it yields no single
  // extension.
  writeFile(dir / "mime" / "globs2",
            "# a comment\n50:application/x-test:*.tst\n60:application/x-test:*.test\n"
            "50:application/x-other:*.[ab]x\n");
  GioContentTypes types({dir.path().string()});
  EXPECT_EQ(types.preferredExtension(ContentType{"application/x-test"}), "test") << "the heaviest glob";
  EXPECT_FALSE(types.preferredExtension(ContentType{"application/x-other"})) << "no plain extension";
}

}  // namespace
}  // namespace chorvale::platform
