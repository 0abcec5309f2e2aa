// zlib in both directions, behind one owner per z_stream: TDeflater collects
// one zlib-format stream in memory (the PNG encoder's IDAT data), TInflater
// inflates a zlib-format stream fed in pieces into output the caller caps
// (PNG rows as their IDAT chunks arrive, TIFF strips and tiles). Inflation
// never grows a buffer on the data's request: what lies beyond the caller's
// cap is left unread. Every zlib failure raises ZlibException carrying
// zlib's result code; format decoders map it to their own texts or pass it on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class ZlibException : public std::runtime_error {
 public:
  ZlibException(int result, const std::string& message)
      : std::runtime_error(message), FResult(result) {}
  // zlib's return code (Z_DATA_ERROR, Z_MEM_ERROR, ...).
  int Result() const { return FResult; }

 private:
  int FResult;
};

// Compresses into one zlib stream appended to `out`.
class TDeflater {
 public:
  // level: zlib's 0..9 or -1 for its default. Failures raise
  // ZlibException "Deflate error: <zlib's text>".
  TDeflater(int level, std::vector<uint8_t>& out);
  ~TDeflater();
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  void Add(const uint8_t* data, size_t length);
  // Ends the stream (header checksum written); call once.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> FState;
};

// Inflates a zlib-format stream given in pieces. Failures raise
// ZlibException "Inflate error: <zlib's text>".
class TInflater {
 public:
  TInflater();
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // The next piece of compressed input; it must stay valid until Read has
  // consumed it (NeedsInput()).
  void SetInput(const uint8_t* data, size_t length);
  // True when the current input piece is used up and the stream has not
  // ended.
  bool NeedsInput() const;
  // Inflates into out[0 .. capacity) and returns the bytes written; fewer
  // than capacity when the input piece runs out or the stream ends.
  size_t Read(uint8_t* out, size_t capacity);
  // The stream's end (with a valid checksum) has been reached.
  bool Finished() const;

 private:
  struct State;
  std::unique_ptr<State> FState;
};

// Inflates one complete zlib stream into at most `limit` bytes; output
// beyond the limit is ignored, not an error. A stream that ends early gives
// fewer bytes (the caller decides whether that is short); corrupt data
// raises ZlibException.
std::vector<uint8_t> InflateBounded(const uint8_t* data, size_t length, size_t limit);
