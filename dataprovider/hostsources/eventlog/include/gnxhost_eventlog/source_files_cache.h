// The catalogue files each event source of a log registered, as the registry gave them,
// kept for one collection: a collection formats many records of few sources, and the
// registry is asked once per source instead of once per record. Each collection starts
// with an empty cache, so a registration changed between two collections is seen by the
// next one.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace gnxhost {

// The values of one source (or of the log's primary module in its place).
struct SourceFiles {
  std::string event_message_files;
  bool event_message_file_found = false;
  std::string category_message_file;
  bool category_message_file_found = false;
};

class SourceFilesCache {
 public:
  // The files kept for the source of the log, or null.
  const SourceFiles* find(const std::string& log_name, const std::string& source) const;
  void keep(const std::string& log_name, const std::string& source, const SourceFiles& files);

 private:
  std::map<std::pair<std::string, std::string>, SourceFiles> by_source_;
};

}  // namespace gnxhost
