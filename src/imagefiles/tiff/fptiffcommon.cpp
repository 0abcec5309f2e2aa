// Field type sizes and compression names shared by the TIFF modules.
#include "imagefiles/tiff/fptiffcommon.h"

// Two stateless lookups on raw numbers: one gives the byte size of a field type, the other a
// readable name for a compression value. Neither raises on an unknown number, so a caller must
// test the size for 0 before it multiplies or divides by it.
int TiffFieldTypeSize(uint16_t type) {
  switch (type) {
    case TiffByte:
    case TiffAscii:
    case TiffSByte:
    case TiffUndefined:
      return 1;
    case TiffShort:
    case TiffSShort:
      return 2;
    case TiffLong:
    case TiffSLong:
    case TiffFloat:
      return 4;
    // Two 4-byte halves, numerator and denominator, so three rationals take 24 bytes.
    case TiffRational:
    case TiffSRational:
    case TiffDouble:
      return 8;
    default:
      return 0;
  }
}

// Having a name here does not mean a scheme can be decoded; CCITT and JPEG are listed only so that
// messages can name them.
std::string TiffCompressionName(uint32_t compression) {
  switch (compression) {
    case 1: return "no compression";
    case 2: return "CCITT Group 3 1-Dimensional Modified Huffman run length encoding";
    case 3: return "CCITT Group 3 fax encoding";
    case 4: return "CCITT Group 4 fax encoding";
    case 5: return "LZW";
    case 6: return "JPEG old style";
    case 7: return "JPEG";
    case 8: return "Deflate Adobe style";
    case 9: return "RFC2301 JBIG white/black";
    case 10: return "RFC2301 JBIG color";
    case 32766: return "NeXT";
    case 32771: return "CCITTRLEW";
    case 32773: return "PackBits";
    case 32809: return "THUNDERSCAN";
    case 32895: return "IT8CTPAD";
    case 32896: return "IT8LW";
    case 32897: return "IT8MP";
    case 32898: return "IT8BL";
    case 32908: return "PIXARFILM";
    case 32909: return "PIXARLOG";
    case 32946: return "Deflate ZLib";
    case 32947: return "DCS";
    case 34661: return "JBIG";
    case 34676: return "SGILOG";
    case 34677: return "SGILOG24";
    case 34712: return "JP2000";
    // The full 32-bit value is matched and printed, so 65541 gives "unknown(65541)" and is not cut
    // to 5, which would read as LZW.
    default: return "unknown(" + std::to_string(compression) + ")";
  }
}
