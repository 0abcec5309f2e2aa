// Loading: decoder choice by extension and by content, the wrapping of
// decoder failures in the table's texts, ReadImage/Accepts bookkeeping and
// progress routing. Most cases run against a private registry of scripted
// decoders laid out like the program's table, so they do not depend on
// which real decoders exist yet.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "imagefiles/fpimgformats.h"
#include "imagefiles/jpeg/fpreadjpeg.h"
#include "testutil_files.h"
#include "testutil.h"

namespace {

struct Script {
  std::vector<std::string> log;
  std::map<std::string, std::string> failures;  // decoder name -> message
  std::map<std::string, std::string> signatures;  // empty/absent: accepts all
  std::string detectThrows;                       // decoder whose Detect raises
};

class ScriptedReader : public TFPCustomImageReader {
 public:
  ScriptedReader(std::string name, std::shared_ptr<Script> script)
      : FName(std::move(name)), FScript(std::move(script)) {}

  bool Detect(TStream& stream) override {
    FScript->log.push_back("detect " + FName + "@" + std::to_string(stream.Position()));
    if (FScript->detectThrows == FName) throw std::runtime_error("boom");
    const std::string& sig = FScript->signatures[FName];
    std::string head(sig.size(), '\0');
    const int64_t got = stream.Read(head.data(), static_cast<int64_t>(head.size()));
    return got == static_cast<int64_t>(sig.size()) && head == sig;
  }

  void DecodeBody(TStream&, TFPCustomImage& image) override {
    FScript->log.push_back("decode " + FName);
    const auto failure = FScript->failures.find(FName);
    if (failure != FScript->failures.end()) throw std::runtime_error(failure->second);
    image.Resize(3, 2);
    image.SetPixelColor(0, 0, MakeFPColor(static_cast<uint16_t>(FName.size()), 0, 0));
  }

 private:
  std::string FName;
  std::shared_ptr<Script> FScript;
};

// The program's decoder records in their order, with scripted decoders.
struct ScriptedRegistry {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  TImageHandlersManager registry;

  ScriptedRegistry() {
    auto add = [&](const char* type, const char* exts, const char* name) {
      registry.RegisterReader(type, exts, [s = script, n = std::string(name)] {
        return std::unique_ptr<TFPCustomImageReader>(std::make_unique<ScriptedReader>(n, s));
      });
    };
    add("BMP Format", "bmp", "BMP");
    add("Portable Network Graphics", "png", "PNG");
    add("Tagged Image File Format", "tif;tiff", "TIFF");
    add("Netpbm format", "PNM;PGM;PBM;PPM", "PNM");
    add("JPEG Graphics", "jpg;jpeg", "JPEG");
    add("GIF Graphics", "gif", "GIF");
  }

  std::vector<std::string> Decoded() const {
    std::vector<std::string> names;
    for (const std::string& e : script->log)
      if (e.rfind("decode ", 0) == 0) names.push_back(e.substr(7));
    return names;
  }
};

}  // namespace

TEST(LoadFile, ExtensionChoosesCandidatesFromLastRecordDown) {
  struct Case {
    const char* name;
    std::vector<std::string> tried;
  };
  const std::vector<std::string> all = {"GIF", "JPEG", "PNM", "TIFF", "PNG", "BMP"};
  const Case cases[] = {
      {"photo.jpg", {"JPEG"}},
      {"photo.JPG", {"JPEG"}},
      {"photo.Jpeg", {"JPEG"}},
      {"photo.peg", {"JPEG"}},  // the tail of a registered extension
      {"photo.tif", {"TIFF"}},
      {"photo.tiff", {"TIFF"}},
      {"photo.if", {"GIF", "TIFF"}},
      {"photo.PGM", {"PNM"}},
      {"photo", all},
      {"photo.", all},
      {"dir.d/photo", all},  // a dot in a folder name is no extension
  };
  testutil::TempDir dir;
  std::filesystem::create_directory(dir.Path() / "dir.d");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRegistry fixture;
    for (const std::string& n : all) fixture.script->failures[n] = n + " failed";
    const std::string file = dir.File(c.name);
    testutil::WriteFileBytes(file, {1, 2, 3});
    TFPMemoryImage image(1, 1);
    // Every candidate fails, so the message is the last one tried.
    EXPECT_EQ(MessageOf([&] { LoadFile(image, file, fixture.registry); }),
              "Error while reading stream: " + c.tried.back() + " failed");
    EXPECT_EQ(fixture.Decoded(), c.tried);
  }
}

