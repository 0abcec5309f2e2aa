// TIFF decoder. The directory chain is read first (each entry checked
// against the tag table), then the largest directory is decoded chunk by
// chunk: strip or tile bytes are read only after their offset and count
// are checked against the stream, decompressed into at most what the chunk
// needs, converted pixel by pixel and placed by the orientation.
#include "imagefiles/tiff/fpreadtiff.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>

#include <zlib.h>

#include "image/rowaccess.h"
#include "imagefiles/common/fplzw.h"
#include "imagefiles/common/fppackbits.h"
#include "imagefiles/common/fpsizes.h"
#include "imagefiles/tiff/fptiffcommon.h"
#include "imagefiles/common/fpzlib.h"

// One directory entry as ReadDirectory reads it. The value itself stays unread: ReadTag picks one
// of the Entry helpers by Tag, and that helper checks Type and Count before it interprets the four
// bytes at ValueField, so an entry with an unknown tag costs nothing more.
struct TFPReaderTiff::Entry {
  uint16_t Tag;
  uint16_t Type;
  uint32_t Count;
  int64_t ValueField;  // stream position of the 4-byte value or offset
};

namespace {

std::string Str(int64_t value) { return std::to_string(value); }

}  // namespace

// A sample of a pixel as the chunk stores it.
struct TFPReaderTiff::Sample {
  // CheckSamples admits 8 and 16 only, so Bits / 8 is a whole number of bytes and the decoding
  // code can treat anything that is not 8 as 16.
  uint32_t Bits;
  uint32_t ByteOffset;  // within the pixel
};

// ---------------------------------------------------------------------------
// Low-level reading

void TFPReaderTiff::TiffError(const std::string& message) const {
  // The position is where the stream stands at the moment of the throw, which may be past the
  // entry at fault or at its offset data. Without a bound stream it is given as 0. The function
  // always throws, and callers rely on that by carrying on without a return after it.
  std::string text = message + " at position " + Str(FInput ? FInput->Position() : 0);
  // Offsets inside the file count from its header, so a picture embedded further into a stream
  // also gets its start reported; otherwise the position could not be matched to the file's own
  // offsets.
  if (FStartPos != 0) text += " (TiffPosition=" + Str(FStartPos) + ")";
  throw std::runtime_error(text);
}

// Depends on FBigEndian, so nothing may be read through this or ReadDWord before ReadHeader has
// seen the byte order mark.
uint16_t TFPReaderTiff::ReadWord() {
  TStreamReader r(*FInput);
  return FBigEndian ? r.U16BE() : r.U16LE();
}

uint32_t TFPReaderTiff::ReadDWord() {
  TStreamReader r(*FInput);
  return FBigEndian ? r.U32BE() : r.U32LE();
}

// Sets the two things all later reading rests on: FStartPos, the base of each offset in the file,
// and FBigEndian. With quickTest a wrong mark or version returns false instead of raising, though
// a stream that ends early still throws. Detect uses the result; DecodeBody ignores it and reports
// a first offset of 0 itself once it finds no directory.
bool TFPReaderTiff::ReadHeader(bool quickTest, uint32_t& firstIFD) {
  FStartPos = FInput->Position();
  uint8_t order[2];
  FInput->ReadBuffer(order, 2);
  if (order[0] == 'I' && order[1] == 'I') {
    FBigEndian = false;
  } else if (order[0] == 'M' && order[1] == 'M') {
    FBigEndian = true;
  } else {
    if (quickTest) return false;
    TiffError("expected II or MM");
  }
  // Read in the byte order just set, so 42 also confirms that order: the bytes 42, 0 pass after II
  // and fail after MM, where they read as 10752.
  const uint16_t version = ReadWord();
  if (version != 42) {
    if (quickTest) return false;
    TiffError("expected 42, because of its deep philosophical impact, but found " + Str(version));
  }
  firstIFD = ReadDWord();
  return firstIFD != 0;
}

// Where an entry's values lie: in the value field itself when they fit its
// four bytes, else at the offset it holds. Values past the stream's end
// are a short read.
int64_t TFPReaderTiff::ValuePosition(const Entry& e, int64_t bytes) {
  // Two shorts take 4 bytes and lie in the field itself; three take 6, so the field then holds an
  // offset from FStartPos. Following the offset moves the stream, so callers set the position
  // again before they read values.
  int64_t position = e.ValueField;
  if (bytes > 4) {
    FInput->SetPosition(e.ValueField);
    position = FStartPos + ReadDWord();
  }
  if (position + bytes > FInput->Size()) throw StreamException(SStreamReadError);
  return position;
}

uint32_t TFPReaderTiff::EntryUnsigned(const Entry& e) {
  // Exactly one value is required, which for a short or a long always fits the value field, so no
  // offset has to be followed.
  if (e.Count != 1) TiffError("EntryCount=1 expected, but found " + Str(e.Count));
  FInput->SetPosition(e.ValueField);
  switch (e.Type) {
    // A short fills the first two bytes of the field in either byte order, so reading a word at
    // ValueField gets it without any shift.
    case TiffShort: return ReadWord();
    case TiffLong: return ReadDWord();
    default:
      // A type with no known size is reported as invalid, a known type of the wrong kind as
      // unexpected. The other Entry helpers draw the same distinction.
      if (TiffFieldTypeSize(e.Type) == 0) TiffError("invalid EntryType " + Str(e.Type));
      TiffError("expected single unsigned value, but found type=" + Str(e.Type));
  }
}

TTiffIFD::TRational TFPReaderTiff::EntryRational(const Entry& e) {
  if (e.Count != 1) TiffError("EntryCount+1 expected, but found " + Str(e.Count));
  if (e.Type != TiffRational) {
    if (TiffFieldTypeSize(e.Type) == 0) TiffError("invalid EntryType " + Str(e.Type));
    TiffError("expected rational unsigned value, but found type=" + Str(e.Type));
  }
  // A rational is two longs, 8 bytes, so it cannot fit the field and ValuePosition follows the
  // offset.
  FInput->SetPosition(ValuePosition(e, 8));
  TTiffIFD::TRational r;
  r.Numerator = ReadDWord();
  r.Denominator = ReadDWord();
  return r;
}

TTiffIFD::TText TFPReaderTiff::EntryText(const Entry& e) {
  if (e.Type != TiffAscii) {
    if (TiffFieldTypeSize(e.Type) == 0) TiffError("invalid EntryType " + Str(e.Type));
    TiffError("asciiz expected, but found " + Str(e.Type));
  }
  // Only the place and length are kept. TextValue reads the characters later, and just for the
  // directory that gets decoded, so long texts in other directories are not loaded.
  TTiffIFD::TText t;
  t.Present = true;
  t.Count = e.Count;
  t.Position = ValuePosition(e, e.Count);
  return t;
}

