// The one place that registers the program's image formats, in their fixed
// order: a record's index is its registration position, and content
// detection tries the decoders from the last record down.
#include "imagefiles/fpimgformats.h"
#include "imagefiles/fpreadjpeg.h"

void RegisterImageFormats(TImageHandlersManager& registry) {
  // decoder "BMP Format"/"bmp" (TFPReaderBMP), then encoder (TFPWriterBMP)
  // decoder "Portable Network Graphics"/"png" (TFPReaderPNG), then encoder (TFPWriterPNG)
  // decoder "Tagged Image File Format"/"tif;tiff" if ReaderOf gives none (TFPReaderTiff),
  //   then encoder if WriterOf gives none (TFPWriterTiff)
  // decoder "Netpbm format"/"PNM;PGM;PBM;PPM" (TFPReaderPNM)
  // encoders "Netpbm Portable aNyMap"/"pnm", "Netpbm Portable BitMap"/"pbm",
  //   "Netpbm Portable GrayMap"/"pgm", "Netpbm Portable PixelMap"/"ppm"
  //   (TFPWriterPNM, TFPWriterPBM, TFPWriterPGM, TFPWriterPPM)
  registry.RegisterReader("JPEG Graphics", "jpg;jpeg", ReaderClassOf<TFPReaderJPEG>());
  // encoder "JPEG graphics"/"jpg;jpeg" (TFPWriterJPEG): joins the record above,
  //   type names compare without regard to case
  // decoder "GIF Graphics"/"gif" (TFPReaderGif)
}
