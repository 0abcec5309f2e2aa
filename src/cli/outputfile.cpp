// The file replacement is the one in SaveFileWith (temporary file beside the
// target, permissions kept, renamed over it only when complete): a writer
// whose "encoding" is a ready byte buffer lets non-image files use it too.
#include "cli/outputfile.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include "imagefiles/fpimgformats.h"
#include "imagefiles/fpstreams.h"

namespace {

class TBytesWriter : public TFPCustomImageWriter {
 public:
  explicit TBytesWriter(const std::vector<uint8_t>& bytes) : FBytes(bytes) {}

  void InternalWrite(TStream& stream, TFPCustomImage&) override {
    stream.WriteBuffer(FBytes.data(), static_cast<int64_t>(FBytes.size()));
  }

 private:
  const std::vector<uint8_t>& FBytes;
};

}  // namespace

void SaveBytesToFile(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  TFPMemoryImage none(0, 0);  // the writer needs an image; this one is not read
  TBytesWriter writer(bytes);
  SaveFileWith(none, fileName, writer);
}

void SaveTextToFile(const std::string& fileName, const std::string& text) {
  SaveBytesToFile(fileName, std::vector<uint8_t>(text.begin(), text.end()));
}

void WriteToStdout(const void* data, size_t size) {
  // Plain write(2): standard output may be a pipe, a file or a terminal, and
  // partial writes are retried.
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw StreamException(SStreamWriteError);
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void WriteToStdout(const std::string& text) { WriteToStdout(text.data(), text.size()); }
