// The decoders beyond the program's fixed formats, as extra readers: they
// join a registry without changing its records, so loading through the
// fixed formats stays as it is and these are asked only when it fails.
// A build without the photo formats (TINTMILL_PHOTO_FORMATS=0) compiles no
// photo/ folder and registers nothing here.
#include "imagefiles/fpimgformats.h"
#if TINTMILL_PHOTO_FORMATS
#include "imagefiles/photo/fpreadheif.h"
#include "imagefiles/photo/fpreadwebp.h"
#endif

void RegisterExtraImageFormats([[maybe_unused]] TImageHandlersManager& registry) {
#if TINTMILL_PHOTO_FORMATS
  registry.RegisterExtraReader("WebP Image", "webp", ReaderClassOf<TFPReaderWebP>());
  registry.RegisterExtraReader("HEIF Image", "heic;heif;avif", ReaderClassOf<TFPReaderHEIF>());
#endif
}

std::unique_ptr<TImageHandlersManager> NewRegistryWithExtraFormats() {
  auto registry = std::make_unique<TImageHandlersManager>();
  RegisterImageFormats(*registry);
  RegisterExtraImageFormats(*registry);
  return registry;
}