TTiffIFD::TArray TFPReaderTiff::EntryArray(const Entry& e, bool shortOnly) {
  if (TiffFieldTypeSize(e.Type) == 0) TiffError("invalid EntryType " + Str(e.Type));
  // The size test above has to come first: ValuePosition is given Count times that size, and a
  // size of 0 would make any count look as if it fitted the field.
  if (shortOnly && e.Type != TiffShort) TiffError("only short allowed, but found " + Str(e.Type));
  if (e.Type != TiffShort && e.Type != TiffLong)
    TiffError("only short or long allowed" + Str(e.Type));
  TTiffIFD::TArray a;
  a.Present = true;
  a.Type = e.Type;
  a.Count = e.Count;
  // The count is widened before the multiplication: 0x80000000 longs are 8 GiB, which would wrap
  // to 0 in 32 bits and slip past the length check.
  a.Position = ValuePosition(e, int64_t{e.Count} * TiffFieldTypeSize(e.Type));
  return a;
}

std::vector<uint32_t> TFPReaderTiff::ArrayValues(const TTiffIFD::TArray& array) {
  std::vector<uint32_t> values;
  // A missing tag yields an empty list. CheckSamples relies on this for ExtraSamples and
  // SampleFormat, where absence means no extra samples and no format to refuse.
  if (!array.Present) return values;
  const int64_t unit = array.Type == TiffShort ? 2 : 4;
  // Checked when the directory was read; the stream may not have shrunk,
  // but a count is never trusted for an allocation without a check.
  if (array.Position + array.Count * unit > FInput->Size()) throw StreamException(SStreamReadError);
  FInput->SetPosition(array.Position);
  values.resize(array.Count);
  for (uint32_t& v : values) v = unit == 2 ? ReadWord() : ReadDWord();
  return values;
}

std::string TFPReaderTiff::TextValue(const TTiffIFD::TText& text) {
  FInput->SetPosition(text.Position);
  std::vector<uint8_t> bytes = TStreamReader(*FInput).ReadBytes(text.Count);
  // The text ends at its first zero byte, or at its full count when it has none. Anything after
  // that zero is dropped.
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), end);
}

// ---------------------------------------------------------------------------
// Directories

void TFPReaderTiff::ReadTag(TTiffIFD& ifd, const Entry& e) {
  // Reads a single unsigned value and refuses it outside low to high, both ends included; name
  // only goes into the message.
  auto ranged = [&](const char* name, uint32_t low, uint32_t high) {
    const uint32_t v = EntryUnsigned(e);
    if (v < low || v > high) TiffError(std::string("expected ") + name + ", but found " + Str(v));
    return v;
  };
  switch (e.Tag) {
    case TiffTagNewSubfileType: {
      const uint32_t v = EntryUnsigned(e);
      // The value is a set of flags, so one directory can be a thumbnail, a page and a mask at
      // once.
      ifd.IsThumbnail = (v & 1) != 0;
      ifd.IsPage = (v & 2) != 0;
      ifd.IsMask = (v & 4) != 0;
      break;
    }
    case TiffTagSubfileType: {
      const uint32_t v = EntryUnsigned(e);
      // The older tag holds a plain number rather than flags. 1 is accepted and sets nothing,
      // because it marks a full-size picture.
      if (v == 2) ifd.IsThumbnail = true;
      else if (v == 3) ifd.IsPage = true;
      else if (v != 1) TiffError("SubFileType expected, but found " + Str(v));
      break;
    }
    case TiffTagImageWidth: ifd.ImageWidth = EntryUnsigned(e); break;
    case TiffTagImageLength: ifd.ImageHeight = EntryUnsigned(e); break;
    case TiffTagBitsPerSample: ifd.BitsPerSample = EntryArray(e, true); break;
    case TiffTagCompression: {
      const uint32_t v = EntryUnsigned(e);
      // This asks only whether the number is a compression scheme known by name, not whether it
      // can be decoded. LoadImageFromStream refuses the unsupported ones, and only for the chosen
      // directory, so an extra directory with such a scheme does not stop the main picture from
      // loading.
      const bool known = (v >= 1 && v <= 10) || v == 32766 || v == 32771 || v == 32773 ||
                         v == 32809 || (v >= 32895 && v <= 32898) || v == 32908 || v == 32909 ||
                         v == 32946 || v == 32947 || v == 34661 || v == 34676 || v == 34677 ||
                         v == 34712;
      if (!known) TiffError("expected Compression, but found " + Str(v));
      ifd.Compression = v;
      break;
    }
    case TiffTagPhotometricInterpretation:
      // Palette (3) and mask (4) pass here for the same reason as unsupported compressions: they
      // matter only if their directory is the one decoded.
      ifd.PhotoMetricInterpretation = ranged("PhotometricInterpretation", 0, 5);
      ifd.HasPhotometric = true;
      break;
    case TiffTagThreshholding: {
      const uint32_t v = EntryUnsigned(e);
      if (v < 1 || v > 3) TiffError("expected Tresholding, but found " + Str(v));
      ifd.Threshholding = v;
      break;
    }
    case TiffTagCellWidth: ifd.CellWidth = EntryUnsigned(e); break;
    case TiffTagCellLength: ifd.CellLength = EntryUnsigned(e); break;
    case TiffTagFillOrder: ifd.FillOrder = ranged("FillOrder", 1, 2); break;
    case TiffTagDocumentName: ifd.DocumentName = EntryText(e); break;
    case TiffTagImageDescription: ifd.ImageDescription = EntryText(e); break;
    case TiffTagMake: ifd.Make_ScannerManufacturer = EntryText(e); break;
    case TiffTagModel: ifd.Model_Scanner = EntryText(e); break;
    case TiffTagStripOffsets: ifd.StripOffsets = EntryArray(e, false); break;
    case TiffTagOrientation: ifd.Orientation = ranged("Orientation", 1, 8); break;
    case TiffTagSamplesPerPixel: ifd.SamplesPerPixel = EntryUnsigned(e); break;
    case TiffTagRowsPerStrip: {
      const uint32_t v = EntryUnsigned(e);
      // RowsPerStrip divides the height in CheckRequiredTags, so 0 has to be refused before it
      // gets there. The tile sizes below are checked for the same reason.
      if (v == 0) TiffError("expected RowsPerStrip, but found " + Str(v));
      ifd.RowsPerStrip = v;
      ifd.HasRowsPerStrip = true;
      break;
    }
    case TiffTagStripByteCounts: ifd.StripByteCounts = EntryArray(e, false); break;
    case TiffTagXResolution: ifd.XResolution = EntryRational(e); break;
    case TiffTagYResolution: ifd.YResolution = EntryRational(e); break;
    case TiffTagPlanarConfiguration: ifd.PlanarConfiguration = ranged("PlanarConfiguration", 1, 2); break;
    case TiffTagPageName: ifd.PageName = EntryText(e); break;
    case TiffTagResolutionUnit: ifd.ResolutionUnit = ranged("ResolutionUnit", 1, 3); break;
    case TiffTagPageNumber: {
      const TTiffIFD::TArray a = EntryArray(e, true);
      // The count is settled before the values are read, since the next lines index v[0] and v[1].
      if (a.Count != 2) TiffError("PageNumber Count=2 expected, but found " + Str(a.Count));
      const std::vector<uint32_t> v = ArrayValues(a);
      // The smaller number is taken as the page and the larger as the total, so both orders of the
      // pair give the same result: 2, 5 and 5, 2 are each page 2 of 5.
      ifd.PageNumber = std::min(v[0], v[1]);
      ifd.PageCount = std::max(v[0], v[1]);
      break;
    }
    case TiffTagSoftware: ifd.Software = EntryText(e); break;
    case TiffTagDateTime: ifd.DateAndTime = EntryText(e); break;
    case TiffTagArtist: ifd.Artist = EntryText(e); break;
    case TiffTagHostComputer: ifd.HostComputer = EntryText(e); break;
    case TiffTagPredictor: ifd.Predictor = ranged("Predictor", 1, 2); break;
    case TiffTagColorMap: ifd.ColorMap = EntryArray(e, false); break;
    case TiffTagTileWidth:
      ifd.TileWidth = EntryUnsigned(e);
      if (ifd.TileWidth == 0) TiffError("TileWidth=0");
      ifd.HasTileWidth = true;
      break;
    case TiffTagTileLength:
      ifd.TileLength = EntryUnsigned(e);
      if (ifd.TileLength == 0) TiffError("TileLength=0");
      ifd.HasTileLength = true;
      break;
    case TiffTagTileOffsets:
      ifd.TileOffsets = EntryArray(e, false);
      if (ifd.TileOffsets.Count == 0) TiffError("TileOffsets=0");
      break;
    case TiffTagTileByteCounts:
      ifd.TileByteCounts = EntryArray(e, false);
      if (ifd.TileByteCounts.Count == 0) TiffError("TileByteCounts=0");
      break;
    case TiffTagExtraSamples: ifd.ExtraSamples = EntryArray(e, false); break;
    case TiffTagCopyright: ifd.Copyright = EntryText(e); break;
    case TiffTagSampleFormat: ifd.SampleFormat = EntryArray(e, false); break;
    default: break;  // read and ignored
  }
}

