// zlib's deflate and inflate wrapped so that zlib's state is always ended,
// whichever way a call leaves, and its failures become ZlibException.
#include "imagefiles/common/fpzlib.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {

constexpr size_t DeflateBufferSize = 16384;
// avail_in and avail_out are 32 bits wide: long buffers go in pieces.
constexpr size_t MaxPiece = size_t{1} << 30;

[[noreturn]] void Raise(const char* what, const z_stream& z, int rc) {
  const char* text = z.msg != nullptr ? z.msg : zError(rc);
  throw ZlibException(rc, std::string(what) + " error: " + text);
}

}  // namespace

// ---------------------------------------------------------------------------
// TDeflater

struct TDeflater::State {
  z_stream z{};
  bool live = false;
  std::vector<uint8_t>* out = nullptr;

  void Run(const uint8_t* data, uInt length, int flush) {
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = length;
    uint8_t buffer[DeflateBufferSize];
    for (;;) {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      const int rc = deflate(&z, flush);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) Raise("Deflate", z, rc);
      out->insert(out->end(), buffer, buffer + (sizeof buffer - z.avail_out));
      if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_out != 0) break;
    }
  }
  ~State() {
    if (live) deflateEnd(&z);
  }
};

TDeflater::TDeflater(int level, std::vector<uint8_t>& out) : FState(std::make_unique<State>()) {
  FState->out = &out;
  const int rc = deflateInit(&FState->z, level);
  if (rc != Z_OK) Raise("Deflate", FState->z, rc);
  FState->live = true;
}

TDeflater::~TDeflater() = default;

void TDeflater::Add(const uint8_t* data, size_t length) {
  while (length > 0) {
    const auto piece = static_cast<uInt>(std::min(length, MaxPiece));
    FState->Run(data, piece, Z_NO_FLUSH);
    data += piece;
    length -= piece;
  }
}

void TDeflater::Finish() { FState->Run(nullptr, 0, Z_FINISH); }

// ---------------------------------------------------------------------------
// TInflater

struct TInflater::State {
  z_stream z{};
  bool live = false;
  bool finished = false;
  // Input beyond the 32-bit avail_in, handed over as zlib consumes it.
  const uint8_t* pending = nullptr;
  size_t pendingLength = 0;

  void Refill() {
    if (z.avail_in == 0 && pendingLength > 0) {
      const size_t piece = std::min(pendingLength, MaxPiece);
      z.next_in = const_cast<Bytef*>(pending);
      z.avail_in = static_cast<uInt>(piece);
      pending += piece;
      pendingLength -= piece;
    }
  }
  ~State() {
    if (live) inflateEnd(&z);
  }
};

TInflater::TInflater() : FState(std::make_unique<State>()) {
  const int rc = inflateInit(&FState->z);
  if (rc != Z_OK) Raise("Inflate", FState->z, rc);
  FState->live = true;
}

TInflater::~TInflater() = default;

void TInflater::SetInput(const uint8_t* data, size_t length) {
  FState->z.next_in = nullptr;
  FState->z.avail_in = 0;
  FState->pending = data;
  FState->pendingLength = length;
  FState->Refill();
}

bool TInflater::NeedsInput() const {
  return !FState->finished && FState->z.avail_in == 0 && FState->pendingLength == 0;
}

bool TInflater::Finished() const { return FState->finished; }

size_t TInflater::Read(uint8_t* out, size_t capacity) {
  State& s = *FState;
  size_t written = 0;
  while (written < capacity && !s.finished) {
    // Also with no input left: zlib may still hold output of a long match.
    s.Refill();
    const size_t room = std::min(capacity - written, MaxPiece);
    s.z.next_out = out + written;
    s.z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    written += room - s.z.avail_out;
    if (rc == Z_STREAM_END) {
      s.finished = true;
    } else if (rc == Z_BUF_ERROR) {
      // No progress possible: the input piece is used up.
      break;
    } else if (rc != Z_OK) {
      // Z_NEED_DICT is a stream this program cannot inflate either.
      Raise("Inflate", s.z, rc == Z_NEED_DICT ? Z_DATA_ERROR : rc);
    }
  }
  return written;
}

std::vector<uint8_t> InflateBounded(const uint8_t* data, size_t length, size_t limit) {
  TInflater inflater;
  inflater.SetInput(data, length);
  std::vector<uint8_t> out;
  // Grow towards the limit in steps, so a short stream with a large limit
  // does not reserve the whole limit up front.
  size_t step = std::min<size_t>(limit, 65536);
  while (out.size() < limit && !inflater.Finished() && !inflater.NeedsInput()) {
    const size_t used = out.size();
    out.resize(std::min(limit, used + step));
    const size_t got = inflater.Read(out.data() + used, out.size() - used);
    out.resize(used + got);
    if (got == 0) break;
    step = std::min(limit - out.size(), step * 2);
    if (step == 0) break;
  }
  return out;
}
