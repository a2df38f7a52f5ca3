#include "src/qwd_kounter.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qcom/com.h"
#include "src/text_convert.h"

namespace qwdc {

namespace {

constexpr uint32_t kRefreshGrowth = 30720;
constexpr uint32_t kRefreshDefaultSize = 102400;
constexpr auto kFirstDataWait = std::chrono::hours(24 * 365);

bool Present(const char* text) { return text && *text; }

}  // namespace

bool IsThisHost(const std::string& machine) {
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) return false;
  std::string full = host;
  std::string label = full.substr(0, full.find('.'));
  return strcasecmp(machine.c_str(), full.c_str()) == 0 ||
         strcasecmp(machine.c_str(), label.c_str()) == 0;
}

CQwdKounter::CQwdKounter(RegistryCalls& registry, SamplerTiming& timing)
    : registry_(registry), timing_(timing) {}

CQwdKounter::~CQwdKounter() { Terminate(); }

HRESULT CQwdKounter::Initialize(int32_t globalInterval, int32_t costly, const char* machine) {
  if (initialized_) return E_ABORT;
  if (globalInterval < 1) return E_INVALIDARG;
  machine_.clear();
  if (Present(machine) && !IsThisHost(machine)) machine_ = std::string(machine).substr(0, 15);
  std::u16string wide = AnsiToWide(machine_.c_str());
  auto names = std::make_unique<CPerfName>(machine_.empty() ? nullptr : wide.c_str(), registry_);
  if (!names->HasNames()) return E_UNEXPECTED;
  auto sampler = std::make_unique<CQwdKounterThread>(
      *names, static_cast<uint32_t>(globalInterval), costly != 0,
      machine_.empty() ? nullptr : machine_.c_str(), registry_, timing_);
  // A worker that did not start leaves the provider as it was.
  if (!sampler->started()) return E_FAIL;
  names_ = std::move(names);
  sampler_ = std::move(sampler);
  initialized_ = true;
  return S_OK;
}

bool CQwdKounter::IndexListed(uint32_t index) {
  std::lock_guard<std::mutex> lock(sampler_->objectsMutex());
  return index != 0 && sampler_->objects().PositionOfObject(index) >= 0;
}

HRESULT CQwdKounter::Create(const char* const texts[8], int32_t interval, int32_t rawItems,
                            Handle* handle) {
  if (rawItems < 0) return E_INVALIDARG;
  auto sample = std::make_unique<CSample>(static_cast<uint32_t>(rawItems));
  if (sample->ProcessRawSampleDescription(texts) != S_OK) return E_FAIL;
  HRESULT converted;
  {
    std::lock_guard<std::mutex> lock(sampler_->objectsMutex());
    converted = sample->ConvertNamesToNumbers(sampler_->objects(), *names_);
  }
  if (converted != S_OK || !IndexListed(sample->ObjectIndexForQuerying())) sample->setValid(false);
  sample->setInterval(interval > 0 ? static_cast<uint32_t>(interval) : 0);
  bool valid = sample->valid();
  Handle created = reinterpret_cast<Handle>(sample.get());
  if (handle) *handle = created;
  if (rawItems == 0) {
    if (sampler_->Add(std::move(sample)) != 0) return E_OUTOFMEMORY;
  } else {
    std::lock_guard<std::mutex> lock(waitingMutex_);
    waiting_[created] = std::move(sample);
  }
  return valid ? S_OK : E_ACCESSDENIED;
}

HRESULT CQwdKounter::CreateSample(const char* const texts[8], int32_t, int32_t interval, int32_t,
                                  int32_t rawItems, Handle* handle) {
  if (!initialized_) return E_PENDING;
  const char* given[8] = {};
  for (int i = 0; i < 8; ++i) given[i] = Present(texts[i]) ? texts[i] : nullptr;
  if (given[0]) {
    for (int i = 1; i <= 4; ++i)
      if (!given[i]) return E_INVALIDARG;
  } else {
    for (int i = 1; i <= 4; ++i) given[i] = nullptr;
  }
  if (given[5]) {
    if (!given[6] || !given[7]) return E_INVALIDARG;
  } else {
    given[6] = given[7] = nullptr;
  }
  return Create(given, interval, rawItems, handle);
}

