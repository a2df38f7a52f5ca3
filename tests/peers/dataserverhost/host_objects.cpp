// Host objects whose operations record each call and answer from the test's script.
#include "host_objects.h"

#include <array>
#include <cstring>
#include <utility>

namespace dataserverhost {
namespace {

using Raw = void (*)();
constexpr int kAlternativeFilterArity = 6;
// Unlike the 6 above, this 7 is a tag and not a count: Context takes three arguments, as A3 does,
// but of 32-bit types, so Entry needs a separate value to choose it.
constexpr int kContextArity = 7;

// A caller reaches an operation through a bare function pointer and passes only the handle, the
// object and the arguments. Baking vector V and operation K into each instantiation is what lets
// Dispatch know which entry was called.
template <int V, int K>
struct Ops {
  static int32_t A0(uint32_t h, ObjectHeader* o) { return HostObject::Dispatch(V, K, h, o, {}); }
  static int32_t A1(uint32_t h, ObjectHeader* o, uintptr_t a) {
    return HostObject::Dispatch(V, K, h, o, {a});
  }
  static int32_t A2(uint32_t h, ObjectHeader* o, uintptr_t a, uintptr_t b) {
    return HostObject::Dispatch(V, K, h, o, {a, b});
  }
  static int32_t A3(uint32_t h, ObjectHeader* o, uintptr_t a, uintptr_t b, uintptr_t c) {
    return HostObject::Dispatch(V, K, h, o, {a, b, c});
  }
  static int32_t Alternative(uint32_t h, ObjectHeader* o, uintptr_t a, uintptr_t b, uintptr_t c,
                             uintptr_t d, int16_t e, int16_t f) {
    // The casts through uint16_t stop sign extension: an e of -1 is recorded as 0xFFFF, not as a
    // full word of ones.
    return HostObject::Dispatch(V, K, h, o,
                                {a, b, c, d, static_cast<uint16_t>(e), static_cast<uint16_t>(f)});
  }
  static int32_t Context(uint32_t h, ObjectHeader* o, uint32_t flag, int32_t codePage,
                         int32_t language) {
    return HostObject::Dispatch(
        V, K, h, o, {flag, static_cast<uint32_t>(codePage), static_cast<uint32_t>(language)});
  }
  static Raw Entry(int arity) {
    switch (arity) {
      case 0:
        return reinterpret_cast<Raw>(&A0);
      case 1:
        return reinterpret_cast<Raw>(&A1);
      case 2:
        return reinterpret_cast<Raw>(&A2);
      case 3:
        return reinterpret_cast<Raw>(&A3);
      case kAlternativeFilterArity:
        return reinterpret_cast<Raw>(&Alternative);
      default:
        return reinterpret_cast<Raw>(&Context);
    }
  }
};

using Maker = Raw (*)(int);
// Position K of the array holds the Entry function for operation K, so Install can turn a run-time
// operation number into the matching instantiation.
template <int V, size_t... K>
constexpr std::array<Maker, sizeof...(K)> Makers(std::index_sequence<K...>) {
  return {&Ops<V, static_cast<int>(K)>::Entry...};
}
const auto kVectorOne = Makers<1>(std::make_index_sequence<20>());
const auto kVectorFive = Makers<5>(std::make_index_sequence<20>());

struct Operation {
  int vector;
  int operation;
  int arity;
};

// Each row is {vector, operation, arity}; {1, 8, 2} puts a two-argument function at operation 8 of
// vector 1. The arity must match the signature the caller uses, since the pointer's type is
// erased. Operations not listed stay null in the table.
std::vector<Operation> OperationsOf(Role role) {
  switch (role) {
    case Role::Request:
      return {{1, 8, 2}, {1, 9, 2}, {1, 10, 3}, {1, 13, 2}};
    case Role::Attributes:
      return {{1, 8, 3}};
    case Role::Storage:
      return {{1, 3, 2}, {1, 4, 2}};
    case Role::RowEmitter:
      return {{1, 16, 3}};
    case Role::FilterList:
      return {{1, 1, 0}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 7, 1}};
    case Role::AlternativeFilter:
      return {{5, 3, kAlternativeFilterArity}};
    case Role::Advice:
      return {{1, 5, 1}};
    case Role::Probe:
      return {{5, 4, 2}, {5, 7, 2}, {5, 8, 0}, {5, 10, 1}};
    case Role::Context:
      return {{5, 10, kContextArity}};
    case Role::Indexed:
      return {{1, 3, 1}};
    case Role::Designated:
      return {{5, 1, 1}};
  }
  return {};
}

std::mutex registryLock;
// The map is never deleted, so a HostObject destroyed during static destruction can still erase
// itself.
std::map<const ObjectHeader*, HostObject*>& Registry() {
  static auto* registry = new std::map<const ObjectHeader*, HostObject*>;
  return *registry;
}

}  // namespace

