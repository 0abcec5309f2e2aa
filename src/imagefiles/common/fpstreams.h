// The byte-stream layer under the image decoders and encoders: an abstract
// stream, a file stream (read-only or create/overwrite) and a growable
// memory stream, plus TStreamReader, a bounded reader for untrusted files.
// A short read raises "Stream read error", never a silent partial result;
// open and create failures raise "Unable to open file "name"" and
// "Unable to create file "name"".
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The one exception class of the stream layer.
class StreamException : public std::runtime_error {
 public:
  explicit StreamException(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* SStreamReadError = "Stream read error";
inline constexpr const char* SStreamWriteError = "Stream write error";
inline constexpr const char* SStreamSeekError = "Stream seek error";

// The error of a file that cannot be created (or replaced).
StreamException CreateFileError(const std::string& fileName);

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position and returns the new one. A negative result position
  // raises "Stream seek error"; a position past the end is allowed.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() const = 0;
  // Truncates or extends (extension reads back as zero bytes).
  virtual void SetSize(int64_t size) = 0;

  virtual int64_t Position() const = 0;
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Exactly count bytes or "Stream read error".
  void ReadBuffer(void* buffer, int64_t count);
  // Exactly count bytes or "Stream write error".
  void WriteBuffer(const void* buffer, int64_t count);
  uint8_t ReadByte();
  void WriteByte(uint8_t value);

  // Copies count bytes from source's current position (count < 0: everything
  // up to source's end). Returns the number of bytes copied; a short source
  // raises "Stream read error".
  int64_t CopyFrom(TStream& source, int64_t count);
};

enum class TFileMode {
  fmOpenRead,  // existing file, read only
  fmCreate,    // created, or truncated when it exists; read/write
};

// A file on disk. The descriptor is closed by the destructor.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, TFileMode mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Position() const override;
  int64_t Size() const override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return FFileName; }
  // Pushes written data to the disk (fsync); "Stream write error" on failure.
  void Flush();

 private:
  std::string FFileName;
  int FHandle = -1;
};

// An in-memory stream over a byte vector that grows as it is written.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : FData(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Position() const override { return FPosition; }
  int64_t Size() const override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t size) override;

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  const std::vector<uint8_t>& Bytes() const { return FData; }
  std::vector<uint8_t> TakeBytes();
  void Clear();
  // Replaces the contents with all of source (from its start); position 0.
  void LoadFromStream(TStream& source);
  // Writes all contents to target at its current position.
  void SaveToStream(TStream& target) const;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

 private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// Bounded reading of untrusted bytes: every call reads exactly what it asks
// for or raises the stream's "Stream read error"; lengths taken from a file
// are checked against what is left before anything is allocated.
class TStreamReader {
 public:
  explicit TStreamReader(TStream& stream) : FStream(stream) {}

  void ReadExact(void* buffer, int64_t count) { FStream.ReadBuffer(buffer, count); }
  std::vector<uint8_t> ReadBytes(int64_t count);
  uint8_t U8() { return FStream.ReadByte(); }
  uint16_t U16LE();
  uint16_t U16BE();
  uint32_t U32LE();
  uint32_t U32BE();
  // Moves forward; moving past the end raises "Stream read error".
  void Skip(int64_t count);
  // Absolute position; past the end raises "Stream read error".
  void Seek(int64_t position);
  int64_t Position() const { return FStream.Position(); }
  int64_t Size() const { return FStream.Size(); }
  int64_t Remaining() const;
  TStream& Stream() { return FStream; }

 private:
  TStream& FStream;
};