HRESULT CQwdKounter::CreateSampleFromResources(uint32_t firstId, uint32_t secondId, int32_t,
                                               int32_t interval, int32_t, int32_t rawItems,
                                               Handle* handle) {
  if (!initialized_) return E_PENDING;
  constexpr size_t kResourceChars = 4096;
  std::vector<std::string> loaded(8);
  const char* texts[8] = {};
  for (int i = 0; i < 8; ++i) {
    if (i >= 5 && secondId == 0) break;
    uint32_t id =
        i < 5 ? firstId + static_cast<uint32_t>(i) : secondId + static_cast<uint32_t>(i - 5);
    std::vector<char> buffer(kResourceChars, '\0');
    int found = QCOM_LoadMainModuleString(id, buffer.data(), buffer.size());
    if (found < 0) {
      std::printf("The specified module could not be found.\n");
      std::fflush(stdout);
      return E_UNEXPECTED;
    }
    if (found == 0) return E_INVALIDARG;
    loaded[i] = buffer.data();
    texts[i] = loaded[i].c_str();
  }
  return Create(texts, interval, rawItems, handle);
}

HRESULT CQwdKounter::AddRawData(Handle handle, const char* name, const void* data, int32_t length) {
  if (!initialized_) return E_PENDING;
  if (length < 0) return E_INVALIDARG;
  std::unique_ptr<CSample> ready;
  {
    std::lock_guard<std::mutex> lock(waitingMutex_);
    auto found = waiting_.find(handle);
    if (found == waiting_.end()) return E_HANDLE;
    HRESULT added = found->second->AddRawItem(name, data, static_cast<uint32_t>(length));
    if (added != S_OK) return added;
    if (found->second->ready()) {
      ready = std::move(found->second);
      waiting_.erase(found);
    }
  }
  if (ready && sampler_->Add(std::move(ready)) != 0) return E_OUTOFMEMORY;
  return S_OK;
}

CSample* CQwdKounter::Find(Handle handle) {
  if (!initialized_) return nullptr;
  return sampler_->Find(reinterpret_cast<CSample*>(handle));
}

HRESULT CQwdKounter::LockSample(Handle handle, int32_t mode) {
  CSample* sample = Find(handle);
  if (!sample) return E_HANDLE;
  if (!sample->valid()) return E_ACCESSDENIED;
  if (mode != 1 && mode != 2) return E_INVALIDARG;
  sample->WaitForFirstData(kFirstDataWait);
  if (mode == 1)
    sample->Lock();
  else
    sample->Unlock();
  return S_OK;
}

HRESULT CQwdKounter::GetInstanceCount(Handle handle, int32_t* count) {
  CSample* sample = Find(handle);
  if (!sample) return E_HANDLE;
  if (count) *count = static_cast<int32_t>(sample->InstanceCount());
  return S_OK;
}

HRESULT CQwdKounter::GetSampleData(Handle handle, uint32_t size, uint32_t* needed,
                                   uint8_t* buffer) {
  if (!initialized_) return E_ABORT;
  CSample* sample = Find(handle);
  if (!sample) return E_HANDLE;
  if (sampler_->paused()) return E_PENDING;
  if (!sample->valid()) return E_ACCESSDENIED;
  sample->WaitForFirstData(kFirstDataWait);
  sample->Lock();
  uint64_t bytes =
      static_cast<uint64_t>(sample->InstanceCount()) * static_cast<uint64_t>(sample->rowSize());
  if (needed) *needed = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
  HRESULT result = S_OK;
  if (bytes == 0) {
    result = S_OK;
  } else if (size < bytes || !buffer) {
    result = E_OUTOFMEMORY;
  } else {
    sample->WriteRows(buffer, size, ++sampleNumber_);
  }
  sample->Unlock();
  return result;
}

HRESULT CQwdKounter::GetLockedSampleData(Handle handle, uint32_t size, uint32_t* needed,
                                         uint8_t* buffer) {
  if (LockSample(handle, 1) != S_OK) return E_FAIL;
  HRESULT result = GetSampleData(handle, size, needed, buffer);
  HRESULT unlocked = LockSample(handle, 2);
  if (result != S_OK) return result;
  return unlocked == S_OK ? S_OK : E_FAIL;
}

