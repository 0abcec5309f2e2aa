// Saving: WriteImage's checks, and SaveFileWith's promise that a failed save
// leaves an existing file as it was while a successful one replaces it
// (keeping its permission bits, through symbolic links).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "imagefiles/fpimgformats.h"
#include "testutil_files.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

// Writes its bytes, then optionally fails the way an encoder can.
class BytesWriter : public TFPCustomImageWriter {
 public:
  explicit BytesWriter(std::vector<uint8_t> bytes, bool failAfter = false)
      : FBytes(std::move(bytes)), FFail(failAfter) {}
  void InternalWrite(TStream& stream, TFPCustomImage&) override {
    stream.WriteBuffer(FBytes.data(), static_cast<int64_t>(FBytes.size()));
    if (FFail) throw std::runtime_error("JPEG error");
  }

 private:
  std::vector<uint8_t> FBytes;
  bool FFail;
};

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

}  // namespace

TEST(WriteImage, ChecksAndRewindsTheStream) {
  BytesWriter writer({1, 2, 3});
  TFPMemoryImage image(1, 1);
  TMemoryStream stream(std::vector<uint8_t>(10, 9));
  stream.SetPosition(5);
  EXPECT_EQ(MessageOf([&] { writer.WriteImage(&stream, nullptr); }), "No image to write");
  EXPECT_EQ(MessageOf([&] { writer.WriteImage(nullptr, &image); }), "No stream to write to");
  SaveStreamWith(image, stream, writer);
  EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(writer.TheStream(), nullptr);
  EXPECT_EQ(writer.TheImage(), nullptr);
}

TEST(SaveFileWith, FailedEncodeLeavesExistingFileUntouched) {
  testutil::TempDir dir;
  const std::string file = dir.File("palette.jpg");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  testutil::WriteFileBytes(file, old);
  ::chmod(file.c_str(), 0640);
  TFPMemoryImage image(1, 1);
  BytesWriter failing({'n', 'e', 'w', '!'}, true);
  EXPECT_EQ(MessageOf([&] { SaveFileWith(image, file, failing); }), "JPEG error");
  EXPECT_EQ(testutil::ReadFileBytes(file), old);
  EXPECT_EQ(ModeOf(file), 0640u);
  EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"palette.jpg"}));

  // A new name that fails is not created at all.
  EXPECT_EQ(MessageOf([&] { SaveFileWith(image, dir.File("new.jpg"), failing); }), "JPEG error");
  EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"palette.jpg"}));
}

TEST(SaveFileWith, ReplacesKeepingPermissionBits) {
  testutil::TempDir dir;
  const std::string file = dir.File("palette.png");
  testutil::WriteFileBytes(file, std::vector<uint8_t>(1000, 'x'));
  ::chmod(file.c_str(), 0604);
  TFPMemoryImage image(1, 1);
  BytesWriter writer({1, 2, 3, 4});
  SaveFileWith(image, file, writer);
  EXPECT_EQ(testutil::ReadFileBytes(file), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(ModeOf(file), 0604u);
  EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"palette.png"}));

  // A new file gets the usual mode of a created file.
  const mode_t mask = ::umask(022);
  SaveFileWith(image, dir.File("fresh.png"), writer);
  ::umask(mask);
  EXPECT_EQ(ModeOf(dir.File("fresh.png")), 0644u);
}

TEST(SaveFileWith, FollowsSymbolicLinks) {
  testutil::TempDir dir;
  fs::create_directory(dir.Path() / "real");
  const std::string target = dir.File("real/palette.png");
  testutil::WriteFileBytes(target, {'o', 'l', 'd'});
  fs::create_symlink("real/palette.png", dir.Path() / "link.png");
  fs::create_symlink("real/later.png", dir.Path() / "dangling.png");
  TFPMemoryImage image(1, 1);
  BytesWriter writer({7, 7});
  SaveFileWith(image, dir.File("link.png"), writer);
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.png"));
  EXPECT_EQ(testutil::ReadFileBytes(target), (std::vector<uint8_t>{7, 7}));
  // A dangling link is saved through, as a plain create would.
  SaveFileWith(image, dir.File("dangling.png"), writer);
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "dangling.png"));
  EXPECT_EQ(testutil::ReadFileBytes(dir.File("real/later.png")), (std::vector<uint8_t>{7, 7}));
  EXPECT_EQ(Listing(dir.Path() / "real"), (std::vector<std::string>{"later.png", "palette.png"}));
}

