// The one place that registers the program's image formats, in their fixed
// order: a record's index is its registration position, and content
// detection tries the decoders from the last record down.
#include "imagefiles/fpimgformats.h"
#include "imagefiles/bmp/fpreadbmp.h"
#include "imagefiles/gif/fpreadgif.h"
#include "imagefiles/jpeg/fpreadjpeg.h"
#include "imagefiles/png/fpreadpng.h"
#include "imagefiles/pnm/fpreadpnm.h"
#include "imagefiles/tiff/fpreadtiff.h"
#include "imagefiles/bmp/fpwritebmp.h"
#include "imagefiles/jpeg/fpwritejpeg.h"
#include "imagefiles/png/fpwritepng.h"
#include "imagefiles/pnm/fpwritepnm.h"
#include "imagefiles/tiff/fpwritetiff.h"

void RegisterImageFormats(TImageHandlersManager& registry) {
  registry.RegisterReader("BMP Format", "bmp", ReaderClassOf<TFPReaderBMP>());
  registry.RegisterWriter("BMP Format", "bmp", WriterClassOf<TFPWriterBMP>());
  registry.RegisterReader("Portable Network Graphics", "png", ReaderClassOf<TFPReaderPNG>());
  registry.RegisterWriter("Portable Network Graphics", "png", WriterClassOf<TFPWriterPNG>());
  if (!registry.ReaderOf("Tagged Image File Format"))
    registry.RegisterReader("Tagged Image File Format", "tif;tiff", ReaderClassOf<TFPReaderTiff>());
  if (!registry.WriterOf("Tagged Image File Format"))
    registry.RegisterWriter("Tagged Image File Format", "tif;tiff", WriterClassOf<TFPWriterTiff>());
  registry.RegisterReader("Netpbm format", "PNM;PGM;PBM;PPM", ReaderClassOf<TFPReaderPNM>());
  // The Netpbm encoders have type names of their own, so they make records
  // without decoders.
  registry.RegisterWriter("Netpbm Portable aNyMap", "pnm", WriterClassOf<TFPWriterPNM>());
  registry.RegisterWriter("Netpbm Portable BitMap", "pbm", WriterClassOf<TFPWriterPBM>());
  registry.RegisterWriter("Netpbm Portable GrayMap", "pgm", WriterClassOf<TFPWriterPGM>());
  registry.RegisterWriter("Netpbm Portable PixelMap", "ppm", WriterClassOf<TFPWriterPPM>());
  registry.RegisterReader("JPEG Graphics", "jpg;jpeg", ReaderClassOf<TFPReaderJPEG>());
  // Joins the record above: type names compare without regard to case.
  registry.RegisterWriter("JPEG graphics", "jpg;jpeg", WriterClassOf<TFPWriterJPEG>());
  registry.RegisterReader("GIF Graphics", "gif", ReaderClassOf<TFPReaderGif>());
}