// Reads one directory into a new element of FIFDs and returns the offset of the next one, 0 at the
// end of the chain. The layout is a two-byte count, 12 bytes per entry, then the four-byte link.
uint32_t TFPReaderTiff::ReadDirectory(uint32_t offset) {
  const int64_t start = FStartPos + offset;
  if (start > FInput->Size()) TiffError("Offset outside of stream");
  FInput->SetPosition(start);
  const uint16_t count = ReadWord();
  FIFDs.emplace_back();
  uint32_t lastTag = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Each entry's place is computed, not reached by reading on, because ReadTag may leave the
    // stream anywhere. With start 8 the entries lie at 10, 22, 34 and so on, and the first value
    // field at 18.
    const int64_t at = start + 2 + int64_t{12} * i;
    FInput->SetPosition(at);
    Entry e{};
    e.Tag = ReadWord();
    e.Type = ReadWord();
    e.Count = ReadDWord();
    e.ValueField = at + 8;
    // Equal tags pass, and a repeated tag is simply read again by ReadTag. Tags from 30000 up may
    // come after a higher one, but they still become the tag the next entry is compared with.
    if (CheckIFDOrder && e.Tag < lastTag && e.Tag < 30000)
      TiffError("Tags must be in ascending order: Last=" + Str(lastTag) + " Next=" + Str(e.Tag));
    lastTag = e.Tag;
    ReadTag(FIFDs.back(), e);
  }
  // The link follows the last entry: with start 8 and 10 entries it is at 8 + 2 + 120 = 130.
  FInput->SetPosition(start + 2 + int64_t{12} * count);
  return ReadDWord();
}

bool TFPReaderTiff::Detect(TStream& stream) {
  // The stream is handed back at the position it came with whatever the outcome, so that the
  // decoder, or the test for another format, starts from the same byte.
  const int64_t position = stream.Position();
  FInput = &stream;
  bool ok = false;
  try {
    uint32_t first = 0;
    // A stream too short for the eight header bytes throws inside ReadHeader. For a test that is a
    // plain no, hence the catch.
    ok = ReadHeader(true, first);
  } catch (const std::exception&) {
    ok = false;
  }
  stream.SetPosition(position);
  FInput = nullptr;
  return ok;
}