// A later candidate that reads the file wins over earlier failures.
TEST(LoadFile, SuccessOfALaterCandidateWins) {
  testutil::TempDir dir;
  const std::string file = dir.File("picture");
  testutil::WriteFileBytes(file, {1, 2, 3});
  ScriptedRegistry fixture;
  fixture.script->failures["GIF"] = "Unknown/Unsupported GIF image type";
  TFPMemoryImage image(1, 1);
  LoadFile(image, file, fixture.registry);
  EXPECT_EQ(fixture.Decoded(), (std::vector<std::string>{"GIF", "JPEG"}));
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(image.GetPixelColor(0, 0).Red, 4);  // "JPEG"
}

TEST(LoadFile, UnregisteredExtensionGoesToContentDetection) {
  testutil::TempDir dir;
  const std::string file = dir.File("picture.pcx");
  testutil::WriteFileBytes(file, {0x89, 'P', 'N', 'G', 0, 0});
  ScriptedRegistry fixture;
  fixture.script->signatures = {{"GIF", "GIF8"}, {"TIFF", "II*"}, {"PNG", "\x89PNG"}, {"BMP", "BM"}};
  fixture.script->failures = {{"JPEG", "JPEG error"}, {"PNM", "Not a valid PNM image."}};
  TFPMemoryImage image(1, 1);
  LoadFile(image, file, fixture.registry);
  // Every content test starts at the beginning of the stream; BMP is never
  // reached once PNG succeeded.
  EXPECT_EQ(fixture.script->log,
            (std::vector<std::string>{"detect GIF@0", "detect JPEG@0", "decode JPEG", "detect PNM@0",
                                      "decode PNM", "detect TIFF@0", "detect PNG@0", "decode PNG"}));
  EXPECT_EQ(image.Width(), 3);

  // A genuine PCX: the last failure is the Netpbm decoder's.
  testutil::WriteFileBytes(file, {0x0A, 5, 1, 8});
  ScriptedRegistry again;
  again.script->signatures = fixture.script->signatures;
  again.script->failures = fixture.script->failures;
  EXPECT_EQ(MessageOf([&] { LoadFile(image, file, again.registry); }),
            "Error while reading stream: Not a valid PNM image.");
}

TEST(LoadFile, MissingFiles) {
  testutil::TempDir dir;
  ScriptedRegistry fixture;
  TFPMemoryImage image(1, 1);
  const std::string jpg = dir.File("gone.jpg");
  EXPECT_EQ(MessageOf([&] { LoadFile(image, jpg, fixture.registry); }),
            "Error while reading stream: File \"" + jpg + "\" does not exist");
  // No candidate: the stream layer's own open error, unwrapped.
  const std::string pcx = dir.File("gone.pcx");
  EXPECT_EQ(MessageOf([&] { LoadFile(image, pcx, fixture.registry); }),
            "Unable to open file \"" + pcx + "\"");
  EXPECT_EQ(image.Width(), 1);
  // A folder does not count as an existing file.
  ScriptedReader reader("JPEG", fixture.script);
  EXPECT_EQ(MessageOf([&] { LoadFileWith(image, dir.Path().string(), reader); }),
            "File \"" + dir.Path().string() + "\" does not exist");
}

TEST(LoadStream, FailureTexts) {
  TFPMemoryImage image(1, 1);
  {
    // Nothing accepts the stream.
    TImageHandlersManager registry;
    auto script = std::make_shared<Script>();
    script->signatures["BMP"] = "BM";
    registry.RegisterReader("BMP Format", "bmp", [script] {
      return std::unique_ptr<TFPCustomImageReader>(std::make_unique<ScriptedReader>("BMP", script));
    });
    TMemoryStream stream(std::vector<uint8_t>{1, 2});
    EXPECT_EQ(MessageOf([&] { LoadStream(image, stream, registry); }),
              "Can't determine image type of stream");
  }
  {
    // A content test that raises is reported as such.
    ScriptedRegistry fixture;
    fixture.script->failures["GIF"] = "x";
    fixture.script->detectThrows = "JPEG";
    TMemoryStream stream(std::vector<uint8_t>{1, 2});
    EXPECT_EQ(MessageOf([&] { LoadStream(image, stream, fixture.registry); }),
              "Error while determining image type of stream: boom");
  }
}

