// Staged file replacement over POSIX calls: mkstemp beside the target,
// write, fsync, close, rename. Every failure raises the stream layer's
// texts; an uncommitted stage is removed.
#include "imagefiles/common/filereplace.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "imagefiles/common/fpstreams.h"

namespace {

// Closes a descriptor and, unless released, removes the file it was
// created for.
class TTempFile {
 public:
  TTempFile(int handle, std::string path) : FHandle(handle), FPath(std::move(path)) {}
  ~TTempFile() {
    if (FHandle >= 0) ::close(FHandle);
    if (!FPath.empty()) ::unlink(FPath.c_str());
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  int Handle() const { return FHandle; }
  // Closes now so that a late write error (NFS, quotas) is seen.
  bool Close() {
    const int h = FHandle;
    FHandle = -1;
    return ::close(h) == 0;
  }
  // The file stays; the caller owns its name now.
  std::string Release() { return std::exchange(FPath, std::string()); }

 private:
  int FHandle;
  std::string FPath;
};

// Writes everything, pushes it to the disk and closes.
void WriteSyncClose(TTempFile& file, const std::vector<uint8_t>& bytes) {
  WriteToHandle(file.Handle(), bytes.data(), bytes.size());
  if (::fsync(file.Handle()) != 0 || !file.Close()) throw StreamException(SStreamWriteError);
}

// Follows symbolic links so that saving replaces the file a link points
// at, not the link. A dangling link yields the path it names.
std::string ResolveLinks(const std::string& fileName) {
  namespace fs = std::filesystem;
  fs::path path = fileName;
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path.string();
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return path.string();
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  throw CreateFileError(fileName);  // a link loop
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

void WriteToHandle(int handle, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t put = ::write(handle, p, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw StreamException(SStreamWriteError);
    p += put;
    size -= static_cast<size_t>(put);
  }
}

TFileReplacement::TFileReplacement(const std::string& fileName,
                                   const std::vector<uint8_t>& bytes)
    : FFileName(fileName), FTarget(ResolveLinks(fileName)) {
  namespace fs = std::filesystem;
  struct stat old {};
  const bool exists = ::stat(FTarget.c_str(), &old) == 0;
  if (exists && (!S_ISREG(old.st_mode) || ::access(FTarget.c_str(), W_OK) != 0))
    throw CreateFileError(fileName);

  fs::path folder = fs::path(FTarget).parent_path();
  if (folder.empty()) folder = ".";
  // Appended piecewise: g++ 12 warns falsely (-Wrestrict) on "." + string.
  std::string tempName(1, '.');
  tempName += fs::path(FTarget).filename().string();
  tempName += ".XXXXXX";
  std::string pattern = (folder / tempName).string();
  const int handle = ::mkstemp(pattern.data());
  if (handle < 0) {
    const int error = errno;
    if (!exists || (error != EACCES && error != EPERM)) throw CreateFileError(fileName);
    // The folder takes no new files but the file itself is writable.
    FInPlace = true;
    FInPlaceBytes = bytes;
    return;
  }
  TTempFile temp(handle, pattern);
  // The replacement keeps the old file's permission bits.
  const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (::fchmod(temp.Handle(), mode) != 0) throw CreateFileError(fileName);
  WriteSyncClose(temp, bytes);
  FTempPath = temp.Release();
}

TFileReplacement::~TFileReplacement() {
  if (!FTempPath.empty()) ::unlink(FTempPath.c_str());
}

void TFileReplacement::Commit() {
  if (FCommitted) return;
  if (FInPlace) {
    const int handle = ::open(FTarget.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (handle < 0) throw CreateFileError(FFileName);
    TTempFile file(handle, std::string());
    WriteSyncClose(file, FInPlaceBytes);
  } else {
    if (::rename(FTempPath.c_str(), FTarget.c_str()) != 0) throw CreateFileError(FFileName);
    FTempPath.clear();
  }
  FCommitted = true;
}

void SaveBytesToFile(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  TFileReplacement replacement(fileName, bytes);
  replacement.Commit();
}
