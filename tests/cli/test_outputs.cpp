// The PAM encoder and the progress line, called directly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/pamwriter.h"
#include "cli/terminalhost.h"
#include "image/graphicscolor.h"
#include "imagefiles/common/fpstreams.h"

namespace {

namespace fs = std::filesystem;

// These tests call the encoder and the progress line in-process and compare complete results, so
// one stray byte or space fails them. The PAM tests save a small in-memory image to a memory
// stream; the progress test feeds a table of states and widths to a static function.
TEST(PamWriter, HeaderAndBigEndianSamples) {
  TFPMemoryImage image(2, 1);
  // The two bytes of each sample differ, so swapped bytes or channels would show: 0x0102 must come
  // out as 1, 2.
  image.SetPixelColor(0, 0, MakeFPColor(0x0102, 0x0304, 0x0506, 0x0708));
  image.SetPixelColor(1, 0, MakeFPColor(0xFFFF, 0x0000, 0x8000, 0x00FF));
  TMemoryStream stream;
  TPAMWriter writer;
  SaveStreamWith(image, stream, writer);
  const std::string header =
      "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  const std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 6, 7, 8,
                                        0xFF, 0xFF, 0, 0, 0x80, 0, 0, 0xFF};
  std::vector<uint8_t> expected(header.begin(), header.end());
  expected.insert(expected.end(), samples.begin(), samples.end());
  EXPECT_EQ(stream.Bytes(), expected);
}

TEST(PamWriter, RefusesImageWithoutPixels) {
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{3, 0}, std::pair{0, 3}}) {
    TFPMemoryImage image(w, h);
    TMemoryStream stream;
    TPAMWriter writer;
    // Only the save may throw; an exception from building the empty image would fail the test.
    EXPECT_THROW(SaveStreamWith(image, stream, writer), FPImageException) << w << "x" << h;
  }
}

TEST(TerminalHost, RenderLineFitsTheTerminal) {
  struct Case {
    const char* status;
    // A max of 0 gives the status alone, even with the bar enabled.
    int32_t max, position;
    bool enabled;
    int32_t columns;
    std::string expected;
  };
  const std::string bar20 = std::string(10, '#') + std::string(10, '.');
  const Case cases[] = {
      {"Quantizing...", 100, 50, true, 80, "Quantizing... [" + bar20 + "]  50%"},
      {"Quantizing...", 100, 0, false, 80, "Quantizing..."},
      {"Sorting palette entries...", 0, 0, true, 80, "Sorting palette entries..."},
      // A position past Max draws a full bar, never more.
      {"x", 4, 9, true, 80, "x [" + std::string(20, '#') + "] 100%"},
      // Narrow terminal: the bar goes first, then the status is cut.
      {"Reading source image 1/3...", 3, 0, true, 56,
       "Reading source image 1/3... [" + std::string(20, '.') + "]   0%"},
      {"Reading source image 1/3...", 3, 0, true, 55, "Reading source image 1/3..."},
      {"Reading source image 1/3...", 3, 0, true, 20, "Reading source imag"},
  };
  // One column stays free: 27 characters of status plus 28 for the bar and percentage make 55,
  // which fits in 56 columns but not in 55. At 20 columns the status is cut to 19.
  for (const Case& c : cases)
    EXPECT_EQ(TTerminalHost::RenderLine(c.status, c.max, c.position, c.enabled, c.columns),
              c.expected)
        << c.status << " " << c.columns;
}

}  // namespace