// With a header passed in, the caller's record is filled in place and its descriptor points into
// this object, so the record's operations must not be called once this object is gone. Four bytes
// of eyeCatcher are copied without a terminator. Registration comes last, after the entries are
// installed.
HostObject::HostObject(Role role, int16_t number, const char* eyeCatcher, ObjectHeader* header)
    : header_(header != nullptr ? header : &own_) {
  std::memcpy(header_->eyeCatcher, eyeCatcher, 4);
  header_->number = number;
  header_->version = 0;
  descriptor_.version = 1;
  for (int v = 0; v < 5; ++v) {
    vectors_[v] = Vector{20, entries_[v]};
    descriptor_.vectors[v] = &vectors_[v];
  }
  header_->descriptor = &descriptor_;
  for (const Operation& op : OperationsOf(role)) Install(op.vector, op.operation, op.arity);
  std::lock_guard<std::mutex> guard(registryLock);
  Registry()[header_] = this;
}

HostObject::~HostObject() {
  std::lock_guard<std::mutex> guard(registryLock);
  Registry().erase(header_);
}

void HostObject::Install(int vector, int operation, int arity) {
  // Any vector other than 1 takes the functions for 5, so OperationsOf may name only these two.
  // Vectors count from 1 and operations from 0: vector 5, operation 3 lands in entries_[4][3].
  const auto& makers = vector == 1 ? kVectorOne : kVectorFive;
  entries_[vector - 1][operation] = makers[static_cast<size_t>(operation)](arity);
}

void HostObject::SetAnswer(int vector, int operation, Answer answer) {
  std::lock_guard<std::mutex> guard(lock_);
  answers_[{vector, operation}] = std::move(answer);
}

std::vector<Call> HostObject::Calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return calls_;
}

// Finds the HostObject by the header's address, logs the call, then runs the scripted answer. An
// unregistered header gives -1 and is logged nowhere; an operation without an answer gives 0.
int32_t HostObject::Dispatch(int vector, int operation, uint32_t handle, ObjectHeader* object,
                             std::vector<uintptr_t> arguments) {
  HostObject* self = nullptr;
  {
    std::lock_guard<std::mutex> guard(registryLock);
    auto found = Registry().find(object);
    if (found == Registry().end()) return -1;
    self = found->second;
  }
  Call call{vector, operation, handle, std::move(arguments)};
  Answer answer;
  {
    std::lock_guard<std::mutex> guard(self->lock_);
    self->calls_.push_back(call);
    auto found = self->answers_.find({vector, operation});
    if (found != self->answers_.end()) answer = found->second;
  }
  // The answer runs from a copy with no lock held, so it may itself call SetAnswer or Calls on the
  // same object without deadlock.
  return answer ? answer(call) : 0;
}

FilterListObject::FilterListObject(FLT1_HANDLE filter, int16_t number)
    : filter_(filter), object_(Role::FilterList, number, "HFLT") {
  object_.SetAnswer(1, 3, [this](const Call& call) {
    return Next(reinterpret_cast<uintptr_t**>(call.arguments[0]));
  });
  object_.SetAnswer(1, 1, [this](const Call&) {
    Restart();
    return 0;
  });
}

// For two tests joined by AND, successive calls give test 1, a separator that also carries index
// 1, test 2, and then the filter's end status. A null place returns 1 without advancing. Every
// result points at the same record_, so a record holds only until the next call.
int32_t FilterListObject::Next(uintptr_t** place) {
  if (place == nullptr) return 1;
  if (separatorDue_) {
    separatorDue_ = false;
    record_[0] = reinterpret_cast<uintptr_t>(&separator_);
    record_[1] = 0;
    record_[2] = static_cast<uintptr_t>(index_);
    *place = record_;
    return 0;
  }
  FLT1_FILTERINFO* info = nullptr;
  int32_t status = FLT1_GetFilter(filter_, &info);
  if (status != FLT1_OK) {
    // Zero marks the filter as not partway through, which keeps Restart from reading it again.
    index_ = 0;
    return status;
  }
  ++index_;
  // A separator is held back for the next call, because one call can hand out only one element.
  if (info->logicalOperator != 0) {
    separator_.kind = static_cast<int16_t>(info->logicalOperator);
    separatorDue_ = true;
  }
  record_[0] = reinterpret_cast<uintptr_t>(&test_);
  record_[1] = reinterpret_cast<uintptr_t>(info);
  record_[2] = static_cast<uintptr_t>(index_);
  *place = record_;
  return 0;
}

// Rewinds by reading the filter on until it stops returning FLT1_OK. The index_ test comes first,
// so a list not yet started makes no call. Clearing separatorDue_ keeps a leftover separator from
// coming out ahead of the first test.
void FilterListObject::Restart() {
  FLT1_FILTERINFO* info = nullptr;
  while (index_ != 0 && FLT1_GetFilter(filter_, &info) == FLT1_OK) {
  }
  index_ = 0;
  separatorDue_ = false;
}

}  // namespace dataserverhost
