// The clean-up command's pieces: its options and the entries it deletes.
#pragma once

#include <string>
#include <vector>

namespace qcl::task {

struct PurgeOptions {
  bool all = false;                // -a or --all
  std::vector<std::string> names;  // the names of every -m option, in order
};

// The words from index 2 on: -m (--systems) takes the words up to one beginning with '-',
// -a (--all) sets all; other words are skipped.
PurgeOptions ScanPurgeOptions(int argc, char* const* argv);

// Whether a node's affinities, cut to their first 32 characters, are a metafile agent's.
bool IsMetafileAgent(const std::string& affinities);

// One entry of the node status to delete.
struct NodeEntry {
  std::string node, thruNode;
};

}  // namespace qcl::task
