// What the TIFF encoder and decoder share: tag numbers, field types and
// the names of the compression schemes (for "not supported" messages).
// Values follow the TIFF 6.0 standard and its common extensions.
#pragma once

#include <cstdint>
#include <string>

// Field types of a directory entry, with their sizes in bytes.
enum TTiffFieldType : uint16_t {
  TiffByte = 1,
  TiffAscii = 2,
  TiffShort = 3,
  TiffLong = 4,
  TiffRational = 5,
  TiffSByte = 6,
  TiffUndefined = 7,
  TiffSShort = 8,
  TiffSLong = 9,
  TiffSRational = 10,
  TiffFloat = 11,
  TiffDouble = 12,
};

// Bytes per value of a field type; 0 for an unknown type.
int TiffFieldTypeSize(uint16_t type);

// Tag numbers.
enum TTiffTag : uint16_t {
  TiffTagNewSubfileType = 254,
  TiffTagSubfileType = 255,
  TiffTagImageWidth = 256,
  TiffTagImageLength = 257,
  TiffTagBitsPerSample = 258,
  TiffTagCompression = 259,
  TiffTagPhotometricInterpretation = 262,
  TiffTagThreshholding = 263,
  TiffTagCellWidth = 264,
  TiffTagCellLength = 265,
  TiffTagFillOrder = 266,
  TiffTagDocumentName = 269,
  TiffTagImageDescription = 270,
  TiffTagMake = 271,
  TiffTagModel = 272,
  TiffTagStripOffsets = 273,
  TiffTagOrientation = 274,
  TiffTagSamplesPerPixel = 277,
  TiffTagRowsPerStrip = 278,
  TiffTagStripByteCounts = 279,
  TiffTagXResolution = 282,
  TiffTagYResolution = 283,
  TiffTagPlanarConfiguration = 284,
  TiffTagPageName = 285,
  TiffTagResolutionUnit = 296,
  TiffTagPageNumber = 297,
  TiffTagSoftware = 305,
  TiffTagDateTime = 306,
  TiffTagArtist = 315,
  TiffTagHostComputer = 316,
  TiffTagPredictor = 317,
  TiffTagColorMap = 320,
  TiffTagTileWidth = 322,
  TiffTagTileLength = 323,
  TiffTagTileOffsets = 324,
  TiffTagTileByteCounts = 325,
  TiffTagExtraSamples = 338,
  TiffTagSampleFormat = 339,
  TiffTagCopyright = 33432,
};

// Compression values.
inline constexpr uint16_t TiffCompressionNone = 1;
inline constexpr uint16_t TiffCompressionLZW = 5;
inline constexpr uint16_t TiffCompressionDeflateAdobe = 8;
inline constexpr uint16_t TiffCompressionPackBits = 32773;
inline constexpr uint16_t TiffCompressionDeflateZLib = 32946;

// Photometric interpretations.
inline constexpr uint16_t TiffPhotometricWhiteIsZero = 0;
inline constexpr uint16_t TiffPhotometricBlackIsZero = 1;
inline constexpr uint16_t TiffPhotometricRGB = 2;
inline constexpr uint16_t TiffPhotometricPalette = 3;
inline constexpr uint16_t TiffPhotometricMask = 4;
inline constexpr uint16_t TiffPhotometricCMYK = 5;

// ExtraSamples values.
inline constexpr uint16_t TiffExtraSampleUnspecified = 0;
inline constexpr uint16_t TiffExtraSampleAssociatedAlpha = 1;
inline constexpr uint16_t TiffExtraSampleUnassociatedAlpha = 2;

// SampleFormat values.
inline constexpr uint16_t TiffSampleFormatUnsigned = 1;
inline constexpr uint16_t TiffSampleFormatSigned = 2;
inline constexpr uint16_t TiffSampleFormatFloat = 3;

// The name of a compression scheme, "unknown(<value>)" for others.
std::string TiffCompressionName(uint32_t compression);
