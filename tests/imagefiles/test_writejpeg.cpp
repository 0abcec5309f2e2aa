// JPEG encoder: the file the program writes (quality 98, baseline, JFIF),
// the high-byte hand-over of 16-bit channels, grey and progressive output,
// progress reports and the "JPEG error" paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagefiles/jpeg/fpreadjpeg.h"
#include "imagefiles/jpeg/fpwritejpeg.h"
#include "imagefiles/png/fpwritepng.h"
#include "testutil_enc.h"
#include "testutil_files.h"

using namespace encutil;

namespace {

// libjpeg's accurate IDCT, so that flat areas come back exactly.
testutil::RawPicture DecodeJpeg(const Bytes& file) {
  return testutil::DecodeJpegPlain(file, JCS_UNKNOWN, JDCT_ISLOW);
}

// The luminance table of the JPEG standard (Annex K), in zigzag order as
// DQT stores it, and libjpeg's quality scaling of it with baseline forced.
const int StdLuminance[64] = {16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,
                              26, 24, 22, 22, 24, 49, 35, 37, 29, 40, 58, 51, 61, 60, 57, 51,
                              56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87,
                              95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};

int ScaledEntry(int entry, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  const int v = (entry * scale + 50) / 100;
  return v < 1 ? 1 : v > 255 ? 255 : v;
}

// The first DQT table of the file (table 0, the luminance one).
std::vector<int> FirstQuantTable(const Bytes& file) {
  const size_t dqt = FindJpegMarker(file, 0xDB);
  if (dqt == std::string::npos) return {};
  EXPECT_EQ(file[dqt + 4] >> 4, 0) << "8-bit table";
  return std::vector<int>(file.begin() + static_cast<long>(dqt + 5),
                          file.begin() + static_cast<long>(dqt + 5 + 64));
}

TEST(WriteJpeg, ProgramSettingsGiveBaselineJfifAtQualityNinetyEight) {
  auto image = MakeImage(48, 32, [](int32_t x, int32_t y) {
    return MakeFPColor(static_cast<uint16_t>(x * 1300), static_cast<uint16_t>(y * 2000), 0x8000);
  });
  TFPWriterJPEG writer;
  EXPECT_EQ(writer.Quality, 75);
  writer.Quality = 98;
  const Bytes file = Encode(writer, *image);

  ASSERT_GT(file.size(), 20u);
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xD8);
  // APP0 JFIF right after SOI.
  EXPECT_EQ(file[2], 0xFF);
  EXPECT_EQ(file[3], 0xE0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[6]), 5), std::string("JFIF\0", 5));
  EXPECT_NE(FindJpegMarker(file, 0xC0), std::string::npos) << "baseline SOF0";
  EXPECT_EQ(FindJpegMarker(file, 0xC2), std::string::npos);
  EXPECT_EQ(file[file.size() - 2], 0xFF);
  EXPECT_EQ(file[file.size() - 1], 0xD9);

  std::vector<int> expected;
  for (int e : StdLuminance) expected.push_back(ScaledEntry(e, 98));
  EXPECT_EQ(FirstQuantTable(file), expected);

  const testutil::RawPicture picture = DecodeJpeg(file);
  EXPECT_EQ(picture.width, 48);
  EXPECT_EQ(picture.height, 32);
  EXPECT_EQ(picture.components, 3);
}

TEST(WriteJpeg, DefaultQualityIsSeventyFive) {
  auto image = Uniform(8, 8, OpaqueBlack);
  TFPWriterJPEG writer;
  std::vector<int> expected;
  for (int e : StdLuminance) expected.push_back(ScaledEntry(e, 75));
  EXPECT_EQ(FirstQuantTable(Encode(writer, *image)), expected);
}

// Flat 16 x 16 areas survive quality 100 exactly (only the DC term is
// left), so what libjpeg was handed shows in the decoded samples.
TEST(WriteJpeg, ChannelsAreHandedOverAsTheirHighBytes) {
  const struct {
    TFPColor Color;
    int R, G, B;
  } cases[] = {
      {MakeFPColor(257, 257, 257), 1, 1, 1},
      {MakeFPColor(0x01FF, 0x01FF, 0x01FF), 1, 1, 1},  // the high byte, not rounded
      {MakeFPColor(0xFFFF, 0xFFFF, 0xFFFF, 0), 255, 255, 255},  // alpha ignored
      {MakeFPColor(0x80FF, 0x80FF, 0x80FF), 128, 128, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.R);
    auto image = Uniform(16, 16, c.Color);
    TFPWriterJPEG writer;
    writer.Quality = 100;
    const testutil::RawPicture p = DecodeJpeg(Encode(writer, *image));
    EXPECT_EQ(p.At(5, 5)[0], c.R);
    EXPECT_EQ(p.At(5, 5)[1], c.G);
    EXPECT_EQ(p.At(5, 5)[2], c.B);
  }
  // Pure red goes through YCbCr; it comes back within libjpeg's rounding.
  auto red = Uniform(16, 16, MakeFPColor(65535, 0, 0));
  TFPWriterJPEG writer;
  writer.Quality = 100;
  const testutil::RawPicture p = DecodeJpeg(Encode(writer, *red));
  EXPECT_NEAR(p.At(8, 8)[0], 255, 1);
  EXPECT_NEAR(p.At(8, 8)[1], 0, 1);
  EXPECT_NEAR(p.At(8, 8)[2], 0, 1);
}

