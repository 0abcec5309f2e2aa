// Saving: encode into memory first, then replace the target file only with
// complete output, so a failed save leaves an existing file as it was.
#include "imagefiles/common/filereplace.h"
#include "imagefiles/fpimgformats.h"

void SaveStreamWith(TFPCustomImage& image, TStream& stream, TFPCustomImageWriter& writer) {
  writer.WriteImage(&stream, &image);
}

void SaveFileWith(TFPCustomImage& image, const std::string& fileName,
                  TFPCustomImageWriter& writer) {
  // Encode first: an encoder failure must not touch the target.
  TMemoryStream encoded;
  SaveStreamWith(image, encoded, writer);
  SaveBytesToFile(fileName, encoded.Bytes());
}
