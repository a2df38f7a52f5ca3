// Replacing a whole file so that a crash leaves its old content or its new one, never
// half of either: the suite's one helper for files it rewrites in place.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace qfn {

// Writes bytes to a temporary file beside path (with the given mode), flushes it to disk,
// renames it over path and flushes the directory. 0, or the errno of the step that failed;
// then path keeps its old content and the temporary file is removed. The temporary has no
// name until just before the rename, so a writer killed on the way leaves none; temporaries
// "<path>.XXXXXX" that dead writers left (no live writer holds their lock) are removed
// first.
int ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace qfn
