// The data-server host's objects as probes and the probe services meet them, written from
// the host's word table: every object begins with an eye-catcher, its number and a
// descriptor of vectors; vectors 1 and 5 of the objects here record each call and answer
// what the test scripts (0 otherwise). The request context, sample-key block, probe object
// and column table are records the test fills.
//
// The layouts are declared here on their own, not taken from the request base.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qlbsieve/flt1.h"

namespace dataserverhost {

struct Vector {
  uint32_t count;
  void (*const* entries)();
};
struct Descriptor {
  uint32_t version;
  const Vector* vectors[5];
};
struct ObjectHeader {
  char eyeCatcher[4];
  int16_t number;
  uint16_t version;
  const Descriptor* descriptor;
};
struct Pair {
  uint32_t handle;
  ObjectHeader* object;
};
struct LinkRecord {
  void* context;
  uintptr_t value;
  uintptr_t zero;
};
struct ProbeObject {
  ObjectHeader header;
  void* owner;
  uint32_t reserved;
  LinkRecord* link;
};
struct SampleKey {
  char eyeCatcher[4];  // "VSKO"
  uint32_t reserved;
  uintptr_t word[56];
};
struct Column {
  int16_t type;
  uint16_t offset;
  uint16_t length;
};
struct RequestContext {
  ObjectHeader header;
  uint32_t flags;
  Pair request;
  Pair attributes;
  Pair storage;
  Pair rowEmitter;
  Pair filterList;
  Pair alternativeFilter;
  Pair advice;
  int32_t producerCount;
  Pair* producers;
  uintptr_t parameterSeven;
  int32_t rowLength;
  int32_t alternateRowLength;
  int32_t filterMode;
  SampleKey* sampleKey;
  unsigned char* rowBuffer;
  uint32_t nlsFlags;
  int32_t codePage;
  int32_t languageId;
  const void* columns;  // 16-bit count, then the columns
};

// The part a host object plays, which fixes the arguments of the operations the probe
// services call on it.
enum class Role {
  Request,            // vector 1: 8 (a, b), 9 (name, place), 10 (count, a, b), 13 (a, place)
  Attributes,         // vector 1: 8 (count, a, b)
  Storage,            // vector 1: 3, 4 (a, b)
  RowEmitter,         // vector 1: 16 (a, b, c)
  FilterList,         // vector 1: 1 (), 2, 3, 4, 5, 7 (place)
  AlternativeFilter,  // vector 5: 3 (four places, two 16-bit values)
  Advice,             // vector 1: 5 (a)
  Probe,              // vector 5: 4, 7 (a, b), 8 (), 10 (a)
  Context,            // vector 5: 10 (flag, code page, language)
  Indexed,            // vector 1: 3 (argument)
  Designated,         // vector 5: 1 (place)
};

struct Call {
  int vector;
  int operation;
  uint32_t handle;
  std::vector<uintptr_t> arguments;  // integer arguments keep only their own width
};

class HostObject {
 public:
  using Answer = std::function<int32_t(const Call&)>;

  // An object of its own, or the header at the start of a record the test keeps.
  HostObject(Role role, int16_t number, const char* eyeCatcher = "HOBJ",
             ObjectHeader* header = nullptr);
  ~HostObject();
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

  ObjectHeader* header() { return header_; }
  Pair pair() { return Pair{static_cast<uint16_t>(header_->number), header_}; }
  void SetAnswer(int vector, int operation, Answer answer);
  std::vector<Call> Calls() const;

  // Called by the recorded operations.
  static int32_t Dispatch(int vector, int operation, uint32_t handle, ObjectHeader* object,
                          std::vector<uintptr_t> arguments);

 private:
  void Install(int vector, int operation, int arity);

  ObjectHeader own_{};
  ObjectHeader* header_;
  Descriptor descriptor_{};
  Vector vectors_[5]{};
  void (*entries_[5][20])() = {};
  mutable std::mutex lock_;
  std::map<std::pair<int, int>, Answer> answers_;
  std::vector<Call> calls_;
};

// A filter-list object over a real filter: operation 3 hands out element records
// {element, filter information, index} for each elementary test, with a separator
// element (kind 8 for AND, 7 for OR) after a test joined to the next, and ends with the
// filter's own FLT1_NO_MORE_ELEMENTS.
class FilterListObject {
 public:
  FilterListObject(FLT1_HANDLE filter, int16_t number);
  HostObject& object() { return object_; }
  Pair pair() { return object_.pair(); }
  // The kind of the element a record designates.
  static constexpr int16_t kTestElement = 1;

 private:
  struct Element {
    int16_t kind;
  };
  int32_t Next(uintptr_t** place);
  void Restart();

  FLT1_HANDLE filter_;
  HostObject object_;
  Element test_{kTestElement};
  Element separator_{0};
  bool separatorDue_ = false;
  uintptr_t record_[3] = {};
  int32_t index_ = 0;
};

}  // namespace dataserverhost
