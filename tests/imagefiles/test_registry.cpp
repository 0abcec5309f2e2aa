// Format registry: the program's table and its order, registration rules
// and their error texts, and lookups.
#include <gtest/gtest.h>

#include "imagefiles/fpimgformats.h"
#include "testutil.h"

namespace {

// The tests pass this class to the registry through ReaderClassOf and never decode with it, so its
// overrides do no work.
class NullReader : public TFPCustomImageReader {
 public:
  bool Detect(TStream&) override { return false; }
  void DecodeBody(TStream&, TFPCustomImage&) override {}
};

class NullWriter : public TFPCustomImageWriter {
 public:
  void InternalWrite(TStream&, TFPCustomImage&) override {}
};

// One expected registry record. The flags say whether the reader and writer class must be present
// or empty. The extension list is compared in lower case, while firstExtension keeps the case used
// at registration, which is why the "Netpbm format" row pairs "pnm;pgm;pbm;ppm" with "PNM".
struct ExpectedFormat {
  const char* name;
  const char* extensions;
  const char* firstExtension;
  bool reader;
  bool writer;
};

// The complete table in registration order.
const ExpectedFormat kTable[] = {
    {"BMP Format", "bmp", "bmp", true, true},
    {"Portable Network Graphics", "png", "png", true, true},
    {"Tagged Image File Format", "tif;tiff", "tif", true, true},
    {"Netpbm format", "pnm;pgm;pbm;ppm", "PNM", true, false},
    {"Netpbm Portable aNyMap", "pnm", "pnm", false, true},
    {"Netpbm Portable BitMap", "pbm", "pbm", false, true},
    {"Netpbm Portable GrayMap", "pgm", "pgm", false, true},
    {"Netpbm Portable PixelMap", "ppm", "ppm", false, true},
    {"JPEG Graphics", "jpg;jpeg", "jpg", true, true},
    {"GIF Graphics", "gif", "gif", true, false},
};

}  // namespace

// Ten records in the fixed order, each with exactly the classes the table
// names.
TEST(FormatRegistry, RecordsFollowTheFixedTable) {
  TImageHandlersManager& registry = FormatRegistry();
  ASSERT_EQ(registry.FormatCount(), 10);
  // Starting at -1 lets row 0 pass the first comparison. As each row must be strictly greater than
  // the last, a repeated format fails as well as a misplaced one.
  int previous = -1;
  for (int32_t i = 0; i < registry.FormatCount(); ++i) {
    const TIHData* data = registry.FormatAt(i);
    ASSERT_NE(data, nullptr);
    // The name is matched exactly, case included. An unknown name leaves -1, and the ASSERT_GE
    // below ends the test before kTable is indexed with it.
    int row = -1;
    for (int k = 0; k < 10; ++k)
      if (data->FormatName == kTable[k].name) row = k;
    ASSERT_GE(row, 0) << "unexpected format " << data->FormatName;
    EXPECT_GT(row, previous) << data->FormatName << " out of order";
    previous = row;
    EXPECT_EQ(data->ExtensionList, kTable[row].extensions);
    EXPECT_EQ(data->FirstExtension, kTable[row].firstExtension);
    if (!kTable[row].reader) {
      EXPECT_FALSE(data->ReaderClass) << data->FormatName;
    }
    if (!kTable[row].writer) {
      EXPECT_FALSE(data->WriterClass) << data->FormatName;
    }
    // Stricter than the order check above: if the record for row 3 were missing, row 4 would turn
    // up at index 3, still rising but no longer equal.
    EXPECT_EQ(row, i);
    EXPECT_EQ(static_cast<bool>(data->ReaderClass), kTable[row].reader) << data->FormatName;
    EXPECT_EQ(static_cast<bool>(data->WriterClass), kTable[row].writer) << data->FormatName;
  }
  // An index just past either end must give null.
  EXPECT_EQ(registry.FormatAt(registry.FormatCount()), nullptr);
  EXPECT_EQ(registry.FormatAt(-1), nullptr);
}