void TFPReaderTiff::DecodeBody(TStream& stream, TFPCustomImage& image) {
  // A reader may decode more than once. Directories left from an earlier stream would compete in
  // the choice of the largest picture, and old offsets could raise a false loop error.
  FIFDs.clear();
  FReachedOffsets.clear();
  bool continueRunning = true;
  ReportProgress(TFPImgProgressStage::psStarting, 0, false, TRect{}, std::string(), continueRunning);
  if (!continueRunning) return;

  FInput = &stream;
  // The stream is the caller's and may be gone after this call, so FInput is cleared on each way
  // out, exceptions included.
  struct Release {
    TStream*& input;
    ~Release() { input = nullptr; }
  } release{FInput};

  ReadHeader(false, FFirstIFDStart);
  uint32_t offset = FFirstIFDStart;
  while (offset != 0) {
    const uint32_t next = ReadDirectory(offset);
    // A chain that turns back is followed until it meets an offset where it
    // turned back before.
    if (next != 0 && next <= offset) {
      // A loop has to contain a step that does not go forward, so recording those steps is enough
      // to end it. With directories at 100 and 8 that link to each other, 100 to 8 is recorded, 8
      // to 100 goes forward, and the second 100 to 8 raises the error.
      if (std::find(FReachedOffsets.begin(), FReachedOffsets.end(), next) != FReachedOffsets.end())
        TiffError("endless loop in Image File Descriptors");
      FReachedOffsets.push_back(next);
    }
    offset = next;
  }
  if (FIFDs.empty())
    throw FPImageException("TIFF has no image file directory (first offset 0 at position " +
                           Str(FStartPos + 4) + ")");

  // The largest picture; a later one wins a tie (a thumbnail never beats
  // the image it belongs to).
  size_t best = 0;
  uint64_t bestArea = 0;
  for (size_t i = 0; i < FIFDs.size(); ++i) {
    // One factor is widened first: 70000 x 70000 is 4.9 thousand million and would wrap in 32
    // bits, letting a smaller picture win.
    const uint64_t area = uint64_t{FIFDs[i].ImageWidth} * FIFDs[i].ImageHeight;
    if (i == 0 || area >= bestArea) {
      best = i;
      bestArea = area;
    }
  }

  ReportProgress(TFPImgProgressStage::psRunning, 0, false, TRect{}, std::string(), continueRunning);
  // FIFDs outlives this call but the image need not, so the pointer is bound only for the decode
  // and Unbind clears it even on an exception. FIFDs must not grow meanwhile: Unbind and the Plan
  // hold references into it.
  FIFDs[best].Img = &image;
  struct Unbind {
    TFPCustomImage*& img;
    ~Unbind() { img = nullptr; }
  } unbind{FIFDs[best].Img};
  LoadImageFromStream(best);
  ReportProgress(TFPImgProgressStage::psEnding, 100, false, TRect{}, std::string(), continueRunning);
}

// ---------------------------------------------------------------------------
// One directory's picture

namespace {

bool StartsWithTiff(const std::string& line) {
  if (line.size() < 4) return false;
  const char* word = "tiff";
  // The comparison ignores case. The cast to unsigned char is needed because tolower is undefined
  // for the negative values a plain char can hold.
  for (int i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(line[static_cast<size_t>(i)])) != word[i]) return false;
  return true;
}

// The schemes ReadChunk can unpack. Its last branch takes whatever is not none, LZW or PackBits as
// deflate, so a scheme added here needs its own branch there.
bool SupportedCompression(uint32_t compression) {
  return compression == TiffCompressionNone || compression == TiffCompressionLZW ||
         compression == TiffCompressionDeflateAdobe || compression == TiffCompressionDeflateZLib ||
         compression == TiffCompressionPackBits;
}

}  // namespace

// What the decode of one directory works from: the numbers the checks
// settle, the chunk arrays, and the buffers every chunk reuses.
struct TFPReaderTiff::Plan {
  // Holds references to the directory and the image, so a Plan must not outlive the
  // LoadImageFromStream call that creates it. Its fields are filled step by step, and each step
  // reads what the earlier ones settled.
  Plan(TTiffIFD& directory, TFPCustomImage& target) : ifd(directory), image(target) {}

  TTiffIFD& ifd;
  TFPCustomImage& image;
  int64_t width = 0, height = 0;
  bool tiled = false;
  int64_t planes = 1;          // one set of chunks per plane
  int64_t across = 1;          // tiles per row of tiles
  int64_t chunksPerPlane = 0;
  const TTiffIFD::TArray* offsetArray = nullptr;
  const TTiffIFD::TArray* countArray = nullptr;
  std::vector<Sample> layout;  // the samples of a pixel, in file order
  uint32_t pixelBytes = 0;
  // Index into layout and value, not a byte offset; -1 means the picture has no alpha and is
  // opaque.
  int64_t alphaSample = -1;
  uint32_t orientation = 1;
  uint32_t photometric = 0;
  std::vector<uint32_t> offsets, byteCounts;
  // Reused by every chunk.
  std::vector<TFPColor> row;
  // One slot per sample of a pixel: value holds the 16-bit scaled samples, previous the unscaled
  // samples of the pixel to the left, for the predictor.
  std::vector<uint32_t> value, previous;
};

struct TFPReaderTiff::Chunk {
  // In pixels of the picture as stored, before the orientation is applied. Width and height are
  // already cut at the picture's edge, so they can be smaller than the tile or strip size.
  int64_t x0, y0, width, height;
};

// The order of the steps matters. CheckSamples sets the bit depths that SetExtraData writes out,
// and SetExtraData settles the orientation that the size of the image depends on. DecodeChunks
// runs last because it stores into the sized image.
void TFPReaderTiff::LoadImageFromStream(size_t index) {
  Plan plan(FIFDs[index], *FIFDs[index].Img);
  CheckRequiredTags(plan);
  CheckSamples(plan);
  SetExtraData(plan);

  // What cannot be decoded is refused before the image is touched.
  const uint32_t photometric = plan.ifd.PhotoMetricInterpretation;
  if (photometric != TiffPhotometricWhiteIsZero && photometric != TiffPhotometricBlackIsZero &&
      photometric != TiffPhotometricRGB && photometric != TiffPhotometricCMYK)
    TiffError("PhotometricInterpretation=" + Str(photometric) + " not supported");
  if (!SupportedCompression(plan.ifd.Compression))
    TiffError("compression " + TiffCompressionName(plan.ifd.Compression) + " not supported yet");
  plan.photometric = photometric;

  // 6. Size: orientations 5 to 8 store the picture transposed.
  const bool transposed = plan.orientation >= 5;
  // A stored picture of 300 x 200 with orientation 6 becomes an image of 200 x 300. PlaceRow swaps
  // the coordinates to match.
  plan.image.Resize(static_cast<int32_t>(transposed ? plan.height : plan.width),
                    static_cast<int32_t>(transposed ? plan.width : plan.height));

  DecodeChunks(plan);
}

