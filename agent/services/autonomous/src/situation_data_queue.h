// The sample sets kept for one situation while the monitoring server cannot be reached:
// a fixed number of slots used as a ring (the oldest set is overwritten) or as a list
// that refuses new sets when full.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AutonomousSituationDataQueue {
 public:
  static constexpr int kKept = 0;
  static constexpr int kNotKept = 7;

  // name: the owning entry's "appl.table.situation", for messages. drop: 1 refuses new
  // sets when full.
  AutonomousSituationDataQueue(const char* name, uint32_t capacity, int drop);
  ~AutonomousSituationDataQueue();
  AutonomousSituationDataQueue(const AutonomousSituationDataQueue&) = delete;
  AutonomousSituationDataQueue& operator=(const AutonomousSituationDataQueue&) = delete;

  // 0 kept, 7 not kept (full with drop, no rows, no storage).
  int addDataToQueue(uint32_t rowSize, uint32_t rowCount, const char* rows);
  // Forgets the sets whose group mark equals mark; the number forgotten.
  int deleteDataOnQueued(uint32_t mark);
  // Copies the kept sets, oldest first, into one buffer and marks them grouped: a set
  // stops the copy when the bytes so far and its own reach limit. The buffer has room
  // bytes behind the copied sets; null when nothing was copied.
  std::unique_ptr<char[]> groupDataRowsToBuffer(uint32_t* rows, uint32_t* bytes, uint32_t limit,
                                                uint32_t room);
  // Clears every group mark; the number cleared.
  int resetGroupDataRows();

  bool anyDataQueued();
  uint32_t Count();

 private:
  struct Slot {
    uint32_t groupMark = 0;
    uint32_t rowSize = 0;
    uint32_t rowCount = 0;
    uint32_t allocated = 0;
    uint32_t bytes = 0;
    std::unique_ptr<char[]> data;  // null: the slot is empty
  };

  std::mutex lock_;
  const int drop_;
  const uint32_t capacity_;
  uint32_t writeIndex_ = 0;
  uint32_t count_ = 0;
  std::string name_;
  std::vector<Slot> slots_;
};