TEST(SaveFileWith, UncreatableTargetsRaiseTheCreateError) {
  testutil::TempDir dir;
  TFPMemoryImage image(1, 1);
  BytesWriter writer({1});
  const std::string missingFolder = dir.File("no/such/palette.png");
  EXPECT_EQ(MessageOf([&] { SaveFileWith(image, missingFolder, writer); }),
            "Unable to create file \"" + missingFolder + "\"");
  fs::create_directory(dir.Path() / "folder.png");
  const std::string folder = dir.File("folder.png");
  EXPECT_EQ(MessageOf([&] { SaveFileWith(image, folder, writer); }),
            "Unable to create file \"" + folder + "\"");
  // A regular file in the path where a folder should be.
  testutil::WriteFileBytes(dir.File("plain"), {0});
  const std::string underFile = dir.File("plain/palette.png");
  EXPECT_EQ(MessageOf([&] { SaveFileWith(image, underFile, writer); }),
            "Unable to create file \"" + underFile + "\"");
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(SaveFileWith, PermissionCases) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: permission bits do not stop writes";
  testutil::TempDir dir;
  TFPMemoryImage image(1, 1);
  BytesWriter writer({5, 6});

  // A write-protected file is refused and kept.
  const std::string locked = dir.File("locked.png");
  testutil::WriteFileBytes(locked, {'o'});
  ::chmod(locked.c_str(), 0444);
  EXPECT_EQ(MessageOf([&] { SaveFileWith(image, locked, writer); }),
            "Unable to create file \"" + locked + "\"");
  EXPECT_EQ(testutil::ReadFileBytes(locked), (std::vector<uint8_t>{'o'}));

  // A folder that takes no new files: a writable file is rewritten in place.
  fs::create_directory(dir.Path() / "closed");
  const std::string inPlace = dir.File("closed/palette.png");
  testutil::WriteFileBytes(inPlace, {'o', 'l', 'd'});
  ::chmod((dir.Path() / "closed").c_str(), 0555);
  SaveFileWith(image, inPlace, writer);
  EXPECT_EQ(testutil::ReadFileBytes(inPlace), (std::vector<uint8_t>{5, 6}));
  const std::string absent = dir.File("closed/new.png");
  EXPECT_EQ(MessageOf([&] { SaveFileWith(image, absent, writer); }),
            "Unable to create file \"" + absent + "\"");
  ::chmod((dir.Path() / "closed").c_str(), 0755);
}

// A full disk, made with a file-size limit (works for root and other users
// alike): the write fails with EFBIG, the existing file keeps its bytes and
// no staged copy stays behind.
TEST(SaveFileWith, FullDiskRaisesAndKeepsTheExistingFile) {
  testutil::TempDir dir;
  const std::string file = dir.File("palette.png");
  const std::vector<uint8_t> old(3000, 'o');
  testutil::WriteFileBytes(file, old);
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child saves under the limit and reports the message it got.
    ::close(channel[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {4096, 4096};
    std::string message = "(no exception)";
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      message = "(setrlimit failed)";
    } else {
      try {
        TFPMemoryImage image(1, 1);
        BytesWriter writer(std::vector<uint8_t>(10000, 'n'));
        SaveFileWith(image, file, writer);
      } catch (const std::exception& e) {
        message = e.what();
      }
    }
    const ssize_t put = ::write(channel[1], message.data(), message.size());
    ::_exit(put == static_cast<ssize_t>(message.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  std::string message;
  char buffer[256];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, static_cast<size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(message, "Stream write error");
  EXPECT_EQ(testutil::ReadFileBytes(file), old);
  EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"palette.png"}));
}
