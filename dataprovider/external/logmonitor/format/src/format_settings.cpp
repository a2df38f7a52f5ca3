#include "qlogfmt/format_settings.h"

#include "gnxhost_runtime/ovx_emitter.h"

namespace gnxhost {

const char* EmitterFormatSettings::getenv(const char* name) { return emitter_->getenv(name); }

const char* EmitterFormatSettings::getConfFile() const { return emitter_->getConfFile(); }

}  // namespace gnxhost