HRESULT CQwdKounter::RemoveSample(Handle handle) {
  if (!initialized_) return E_INVALIDARG;
  {
    std::lock_guard<std::mutex> lock(waitingMutex_);
    if (waiting_.erase(handle)) return S_OK;
  }
  if (!Find(handle)) return E_INVALIDARG;
  return sampler_->Remove(reinterpret_cast<CSample*>(handle));
}

HRESULT CQwdKounter::Terminate() {
  if (!initialized_) return S_OK;
  sampler_->Stop();
  initialized_ = false;
  sampler_.reset();
  {
    std::lock_guard<std::mutex> lock(waitingMutex_);
    waiting_.clear();
  }
  names_.reset();
  return S_OK;
}

HRESULT CQwdKounter::GetSampleCount(int32_t* count) {
  if (!initialized_) return E_PENDING;
  if (count) *count = static_cast<int32_t>(sampler_->PlacedCount());
  return S_OK;
}

void CQwdKounter::Refresh() {
  uint32_t size = sampler_->firstDataSize() ? sampler_->firstDataSize() : kRefreshDefaultSize;
  Perfsnap snap(*names_, machine_.empty() ? nullptr : machine_.c_str(), size, kRefreshGrowth,
                registry_);
  if (!snap.Snapshot("Global")) return;
  std::lock_guard<std::mutex> lock(sampler_->objectsMutex());
  sampler_->objects().Build(snap);
}

HRESULT CQwdKounter::RevalidateSample(Handle handle) {
  if (!initialized_) return E_PENDING;
  CSample* sample = Find(handle);
  if (!sample) return E_HANDLE;
  if (sample->valid()) return E_INVALIDARG;
  Refresh();
  HRESULT converted;
  {
    std::lock_guard<std::mutex> lock(sampler_->objectsMutex());
    converted = sample->ConvertNamesToNumbers(sampler_->objects(), *names_);
  }
  if (converted != S_OK || !IndexListed(sample->ObjectIndexForQuerying())) return E_ACCESSDENIED;
  sample->setValid(true);
  return S_OK;
}

namespace {

// Names back to back, each with its NUL, in one block the client frees; the pointers
// point into it.
struct NameBlock {
  std::vector<std::string> names;  // empty for an entry without a name
  size_t Size() const {
    size_t size = names.size() + 1;
    for (const auto& name : names) size += name.size();
    return size;
  }
};

HRESULT HandOut(const NameBlock& block, int32_t* textSize, char*** names, char** text) {
  size_t size = block.Size();
  auto* pointers = static_cast<char**>(CoTaskMemAlloc(block.names.size() * sizeof(char*)));
  auto* bytes = static_cast<char*>(CoTaskMemAlloc(size));
  if (!pointers || !bytes) {
    CoTaskMemFree(pointers);
    CoTaskMemFree(bytes);
    return E_OUTOFMEMORY;
  }
  std::memset(bytes, 0, size);
  char* at = bytes;
  for (size_t i = 0; i < block.names.size(); ++i) {
    if (block.names[i].empty()) {
      pointers[i] = nullptr;
      continue;
    }
    std::memcpy(at, block.names[i].data(), block.names[i].size());
    pointers[i] = at;
    at += block.names[i].size() + 1;
  }
  if (textSize) *textSize = static_cast<int32_t>(size);
  *names = pointers;
  *text = bytes;
  return S_OK;
}

}  // namespace

