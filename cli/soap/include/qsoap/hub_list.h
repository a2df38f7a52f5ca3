// The hubs the engine serves: the hub list file of the engine directory, read at the
// engine's start and edited line by line when a hub is added or removed, the hub the
// engine runs in and, in test mode, a fallback hub.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qsoap/hub.h"

inline constexpr uint32_t WSQL_START_IN_HUB = 0x10000000;    // the engine runs inside the hub
inline constexpr uint32_t WSQL_START_HAS_SOAP = 0x02000000;  // the file named the local hub

// What the engine's start tells the hub list.
struct WSQL_StartBlock {
  uint32_t flags = 0;
  std::string serverName;  // the local server record's names
  std::string nodeName;
};

// The engine's hub list; its lock guards appends and look-ups.
class WSQL_HubList {
 public:
  void append(std::unique_ptr<WSQL_Hub> hub);
  // The first hub whose alias equals alias without regard to case, or null.
  WSQL_Hub* find(const char* alias) const;
  size_t size() const;
  WSQL_Hub* at(size_t index) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<WSQL_Hub>> hubs_;
};

// The engine's running list (set by the engine's start; null: none).
void WSQL_setHubList(WSQL_HubList* list);
// Starts an added hub's thread: 0 or an error. Filled by the engine's start; without one
// an added hub has no thread yet.
using WSQL_HubThreadStarter = int (*)(WSQL_Hub* hub);
void WSQL_setHubThreadStarter(WSQL_HubThreadStarter starter);

// The file's hubs, then the local hub or the fallback hub; null when there is none.
std::unique_ptr<WSQL_HubList> WSQL_build_hub_list(WSQL_StartBlock* start);
// The hubs of an open hub list file; null when it names none.
std::unique_ptr<WSQL_HubList> WSQL_process_hub_file(WSQL_StartBlock* start, FILE* file);
// mode "read": for reading; any other: for writing. Without a directory the engine
// directory. Null when it cannot be opened (or the path passes 1023 characters).
FILE* WSQL_OpenFile(const char* name, const char* directory, const char* mode);
// Adds the hub to the running list and to the file: 0 or a status (1: a value holds a
// control character or the file a line over 64 KiB; the file is then untouched).
int WSQL_Add_New_Hub(const char* name, const char* service, const char* alias, const char* port);
// ordinals: "#n#m..." (1-based, ascending). 0, -1 when the file cannot be read, 1 for a
// line over 64 KiB, or a save status.
int WSQL_Remove_Hubs(const char* ordinals);
// Deletes the backup, renames file to backup and then newName to file (all in the engine
// directory): 0 or the failing rename's result.
int WSQL_Backup_and_Save(const char* file, const char* backup, const char* newName);
const char* WSQL_getDirectory();
// The first hub of the engine's list whose alias equals alias (any case), or null.
WSQL_Hub* startServerThread(const char* alias);

namespace wsql {

// The line edits of the hub list file, on its whole text: 0 and the new text, or 1 for a
// line over kMaxHubLine (the text is then not to be written).
inline constexpr size_t kMaxHubLine = 64 * 1024;
int InsertHub(const std::string& current, const std::string& name, const std::string& service,
              const std::string& alias, std::string* next);
int RemoveHubs(const std::string& current, const char* ordinals, std::string* next);

}  // namespace wsql