// Required tags, the picture's size and the chunk counts.
void TFPReaderTiff::CheckRequiredTags(Plan& plan) {
  TTiffIFD& ifd = plan.ifd;

  // 1. Required tags.
  if (!ifd.HasPhotometric) TiffError("missing PhotometricInterpretation");
  if (!ifd.BitsPerSample.Present) TiffError("missing BitsPerSample");
  // TileWidth alone decides between tiles and strips. When it is present, strip tags in the same
  // directory are ignored.
  const bool tiled = ifd.HasTileWidth;
  if (tiled) {
    if (!ifd.HasTileLength) TiffError("missing TileLength");
    if (!ifd.TileOffsets.Present) TiffError("missing TileOffsets");
    if (!ifd.TileByteCounts.Present) TiffError("missing TileByteCounts");
  } else {
    if (!ifd.HasRowsPerStrip) TiffError("missing RowsPerStrip");
    if (!ifd.StripOffsets.Present) TiffError("missing StripOffsets");
    if (!ifd.StripByteCounts.Present) TiffError("missing StripByteCounts");
  }
  plan.tiled = tiled;

  // 2. An empty picture is refused like any size beyond the limit: decoding
  // nothing would leave the caller's image as it was.
  const int64_t width = ifd.ImageWidth;
  const int64_t height = ifd.ImageHeight;
  CheckImageSize(width, height);
  // Every row of a tile is decompressed, also where it reaches past the
  // picture: a tile beyond the pixel limit would let a small image inflate
  // into any amount of memory.
  if (tiled && int64_t{ifd.TileWidth} * ifd.TileLength > MaxImagePixels())
    throw FPImageException("TIFF tile of " + Str(ifd.TileWidth) + " x " + Str(ifd.TileLength) +
                           " pixels is beyond the limit of " + Str(MaxImagePixels()) + " pixels");
  plan.width = width;
  plan.height = height;

  // 3. Chunk counts: one set of chunks per plane.
  plan.planes = ifd.PlanarConfiguration == 2 ? ifd.SamplesPerPixel : 1;
  if (tiled) {
    // Both divisions round up, so a partly covered tile counts. A picture of 1000 x 600 with tiles
    // of 256 x 256 has 4 across and 3 down, 12 per plane.
    plan.across = (width + ifd.TileWidth - 1) / ifd.TileWidth;
    const int64_t down = (height + ifd.TileLength - 1) / ifd.TileLength;
    plan.chunksPerPlane = plan.across * down;
  } else {
    // Rounds up as well: 100 rows at 30 per strip give 99 / 30 + 1 = 4 strips. A RowsPerStrip
    // beyond the height gives one strip.
    plan.chunksPerPlane = (height - 1) / ifd.RowsPerStrip + 1;
  }
  const int64_t chunkCount = fpsizes::CheckedMul(plan.chunksPerPlane, plan.planes);
  plan.offsetArray = tiled ? &ifd.TileOffsets : &ifd.StripOffsets;
  plan.countArray = tiled ? &ifd.TileByteCounts : &ifd.StripByteCounts;
  // Both arrays must have exactly one entry per chunk. DecodeChunks and ReadChunk index them by p
  // * chunksPerPlane + k without a further check.
  if (plan.offsetArray->Count != chunkCount)
    TiffError(tiled ? "number of TileCounts is wrong" : "number of StripCounts is wrong");
  if (plan.countArray->Count != chunkCount)
    TiffError(tiled ? "number of TileByteCounts is wrong" : "number of StripByteCounts is wrong");
}

// The sample check, and the layout of a pixel's samples.
void TFPReaderTiff::CheckSamples(Plan& plan) {
  TTiffIFD& ifd = plan.ifd;
  const std::vector<uint32_t> bits = ArrayValues(ifd.BitsPerSample);
  const std::vector<uint32_t> extra = ArrayValues(ifd.ExtraSamples);
  const size_t samples = bits.size();
  if (samples != ifd.SamplesPerPixel)
    TiffError("Samples=" + Str(static_cast<int64_t>(samples)) +
              " <> SamplesPerPixel=" + Str(ifd.SamplesPerPixel));
  // The greater-or-equal also refuses a directory with no samples at all, so at least one colour
  // sample is left and bits[0] exists below.
  if (extra.size() >= samples)
    TiffError("Samples=" + Str(static_cast<int64_t>(samples)) +
              " ExtraSampleCnt=" + Str(static_cast<int64_t>(extra.size())));
  const size_t colourSamples = samples - extra.size();
  const std::string found = Str(static_cast<int64_t>(colourSamples));
  // Colour samples each photometric value needs (0 WhiteIsZero to 5 CMYK).
  struct ColourSamples {
    size_t count;
    const char* text;
  };
  // Indexed directly by the photometric value, so the order of the rows is fixed.
  static const ColourSamples needed[] = {
      {1, "gray images expect one sample per pixel, but found "},
      {1, "gray images expect one sample per pixel, but found "},
      {3, "rgb images expect three samples per pixel, but found "},
      {1, "palette images expect one sample per pixel, but found "},
      {1, "mask images expect one sample per pixel, but found "},
      {4, "cmyk images expect four samples per pixel, but found "},
  };
  if (ifd.PhotoMetricInterpretation < std::size(needed)) {
    const ColourSamples& need = needed[ifd.PhotoMetricInterpretation];
    if (colourSamples != need.count) TiffError(need.text + found);
  }
  for (uint32_t b : bits) {
    if (b > 64) TiffError("Samples bigger than 64 bit not supported");
    // Whole bytes per sample are what let the layout below work with byte offsets and
    // ConvertAndPlace read one or two bytes without shifting bits.
    if (b != 8 && b != 16) TiffError("Only samples of 8 and 16 bit are supported");
  }
  if (ifd.FillOrder > 1) TiffError("FillOrder unsupported: " + Str(ifd.FillOrder));
  // Signed and floating-point samples read as unsigned integers would give
  // a plausible but wrong picture.
  for (uint32_t format : ArrayValues(ifd.SampleFormat))
    if (format == TiffSampleFormatSigned || format == TiffSampleFormatFloat)
      throw FPImageException("TIFF sample format " + Str(format) +
                             " is not supported (unsigned integer samples only)");
  for (size_t i = 0; i < extra.size(); ++i)
    if (extra[i] == TiffExtraSampleAssociatedAlpha || extra[i] == TiffExtraSampleUnassociatedAlpha)
      plan.alphaSample = static_cast<int64_t>(colourSamples + i);
  ifd.RedBits = ifd.GreenBits = ifd.BlueBits = ifd.GrayBits = ifd.AlphaBits = 0;
  // One colour sample is grey and three are RGB. For CMYK the first three of four depths are
  // recorded as the red, green and blue ones.
  if (colourSamples == 1) {
    ifd.GrayBits = bits[0];
  } else if (colourSamples >= 3) {
    ifd.RedBits = bits[0];
    ifd.GreenBits = bits[1];
    ifd.BlueBits = bits[2];
  }
  if (plan.alphaSample >= 0) ifd.AlphaBits = bits[static_cast<size_t>(plan.alphaSample)];
  plan.layout.resize(samples);
  uint32_t pixelBytes = 0;
  for (size_t i = 0; i < samples; ++i) {
    // Samples are packed without gaps: 16, 16, 16 bits give offsets 0, 2, 4 and six bytes per
    // pixel; 8, 8, 8, 8 give 0, 1, 2, 3 and four.
    plan.layout[i] = Sample{bits[i], pixelBytes};
    pixelBytes += bits[i] / 8;
  }
  ifd.BytesPerPixel = pixelBytes;
  plan.pixelBytes = pixelBytes;
  plan.value.resize(samples);
  plan.previous.resize(samples);
}

