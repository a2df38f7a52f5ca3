// A file system in memory for tests of the keyed file store, with the faults a disk and
// a power cut bring: the Nth write or sync fails, writes stop after N, a write is torn, a
// byte flips, and a power loss drops every write (and, when asked, every name change)
// not yet synced, or, with partial write-back, leaves each page written since its file's
// last sync in any one of the states its writes left it. Put it in place with
// InstallFileSystem (files/file_system.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files/file_system.h"

namespace qbsfiles::testing {

class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  std::unique_ptr<File> Open(const std::string& name, OpenKind kind) override;
  bool Remove(const std::string& name) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Replace(const std::string& from, const std::string& to) override;
  bool Exists(const std::string& name) override;
  bool SyncDirectoryOf(const std::string& name) override;

  // Faults. nth counts from the call: 1 is the next write (or sync); a name limits the
  // count to the writes of that file. A failed write changes nothing and answers EIO.
  void FailWrite(int nth, const std::string& name = "");
  // Every write after count more writes fails, until Heal.
  void StopWritesAfter(int count, const std::string& name = "");
  // The nth write stores only its first keep bytes and fails.
  void TearWrite(int nth, size_t keep, const std::string& name = "");
  // The power goes after count more writes: every write and sync after them fails, and so
  // does every change of a name and of a file's length and every new file, until
  // PowerLoss or Heal: nothing the process does from then on reaches the disk.
  void PowerGoesAfterWrites(int count);
  void FailSync(int nth, const std::string& name = "");
  // Ends every armed fault.
  void Heal();

  // A power cut: each file goes back to what its last sync made durable, and every file
  // open until now goes dead (its calls fail), as the process that held it would be.
  // With SetNamesNeedDirectorySync(true) names made, renamed or removed since the last
  // directory sync are undone as well; otherwise names are durable at once.
  void PowerLoss();
  void SetNamesNeedDirectorySync(bool needed);
  // What a power loss leaves from now on: as write-back may have left the pages, each page
  // of page_size bytes written since its file's last sync comes back in one of the states
  // its writes left it (the one at that sync included), and the file's length in one of
  // the lengths it had since, each chosen at random from a generator seeded with seed.
  void SetPartialWriteBack(uint32_t seed, size_t page_size = 4096);
  // Changes at each power loss, as the system's boot does.
  uint32_t BootTag() override;

  // The file's bytes, and changes of them made behind the store's back (they count as
  // durable at once).
  std::optional<std::vector<uint8_t>> Contents(const std::string& name);
  void SetContents(const std::string& name, const std::vector<uint8_t>& bytes);
  bool FlipByte(const std::string& name, size_t offset, uint8_t mask = 0xFF);

  // Number of writes and syncs that reached a file so far.
  int writes() const;
  int syncs() const;

  struct Node;

 private:
  friend class MemoryFile;
  struct Fault {
    enum Kind { kFailWrite, kStopWrites, kTearWrite, kFailSync, kPowerGone } kind;
    int countdown;
    size_t keep;
    std::string name;
  };
  // The fault that hits this write or sync of name, if any.
  std::optional<Fault> TakeFault(bool sync, const std::string& name);

  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<Node>> names_;
  std::map<std::string, std::shared_ptr<Node>> durable_names_;
  std::vector<Fault> faults_;
  bool power_gone_ = false;  // a kPowerGone fault has hit
  bool names_need_sync_ = false;
  // The partial write-back model: on while page_size_ is not 0.
  size_t page_size_ = 0;
  std::mt19937 loss_random_;
  int generation_ = 0;
  int writes_ = 0;
  int syncs_ = 0;
  int next_descriptor_ = 100;
};

}  // namespace qbsfiles::testing