namespace {

// Declares a picture of a fixed size and passes it through the size gate.
class SizedReader : public TFPCustomImageReader {
 public:
  bool Detect(TStream&) override { return true; }
  void DecodeBody(TStream&, TFPCustomImage& image) override {
    CheckImageSize(10, 10);
    image.Resize(10, 10);
  }
};

}  // namespace

// The size gate uses the limit of the registry a load goes through; a
// decoder used on its own keeps the process-wide limit or its own.
TEST(LoadStream, SizeLimitComesFromTheRegistryInUse) {
  const std::string refused = "Image size 10 x 10 is not supported (limit 99 pixels)";
  TImageHandlersManager registry;
  registry.SetMaxImagePixels(99);
  registry.RegisterReader("Sized", "sized", ReaderClassOf<SizedReader>());
  const int64_t globalLimit = FormatRegistry().MaxImagePixels();
  ASSERT_GE(globalLimit, 100);

  TFPMemoryImage image(1, 1);
  TMemoryStream stream(std::vector<uint8_t>{1});
  EXPECT_EQ(MessageOf([&] { LoadStream(image, stream, registry); }),
            "Error while reading stream: " + refused);
  testutil::TempDir dir;
  const std::string file = dir.File("a.sized");
  testutil::WriteFileBytes(file, {1});
  EXPECT_EQ(MessageOf([&] { LoadFile(image, file, registry); }),
            "Error while reading stream: " + refused);

  registry.SetMaxImagePixels(100);
  EXPECT_EQ(MessageOf([&] { LoadStream(image, stream, registry); }), "(no exception)");
  EXPECT_EQ(MessageOf([&] { LoadFile(image, file, registry); }), "(no exception)");
  EXPECT_EQ(FormatRegistry().MaxImagePixels(), globalLimit);

  SizedReader reader;
  EXPECT_EQ(reader.MaxImagePixels(), globalLimit);
  EXPECT_EQ(MessageOf([&] { LoadStreamWith(image, stream, reader); }), "(no exception)");
  reader.SetMaxImagePixels(99);
  stream.SetPosition(0);
  EXPECT_EQ(MessageOf([&] { LoadStreamWith(image, stream, reader); }), refused);
}

TEST(ReadImage, ChecksBindsAndClears) {
  auto script = std::make_shared<Script>();
  script->signatures["X"] = "X";
  ScriptedReader reader("X", script);
  TFPMemoryImage image(1, 1);
  EXPECT_EQ(MessageOf([&] { reader.ReadImage(nullptr, image); }), "No stream to write to");
  EXPECT_EQ(MessageOf([&] { reader.Accepts(nullptr); }), "No stream to write to");

  TMemoryStream wrong(std::vector<uint8_t>{'Y'});
  EXPECT_EQ(MessageOf([&] { reader.ReadImage(&wrong, image); }), "Wrong image format");
  EXPECT_EQ(reader.TheStream(), nullptr);
  EXPECT_EQ(reader.TheImage(), nullptr);

  // A palette image has its palette emptied before decoding.
  image.SetPaletteMode(true);
  image.Palette()->Append(MakeFPColor(1, 2, 3));
  image.Palette()->Append(MakeFPColor(4, 5, 6));
  TMemoryStream right(std::vector<uint8_t>{'X'});
  reader.ReadImage(&right, image);
  EXPECT_EQ(image.Palette()->EntryCount(), 1);  // only the decoded colour
  EXPECT_EQ(reader.TheStream(), nullptr);

  // Without an image, a new one of the fallback class is filled.
  right.SetPosition(0);
  std::unique_ptr<TFPCustomImage> made = reader.ReadImage(&right);
  ASSERT_NE(dynamic_cast<TFPMemoryImage*>(made.get()), nullptr);
  EXPECT_EQ(made->Width(), 3);
}