TEST(FormatRegistry, JpegRecordHasItsDecoder) {
  TImageHandlersManager& registry = FormatRegistry();
  // Lookup ignores ASCII case, but the record keeps its registered spelling.
  const TIHData* jpeg = registry.FindFormat("jpeg graphics");
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->FormatName, "JPEG Graphics");
  ASSERT_TRUE(registry.ReaderOf("JPEG GRAPHICS"));
  // ReaderOf yields something callable that creates a reader, so the ASSERT_TRUE before it must
  // hold first.
  EXPECT_NE(registry.ReaderOf("JPEG Graphics")(), nullptr);
  // 268435456 is 16384 x 16384.
  EXPECT_EQ(registry.MaxImagePixels(), 268435456);
}

TEST(FormatRegistry, RegistrationCreatesOrCompletesRecords) {
  // A local registry starts empty, so the counts below cover only this test's registrations.
  TImageHandlersManager registry;
  registry.RegisterReader("Netpbm format", "PNM;PGM;PBM;PPM", ReaderClassOf<NullReader>());
  registry.RegisterReader("JPEG Graphics", "jpg;jpeg", ReaderClassOf<NullReader>());
  // The writer joins the existing record despite the different case; its
  // own extension text is ignored.
  registry.RegisterWriter("JPEG graphics", "JFIF", WriterClassOf<NullWriter>());
  // Three registrations make two records. This has to be an ASSERT because the records fetched
  // below are dereferenced without a null check.
  ASSERT_EQ(registry.FormatCount(), 2);

  const TIHData* pnm = registry.FormatAt(0);
  EXPECT_EQ(pnm->ExtensionList, "pnm;pgm;pbm;ppm");
  EXPECT_EQ(pnm->FirstExtension, "PNM");
  EXPECT_TRUE(pnm->ReaderClass);
  EXPECT_FALSE(pnm->WriterClass);

  const TIHData* jpeg = registry.FormatAt(1);
  EXPECT_EQ(jpeg->FormatName, "JPEG Graphics");
  EXPECT_EQ(jpeg->ExtensionList, "jpg;jpeg");
  EXPECT_TRUE(jpeg->ReaderClass);
  EXPECT_TRUE(jpeg->WriterClass);

  // A record lacking a writer and an unknown name both give an empty class; only FindFormat tells
  // them apart, returning null for the unknown name.
  EXPECT_FALSE(registry.WriterOf("Netpbm format"));
  EXPECT_FALSE(registry.ReaderOf("no such format"));
  EXPECT_EQ(registry.FindFormat("no such format"), nullptr);
}

TEST(FormatRegistry, SecondClassOfAKindIsRefused) {
  TImageHandlersManager registry;
  registry.RegisterReader("JPEG Graphics", "jpg;jpeg", ReaderClassOf<NullReader>());
  registry.RegisterWriter("JPEG Graphics", "jpg;jpeg", WriterClassOf<NullWriter>());
  // The error quotes the name as spelled in the refused call, not as stored in the record.
  EXPECT_EQ(MessageOf([&] {
              registry.RegisterReader("jpeg GRAPHICS", "jpg", ReaderClassOf<NullReader>());
            }),
            "Image type \"jpeg GRAPHICS\" already has a reader class");
  EXPECT_EQ(MessageOf([&] {
              registry.RegisterWriter("Jpeg Graphics", "jpg", WriterClassOf<NullWriter>());
            }),
            "Image type \"Jpeg Graphics\" already has a writer class");
  // Neither refused call may leave an extra record behind.
  EXPECT_EQ(registry.FormatCount(), 1);
}

TEST(FormatRegistry, NamesFoldOnlyAsciiLetters) {
  TImageHandlersManager registry;
  // C3 A9 and C3 89 are the UTF-8 bytes of small and capital e acute, so the two lookups differ
  // only in whether that letter's case changes.
  registry.RegisterReader("Caf\xC3\xA9 Format", "cafe", ReaderClassOf<NullReader>());
  EXPECT_NE(registry.FindFormat("CAF\xC3\xA9 FORMAT"), nullptr);
  // Non-ASCII bytes compare exactly (no locale folding).
  EXPECT_EQ(registry.FindFormat("CAF\xC3\x89 FORMAT"), nullptr);
  // Extensions are lower-cased in ASCII only.
  registry.RegisterReader("Other", "\xC3\x89XT;Ab", ReaderClassOf<NullReader>());
  EXPECT_EQ(registry.FindFormat("other")->ExtensionList, "\xC3\x89xt;ab");
}