// 5. The directory's values as the image's extra data.
void TFPReaderTiff::SetExtraData(Plan& plan) {
  const TTiffIFD& ifd = plan.ifd;
  TFPCustomImage& image = plan.image;
  auto& lines = image.Extra;
  // Removes the lines of an earlier TIFF from a reused image. Most keys below are written only
  // when their tag is present, so an old author or page number would otherwise stay on the new
  // picture.
  lines.erase(std::remove_if(lines.begin(), lines.end(), StartsWithTiff), lines.end());
  image.SetExtra("TiffPhotoMetricInterpretation", Str(ifd.PhotoMetricInterpretation));
  const std::pair<const char*, const TTiffIFD::TText*> texts[] = {
      {"TiffArtist", &ifd.Artist},
      {"TiffCopyright", &ifd.Copyright},
      {"TiffDocumentName", &ifd.DocumentName},
      {"TiffDateTime", &ifd.DateAndTime},
      {"TiffHostComputer", &ifd.HostComputer},
      {"TiffImageDescription", &ifd.ImageDescription},
      {"TiffMake_ScannerManufacturer", &ifd.Make_ScannerManufacturer},
      {"TiffModel_Scanner", &ifd.Model_Scanner},
      {"TiffSoftware", &ifd.Software},
  };
  for (const auto& [key, text] : texts)
    if (text->Present) image.SetExtra(key, TextValue(*text));
  // A value outside 1 to 8 counts as 1, the picture as stored. PlaceRow depends on this range,
  // since its default branch takes everything but 1 to 4 as transposed.
  plan.orientation = ifd.Orientation >= 1 && ifd.Orientation <= 8 ? ifd.Orientation : 1;
  image.SetExtra("TiffOrientation", Str(plan.orientation));
  if (ifd.ResolutionUnit != 0) image.SetExtra("TiffResolutionUnit", Str(ifd.ResolutionUnit));
  // Kept as the fraction the file holds, such as 300/1, so nothing is rounded. 0/0 counts as not
  // given.
  for (const auto& [key, r] : {std::pair{"TiffXResolution", ifd.XResolution},
                               std::pair{"TiffYResolution", ifd.YResolution}})
    if (r.Numerator != 0 || r.Denominator != 0)
      image.SetExtra(key, Str(r.Numerator) + "/" + Str(r.Denominator));
  image.SetExtra("TiffRedBits", Str(ifd.RedBits));
  image.SetExtra("TiffGreenBits", Str(ifd.GreenBits));
  image.SetExtra("TiffBlueBits", Str(ifd.BlueBits));
  image.SetExtra("TiffGrayBits", Str(ifd.GrayBits));
  image.SetExtra("TiffAlphaBits", Str(ifd.AlphaBits));
  if (ifd.PageCount != 0) {
    image.SetExtra("TiffPageNumber", Str(ifd.PageNumber));
    image.SetExtra("TiffPageCount", Str(ifd.PageCount));
  }
  if (ifd.PageName.Present) image.SetExtra("TiffPageName", TextValue(ifd.PageName));
  if (ifd.IsThumbnail) image.SetExtra("TiffIsThumbnail", "1");
  if (ifd.IsMask) image.SetExtra("TiffIsMask", "1");
  if (ifd.Compression != 1) image.SetExtra("TiffCompression", Str(ifd.Compression));
}

// 7. Every chunk in order, with progress between chunks.
void TFPReaderTiff::DecodeChunks(Plan& plan) {
  // The arrays are loaded only now, when their counts are known to match the picture's chunk
  // count, so their size is bounded by the picture.
  plan.offsets = ArrayValues(*plan.offsetArray);
  plan.byteCounts = ArrayValues(*plan.countArray);
  const int64_t pixelBits = int64_t{plan.pixelBytes} * 8;

  bool continueRunning = true;
  for (int64_t k = 0; k < plan.chunksPerPlane; ++k) {
    if (k > 0) {
      // Since k stays below chunksPerPlane the result is at most 99, which fits the byte; 100 is
      // left for the ending report in DecodeBody.
      ReportProgress(TFPImgProgressStage::psRunning, static_cast<uint8_t>(k * 100 / plan.chunksPerPlane),
                     false, TRect{}, std::string(), continueRunning);
      if (!continueRunning) {
        // A stop raises no error. The rows already placed stay, and the chunk at k and those after
        // it are left transparent.
        for (int64_t rest = k; rest < plan.chunksPerPlane; ++rest) LeaveTransparent(plan, rest);
        return;
      }
    }
    bool empty = false;
    // One plane without bytes is enough to skip the chunk, because a pixel lacking one of its
    // samples has no proper colour.
    for (int64_t p = 0; p < plan.planes; ++p)
      if (plan.byteCounts[static_cast<size_t>(p * plan.chunksPerPlane + k)] == 0) empty = true;
    if (empty) {
      LeaveTransparent(plan, k);
      continue;
    }

    const Chunk chunk = ChunkAt(plan, k);
    std::vector<uint8_t> data;
    int64_t stride = 0;
    if (plan.planes == 1) {
      // The limit caps the unpacked size before the data is produced; ChunkStride then checks that
      // enough arrived. Both are needed, as ConvertAndPlace reads through a bare pointer with no
      // bounds of its own.
      data = ReadChunk(plan, static_cast<size_t>(k), ChunkLimit(plan, chunk, pixelBits));
      stride = ChunkStride(plan, data.size(), chunk, pixelBits);
    } else {
      // One plane per sample: gather the planes into interleaved pixels.
      stride = fpsizes::CheckedMul(chunk.width, plan.pixelBytes);
      data.assign(fpsizes::ToSize(fpsizes::CheckedMul(stride, chunk.height)), 0);
      for (int64_t p = 0; p < plan.planes; ++p) {
        // Plane p holds sample p of each pixel. For 16-bit RGB the second plane goes to byte
        // offset 2 of each six-byte pixel, so its sample for column 2 lands at 2 * 6 + 2 = 14 in
        // the row.
        const Sample& s = plan.layout[static_cast<size_t>(p)];
        const std::vector<uint8_t> plane =
            ReadChunk(plan, static_cast<size_t>(p * plan.chunksPerPlane + k), ChunkLimit(plan, chunk, s.Bits));
        // Taken per plane, since an edge tile may carry cut rows in one plane and full tile-width
        // rows in another.
        const int64_t planeStride = ChunkStride(plan, plane.size(), chunk, s.Bits);
        const size_t sampleBytes = s.Bits / 8;
        for (int64_t r = 0; r < chunk.height; ++r)
          for (int64_t c = 0; c < chunk.width; ++c)
            std::copy_n(&plane[static_cast<size_t>(r * planeStride + c * sampleBytes)], sampleBytes,
                        &data[static_cast<size_t>(r * stride + c * plan.pixelBytes + s.ByteOffset)]);
      }
    }
    ConvertAndPlace(plan, chunk, data.data(), stride);
  }
}

