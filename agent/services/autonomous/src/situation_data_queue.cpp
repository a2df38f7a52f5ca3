// The situation data queue.
#include "situation_data_queue.h"

#include <cstring>
#include <new>

#include "qfn/ras1.h"

AutonomousSituationDataQueue::AutonomousSituationDataQueue(const char* name, uint32_t capacity,
                                                           int drop)
    : drop_(drop), capacity_(capacity), name_(name != nullptr ? name : "") {
  RAS1_DECLARE("QGN");
  try {
    slots_.resize(capacity);
  } catch (const std::bad_alloc&) {
    RAS1_TRACE(RAS1_ERROR,
               "*ERROR: unable to allocate %s SituationDataQueueArray storage, array size %d "
               "storage size %d",
               name_.c_str(), static_cast<int>(capacity),
               static_cast<int>(capacity * sizeof(Slot)));
    return;
  }
  RAS1_TRACE(RAS1_DETAIL,
             "*A-INFO: SituationDataQueueArray %p initialized for %s, array size %d, drop flag %d",
             static_cast<void*>(slots_.data()), name_.c_str(), static_cast<int>(capacity), drop);
}

AutonomousSituationDataQueue::~AutonomousSituationDataQueue() {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "*A-INFO: %s SituationDataQueueArray %p released", name_.c_str(),
             static_cast<void*>(slots_.data()));
}

int AutonomousSituationDataQueue::addDataToQueue(uint32_t rowSize, uint32_t rowCount,
                                                 const char* rows) {
  RAS1_DECLARE("QGN");
  if (slots_.empty()) {
    RAS1_TRACE(RAS1_STATE, "*A-INFO: Situation data queue array unallocated. Data not saved for %s",
               name_.c_str());
    return kNotKept;
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (drop_ == 1 && writeIndex_ == capacity_) {
    RAS1_TRACE(RAS1_STATE, "*A-INFO: SituationDataQueueArray full, row data not saved for %s!",
               name_.c_str());
    return kNotKept;
  }
  // A set's bytes must be a 32-bit count, as its slot and the transport record them.
  uint64_t wanted = uint64_t{rowSize} * rowCount;
  if (wanted == 0 || rows == nullptr) return kNotKept;
  if (wanted > UINT32_MAX) {
    RAS1_TRACE(RAS1_ERROR, "*ERROR: row data of %u rows of %u bytes too large for %s", rowCount,
               rowSize, name_.c_str());
    return kNotKept;
  }
  auto bytes = static_cast<uint32_t>(wanted);
  Slot& slot = slots_[writeIndex_];
  if (slot.data != nullptr && slot.allocated < bytes) {
    slot.data.reset();
    slot.allocated = 0;
  }
  if (slot.data == nullptr) {
    slot.data.reset(new (std::nothrow) char[bytes]);
    if (slot.data == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "*ERROR: unable to obtain row data storage size %d for %s",
                 static_cast<int>(bytes), name_.c_str());
      return kNotKept;
    }
    slot.allocated = bytes;
  }
  slot.groupMark = 0;
  slot.rowSize = rowSize;
  slot.rowCount = rowCount;
  slot.bytes = bytes;
  memcpy(slot.data.get(), rows, bytes);
  ++writeIndex_;
  if (drop_ != 1 && writeIndex_ == capacity_) writeIndex_ = 0;
  if (count_ < capacity_) ++count_;
  RAS1_TRACE(RAS1_STATE, "*A-INFO: Data row added, for %s total count %d, current index %d",
             name_.c_str(), static_cast<int>(count_), static_cast<int>(writeIndex_));
  return kKept;
}

int AutonomousSituationDataQueue::deleteDataOnQueued(uint32_t mark) {
  RAS1_DECLARE("QGN");
  int deleted = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (Slot& slot : slots_) {
      if (slot.data == nullptr || slot.groupMark != mark) continue;
      slot.data.reset();
      slot = Slot{};
      if (count_ > 0) --count_;
      ++deleted;
    }
    if (count_ == 0) writeIndex_ = 0;
  }
  RAS1_TRACE(RAS1_DETAIL, "*A-INFO: %d SituationDataQueueArray entries deleted for %s", deleted,
             name_.c_str());
  return deleted;
}

std::unique_ptr<char[]> AutonomousSituationDataQueue::groupDataRowsToBuffer(uint32_t* rows,
                                                                            uint32_t* bytes,
                                                                            uint32_t limit,
                                                                            uint32_t room) {
  RAS1_DECLARE("QGN");
  *rows = 0;
  *bytes = 0;
  std::unique_ptr<char[]> buffer;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (slots_.empty()) return nullptr;
    // Oldest first: slot 0 until the ring has wrapped, else the slot written next.
    const uint32_t first = count_ < capacity_ ? 0 : writeIndex_ % capacity_;
    // First the sets that fit, so that the buffer is as large as they need and no more.
    std::vector<Slot*> taken;
    uint64_t copied = 0;
    for (uint32_t n = 0; n < capacity_; ++n) {
      Slot& slot = slots_[(first + n) % capacity_];
      if (slot.data == nullptr) continue;
      if (copied + slot.bytes >= limit) {
        RAS1_TRACE(RAS1_ERROR,
                   "*ERROR: %s saved situation data rows exceed RPC transport limit, truncated!",
                   name_.c_str());
        break;
      }
      copied += slot.bytes;
      taken.push_back(&slot);
    }
    if (!taken.empty()) {
      buffer.reset(new (std::nothrow) char[copied + room]);
      if (buffer == nullptr) {
        RAS1_TRACE(RAS1_ERROR, "*ERROR: unable to obtain transport buffer storage for %s",
                   name_.c_str());
        return nullptr;
      }
      char* at = buffer.get();
      for (Slot* slot : taken) {
        memcpy(at, slot->data.get(), slot->bytes);
        at += slot->bytes;
        slot->groupMark = 1;
        *rows += slot->rowCount;
      }
      *bytes = static_cast<uint32_t>(copied);
    }
  }
  if (buffer == nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "*A-INFO: No save data queued. No data copied for output");
    return nullptr;
  }
  RAS1_TRACE(RAS1_DETAIL,
             "*A-INFO: Total %d saved situation data rows copied to output buffer for %s",
             static_cast<int>(*rows), name_.c_str());
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Saved situation data buffer:");
    RAS1_Dump(&RAS1__EPB_, __LINE__, buffer.get(), *bytes, nullptr);
  }
  return buffer;
}

int AutonomousSituationDataQueue::resetGroupDataRows() {
  RAS1_DECLARE("QGN");
  int cleared = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (Slot& slot : slots_) {
      if (slot.data == nullptr) continue;
      if (slot.groupMark != 0) ++cleared;
      slot.groupMark = 0;
    }
  }
  RAS1_TRACE(RAS1_STATE, "*A-INFO: %d data rows group flag reset for %s", cleared, name_.c_str());
  return cleared;
}

bool AutonomousSituationDataQueue::anyDataQueued() {
  std::lock_guard<std::mutex> guard(lock_);
  return count_ > 0;
}

uint32_t AutonomousSituationDataQueue::Count() {
  std::lock_guard<std::mutex> guard(lock_);
  return count_;
}
