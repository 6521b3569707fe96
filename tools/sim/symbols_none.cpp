// The Windows build has no barcode encoder: Debian ships the encoding
// libraries for Linux only. Its previews draw symbols as labelled outlines;
// the native posio-preview draws them.
#include "render.h"

namespace sim {

const SymbolEncoder* symbol_encoder() { return nullptr; }

}  // namespace sim