HRESULT CQwdKounter::EnumObjects(int32_t* count, int32_t* textSize, uint32_t** indexes,
                                 int32_t** counters, char*** names, char** text, int32_t refresh) {
  if (count) *count = 0;
  if (textSize) *textSize = 0;
  if (indexes) *indexes = nullptr;
  if (counters) *counters = nullptr;
  if (names) *names = nullptr;
  if (text) *text = nullptr;
  if (!initialized_) return E_PENDING;
  if (!count || !indexes || !counters || !names || !text) return E_INVALIDARG;
  if (refresh & 0xFF) Refresh();
  std::lock_guard<std::mutex> lock(sampler_->objectsMutex());
  CPerfObjectList& list = sampler_->objects();
  size_t n = list.size();
  if (n == 0) return E_PENDING;
  auto* indexArray = static_cast<uint32_t*>(CoTaskMemAlloc(n * sizeof(uint32_t)));
  auto* counterArray = static_cast<int32_t*>(CoTaskMemAlloc(n * sizeof(int32_t)));
  if (!indexArray || !counterArray) {
    CoTaskMemFree(indexArray);
    CoTaskMemFree(counterArray);
    return E_OUTOFMEMORY;
  }
  NameBlock block;
  const char16_t* name = nullptr;
  size_t i = 0;
  for (uint32_t index = list.FirstObject(&name); index != 0 && i < n;
       index = list.NextObject(&name), ++i) {
    if (!name) {
      indexArray[i] = 0;
      counterArray[i] = 0;
      block.names.emplace_back();
      continue;
    }
    indexArray[i] = index;
    uint32_t selected = list.SelectObject(index);
    counterArray[i] = static_cast<int32_t>(selected);
    block.names.push_back(WideToAscii(name));
  }
  block.names.resize(n);
  for (; i < n; ++i) indexArray[i] = 0, counterArray[i] = 0;
  HRESULT result = HandOut(block, textSize, names, text);
  if (result != S_OK) {
    CoTaskMemFree(indexArray);
    CoTaskMemFree(counterArray);
    return result;
  }
  *count = static_cast<int32_t>(n);
  *indexes = indexArray;
  *counters = counterArray;
  return S_OK;
}

HRESULT CQwdKounter::EnumCounters(uint32_t object, int32_t* count, int32_t* textSize,
                                  uint32_t** indexes, char*** names, char** text) {
  if (count) *count = 0;
  if (textSize) *textSize = 0;
  if (indexes) *indexes = nullptr;
  if (names) *names = nullptr;
  if (text) *text = nullptr;
  if (!initialized_) return E_PENDING;
  if (!count || !indexes || !names || !text) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(sampler_->objectsMutex());
  CPerfObjectList& list = sampler_->objects();
  uint32_t n = list.SelectObject(object == 0 ? UINT32_MAX : object);
  if (n == 0) return E_INVALIDARG;
  auto* indexArray = static_cast<uint32_t*>(CoTaskMemAlloc(n * sizeof(uint32_t)));
  if (!indexArray) return E_OUTOFMEMORY;
  NameBlock block;
  const char16_t* name = nullptr;
  uint32_t i = 0;
  for (uint32_t index = list.FirstCounter(&name); index != 0 && i < n;
       index = list.NextCounter(&name), ++i) {
    indexArray[i] = name ? index : 0;
    block.names.push_back(name ? WideToAscii(name) : std::string());
  }
  for (; i < n; ++i) indexArray[i] = 0;
  block.names.resize(n);
  HRESULT result = HandOut(block, textSize, names, text);
  if (result != S_OK) {
    CoTaskMemFree(indexArray);
    return result;
  }
  *count = static_cast<int32_t>(n);
  *indexes = indexArray;
  return S_OK;
}

HRESULT CQwdKounter::SetSampleInterval(Handle handle, int32_t seconds) {
  if (!initialized_) return E_PENDING;
  if (seconds < 0 || !Find(handle)) return E_INVALIDARG;
  return sampler_->ChangeInterval(reinterpret_cast<CSample*>(handle),
                                  static_cast<uint32_t>(seconds));
}

HRESULT CQwdKounter::SetGlobalInterval(int32_t seconds) {
  if (!initialized_) return E_PENDING;
  if (seconds <= 0) return E_INVALIDARG;
  return sampler_->ChangeGlobalInterval(static_cast<uint32_t>(seconds));
}

HRESULT CQwdKounter::GetGlobalInterval(int32_t* seconds) {
  if (!initialized_) return E_PENDING;
  if (seconds) *seconds = static_cast<int32_t>(sampler_->GlobalIntervalMs() / 1000);
  return S_OK;
}

HRESULT CQwdKounter::Pause() {
  if (!initialized_) return E_PENDING;
  sampler_->Pause();
  return S_OK;
}

HRESULT CQwdKounter::Resume() {
  if (!initialized_) return E_PENDING;
  sampler_->Resume();
  return S_OK;
}

}  // namespace qwdc