TFPReaderTiff::Chunk TFPReaderTiff::ChunkAt(const Plan& plan, int64_t k) const {
  const TTiffIFD& ifd = plan.ifd;
  if (plan.tiled) {
    // Tiles run left to right, then down. With 4 across and tiles of 256 x 256, tile 5 starts at
    // 256, 256. In a picture 1000 wide, tile 3 starts at 768 and only 232 of its columns are used.
    const int64_t x0 = (k % plan.across) * ifd.TileWidth;
    const int64_t y0 = (k / plan.across) * ifd.TileLength;
    return Chunk{x0, y0, std::min<int64_t>(ifd.TileWidth, plan.width - x0),
                 std::min<int64_t>(ifd.TileLength, plan.height - y0)};
  }
  // With 100 rows at 30 per strip, strip 3 starts at row 90 and has 10 rows.
  const int64_t y0 = k * ifd.RowsPerStrip;
  return Chunk{0, y0, plan.width, std::min<int64_t>(ifd.RowsPerStrip, plan.height - y0)};
}

// What a chunk may decompress to: its rows, at full tile width for tiles
// except the last, which ends with the picture; nothing beyond is ever used.
int64_t TFPReaderTiff::ChunkLimit(const Plan& plan, const Chunk& chunk, int64_t bitsPerPixel) const {
  const int64_t cut = fpsizes::RowBytes(chunk.width, bitsPerPixel);
  if (!plan.tiled) return fpsizes::CheckedMul(cut, chunk.height);
  // For 24-bit pixels, a tile width of 256 and a visible part of 232 x 88, a full row is 768 bytes
  // and a cut one 696, so the limit is 768 * 87 + 696 = 67512.
  return fpsizes::CheckedMul(fpsizes::RowBytes(plan.ifd.TileWidth, bitsPerPixel), chunk.height - 1) + cut;
}

// The bytes of chunk i decompressed into at most `limit` bytes. Offset and
// count are checked against the stream before anything is read.
std::vector<uint8_t> TFPReaderTiff::ReadChunk(const Plan& plan, size_t i, int64_t limit) {
  const uint32_t compression = plan.ifd.Compression;
  const int64_t at = FStartPos + plan.offsets[i];
  const int64_t count = plan.byteCounts[i];
  // The first test keeps Size() - at from going negative, so the second compares the count with
  // the bytes really left.
  if (at > FInput->Size() || count > FInput->Size() - at) throw StreamException(SStreamReadError);
  FInput->SetPosition(at);
  TStreamReader reader(*FInput);
  const size_t cap = fpsizes::ToSize(limit);
  // Surplus bytes in the file are not read. Too few are not an error here; ChunkStride refuses
  // them with the sizes in the message.
  if (compression == TiffCompressionNone) return reader.ReadBytes(std::min(count, limit));
  const std::vector<uint8_t> packed = reader.ReadBytes(count);
  if (compression == TiffCompressionLZW) {
    std::vector<uint8_t> out;
    // Only a first guess at the unpacked size, and never more than the cap: 1000 packed bytes
    // reserve 4016, or less if the chunk needs less.
    out.reserve(std::min(cap, packed.size() * 4 + 16));
    LzwDecode(TiffLzwOptions, packed.data(), packed.size(), out, cap);
    return out;
  }
  if (compression == TiffCompressionPackBits) return UnpackBits(packed.data(), packed.size(), cap);
  std::vector<uint8_t> inflated;
  try {
    inflated = InflateBounded(packed.data(), packed.size(), cap);
  } catch (const ZlibException& e) {
    // zlib refuses to start only for a library mismatch or lack of memory;
    // everything else is damaged data.
    if (e.Result() == Z_VERSION_ERROR || e.Result() == Z_MEM_ERROR) TiffError("inflateInit failed");
    TiffError("inflate decompression failed, because not enough space");
  }
  return inflated;
}

// The row length of a decompressed chunk, or the "too short" refusal. Edge
// tiles may carry full tile-width rows.
int64_t TFPReaderTiff::ChunkStride(const Plan& plan, size_t got, const Chunk& chunk, int64_t bitsPerPixel) const {
  const int64_t cut = fpsizes::RowBytes(chunk.width, bitsPerPixel);
  int64_t needed = fpsizes::CheckedMul(cut, chunk.height);
  int64_t stride = cut;
  // More data than the visible columns need means rows of full tile width. For the 232 x 88 edge
  // tile of 24-bit pixels, 61248 bytes are taken as rows of 696. Anything above that is taken as
  // rows of 768 and must reach 67512, else it is refused.
  if (plan.tiled && static_cast<int64_t>(got) > needed) {
    stride = fpsizes::RowBytes(plan.ifd.TileWidth, bitsPerPixel);
    needed = fpsizes::CheckedMul(stride, chunk.height - 1) + cut;
  }
  if (static_cast<int64_t>(got) < needed)
    TiffError(std::string("TFPReaderTiff.LoadImageFromStream ") + (plan.tiled ? "Tile" : "Strip") +
              " too short ByteCnt=" + Str(static_cast<int64_t>(got)) + " ChunkWidth=" +
              Str(chunk.width) + " ChunkHeight=" + Str(chunk.height) + " expected=" + Str(needed));
  return stride;
}

