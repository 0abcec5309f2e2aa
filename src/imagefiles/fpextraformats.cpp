// The decoders beyond the program's fixed formats, as extra readers: they
// join a registry without changing its records, so loading through the
// fixed formats stays as it is and these are asked only when it fails.
#include "imagefiles/fpimgformats.h"
#include "imagefiles/photo/fpreadheif.h"
#include "imagefiles/photo/fpreadwebp.h"

void RegisterExtraImageFormats(TImageHandlersManager& registry) {
  registry.RegisterExtraReader("WebP Image", "webp", ReaderClassOf<TFPReaderWebP>());
  registry.RegisterExtraReader("HEIF Image", "heic;heif;avif", ReaderClassOf<TFPReaderHEIF>());
}

std::unique_ptr<TImageHandlersManager> NewRegistryWithExtraFormats() {
  auto registry = std::make_unique<TImageHandlersManager>();
  RegisterImageFormats(*registry);
  RegisterExtraImageFormats(*registry);
  return registry;
}