TEST(ReportProgress, GoesToHandlerEventElseToTheImage) {
  struct Probe : TFPCustomImageReader {
    bool Detect(TStream&) override { return true; }
    void DecodeBody(TStream&, TFPCustomImage&) override {
      bool go = true;
      ReportProgress(TFPImgProgressStage::psRunning, 42, false, TRect{}, "m", go);
    }
  } reader;
  std::vector<std::string> seen;
  TFPMemoryImage image(1, 1);
  image.ProgressHandler = [&](const void* sender, TFPImgProgressStage, uint8_t percent, bool,
                              const TRect&, const std::string&, bool&) {
    seen.push_back(std::string(sender == &reader ? "image<-reader " : "image<-? ") +
                   std::to_string(percent));
  };
  TMemoryStream stream(std::vector<uint8_t>{0});
  reader.ReadImage(&stream, image);
  reader.ProgressEvent = [&](const void* sender, TFPImgProgressStage, uint8_t percent, bool,
                             const TRect&, const std::string&, bool&) {
    seen.push_back(std::string(sender == &reader ? "event " : "event? ") + std::to_string(percent));
  };
  reader.ReadImage(&stream, image);
  EXPECT_EQ(seen, (std::vector<std::string>{"image<-reader 42", "event 42"}));

  // Neither an event nor an image being processed: nothing happens.
  reader.ProgressEvent = nullptr;
  bool go = true;
  reader.ReportProgress(TFPImgProgressStage::psEnding, 100, false, TRect{}, "", go);
  EXPECT_TRUE(go);
}

