#include "src/sample.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "pdh/perf_data.h"
#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "src/text_convert.h"

namespace qwdc {

namespace perf = qpdh::perf;

namespace {

bool IsReserved(const std::u16string& name, const char16_t* reserved) {
  return SameNameIgnoringCase(name, reserved);
}

int64_t Load64(const Perfsnap& snap, uint32_t offset) {
  return static_cast<int64_t>(qfn::LoadLE64(snap.data() + offset));
}

}  // namespace

std::string SampleTimeStamp(const uint16_t systemTime[8]) {
  // The time zone is read once per process; without one the offset is 0.
  static std::once_flag zone;
  std::call_once(zone, [] { tzset(); });
  tm utc{};
  utc.tm_year = systemTime[0] - 1900;
  utc.tm_mon = systemTime[1] - 1;
  utc.tm_mday = systemTime[3];
  utc.tm_hour = systemTime[4];
  utc.tm_min = systemTime[5];
  utc.tm_sec = systemTime[6];
  time_t seconds = timegm(&utc);
  tm local{};
  if (!localtime_r(&seconds, &local)) local = utc;
  char text[64];
  std::snprintf(text, sizeof(text), "%03d%02d%02d%02d%02d%02d%03d", local.tm_year, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(systemTime[7] % 1000));
  return text;
}

CSample::CSample(uint32_t rawItemCount) : rawExpected_(rawItemCount) {}

HRESULT CSample::ProcessRawSampleDescription(const char* const texts[8]) {
  std::u16string wide[8];
  const char16_t* pointers[8] = {};
  for (int i = 0; i < 8; ++i) {
    if (!texts[i]) continue;
    wide[i] = AnsiToWide(texts[i]);
    pointers[i] = wide[i].c_str();
  }
  return ProcessRawSampleDescription(pointers);
}

HRESULT CSample::ProcessRawSampleDescription(const char16_t* const texts[8]) {
  try {
    SampleDescription description;
    HRESULT result = ParseSampleDescription(texts, &description);
    if (result != S_OK) return result;
    return Describe(description);
  } catch (const std::bad_alloc& error) {
    std::fprintf(stderr, "Exception Thrown. %s\nIn ProcessRawSampleDescription(). \n",
                 error.what());
    return E_OUTOFMEMORY;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Exception Thrown. %s\nIn ProcessRawSampleDescription(). \n",
                 error.what());
    return E_FAIL;
  }
}

HRESULT CSample::Describe(const SampleDescription& description) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  description_ = description;
  specs_.clear();
  for (const auto& column : description_.counters) specs_.push_back({column, 0});
  objectNameAscii_ = WideToAscii(description_.objectName);
  // A sample that does not collect is never queried.
  if (description_.collect == 0) valid_ = false;
  for (const auto& column : description_.extras) {
    if (IsReserved(column.name, u"_TIMESTAMP_")) {
      timestampOffset_ = column.offset;
      timestampLength_ = column.length;
    } else if (IsReserved(column.name, u"_ROW_")) {
      rowOffset_ = column.offset;
      rowLength_ = column.length;
    } else if (IsReserved(column.name, u"_SAMPLE_")) {
      sampleOffset_ = column.offset;
      sampleLength_ = column.length;
    }
  }
  rawItems_.clear();
  if (rawExpected_ > kMaxRawItems) return E_FAIL;
  rawItems_.reserve(rawExpected_);
  ready_ = rawExpected_ == 0;
  return S_OK;
}

HRESULT CSample::ConvertNamesToNumbers(CPerfObjectList& list, const CPerfName& names) {
  RAS1_FUNCTION("QWDC");
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  objectIndex_ = list.ObjectIndexOfName(description_.objectName);
  if (objectIndex_ == 0) {
    valid_ = false;
    RAS1_RETURN(E_ACCESSDENIED);
  }
  std::string text = std::to_string(objectIndex_);
  objectIndexText_.assign(text.begin(), text.end());
  for (auto& spec : specs_) spec.counterIndex = 0;
  list.SelectObject(objectIndex_);
  const char16_t* name = nullptr;
  for (uint32_t index = list.FirstCounter(&name); index != 0; index = list.NextCounter(&name)) {
    if (!name) continue;
    RAS1_TRACE(RAS1_DETAIL, "Perfmon name: <%s>\n", WideToAscii(name).c_str());
    for (auto& spec : specs_)
      if (!spec.column.name.empty() && SameNameIgnoringCase(spec.column.name, name))
        spec.counterIndex = index;
  }
  for (const auto& spec : specs_) {
    if (spec.column.name.empty()) continue;
    RAS1_TRACE(RAS1_DETAIL, spec.counterIndex ? "Counter found: <%s>\n" : "Counter missing: <%s>\n",
               WideToAscii(spec.column.name).c_str());
  }
  (void)names;
  RAS1_RETURN(S_OK);
}

HRESULT CSample::AddRawItem(const char* name, const void* bytes, uint32_t length) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The expected count is the limit: one more is refused and not kept.
  if (rawItems_.size() >= rawExpected_ || (length && !bytes)) return E_FAIL;
  try {
    RawItem item;
    item.name = TrimBlanks(AnsiToWide(name));
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    item.bytes.assign(from, from + length);
    rawItems_.push_back(std::move(item));
  } catch (const std::bad_alloc& error) {
    std::fprintf(stderr, "Exception raised:%s\n", error.what());
    return E_OUTOFMEMORY;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Exception raised:%s\n", error.what());
    return E_FAIL;
  }
  if (rawItems_.size() == rawExpected_) ready_ = true;
  return S_OK;
}

uint32_t CSample::ObjectIndexForQuerying() const {
  return description_.collect == 0 ? 0 : objectIndex_;
}

