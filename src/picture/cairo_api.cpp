#include "picture/cairo_api.h"

#include <cstdlib>

namespace litvis {

namespace {

// cairo and fontconfig keep their font caches until told to let go; at the
// end of the run they are, so that no leak checker sees them as lost.
void (*resetCairo)() = nullptr;
void (*finishFontconfig)() = nullptr;

// The order matters: cairo's font caches hold fontconfig objects, so cairo lets go before
// fontconfig is shut down. The cairo reset also expects that no surface, context or pattern is
// still alive, so callers must have destroyed theirs before the program exits.
void ReleaseFontCaches() {
  if (resetCairo != nullptr) resetCairo();
  if (finishFontconfig != nullptr) finishFontconfig();
}

}  // namespace

void CairoApi::AfterBind(const SharedLibrary& library) {
  // Both are optional: a cairo without them still draws.
  library.BindOptional(resetCairo, "cairo_debug_reset_static_data");
  library.BindOptional(finishFontconfig, "FcFini");
  std::atexit(ReleaseFontCaches);
}

const CairoApi& LoadCairo() { return LoadLibraryOnce<CairoApi>(); }

}  // namespace litvis
