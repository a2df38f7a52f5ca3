// A client's sample: one object, some of its counters, and the row layout each instance
// of the object is written in.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/hresult.h"
#include "src/instance.h"
#include "src/perf_name.h"
#include "src/perf_object_list.h"
#include "src/perf_views.h"
#include "src/sample_description.h"

namespace qwdc {

class CSample {
 public:
  // Raw items beyond this many are refused, whatever the client expects.
  static constexpr uint32_t kMaxRawItems = 4096;

  explicit CSample(uint32_t rawItemCount);
  CSample(const CSample&) = delete;
  CSample& operator=(const CSample&) = delete;

  // The client's eight texts, converted to wide text.
  HRESULT ProcessRawSampleDescription(const char* const texts[8]);
  HRESULT ProcessRawSampleDescription(const char16_t* const texts[8]);
  HRESULT ConvertNamesToNumbers(CPerfObjectList& list, const CPerfName& names);
  HRESULT AddRawItem(const char* name, const void* bytes, uint32_t length);

  // The object index to query, 0 when the sample does not collect.
  uint32_t ObjectIndexForQuerying() const;
  const std::u16string& objectIndexText() const { return objectIndexText_; }

  // Applies one snapshot object. On the sampler thread.
  void Process(const PerfObjectView& object, const Perfsnap& snap);
  void ClearInstances();
  // Gives the first-data signal: a sampling has dealt with the sample, with rows or
  // without (its object was not in the snapshot), and its waiters go on.
  void GiveFirstData();
  // Writes one row per instance into buffer (rows that do not fit are left out); the
  // bytes a row needs in all.
  size_t WriteRows(uint8_t* buffer, size_t size, uint32_t sampleNumber);

  // A client may hold the lock across several calls.
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  // Waits until the first data came, at most timeout; whether it came.
  bool WaitForFirstData(std::chrono::milliseconds timeout);
  size_t InstanceCount();
  int32_t rowSize() const { return description_.rowSize; }
  uint32_t interval() const { return interval_; }
  void setInterval(uint32_t seconds) { interval_ = seconds; }
  bool valid() const { return valid_; }
  void setValid(bool valid) { valid_ = valid; }
  bool ready() const { return ready_; }
  const SampleDescription& description() const { return description_; }
  const std::vector<CounterSpec>& counters() const { return specs_; }
  const std::vector<std::unique_ptr<CInstance>>& instances() const { return instances_; }
  const SnapshotTimes& times() const { return times_; }

 private:
  struct RawItem {
    std::u16string name;
    std::vector<uint8_t> bytes;
  };
  CInstance& InstanceFor(const std::u16string& name, size_t cursor);
  void WriteExtras(uint8_t* row, uint32_t rowNumber, uint32_t sampleNumber) const;
  HRESULT Describe(const SampleDescription& description);

  // The sample's data; recursive, as a client holding it calls back into the sample.
  std::recursive_mutex mutex_;
  std::mutex signalMutex_;
  std::condition_variable firstData_;
  bool hasFirstData_ = false;
  std::atomic<bool> ready_{false};
  std::atomic<bool> valid_{true};
  std::atomic<uint32_t> interval_{0};

  SampleDescription description_;
  std::vector<CounterSpec> specs_;
  std::string objectNameAscii_;
  uint32_t objectIndex_ = 0;
  std::u16string objectIndexText_;
  int32_t timestampOffset_ = -1, timestampLength_ = 0;
  int32_t rowOffset_ = -1, rowLength_ = 0;
  int32_t sampleOffset_ = -1, sampleLength_ = 0;

  uint32_t rawExpected_;
  std::vector<RawItem> rawItems_;

  std::vector<std::unique_ptr<CInstance>> instances_;
  SnapshotTimes times_;
};

// "1070727153254123": year - 1900, month, day, hour, minute, second, milliseconds of the
// local time of a block's SystemTime (UTC, year first).
std::string SampleTimeStamp(const uint16_t systemTime[8]);

}  // namespace qwdc
