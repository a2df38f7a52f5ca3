// The private state of one FILE server thread.
#pragma once

#include <cstdint>
#include <string>

#include "file_status.h"
#include "tail_fingerprint.h"
#include "unmatch_log.h"
#include "xdpudp/file_identity.h"
#include "xdpudp/monitor_file_encoding.h"
#include "xdpudp/sample_intervals.h"

struct DP_Anchor;
struct ProcessEntry;
struct TableEntry;
struct SourceEntry;
struct IOEntry;
struct ApplicationEntry;
struct FileSpecControlBlock;
struct BufferHeader;

namespace xdpudp {

struct FileDPworkarea {
  DP_Anchor* pDPAB = nullptr;
  ProcessEntry* PEptr = nullptr;
  TableEntry* TEptr = nullptr;
  SourceEntry* SEptr = nullptr;
  IOEntry* IOptr = nullptr;
  ApplicationEntry* ApplEptr = nullptr;
  FileSpecControlBlock* pFSCB = nullptr;
  BufferHeader* BHptr = nullptr;
  int32_t FileJustCreated = 0;
  SampleIntervals Intervals;
  int32_t RecordSetMaxWait = 0;
  int32_t IgnoreTrailingData = 0;
  int32_t RecToProcess = 0;
  int32_t RecProcessed = 0;
  int32_t RecCount = 0;
  int32_t PrevRecCount = 0;
  int32_t CurrRecCount = 0;
  FileEncoding Encoding;
  std::string MonitorFileName;  // the block's current file (or the path text)
  std::string FilePath;         // the directory watched for changes
  int64_t CurrEOFpos = 0;
  int64_t LastEOFpos = 0;
  int64_t NextRecPos = 0;
  int64_t LastRecPos = 0;
  TailFingerprint LastRead;  // what was read last in tail mode, ending at LastRecPos
  int WaitFileHandle = -1;
  FileIdentity Identity;  // of the file being monitored
  uint16_t NewFileCheckSum = 0;
  UnmatchLogBlock UnmatchLog;  // active when the source names an unmatch log
  // The restart file and what it held; SavedFileName is also the name monitored before a
  // switch or a deletion.
  std::string RestartFileName;
  std::string SavedFileName;
  int64_t RestartCreationTime = 0;
  int64_t RestartModificationTime = 0;
  int64_t RestartFileSize = -1;
  file::FileStatus FileStatistics;  // of MonitorFileName, when last taken
  bool FileNameSwitched = false;    // the pattern's choice changed at the last check
  bool SwitchLogged = false;        // this sample already reported a switch
  bool RestartedFromTop = false;    // re-read from the top after a restart; paced
  bool FirstSample = true;
  bool InternalTable = false;
  bool MultipleRecords = false;
  // Tail mode: the last sample found the file ending in a line without its line end and
  // left that line unread at LastRecPos.
  bool UnfinishedLineLeft = false;
};

}  // namespace xdpudp
