// Extra readers: the process-wide registry keeps exactly its ten records and
// no extras; a registry with the photo formats added keeps the same records
// and tries its extra readers, by content and in order, only after loading
// through the records failed, raising the records' failure unchanged when
// none decodes. Real WebP, HEIF and AVIF files load under any name through
// such a registry; files nothing reads fail exactly as before.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "builders/heifbuilder.h"
#include "builders/webpbuilder.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/photo/fpreadheif.h"
#include "imagefiles/photo/fpreadwebp.h"
#include "testutil.h"
#include "testutil_files.h"

namespace {

using namespace bytebuild;

TEST(ExtraReaders, TheProcessWideRegistryHasTenRecordsAndNoExtras) {
  const TImageHandlersManager& global = FormatRegistry();
  EXPECT_EQ(global.FormatCount(), 10);
  EXPECT_EQ(global.ExtraCount(), 0);
  EXPECT_EQ(global.ExtraAt(0), nullptr);

  const auto extended = NewRegistryWithExtraFormats();
  ASSERT_EQ(extended->FormatCount(), 10);
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(extended->FormatAt(i)->FormatName, global.FormatAt(i)->FormatName);
    EXPECT_EQ(extended->FormatAt(i)->ExtensionList, global.FormatAt(i)->ExtensionList);
    EXPECT_EQ(static_cast<bool>(extended->FormatAt(i)->ReaderClass),
              static_cast<bool>(global.FormatAt(i)->ReaderClass));
  }
  ASSERT_EQ(extended->ExtraCount(), 2);
  EXPECT_EQ(extended->ExtraAt(0)->FormatName, "WebP Image");
  EXPECT_EQ(extended->ExtraAt(0)->ExtensionList, "webp");
  EXPECT_EQ(extended->ExtraAt(1)->FormatName, "HEIF Image");
  EXPECT_EQ(extended->ExtraAt(1)->ExtensionList, "heic;heif;avif");
  EXPECT_EQ(extended->ExtraAt(1)->FirstExtension, "heic");
  EXPECT_EQ(extended->ExtraAt(2), nullptr);
  EXPECT_EQ(extended->ExtraAt(-1), nullptr);
  // Extra readers are no records: a type name lookup does not find them.
  EXPECT_EQ(extended->FindFormat("WebP Image"), nullptr);
}

// Decoders that log what is asked of them: Detect passes when the stream's
// first byte is the letter given (any byte for '*'); DecodeBody fails when
// told to, else makes a 2 x 1 image whose first red channel names it.
struct Log {
  std::vector<std::string> entries;
};

class LoggingReader : public TFPCustomImageReader {
 public:
  LoggingReader(std::string name, char accepts, bool fails, std::shared_ptr<Log> log)
      : FName(std::move(name)), FAccepts(accepts), FFails(fails), FLog(std::move(log)) {}

  bool Detect(TStream& stream) override {
    FLog->entries.push_back("detect " + FName + "@" + std::to_string(stream.Position()));
    uint8_t first = 0;
    return stream.Read(&first, 1) == 1 && (FAccepts == '*' || first == FAccepts);
  }
  void DecodeBody(TStream&, TFPCustomImage& image) override {
    FLog->entries.push_back("decode " + FName);
    if (FFails) throw std::runtime_error(FName + " failed");
    image.Resize(2, 1);
    image.SetPixelColor(0, 0, MakeFPColor(static_cast<uint16_t>(FName.back()), 0, 0));
  }

 private:
  std::string FName;
  char FAccepts;
  bool FFails;
  std::shared_ptr<Log> FLog;
};

struct LoggingRegistry {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  TImageHandlersManager registry;

  auto Class(const std::string& name, char accepts, bool fails) {
    return [l = log, name, accepts, fails] {
      return std::unique_ptr<TFPCustomImageReader>(
          std::make_unique<LoggingReader>(name, accepts, fails, l));
    };
  }
  // One record "rec" for .rec files (content test: anything), then extras.
  LoggingRegistry(bool recordFails, bool lastExtrasFail) {
    registry.RegisterReader("Record", "rec", Class("rec", '*', recordFails));
    registry.RegisterExtraReader("Extra 1", "x1", Class("x1", 'Q', false));  // never detects
    registry.RegisterExtraReader("Extra 2", "x2", Class("x2", 'P', true));   // detects, fails
    registry.RegisterExtraReader("Extra 3", "x3", Class("x3", 'P', lastExtrasFail));
    registry.RegisterExtraReader("Extra 4", "x4", Class("x4", 'P', lastExtrasFail));
  }
};

