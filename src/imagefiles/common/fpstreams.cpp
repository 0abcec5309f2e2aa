// The byte-stream layer: file streams over POSIX descriptors and a memory
// stream over a byte vector. Short reads and writes raise the layer's own
// texts; reads past the end of a memory stream return fewer bytes, never
// garbage.
#include "imagefiles/common/fpstreams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "image/fillplaceholder.h"
#include "imagefiles/common/fpbytes.h"

namespace {

std::string FormatFileError(const char* pattern, const std::string& fileName) {
  return FillPlaceholder(pattern, "%s", fileName);
}


// Absolute target of a seek, refusing negative positions and overflow.
int64_t SeekTarget(int64_t offset, TSeekOrigin origin, int64_t current, int64_t size) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = current; break;
    case TSeekOrigin::soEnd: base = size; break;
  }
  int64_t target = 0;
  // The target may lie past the end, since only negative positions and overflow are refused. With
  // size 10, soEnd and offset -4 give 6; with current 3, soCurrent and offset -5 give -2, which
  // raises.
  if (__builtin_add_overflow(base, offset, &target) || target < 0)
    throw StreamException(SStreamSeekError);
  return target;
}

}  // namespace

// Returns the exception instead of throwing it, so each caller writes the throw itself and the
// compiler sees where control ends.
StreamException CreateFileError(const std::string& fileName) {
  return StreamException(FormatFileError("Unable to create file \"%s\"", fileName));
}

// ---------------------------------------------------------------------------
// TStream

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0) throw StreamException(SStreamReadError);
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    // Read may deliver less than asked. If 10 bytes are wanted and 4 arrive, out moves on by 4 and
    // the next pass asks for 6.
    const int64_t got = Read(out, count);
    // Zero means the end of the data; without this test the loop would never finish. Bytes fetched
    // by earlier passes stay in the buffer, and the stream stays advanced.
    if (got <= 0) throw StreamException(SStreamReadError);
    out += got;
    count -= got;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0) throw StreamException(SStreamWriteError);
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int64_t put = Write(in, count);
    if (put <= 0) throw StreamException(SStreamWriteError);
    in += put;
    count -= put;
  }
}

uint8_t TStream::ReadByte() {
  uint8_t value = 0;
  ReadBuffer(&value, 1);
  return value;
}

void TStream::WriteByte(uint8_t value) { WriteBuffer(&value, 1); }

// A negative count copies whatever is left in source; any other count demands exactly that many
// bytes.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  constexpr int64_t kChunk = 65536;
  std::vector<uint8_t> buffer;
  int64_t copied = 0;
  if (count < 0) {
    buffer.resize(kChunk);
    for (;;) {
      // Read rather than ReadBuffer, because here a short chunk is normal and the end of source is
      // no error.
      const int64_t got = source.Read(buffer.data(), kChunk);
      if (got <= 0) break;
      WriteBuffer(buffer.data(), got);
      copied += got;
    }
    return copied;
  }
  buffer.resize(static_cast<size_t>(std::min(count, kChunk)));
  while (copied < count) {
    // 150000 bytes go over as 65536, 65536 and 18928. If source runs dry, ReadBuffer raises, with
    // the earlier chunks already written to this stream.
    const int64_t n = std::min(count - copied, kChunk);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    copied += n;
  }
  return copied;
}

// ---------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : FFileName(fileName) {
  if (mode == TFileMode::fmOpenRead) {
    FHandle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (FHandle < 0) throw StreamException(FormatFileError("Unable to open file \"%s\"", fileName));
    // A folder opens read-only on POSIX but is no file to read.
    struct stat st {};
    // A destructor does not run for an object whose constructor throws, so the descriptor has to
    // be closed here.
    if (::fstat(FHandle, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(FHandle);
      FHandle = -1;
      throw StreamException(FormatFileError("Unable to open file \"%s\"", fileName));
    }
  } else {
    // O_TRUNC empties an existing file at once, before anything is written. The process umask
    // reduces the 0666 of a new file.
    FHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0)
      throw CreateFileError(fileName);
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t got = ::read(FHandle, buffer, static_cast<size_t>(count));
    if (got >= 0) return got;
    // EINTR means a signal arrived before any byte was transferred, so the same call can simply be
    // repeated.
    if (errno != EINTR) throw StreamException(SStreamReadError);
  }
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t put = ::write(FHandle, buffer, static_cast<size_t>(count));
    if (put >= 0) return put;
    if (errno != EINTR) throw StreamException(SStreamWriteError);
  }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Position and Size are queried for every origin, so a descriptor that cannot seek, such as a
  // pipe, raises already here. The result is absolute, hence SEEK_SET below.
  const int64_t target = SeekTarget(offset, origin, Position(), Size());
  const off_t result = ::lseek(FHandle, static_cast<off_t>(target), SEEK_SET);
  if (result < 0) throw StreamException(SStreamSeekError);
  return result;
}

int64_t TFileStream::Position() const {
  const off_t result = ::lseek(FHandle, 0, SEEK_CUR);
  if (result < 0) throw StreamException(SStreamSeekError);
  return result;
}

