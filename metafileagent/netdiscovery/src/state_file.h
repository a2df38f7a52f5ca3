// Discovery's state files are replaced whole: written to a new file beside the old one,
// flushed to disk and renamed over it, so a writer that dies midway leaves the old file.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "qavsnmp/discovery.h"

namespace qavsnmp {

// Replaces path with text; beforeRename runs once the new file is on disk (tests stop a
// writer there). False, with errno set, when the file could not be written.
bool ReplaceStateFile(const std::string& path, const std::string& text,
                      const std::function<void()>& beforeRename = {});

// The files' texts and their readers over an open stream.
std::string FormatNetworkConfig(NetworkConfigurationBlock* block);
std::string FormatRouterConfig(NetworkConfigurationBlock* block);
// Each gives the number of lines read.
int ReadNetworkConfig(NetworkConfigurationBlock* block, FILE* file);
int ReadRouterConfig(NetworkConfigurationBlock* block, FILE* file);
// The number of networks added.
int ReadSeedNetworks(NetworkConfigurationBlock* block, FILE* file);

// Longest records the readers take, without their line end.
inline constexpr size_t kNetworkRecordLimit = 512;
inline constexpr size_t kRouterRecordLimit = 300;

}  // namespace qavsnmp