// 9. Every pixel of the chunk's interleaved samples (rows `stride`
// bytes apart) as a colour, row by row where the orientation shows it.
void TFPReaderTiff::ConvertAndPlace(Plan& plan, const Chunk& chunk, const uint8_t* data, int64_t stride) {
  const bool predictor = plan.ifd.Predictor == 2;
  const size_t samples = plan.layout.size();
  const std::vector<Sample>& layout = plan.layout;
  std::vector<uint32_t>& value = plan.value;
  std::vector<uint32_t>& previous = plan.previous;
  const uint32_t photometric = plan.photometric;
  // The row buffer is shared by all chunks, whose widths differ at the right edge, so it is sized
  // anew for each.
  plan.row.resize(static_cast<size_t>(chunk.width));
  for (int64_t r = 0; r < chunk.height; ++r) {
    // Steps by stride, not by the visible width, so the unused columns of a full-width edge tile
    // are skipped.
    const uint8_t* px = data + r * stride;
    for (int64_t c = 0; c < chunk.width; ++c, px += plan.pixelBytes) {
      for (size_t s = 0; s < samples; ++s) {
        const uint8_t* at = px + layout[s].ByteOffset;
        // Two-byte samples follow the byte order of the file header, also after decompression,
        // because the packers work on plain bytes.
        uint32_t v = layout[s].Bits == 8
                         ? at[0]
                         : (FBigEndian ? (uint32_t{at[0]} << 8) | at[1] : (uint32_t{at[1]} << 8) | at[0]);
        // The predictor stores differences from the same sample one pixel to the left, and the
        // first pixel of a row stands alone. The mask keeps the sum within the sample size: 250 +
        // 10 in 8 bits is 260, which becomes 4. Working per sample gives the same result for
        // interleaved and for separate planes.
        if (predictor && c > 0) v = (v + previous[s]) & (layout[s].Bits == 8 ? 0xFFu : 0xFFFFu);
        // Kept before the scaling below, because the next difference is in the sample's own range.
        previous[s] = v;
        // 257 spreads 8 bits over the full 16: 0 stays 0, 128 becomes 32896 and 255 becomes 65535.
        value[s] = layout[s].Bits == 8 ? v * 257 : v;
      }
      TFPColor color{};
      switch (photometric) {
        case TiffPhotometricWhiteIsZero:
        case TiffPhotometricBlackIsZero: {
          const uint32_t grey = photometric == TiffPhotometricWhiteIsZero ? 65535 - value[0] : value[0];
          color.Red = color.Green = color.Blue = static_cast<uint16_t>(grey);
          break;
        }
        case TiffPhotometricRGB:
          color.Red = static_cast<uint16_t>(value[0]);
          color.Green = static_cast<uint16_t>(value[1]);
          color.Blue = static_cast<uint16_t>(value[2]);
          break;
        // Only CMYK gets here, since LoadImageFromStream refuses the rest, and CheckSamples has
        // required its four colour samples, so value[3] exists.
        default: {
          // c x (65535 - k) needs more than 32 signed bits.
          const int64_t black = value[3];
          // The ink is weakened by the black and both are taken from white. Without black, an ink
          // of 32896 gives 65535 - 32895 = 32640. The ink's share cannot exceed 65535 - black, so
          // the result stays within 0 to 65535; full black gives 0 for any ink.
          auto ink = [&](uint32_t v) {
            return static_cast<uint16_t>(65535 - (int64_t{v} * (65535 - black)) / 65536 - black);
          };
          color.Red = ink(value[0]);
          color.Green = ink(value[1]);
          color.Blue = ink(value[2]);
          break;
        }
      }
      color.Alpha =
          plan.alphaSample >= 0 ? static_cast<uint16_t>(value[static_cast<size_t>(plan.alphaSample)]) : 0xFFFF;
      plan.row[static_cast<size_t>(c)] = color;
    }
    // PlaceRow may leave the buffer reversed. That does no harm, because the next pass writes each
    // element again.
    PlaceRow(plan, plan.row, chunk.x0, chunk.y0 + r, chunk.width);
  }
}

// Writes row (count pixels from x0 of stored row y) where the orientation
// shows it; may reverse row.
void TFPReaderTiff::PlaceRow(const Plan& plan, std::vector<TFPColor>& colors, int64_t x0, int64_t y,
                             int64_t count) const {
  TFPCustomImage& image = plan.image;
  const int64_t width = plan.width, height = plan.height;
  switch (plan.orientation) {
    case 1:
      fprows::StoreRow(image, static_cast<int32_t>(y), colors.data(), static_cast<int32_t>(count),
                       static_cast<int32_t>(x0));
      break;
    case 4:
      // Orientation 4 is stored bottom row first, so only the row number is turned round.
      fprows::StoreRow(image, static_cast<int32_t>(height - 1 - y), colors.data(), static_cast<int32_t>(count),
                       static_cast<int32_t>(x0));
      break;
    case 2:
    case 3:
      // Orientations 2 and 3 run right to left. The pixels are reversed and the start is measured
      // from the other edge: in a width of 1000, 256 pixels from x0 = 0 go to column 744, and 232
      // from 768 go to column 0.
      std::reverse(colors.begin(), colors.begin() + count);
      fprows::StoreRow(image, static_cast<int32_t>(plan.orientation == 2 ? y : height - 1 - y), colors.data(),
                       static_cast<int32_t>(count), static_cast<int32_t>(width - x0 - count));
      break;
    default:
      // A stored row becomes a column of the image here, so it cannot go through StoreRow and is
      // stored pixel by pixel.
      for (int64_t c = 0; c < count; ++c) {
        const int64_t x = x0 + c;
        // The image is height wide and width high here, so y gives the column and x the row. For a
        // stored 300 x 200 picture with orientation 6, the first pixel goes to column 199, row 0,
        // the top right corner.
        const int64_t dx = plan.orientation == 5 || plan.orientation == 8 ? y : height - 1 - y;
        const int64_t dy = plan.orientation == 5 || plan.orientation == 6 ? x : width - 1 - x;
        image.StoreColor(static_cast<int32_t>(dx), static_cast<int32_t>(dy), colors[static_cast<size_t>(c)]);
      }
      break;
  }
}

// Pixels of chunks that are not decoded (no bytes, or the decode was
// stopped) keep the sized image's transparent black. A palette-mode
// image's fresh pixels refer to entry 0 of an emptied palette, so there
// they are written explicitly.
void TFPReaderTiff::LeaveTransparent(Plan& plan, int64_t k) {
  if (!plan.image.PaletteMode()) return;
  const Chunk chunk = ChunkAt(plan, k);
  for (int64_t r = 0; r < chunk.height; ++r) {
    // Goes through PlaceRow like decoded pixels, so the orientation puts the gap where the missing
    // chunk would have been shown.
    plan.row.assign(static_cast<size_t>(chunk.width), TransparentBlack);
    PlaceRow(plan, plan.row, chunk.x0, chunk.y0 + r, chunk.width);
  }
}
