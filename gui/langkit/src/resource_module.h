// The module that serves a block's language, and its catalogue data registered with ICU.
#pragma once

#include <cstdint>

#include "langkit/langkit.h"

namespace langkit {

// Held in state beside the given bits: the block took a reference to a library some other
// owner had loaded already, and gives it back on release.
inline constexpr uint32_t kStateHoldsReference = 0x1000;

// The package the program's own catalogue is made under.
inline constexpr char kOwnPackage[] = "en";

// A handle of the program itself (never unloaded).
void* OwnModule();

// Loads the block's resource module, falling back to the country form of the language and
// then to English from the program itself; status collects the bits, failure the errno.
void LoadResourceModule(NLSInternalControlTag* block, uint32_t* status);

// Registers module's catalogue data under package with ICU.
void RegisterCatalogue(NLSInternalControlTag* block, void* module, const char* package,
                       uint32_t* status);

// Gives back the module the block holds (a library it loaded or took a reference to).
void ReleaseResourceModule(NLSInternalControlTag* block);

}  // namespace langkit