// The real registry: a JPEG loads by any matching or missing extension and
// through content detection; an empty .jpg is an error, not a blank image.
TEST(LoadFile, RealJpegByNameAndByContent) {
  const auto picture = testutil::MakePicture(16, 8, 3, [](int x, int y, uint8_t* px) {
    px[0] = static_cast<uint8_t>(x * 16);
    px[1] = static_cast<uint8_t>(y * 32);
    px[2] = 128;
  });
  const std::vector<uint8_t> jpeg = testutil::EncodeJpeg(picture);
  testutil::TempDir dir;
  TFPMemoryImage reference(1, 1);
  TMemoryStream memory{std::vector<uint8_t>(jpeg)};
  TFPReaderJPEG reader;
  LoadStreamWith(reference, memory, reader);
  ASSERT_EQ(reference.Width(), 16);

  for (const char* name : {"a.jpg", "b.JPG", "c.Jpeg", "d", "e.pcx"}) {
    SCOPED_TRACE(name);
    testutil::WriteFileBytes(dir.File(name), jpeg);
    TFPMemoryImage image(1, 1);
    LoadFile(image, dir.File(name));
    ASSERT_EQ(image.Width(), 16);
    ASSERT_EQ(image.Height(), 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(image.GetPixelColor(x, y), reference.GetPixelColor(x, y));
  }

  testutil::WriteFileBytes(dir.File("empty.jpg"), {});
  TFPMemoryImage image(1, 1);
  EXPECT_EQ(MessageOf([&] { LoadFile(image, dir.File("empty.jpg")); }),
            "Error while reading stream: JPEG error");
  EXPECT_EQ(image.Width(), 1);
}

namespace {

// Hands out rows when given a consumer: Begin, one row, then fails when
// told to; counts its decodes and whether each went to the consumer.
class RowReader : public TFPCustomImageReader {
 public:
  RowReader(bool fails, std::shared_ptr<std::vector<std::string>> log)
      : FFails(fails), FLog(std::move(log)) {}
  bool Detect(TStream&) override { return true; }
  bool HandsOutRows() const override { return true; }
  void DecodeBody(TStream&, TFPCustomImage& image) override {
    const TFPColor row[2] = {MakeFPColor(1, 2, 3), MakeFPColor(4, 5, 6)};
    if (fprows::TRowSink* consumer = RowConsumer()) {
      FLog->push_back("rows");
      consumer->Begin(2, 1);
      consumer->PutRow(0, row);
    } else {
      FLog->push_back("image");
      image.Resize(2, 1);
      image.SetPixelColor(0, 0, row[0]);
    }
    if (FFails) throw std::runtime_error("row reader failed");
    if (RowConsumer()) RowConsumer()->End();
  }

 private:
  bool FFails;
  std::shared_ptr<std::vector<std::string>> FLog;
};

struct CountingConsumer : fprows::TRowSink {
  void Begin(int32_t, int32_t) override { ++begins; }
  void PutRow(int32_t, const TFPColor*) override { ++rows; }
  void End() override { ended = true; }
  int begins = 0, rows = 0;
  bool ended = false;
};

}  // namespace

TEST(LoadOptions, RowConsumerTakesTheRowsOfReadersThatHandThemOut) {
  const struct {
    const char* name;
    bool fails;
    bool viaFile;
    std::vector<std::string> log;
  } cases[] = {
      // Decoded once, into the consumer; the image is left alone.
      {"success, file", false, true, {"rows"}},
      {"success, content", false, false, {"rows"}},
      // A failure after the first row pass decodes once more into the image.
      {"failure, file", true, true, {"rows", "image"}},
      {"failure, content", true, false, {"rows", "image"}},
  };
  testutil::TempDir dir;
  const std::string name = dir.File("pic.row");
  testutil::WriteFileBytes(name, {'R'});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<std::vector<std::string>>();
    TImageHandlersManager registry;
    registry.RegisterReader("Rows", "row", [log, fails = c.fails] {
      return std::unique_ptr<TFPCustomImageReader>(std::make_unique<RowReader>(fails, log));
    });
    CountingConsumer consumer;
    TLoadOptions options;
    options.RowConsumer = &consumer;
    TFPMemoryImage image(1, 1);
    TMemoryStream stream{std::vector<uint8_t>{'R'}};
    const auto load = [&] {
      if (c.viaFile)
        LoadFile(image, name, registry, options);
      else
        LoadStream(image, stream, registry, options);
    };
    if (c.fails) {
      EXPECT_EQ(MessageOf<FPImageException>(load), "Error while reading stream: row reader failed");
      EXPECT_EQ(image.Width(), 2);  // as the plain failed decode leaves it
      EXPECT_FALSE(consumer.ended);
    } else {
      load();
      EXPECT_EQ(image.Width(), 1);
      EXPECT_TRUE(consumer.ended);
    }
    EXPECT_EQ(consumer.begins, 1);
    EXPECT_EQ(consumer.rows, 1);
    EXPECT_EQ(*log, c.log);
  }
}

TEST(LoadOptions, ReadersWithoutRowsFillTheImageAndTheLimitOverridesTheRegistry) {
  ScriptedRegistry fixture;
  CountingConsumer consumer;
  TLoadOptions options;
  options.RowConsumer = &consumer;
  TFPMemoryImage image(1, 1);
  TMemoryStream stream{std::vector<uint8_t>{'x'}};
  fixture.script->failures["GIF"] = "no";
  fixture.script->failures["JPEG"] = "no";
  LoadStream(image, stream, fixture.registry, options);
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(consumer.begins, 0);

  // The options' pixel limit wins over the registry's.
  struct Sized : TFPCustomImageReader {
    bool Detect(TStream&) override { return true; }
    void DecodeBody(TStream&, TFPCustomImage& img) override {
      CheckImageSize(10, 10);
      img.Resize(10, 10);
    }
  };
  TImageHandlersManager registry;
  registry.RegisterReader("Sized", "sz", ReaderClassOf<Sized>());
  TLoadOptions small;
  small.MaxImagePixels = 99;
  TMemoryStream again{std::vector<uint8_t>{'x'}};
  EXPECT_EQ(MessageOf<FPImageException>([&] { LoadStream(image, again, registry, small); }),
            "Error while reading stream: Image size 10 x 10 is not supported (limit 99 pixels)");
  small.MaxImagePixels = 100;
  LoadStream(image, again, registry, small);
  EXPECT_EQ(image.Width(), 10);
}
