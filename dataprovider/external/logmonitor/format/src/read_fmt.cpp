#include "qlogfmt/read_fmt.h"

namespace gnxhost {

int ReadFmt(const char*, UJXConfig*, FormatSettings*) { return -1; }

}  // namespace gnxhost
