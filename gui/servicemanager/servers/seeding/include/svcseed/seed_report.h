// The paragraphs a seeding run writes into its summary file, and the texts it shows.
#pragma once

#include <string>

namespace svcseed {

// The paragraph of a result code 1 to 4 of this machine's server; empty for other codes.
std::string LocalParagraph(int code, int rc, const std::string& seedFile,
                           const std::string& logPath);

// The paragraph of an rc of a server on another machine; empty for rc -1. anySuccess is
// set for rc 0, alreadyExists for rc 80.
std::string RemoteParagraph(int rc, unsigned mode, const std::string& component,
                            const std::string& seedFile, const std::string& logPath,
                            bool* anySuccess, bool* alreadyExists);

// The completion text: 6110 or 6111 by mode, 6112 or 6113 when no file completed.
std::string CompletionText(unsigned mode, bool anyCompleted);

// The search directories' message of a missing tool (8048, 8049; 8052, 8053 for another
// machine) and of a run without seed files (8050, 8051; 8054, 8055).
std::string ToolMissingText(unsigned mode, bool remote, const std::string (&dirs)[3]);
std::string NoSeedFilesText(unsigned mode, bool remote, const std::string (&dirs)[3]);

inline constexpr char kServerStartFailedText[] =
    "QMXCF8047E The Sarvik Enterprise Monitoring Server failed to start.\nnDetermine the "
    "cause of the failure and restart the Halvex\nso that the application support "
    "operation can be performed.";
// 6109 and 6116: dialog 126's captions.
inline constexpr char kAddCaption[] = " Select the application support to add to the Halvex";
inline constexpr char kRemoveCaption[] =
    " Select the application support to remove from the Halvex";
// 6114: the recycle question.
inline constexpr char kRecycleQuestion[] =
    "Application support addition is complete! To implement the application support data "
    "changes,\nthe Sarvik Enterprise Monitoring Server must be recycled.\n\nWould you like "
    "to do that now?";
// 6117: the other machine's server is to be restarted.
inline constexpr char kRemoteRestartText[] =
    "Application support operation is complete! To implement these changes, the "
    "non-resident HALVEX must be stopped and then restarted.";

}  // namespace svcseed