TEST(WriteJpeg, GreyAndProgressiveOptions) {
  auto image = MakeImage(40, 24, [](int32_t x, int32_t y) {
    return MakeFPColor(static_cast<uint16_t>(x * 1600), static_cast<uint16_t>(y * 2700), 0);
  });
  TFPWriterJPEG grey;
  grey.GreyOutput = true;
  const testutil::RawPicture g = DecodeJpeg(Encode(grey, *image));
  EXPECT_EQ(g.components, 1);
  EXPECT_FALSE(g.progressive);

  TFPWriterJPEG progressive;
  progressive.Progressive = true;
  const Bytes file = Encode(progressive, *image);
  EXPECT_NE(FindJpegMarker(file, 0xC2), std::string::npos) << "progressive SOF2";
  const testutil::RawPicture p = DecodeJpeg(file);
  EXPECT_TRUE(p.progressive);
  EXPECT_EQ(p.components, 3);
  EXPECT_EQ(p.width, 40);
}

TEST(WriteJpeg, OurDecoderReadsWhatWeWrite) {
  auto image = Uniform(16, 16, MakeFPColor(0x4000, 0x4000, 0x4000));
  TFPWriterJPEG writer;
  writer.Quality = 100;
  TMemoryStream stream;
  SaveStreamWith(*image, stream, writer);
  stream.SetPosition(0);
  TFPMemoryImage decoded(1, 1);
  TFPReaderJPEG reader;
  LoadStreamWith(decoded, stream, reader);
  ASSERT_EQ(decoded.Width(), 16);
  ASSERT_EQ(decoded.Height(), 16);
  EXPECT_EQ(decoded.GetPixelColor(7, 7), MakeFPColor(0x4000, 0x4000, 0x4000));
}

// Both palette image encoders report a start and an end; told to stop at
// the start, they write nothing.
TEST(Encoders, ReportStartAndEndAndStopWhenTold) {
  auto image = Uniform(8, 8, OpaqueBlack);
  const std::vector<std::pair<std::string, TFPCustomImageWriterClass>> encoders = {
      {"JPEG", WriterClassOf<TFPWriterJPEG>()}, {"PNG", WriterClassOf<TFPWriterPNG>()}};
  for (const auto& [name, makeWriter] : encoders)
    for (bool go : {true, false}) {
      SCOPED_TRACE(name + (go ? " going on" : " told to stop"));
      std::vector<std::pair<TFPImgProgressStage, int>> reports;
      const std::unique_ptr<TFPCustomImageWriter> writer = makeWriter();
      writer->ProgressEvent = [&](const void* sender, TFPImgProgressStage stage, uint8_t percent,
                                  bool, const TRect&, const std::string&, bool& cont) {
        EXPECT_EQ(sender, writer.get());
        reports.emplace_back(stage, percent);
        if (stage == TFPImgProgressStage::psStarting) cont = go;
      };
      const Bytes file = Encode(*writer, *image);
      if (go) {
        EXPECT_EQ(reports, (std::vector<std::pair<TFPImgProgressStage, int>>{
                               {TFPImgProgressStage::psStarting, 0},
                               {TFPImgProgressStage::psEnding, 100}}));
        EXPECT_FALSE(file.empty());
      } else {
        EXPECT_EQ(reports.size(), 1u);
        EXPECT_TRUE(file.empty()) << "nothing written";
      }
    }
}

// libjpeg refuses empty images and sizes beyond 65500; its error exit must
// come back as "JPEG error" with nothing written, and the encoder must work
// again afterwards.
TEST(WriteJpeg, LibjpegFailuresRaiseJpegErrorAndWriteNothing) {
  TFPMemoryImage empty(0, 0);
  TFPMemoryImage tooWide(65501, 1);
  TFPWriterJPEG writer;
  for (TFPCustomImage* image : {static_cast<TFPCustomImage*>(&empty),
                                static_cast<TFPCustomImage*>(&tooWide)}) {
    TMemoryStream stream;
    try {
      SaveStreamWith(*image, stream, writer);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "JPEG error");
    }
    EXPECT_EQ(stream.Size(), 0);
  }
  auto fine = Uniform(8, 8, OpaqueBlack);
  EXPECT_EQ(DecodeJpeg(Encode(writer, *fine)).width, 8);
}

// A picture larger than the first output buffer makes the destination grow.
TEST(WriteJpeg, LargeNoisyPictureRoundTrips) {
  uint32_t seed = 12345;
  auto image = MakeImage(600, 400, [&seed](int32_t, int32_t) {
    seed = seed * 1103515245u + 12345u;
    return MakeFPColor(static_cast<uint16_t>(seed >> 8), static_cast<uint16_t>(seed >> 12),
                       static_cast<uint16_t>(seed >> 16));
  });
  TFPWriterJPEG writer;
  writer.Quality = 98;
  const Bytes file = Encode(writer, *image);
  EXPECT_GT(file.size(), 65536u * 2);
  const testutil::RawPicture p = DecodeJpeg(file);
  EXPECT_EQ(p.width, 600);
  EXPECT_EQ(p.height, 400);
}

}  // namespace