TEST(ExtraReaders, TriedInOrderByContentOnlyWhenTheRecordsFail) {
  testutil::TempDir dir;
  testutil::WriteFileBytes(dir.File("a.rec"), {'P', 'i', 'c'});
  testutil::WriteFileBytes(dir.File("a.other"), {'P', 'i', 'c'});
  const std::vector<std::string> extras = {"detect x1@0", "detect x2@0", "decode x2",
                                           "detect x3@0", "decode x3"};
  const struct {
    const char* name;
    bool recordFails, lastExtrasFail;
    std::string file;  // empty: LoadStream
    std::vector<std::string> log;
    std::string message;  // empty: loads, by x3 when the record failed
  } cases[] = {
      {"record reads it", false, false, "a.rec", {"detect rec@0", "decode rec"}, ""},
      {"record fails, third extra reads it", true, false, "a.rec", {"detect rec@0", "decode rec"}, ""},
      // An extra reader that recognised the file and failed has the last word.
      {"all fail", true, true, "a.rec", {"detect rec@0", "decode rec"}, "Error while reading stream: x4 failed"},
      {"by content, record reads it", false, false, "a.other", {"detect rec@0", "decode rec"}, ""},
      // Content detection tries the extras once, not again for LoadFile.
      {"by content, all fail", true, true, "a.other", {"detect rec@0", "decode rec"},
       "Error while reading stream: x4 failed"},
      {"stream, third extra reads it", true, false, "", {"detect rec@0", "decode rec"}, ""},
      {"stream, all fail", true, true, "", {"detect rec@0", "decode rec"},
       "Error while reading stream: x4 failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoggingRegistry fixture(c.recordFails, c.lastExtrasFail);
    std::vector<std::string> expected = c.log;
    if (c.recordFails) {
      expected.insert(expected.end(), extras.begin(), extras.end());
      if (c.lastExtrasFail) expected.insert(expected.end(), {"detect x4@0", "decode x4"});
    }
    TFPMemoryImage image(1, 1);
    TMemoryStream stream{std::vector<uint8_t>{'P', 'i', 'c'}};
    const auto load = [&] {
      if (c.file.empty())
        LoadStream(image, stream, fixture.registry);
      else
        LoadFile(image, dir.File(c.file), fixture.registry);
    };
    if (c.message.empty()) {
      load();
      EXPECT_EQ(image.Width(), 2);
      EXPECT_EQ(image.GetPixelColor(0, 0).Red, c.recordFails ? '3' : 'c');
    } else {
      EXPECT_EQ(MessageOf<FPImageException>(load), c.message);
    }
    EXPECT_EQ(fixture.log->entries, expected);
  }
}

TEST(ExtraReaders, FailuresBeforeAnyDecoderStayAsTheyWere) {
  testutil::TempDir dir;
  LoggingRegistry fixture(true, false);
  TFPMemoryImage image(1, 1);
  // A vanished file of a registered extension: text 13 carrying text 2.
  const std::string missing = dir.File("gone.rec");
  EXPECT_EQ(MessageOf<FPImageException>([&] { LoadFile(image, missing, fixture.registry); }),
            "Error while reading stream: File \"" + missing + "\" does not exist");
  // Of an unregistered extension: the stream layer's open error.
  const std::string other = dir.File("gone.other");
  EXPECT_EQ(MessageOf<StreamException>([&] { LoadFile(image, other, fixture.registry); }),
            "Unable to open file \"" + other + "\"");
  EXPECT_EQ(image.Width(), 1);
}

// The photo files of every extra format this machine can write, with the
// reader that must decode them.
struct PhotoFile {
  std::string name;
  Bytes bytes;
  std::function<std::unique_ptr<TFPCustomImageReader>()> reader;
};

std::vector<PhotoFile> PhotoFiles() {
  std::vector<PhotoFile> files;
  Bytes rgba;
  for (int i = 0; i < 12 * 8; ++i) rgba.insert(rgba.end(), {uint8_t(i * 2), uint8_t(255 - i), 40, 255});
  files.push_back({"webp", WebPStill({12, 8, true, 100}, rgba), ReaderClassOf<TFPReaderWebP>()});
  std::vector<uint16_t> rgb;
  for (int i = 0; i < 12 * 8; ++i) rgb.insert(rgb.end(), {uint16_t(i * 2), uint16_t(255 - i), 40});
  for (const auto& [name, format] : {std::pair{"heic", heif_compression_HEVC},
                                     std::pair{"avif", heif_compression_AV1}}) {
    if (!HeifEncoderAvailable(format)) {
      std::printf("[  SKIPPED ] no %s encoder in this libheif\n", name);
      continue;
    }
    HeifRecipe recipe;
    recipe.Format = format;
    recipe.Width = 12;
    recipe.Height = 8;
    files.push_back({name, HeifEncode(recipe, rgb), ReaderClassOf<TFPReaderHEIF>()});
  }
  return files;
}

TEST(ExtraReaders, PhotoFilesLoadUnderAnyName) {
  const auto extended = NewRegistryWithExtraFormats();
  testutil::TempDir dir;
  for (const PhotoFile& photo : PhotoFiles()) {
    TFPMemoryImage reference(1, 1);
    TMemoryStream memory{photo.bytes};
    LoadStreamWith(reference, memory, *photo.reader());
    for (const std::string& name : {"x." + photo.name, std::string("x.jpg"), std::string("x.PNG"),
                                   std::string("x.gif"), std::string("x")}) {
      SCOPED_TRACE(photo.name + " as " + name);
      testutil::WriteFileBytes(dir.File(name), photo.bytes);
      TFPMemoryImage image(1, 1);
      LoadFile(image, dir.File(name), *extended);
      ASSERT_EQ(image.Width(), 12);
      ASSERT_EQ(image.Height(), 8);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
          ASSERT_EQ(image.GetPixelColor(x, y), reference.GetPixelColor(x, y));
      // The fixed formats alone do not read it.
      TFPMemoryImage plain(1, 1);
      EXPECT_THROW(LoadFile(plain, dir.File(name)), FPImageException);
    }
    TMemoryStream stream{photo.bytes};
    TFPMemoryImage image(1, 1);
    LoadStream(image, stream, *extended);
    EXPECT_EQ(image.GetPixelColor(11, 7), reference.GetPixelColor(11, 7));
  }
}

TEST(ExtraReaders, FilesNothingReadsFailWithTheSameMessage) {
  const auto extended = NewRegistryWithExtraFormats();
  testutil::TempDir dir;
  const std::string text = "Just some text, not a picture.\n";
  for (const char* name : {"t.webp", "t.heic", "t.avif", "t.jpg", "t.png", "t.gif", "t"}) {
    SCOPED_TRACE(name);
    const Bytes bytes(text.begin(), text.end());
    testutil::WriteFileBytes(dir.File(name), bytes);
    TFPMemoryImage image(1, 1), plain(1, 1);
    const std::string before = MessageOf<FPImageException>([&] { LoadFile(plain, dir.File(name)); });
    EXPECT_EQ(before.rfind("Error while reading stream: ", 0), 0u) << before;
    EXPECT_EQ(MessageOf<FPImageException>([&] { LoadFile(image, dir.File(name), *extended); }), before);

    TMemoryStream stream{bytes}, plainStream{bytes};
    EXPECT_EQ(MessageOf<FPImageException>([&] { LoadStream(image, stream, *extended); }),
              MessageOf<FPImageException>([&] { LoadStream(plain, plainStream); }));
  }
}

// A damaged photo file is recognised by its reader, whose failure is what
// the user sees, under any name and from a stream.
TEST(ExtraReaders, DamagedPhotoFilesReportTheirOwnReader) {
  const auto extended = NewRegistryWithExtraFormats();
  testutil::TempDir dir;
  for (const PhotoFile& photo : PhotoFiles()) {
    const std::string prefix = std::string("Error while reading stream: ") +
                               (photo.name == "webp" ? SWebPErrorPrefix : SHEIFErrorPrefix);
    const Bytes cut(photo.bytes.begin(), photo.bytes.begin() + 60);
    for (const std::string& name : {"cut." + photo.name, "cut-" + photo.name + ".jpg",
                                    "cut-" + photo.name}) {
      SCOPED_TRACE(name);
      testutil::WriteFileBytes(dir.File(name), cut);
      TFPMemoryImage image(1, 1);
      const std::string message =
          MessageOf<FPImageException>([&] { LoadFile(image, dir.File(name), *extended); });
      EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    }
    TMemoryStream stream{cut};
    TFPMemoryImage image(1, 1);
    const std::string message = MessageOf<FPImageException>([&] { LoadStream(image, stream, *extended); });
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
  }
}

// Memory exhaustion in an extra reader is never taken for "not this format".
TEST(ExtraReaders, OutOfMemoryIsNeverSwallowed) {
  struct Starved : TFPCustomImageReader {
    bool Detect(TStream&) override { return true; }
    void DecodeBody(TStream&, TFPCustomImage&) override { throw std::bad_alloc(); }
  };
  struct StarvedDetect : TFPCustomImageReader {
    bool Detect(TStream&) override { throw std::bad_alloc(); }
    void DecodeBody(TStream&, TFPCustomImage&) override {}
  };
  struct Refuses : TFPCustomImageReader {
    bool Detect(TStream&) override { return false; }
    void DecodeBody(TStream&, TFPCustomImage&) override {}
  };
  for (const bool inDetect : {false, true}) {
    SCOPED_TRACE(inDetect ? "content test" : "decode");
    TImageHandlersManager registry;
    registry.RegisterReader("Record", "rec", [] {
      return std::unique_ptr<TFPCustomImageReader>(std::make_unique<Refuses>());
    });
    registry.RegisterExtraReader("Extra", "x", [inDetect]() -> std::unique_ptr<TFPCustomImageReader> {
      if (inDetect) return std::make_unique<StarvedDetect>();
      return std::make_unique<Starved>();
    });
    TFPMemoryImage image(1, 1);
    TMemoryStream stream{Bytes{'P'}};
    EXPECT_EQ(MessageOf<FPImageException>([&] { LoadStream(image, stream, registry); }),
              "Error while reading stream: Out of memory");
  }
}

}  // namespace
