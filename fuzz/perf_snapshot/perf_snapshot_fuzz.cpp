// Fuzz entry of the snapshot walker: the input is one performance data block as the
// registry hands it over. Every object, instance and counter is walked, the object list
// merges the block, and a sample of every counter of the first object processes it twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/perf_object_list.h"
#include "src/perf_snapshot.h"
#include "src/perf_views.h"
#include "src/sample.h"

namespace {

constexpr uint32_t kLastCounter = 64;

// A registry whose performance data are the input, with the names "n2" to "n64" for the
// even indexes.
class InputRegistry : public qwdc::RegistryCalls {
 public:
  InputRegistry(const uint8_t* data, size_t size) : data_(data), size_(size) {
    for (uint32_t i = 2; i <= kLastCounter; i += 2) {
      for (char c : std::to_string(i)) names_.push_back(static_cast<char16_t>(c));
      names_ += u'\0';
      names_ += u'n';
      for (char c : std::to_string(i)) names_.push_back(static_cast<char16_t>(c));
      names_ += u'\0';
    }
    names_ += u'\0';
  }
  int32_t Connect(const char*, QREG_HKEY root, QREG_HKEY* key) override {
    *key = root;
    return QREG_SUCCESS;
  }
  int32_t Open(QREG_HKEY, const char* path, QREG_HKEY* key) override {
    if (std::string(path) != qwdc::kPerflibKey) return QREG_FILE_NOT_FOUND;
    *key = Perflib();
    return QREG_SUCCESS;
  }
  int32_t Query(QREG_HKEY key, const char* name, uint32_t*, void* data, uint32_t* length) override {
    if (key == Perflib()) {
      uint32_t value = kLastCounter + (std::string(name) == "Last Help" ? 1 : 0);
      std::memcpy(data, &value, 4);
      return QREG_SUCCESS;
    }
    if (std::string(name) == "Counter 009") {
      size_t bytes = names_.size() * 2;
      if (!data || *length < bytes) {
        *length = static_cast<uint32_t>(bytes);
        return data ? QREG_MORE_DATA : QREG_SUCCESS;
      }
      std::memcpy(data, names_.data(), bytes);
      *length = static_cast<uint32_t>(bytes);
      return QREG_SUCCESS;
    }
    if (*length < size_) {
      *length = static_cast<uint32_t>(size_);
      return QREG_MORE_DATA;
    }
    std::memcpy(data, data_, size_);
    *length = static_cast<uint32_t>(size_);
    return QREG_SUCCESS;
  }
  int32_t Close(QREG_HKEY) override { return QREG_SUCCESS; }

 private:
  static QREG_HKEY Perflib() { return reinterpret_cast<QREG_HKEY>(uintptr_t{0x1000}); }
  std::u16string names_;
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  InputRegistry registry(data, size);
  qwdc::CPerfName names(nullptr, registry);
  // The buffer is exactly the input, so that a read past it is seen.
  qwdc::Perfsnap snap(names, nullptr, size ? static_cast<uint32_t>(size) : 1, 1, registry);
  if (!snap.Snapshot("Global")) return 0;
  qwdc::PerfObjectIterator objects(snap);
  uint32_t firstIndex = 0;
  for (auto object = objects.First(); object; object = objects.Next()) {
    if (object->ordinal() == 0) firstIndex = object->index();
    for (auto instance = object->FirstInstance(); instance;
         instance = object->NextInstance(*instance)) {
      instance->Name();
      instance->ParentQualifiedName();
      for (auto counter = instance->FirstCounter(); counter;
           counter = instance->NextCounter(*counter)) {
        uint8_t value[8];
        uint32_t type = 0;
        counter->Read(value, sizeof(value), &type);
      }
    }
  }
  qwdc::CPerfObjectList list(names);
  list.Build(snap);

  // A sample of some counters of the first object.
  qwdc::CSample sample(0);
  std::string counters = "5 0 1 n" + std::to_string(firstIndex) + "(5 n6,n8,n10,n14,n16)";
  const char* texts[8] = {counters.c_str(), "64 8 8 16 16 8", "0 8 16 40 56", "1 1 1 1 1",
                          "100 2 3 4 5"};
  if (sample.ProcessRawSampleDescription(texts) != qwdc::S_OK) abort();
  sample.ConvertNamesToNumbers(list, names);
  for (int pass = 0; pass < 2; ++pass) {
    qwdc::PerfObjectIterator again(snap);
    if (auto object = again.Find(firstIndex)) sample.Process(*object, snap);
  }
  std::vector<uint8_t> rows(sample.InstanceCount() * 64);
  sample.WriteRows(rows.data(), rows.size(), 1);
  return 0;
}
