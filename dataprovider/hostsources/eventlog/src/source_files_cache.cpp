/*
 * Remembers which message files belong to a pair of log name and source; find gives null for an
 * unknown pair, and keep replaces an earlier answer.
 */
#include "gnxhost_eventlog/source_files_cache.h"

namespace gnxhost {

const SourceFiles* SourceFilesCache::find(const std::string& log_name,
                                          const std::string& source) const {
  auto found = by_source_.find({log_name, source});
  return found != by_source_.end() ? &found->second : nullptr;
}

void SourceFilesCache::keep(const std::string& log_name, const std::string& source,
                            const SourceFiles& files) {
  by_source_.insert_or_assign({log_name, source}, files);
}

}  // namespace gnxhost