int64_t TFileStream::Size() const {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) throw StreamException(SStreamReadError);
  return st.st_size;
}

void TFileStream::SetSize(int64_t size) {
  if (size < 0 || ::ftruncate(FHandle, static_cast<off_t>(size)) != 0)
    throw StreamException(SStreamWriteError);
  // ftruncate leaves the file offset alone. After cutting a file to 40 bytes with the offset at
  // 100, the next write would leave a gap of zeros, so the offset moves back to 40.
  if (Position() > size) Seek(size, TSeekOrigin::soBeginning);
}

void TFileStream::Flush() {
  if (::fsync(FHandle) != 0) throw StreamException(SStreamWriteError);
}

// ---------------------------------------------------------------------------
// TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = Size();
  // Seek can leave FPosition past the end; returning here keeps the length computed below from
  // going negative.
  if (count <= 0 || FPosition >= size) return 0;
  const int64_t n = std::min(count, size - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = 0;
  if (__builtin_add_overflow(FPosition, count, &end)) throw StreamException(SStreamWriteError);
  if (end > Size()) {
    // Geometric growth keeps many small writes linear overall.
    if (static_cast<size_t>(end) > FData.capacity())
      FData.reserve(std::max(static_cast<size_t>(end), FData.capacity() * 2));
    // Resizing fills new bytes with zeros, which also covers a gap left by Seek. With 4 bytes
    // stored and FPosition at 10, writing 2 bytes gives size 12 with zeros at 4 to 9.
    FData.resize(static_cast<size_t>(end));
  }
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  FPosition = SeekTarget(offset, origin, FPosition, Size());
  return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw StreamException(SStreamWriteError);
  FData.resize(static_cast<size_t>(size));
  // Same rule as TFileStream::SetSize: shrinking pulls the position back to the new end, growing
  // leaves it.
  if (FPosition > size) FPosition = size;
}

std::vector<uint8_t> TMemoryStream::TakeBytes() {
  // Moving hands over the storage without copying it; the clear and the reset below leave the
  // stream empty and reusable.
  std::vector<uint8_t> bytes = std::move(FData);
  FData.clear();
  FPosition = 0;
  return bytes;
}

void TMemoryStream::Clear() {
  FData.clear();
  // clear alone keeps the capacity; this asks for the memory to be given back.
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  // The old contents go before source is read, so source must be another stream.
  Clear();
  source.SetPosition(0);
  CopyFrom(source, -1);
  // Copying leaves the position at the end; rewinding lets the caller read from the first byte.
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& target) const {
  // Writes the whole contents wherever FPosition stands, and does not move it.
  target.WriteBuffer(FData.data(), Size());
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, TFileMode::fmOpenRead);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  // Writes straight into the target, which opening has emptied, unlike the staged SaveBytesToFile.
  TFileStream file(fileName, TFileMode::fmCreate);
  SaveToStream(file);
}

// ---------------------------------------------------------------------------
// TStreamReader

std::vector<uint8_t> TStreamReader::ReadBytes(int64_t count) {
  // Check before allocating: a length field of 4 GB must not reserve 4 GB.
  if (count < 0 || count > Remaining()) throw StreamException(SStreamReadError);
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  FStream.ReadBuffer(bytes.data(), count);
  return bytes;
}

namespace {

// Exactly sizeof(T) bytes through the reader, unpacked by Get.
template <class T, T (*Get)(const uint8_t*)>
T ReadPacked(TStreamReader& reader) {
  uint8_t bytes[sizeof(T)];
  reader.ReadExact(bytes, sizeof(T));
  return Get(bytes);
}

}  // namespace

// The value type sets how many bytes are consumed, the Get function their order: bytes 0x34 0x12
// read as 0x1234 here and as 0x3412 in U16BE.
uint16_t TStreamReader::U16LE() { return ReadPacked<uint16_t, GetU16LE>(*this); }
uint16_t TStreamReader::U16BE() { return ReadPacked<uint16_t, GetU16BE>(*this); }
uint32_t TStreamReader::U32LE() { return ReadPacked<uint32_t, GetU32LE>(*this); }
uint32_t TStreamReader::U32BE() { return ReadPacked<uint32_t, GetU32BE>(*this); }

void TStreamReader::Skip(int64_t count) {
  // The stream's own Seek accepts targets past the end, so the limit is enforced here. Skipping
  // exactly what remains is allowed.
  if (count < 0 || count > Remaining()) throw StreamException(SStreamReadError);
  FStream.Seek(count, TSeekOrigin::soCurrent);
}

void TStreamReader::Seek(int64_t position) {
  // A position equal to the size is valid and leaves nothing to read.
  if (position < 0 || position > Size()) throw StreamException(SStreamReadError);
  FStream.SetPosition(position);
}

int64_t TStreamReader::Remaining() const {
  // The difference is negative when the stream stands past its end; reporting 0 makes the checks
  // in ReadBytes and Skip refuse any positive count.
  const int64_t left = FStream.Size() - FStream.Position();
  return left > 0 ? left : 0;
}