bool CSample::WaitForFirstData(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(signalMutex_);
  return firstData_.wait_for(lock, timeout, [this] { return hasFirstData_; });
}

size_t CSample::InstanceCount() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return instances_.size();
}

void CSample::ClearInstances() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  instances_.clear();
}

CInstance& CSample::InstanceFor(const std::u16string& name, size_t cursor) {
  // The first instance from the cursor on that was not taken yet and has the name moves
  // to the cursor; else a new one goes there. Rows so follow the snapshot's order and an
  // instance keeps its values while its name stays.
  for (size_t at = cursor; at < instances_.size(); ++at) {
    if (!instances_[at]->inUse() && SameNameIgnoringCase(instances_[at]->name(), name)) {
      if (at != cursor)
        std::rotate(instances_.begin() + static_cast<long>(cursor),
                    instances_.begin() + static_cast<long>(at),
                    instances_.begin() + static_cast<long>(at) + 1);
      return *instances_[cursor];
    }
  }
  instances_.insert(instances_.begin() + static_cast<long>(cursor),
                    std::make_unique<CInstance>(specs_, name));
  return *instances_[cursor];
}

void CSample::GiveFirstData() {
  std::lock_guard<std::mutex> signal(signalMutex_);
  if (!hasFirstData_) {
    hasFirstData_ = true;
    firstData_.notify_all();
  }
}

void CSample::Process(const PerfObjectView& object, const Perfsnap& snap) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  GiveFirstData();
  for (int i = 0; i < 8; ++i)
    times_.systemTime[i] = qfn::LoadLE16(snap.data() + perf::kBlockSystemTime + 2 * i);
  int64_t objectTime = object.perfTime();
  if (objectTime != 0) {
    times_.previousObjectTime = times_.objectTime;
    times_.objectTime = objectTime;
    times_.deltaObjectTime = times_.objectTime - times_.previousObjectTime;
  }
  times_.previousPerfTime = times_.perfTime;
  times_.perfTime = Load64(snap, perf::kBlockPerfTime);
  times_.deltaPerfTime = times_.perfTime - times_.previousPerfTime;
  times_.previousPerfTime100ns = times_.perfTime100ns;
  times_.perfTime100ns = Load64(snap, perf::kBlockPerfTime100nSec);
  times_.deltaPerfTime100ns = times_.perfTime100ns - times_.previousPerfTime100ns;
  times_.perfFreq = Load64(snap, perf::kBlockPerfFreq);
  times_.objectFreq = object.perfFreq();

  if (object.numInstances() == 0 && instances_.size() > 1) instances_.clear();
  for (auto& instance : instances_) instance->setInUse(false);
  size_t cursor = 0;
  bool withoutInstances = false;
  for (auto view = object.FirstInstance(); view; view = object.NextInstance(*view)) {
    CInstance* instance = nullptr;
    if (view->noInstances()) {
      withoutInstances = true;
      if (instances_.empty()) instances_.push_back(std::make_unique<CInstance>(specs_, u""));
      instance = instances_[0].get();
    } else {
      auto qualified = view->ParentQualifiedName();
      instance = &InstanceFor(qualified ? *qualified : view->Name(), cursor);
    }
    instance->setInUse(true);
    instance->Process(*view, times_, objectNameAscii_);
    ++cursor;
  }
  if (withoutInstances) {
    instances_.resize(std::min<size_t>(instances_.size(), 1));
    return;
  }
  instances_.erase(
      std::remove_if(instances_.begin(), instances_.end(),
                     [](const std::unique_ptr<CInstance>& one) { return !one->inUse(); }),
      instances_.end());
}

void CSample::WriteExtras(uint8_t* row, uint32_t rowNumber, uint32_t sampleNumber) const {
  if (timestampOffset_ >= 0) {
    std::string stamp = SampleTimeStamp(times_.systemTime);
    std::memcpy(row + timestampOffset_, stamp.data(),
                std::min<size_t>(static_cast<size_t>(timestampLength_),
                                 std::min<size_t>(16, stamp.size())));
  }
  uint8_t number[4];
  if (rowOffset_ >= 0) {
    qfn::StoreLE32(number, rowNumber);
    std::memcpy(row + rowOffset_, number, std::min<size_t>(static_cast<size_t>(rowLength_), 4));
  }
  if (sampleOffset_ >= 0) {
    qfn::StoreLE32(number, sampleNumber);
    std::memcpy(row + sampleOffset_, number,
                std::min<size_t>(static_cast<size_t>(sampleLength_), 4));
  }
  for (const auto& column : description_.extras) {
    if (IsReserved(column.name, u"_TIMESTAMP_") || IsReserved(column.name, u"_ROW_") ||
        IsReserved(column.name, u"_SAMPLE_"))
      continue;
    for (const auto& item : rawItems_) {
      if (!SameNameIgnoringCase(item.name, column.name)) continue;
      std::memcpy(row + column.offset, item.bytes.data(),
                  std::min(static_cast<size_t>(column.length), item.bytes.size()));
    }
  }
}

size_t CSample::WriteRows(uint8_t* buffer, size_t size, uint32_t sampleNumber) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  size_t rowSize = static_cast<size_t>(description_.rowSize);
  size_t needed = rowSize * instances_.size();
  for (size_t i = 0; i < instances_.size(); ++i) {
    if (rowSize == 0 || (i + 1) * rowSize > size) break;
    uint8_t* row = buffer + i * rowSize;
    instances_[i]->Write(row);
    if (!description_.extras.empty()) WriteExtras(row, static_cast<uint32_t>(i + 1), sampleNumber);
  }
  return needed;
}

}  // namespace qwdc
