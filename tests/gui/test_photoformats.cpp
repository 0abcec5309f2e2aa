// Today's photo formats in the window: a WebP and a HEIC (and an AVIF where
// this libheif can write one) named on the command line run to the end with
// tintmill-cli's palette, under their own names and under a JPEG name; a
// file that no reader decodes still ends with the loader's message.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/paletteoutput.h"
#include "gui/testutil_gui.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/testutil_files.h"
#include "testutil.h"
#include "testutil_process.h"

#if TINTMILL_PHOTO_FORMATS
#include "builders/photofiles.h"

// Sanitizer builds: see CodecLeakSuppressions.
extern "C" const char* __lsan_default_suppressions() { return bytebuild::CodecLeakSuppressions; }
#endif

namespace {

// The window started with `names` on its command line, then Calculate.
void RunAsStarted(TMainForm& form, const std::vector<std::string>& names) {
  std::ostringstream err;
  form.ChooseSources(ExistingSourceFiles(names, err));
  EXPECT_EQ(err.str(), "");
  form.bbtProcess->click();
}

#if TINTMILL_PHOTO_FORMATS && defined(TINTMILL_CLI)

TEST(PhotoFormats, WindowRunsToTheEndWithTheCommandLineToolsPalette) {
  testutil::TempDir dir;
  const auto photos = bytebuild::PhotoFiles();
  ASSERT_GE(photos.size(), 1u);
  for (const auto& [name, bytes] : photos) {
    const std::string misnamed = "misnamed-" + name.substr(6) + ".jpg";
    testutil::WriteFileBytes(dir.File(name), bytes);
    testutil::WriteFileBytes(dir.File(misnamed), bytes);
    for (const std::string& file : {name, misnamed}) {
      SCOPED_TRACE(file);
      ScriptedPlatform platform;
      TMainForm form(platform);
      RunAsStarted(form, {dir.File(file)});
      ASSERT_TRUE(platform.ErrorTexts.empty()) << platform.ErrorTexts.front().toStdString();
      ASSERT_NE(form.PaletteStats(), nullptr);
      EXPECT_EQ(form.StatusText(), "Done; please save the palette image.");
      EXPECT_TRUE(form.bbtSave->isEnabled());
      EXPECT_GT(form.PaletteStats()->LineCount(), 1);

      testutil::ProcessOptions options;
      options.folder = dir.Path();
      const testutil::ProcessResult cli =
          testutil::RunProcess({TINTMILL_CLI, "palette", dir.File(file)}, options);
      ASSERT_EQ(cli.status, 0) << cli.err;
      EXPECT_EQ(StatisticsLines(*form.PaletteStats()), cli.out);
    }
  }
}

#endif

TEST(PhotoFormats, FileNoReaderDecodesEndsWithTheLoadersMessage) {
  testutil::TempDir dir;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const char* name : {"notes.webp", "notes.heic", "notes.avif"})
    files.emplace_back(name, std::vector<uint8_t>{'n', 'o', 't', 'e', 's', '\n'});
#if TINTMILL_PHOTO_FORMATS
  // Damaged photos: a photo library recognises them and fails, yet the
  // window says what it said before it read photos.
  for (auto [name, bytes] : bytebuild::PhotoFiles()) {
    bytes.resize(bytes.size() / 2);
    files.emplace_back("damaged-" + name, std::move(bytes));
  }
#endif
  // Not a structured binding: clang 14 cannot capture one in a lambda.
  for (const auto& file : files) {
    const std::string& name = file.first;
    const std::vector<uint8_t>& bytes = file.second;
    SCOPED_TRACE(name);
    testutil::WriteFileBytes(dir.File(name), bytes);
    ScriptedPlatform platform;
    TMainForm form(platform);
    RunAsStarted(form, {dir.File(name)});
    ASSERT_EQ(platform.ErrorTexts.size(), 1u);
    TFPMemoryImage probe(0, 0);
    // The ten formats alone: as the window read before the photo formats.
    const std::string message = MessageOf([&] { LoadFile(probe, dir.File(name), FormatRegistry()); });
    ASSERT_NE(message, "(no exception)");
    EXPECT_EQ(platform.ErrorTexts[0], ErrorBoxText(message));
    EXPECT_EQ(form.PaletteStats(), nullptr);
  }
}

}  // namespace
