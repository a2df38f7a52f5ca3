// The message service: the anchor "MSG1C", owner records and message objects.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <string>

#include "qbsfiles/qbsm1.h"
#include "qfn/anc1.h"

// One message table opened by an owner. The owner's list holds it by unique_ptr, so its address,
// which goes out in the handle, stays the same while other objects come and go.
struct QBSM1_Object {
  uint16_t sequence = 0;
  uint16_t zero = 0;
  QBSM1_Object* self = this;
  struct Owner* owner = nullptr;
  const QBSM1_Entry* table = nullptr;
  QBSM1_Writer writer = nullptr;
  // Opens of the same table by the same owner share one object. qbsm1om adds one for each, qbsm1cm
  // takes one off, and the object is destroyed when the count reaches 0.
  int32_t openCount = 0;
  // Up to six digits and a null; an empty string means that no number is waiting.
  char pending[7] = {};
  // Holds at most three characters of the component, three of the suffix and a null, so 7 of the 9
  // bytes.
  char prefix[9] = {};
};

// An owner stays in the anchor's list only while it has objects: ReleaseObject and the failure
// paths of qbsm1om take out one left empty.
struct Owner {
  char eye[4] = {'M', 'S', 'U', 'B'};
  QBSM1_OwnerKey key{};
  std::list<std::unique_ptr<QBSM1_Object>> objects;  // newest first
};

namespace {

constexpr char kAnchorName[] = "MSG1C";
constexpr uint16_t kAnchorNameLength = 5;
// With the longest prefix of 6 characters, 249 makes exactly the 255 of kBuildCapacity.
constexpr size_t kEntryTextMax = 249;
// One less than the 256-byte buffers it describes, so that a null always fits behind a full text.
constexpr int16_t kBuildCapacity = 255;
constexpr size_t kPendingMax = 6;

// Built by placement new in the block the anchor registry hands out, so it is never deleted, only
// destroyed in place by qbsm1te.
struct MessageAnchor {
  char eye[4] = {'M', 'S', 'A', 'B'};
  std::list<std::unique_ptr<Owner>> owners;  // newest first
  // One count for the objects of all owners; the first object gets 1.
  uint16_t sequence = 0;
  char component[4] = {};
};

MessageAnchor* FindAnchor() {
  void* address = nullptr;
  if (ANC1_LocateAnchorAddress(kAnchorName, kAnchorNameLength, &address) != 0) return nullptr;
  return static_cast<MessageAnchor*>(address);
}

Owner* FindOwner(MessageAnchor& anchor, const QBSM1_OwnerKey& key) {
  for (auto& owner : anchor.owners)
    if (std::memcmp(owner->key.bytes, key.bytes, sizeof key.bytes) == 0) return owner.get();
  return nullptr;
}

// The three destinations write alike: the text and a line end on standard output.
int32_t WriteToStandardOutput(uint32_t, QBSM1_Object*, QBSM1_Text text, uint16_t, int32_t* reason) {
  // The text goes by its length, not by a null. An empty text still writes its line end.
  if (text.length > 0) std::fwrite(text.text, 1, static_cast<size_t>(text.length), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  *reason = 26;
  return QBSM1_OK;
}

// Null for a destination outside 0 to 2, which the callers answer with QBSM1_BAD_ARGUMENT before
// they change an object.
QBSM1_Writer WriterOf(int32_t destination) {
  return destination >= 0 && destination <= 2 ? &WriteToStandardOutput : nullptr;
}

// A message number: decimal digits only, naming a non-negative entry.
bool ParseNumber(const char* number, size_t* entry) {
  if (!number || !*number) return false;
  size_t value = 0;
  for (const char* c = number; *c; ++c) {
    // The limit is tested before the multiplication: a value of at most 100000000 grows to at most
    // 1000000009, which cannot overflow size_t. Leading zeros are taken, so "007" is 7.
    if (*c < '0' || *c > '9' || value > 100000000) return false;
    value = value * 10 + static_cast<size_t>(*c - '0');
  }
  *entry = value;
  return true;
}

// Destroys the object, and its owner too when that was its last object. The owner is read first,
// because the object is gone after the first remove_if.
void ReleaseObject(MessageAnchor& anchor, QBSM1_Object* object) {
  Owner* owner = object->owner;
  owner->objects.remove_if([object](const auto& o) { return o.get() == object; });
  if (owner->objects.empty())
    anchor.owners.remove_if([owner](const auto& o) { return o.get() == owner; });
}

}  // namespace

namespace qbsfiles {

// Builds message number into text; the length never passes what was copied.
int32_t BuildMessage(QBSM1_Object* object, const char* number, QBSM1_Text* text,
                     uint16_t* attribute) {
  size_t entry = 0;
  if (!ParseNumber(number, &entry)) return QBSM1_BAD_ARGUMENT;
  const QBSM1_Entry& message = object->table[entry];
  // A capacity below zero counts as none. The prefix is held to it, so that capacity - prefix
  // below cannot wrap around.
  const size_t capacity = text->capacity > 0 ? static_cast<size_t>(text->capacity) : 0;
  const size_t prefix = std::min(std::strlen(object->prefix), capacity);
  std::memcpy(text->text, object->prefix, prefix);
  size_t body = message.length > 0 ? static_cast<size_t>(message.length) : 0;
  // For a prefix of 6, an entry length of 300 and a capacity of 255 this takes min(300, 249, 249)
  // = 249 bytes, and the text is full at 255.
  body = std::min({body, kEntryTextMax, capacity - prefix});
  // A null inside the declared length ends the text early.
  if (body > 0) body = strnlen(message.text, body);
  std::memcpy(text->text + prefix, message.text, body);
  // A text that fills the capacity gets no null, so a caller that needs one must keep a byte
  // beyond it.
  if (prefix + body < capacity) text->text[prefix + body] = '\0';
  text->length = static_cast<int16_t>(prefix + body);
  *attribute = message.attribute;
  return QBSM1_OK;
}

}  // namespace qbsfiles

extern "C" int32_t qbsm1in(const char* component) {
  void* address = nullptr;
  const int status =
      ANC1_LocateCreateAnchor(kAnchorName, kAnchorNameLength, sizeof(MessageAnchor), &address);
  // A second call leaves the anchor as it is, with the component of the first.
  if (status == ANC1_STATUS_EXISTED) return QBSM1_EXISTS;
  if (status != ANC1_STATUS_CREATED) return status;
  auto* anchor = new (address) MessageAnchor;
  // Copying three bytes at most leaves the fourth, zeroed by the initializer, as the terminator.
  if (component) std::strncpy(anchor->component, component, 3);
  return QBSM1_OK;
}

// Opens a table for an owner, making both owner and object on first use. When the owner already
// has the table open, the same object comes back and the destination and suffix given are ignored.
extern "C" int32_t qbsm1om(QBSM1_OwnerKey key, const QBSM1_TableReference* table, uint32_t,
                           int32_t destination, const char* suffix, QBSM1_Handle* handle) {
  MessageAnchor* anchor = FindAnchor();
  if (!anchor) return QBSM1_NO_ANCHOR;
  try {
    Owner* owner = FindOwner(*anchor, key);
    if (!owner) {
      auto made = std::make_unique<Owner>();
      made->key = key;
      owner = made.get();
      // The owner is linked before it has an object, so each failure after this has to take it out
      // again.
      anchor->owners.push_front(std::move(made));
    }
    QBSM1_Object* object = nullptr;
    for (auto& candidate : owner->objects)
      if (candidate->table == table->table) object = candidate.get();
    if (!object) {
      QBSM1_Writer writer = WriterOf(destination);
      if (!writer) {
        // Only an owner made by this call can be empty here; one with other tables open stays.
        if (owner->objects.empty())
          anchor->owners.remove_if([owner](const auto& o) { return o.get() == owner; });
        return QBSM1_BAD_ARGUMENT;
      }
      auto made = std::make_unique<QBSM1_Object>();
      made->sequence = ++anchor->sequence;
      made->owner = owner;
      made->table = table->table;
      made->writer = writer;
      std::string prefix(anchor->component);
      if (suffix) prefix.append(suffix, strnlen(suffix, 3));
      std::memcpy(made->prefix, prefix.c_str(), prefix.size() + 1);
      object = made.get();
      owner->objects.push_front(std::move(made));
    }
    ++object->openCount;
    *handle = QBSM1_Handle{object->sequence, 0, object};
    return QBSM1_OK;
  } catch (const std::bad_alloc&) {
    // The allocation may have failed after the new owner was linked. Other owners hold at least
    // one object, so the sweep leaves them alone.
    for (auto it = anchor->owners.begin(); it != anchor->owners.end();)
      it = (*it)->objects.empty() ? anchor->owners.erase(it) : std::next(it);
    return QBSM1_STORAGE;
  }
}

// Closes one open. With two opens of a table the first close leaves the count at 1, and the second
// destroys the object, after which no copy of the handle may be used.
extern "C" int32_t qbsm1cm(uint32_t, QBSM1_Object* object) {
  MessageAnchor* anchor = FindAnchor();
  if (!anchor) return QBSM1_NO_ANCHOR;
  if (!object) return QBSM1_NO_OBJECT;
  if (--object->openCount <= 0) ReleaseObject(*anchor, object);
  return QBSM1_OK;
}

extern "C" int32_t qbsm1sd(uint32_t, QBSM1_Object* object, int32_t destination) {
  if (!object) return QBSM1_NO_OBJECT;
  QBSM1_Writer writer = WriterOf(destination);
  if (!writer) return QBSM1_BAD_ARGUMENT;
  // Since opens of one table share the object, the new destination holds for all of them. An
  // unknown destination returns above and leaves the old writer in place.
  object->writer = writer;
  return QBSM1_OK;
}

extern "C" int32_t qbsm1bm(QBSM1_Object* object, const char* number, QBSM1_Text* text,
                           uint16_t* attribute) {
  if (!object) return QBSM1_NO_OBJECT;
  return qbsfiles::BuildMessage(object, number, text, attribute);
}

// Builds the text on the stack and passes it to the object's writer, whose status is the answer;
// the writer's reason is dropped.
extern "C" int32_t qbsm1wm(uint32_t handleWord, QBSM1_Object* object, const char* number) {
  if (!object) return QBSM1_NO_OBJECT;
  char buffer[256];
  QBSM1_Text text{buffer, kBuildCapacity, 0};
  uint16_t attribute = 0;
  if (int32_t status = qbsfiles::BuildMessage(object, number, &text, &attribute); status != 0)
    return status;
  int32_t reason = 0;
  return object->writer(handleWord, object, text, attribute, &reason);
}

// Writes a message whose text is a printf format. Ten inserts are read whatever the format uses,
// so the array needs ten elements.
extern "C" int32_t qbsm1wf(uint32_t handleWord, QBSM1_Object* object, const char* number,
                           const intptr_t* inserts) {
  if (!object) return QBSM1_NO_OBJECT;
  char built[256];
  QBSM1_Text text{built, kBuildCapacity, 0};
  uint16_t attribute = 0;
  if (int32_t status = qbsfiles::BuildMessage(object, number, &text, &attribute); status != 0)
    return status;
  // snprintf needs a terminated format, and BuildMessage leaves a full text without a null. The
  // index is at most 255, the last byte of the buffer.
  built[text.length] = '\0';
  char formatted[256];
  // The caller's table texts are the formats; every insert goes as a pointer-sized value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  int written = std::snprintf(formatted, sizeof formatted, built, inserts[0], inserts[1],
                              inserts[2], inserts[3], inserts[4], inserts[5], inserts[6],
                              inserts[7], inserts[8], inserts[9]);
#pragma GCC diagnostic pop
  if (written < 0) written = 0;
  // snprintf returns the length the whole text would have had: for 400 only 255 characters are in
  // the buffer, so the length is held to that.
  QBSM1_Text out{formatted, kBuildCapacity,
                 static_cast<int16_t>(std::min(written, static_cast<int>(kBuildCapacity)))};
  int32_t reason = 0;
  return object->writer(handleWord, object, out, attribute, &reason);
}

extern "C" int32_t qbsm1te() {
  MessageAnchor* anchor = FindAnchor();
  if (!anchor) return QBSM1_NO_ANCHOR;
  // Destroys the objects still open along with their owners, so handles held by callers are dead
  // from here on.
  anchor->owners.clear();
  anchor->~MessageAnchor();
  ANC1_ForgetAnchorAddress(kAnchorName, kAnchorNameLength);
  return QBSM1_OK;
}

extern "C" int32_t qbsm2sc(uint32_t, QBSM1_Object* object, const char* number) {
  if (!object) return QBSM1_NO_OBJECT;
  // The array starts zeroed and one byte longer than the copy, so the number is always terminated.
  // A number of more than six characters is cut to its first six.
  char kept[sizeof object->pending] = {};
  if (number) std::strncpy(kept, number, kPendingMax);
  size_t ignored = 0;
  // Checked before it is stored: a null, empty or non-decimal number is refused and an earlier
  // pending number stays.
  if (!ParseNumber(kept, &ignored)) return QBSM1_BAD_ARGUMENT;
  std::memcpy(object->pending, kept, sizeof kept);
  return QBSM1_OK;
}

extern "C" int32_t qbsm2cc(uint32_t, QBSM1_Object* object) {
  if (!object) return QBSM1_NO_OBJECT;
  object->pending[0] = '\0';
  return QBSM1_OK;
}

namespace {

// The owner's newest object with a pending number, its message built and the number cleared.
int32_t TakePending(QBSM1_OwnerKey key, QBSM1_Object** object, QBSM1_Text* text,
                    uint16_t* attribute) {
  MessageAnchor* anchor = FindAnchor();
  if (!anchor) return ANC1_STATUS_NOTFOUND;
  Owner* owner = FindOwner(*anchor, key);
  if (!owner) return QBSM1_NOT_FOUND;
  // The list is newest first, so the first pending number found belongs to the newest object;
  // those of older objects wait for later calls.
  for (auto& candidate : owner->objects) {
    if (candidate->pending[0] == '\0') continue;
    *object = candidate.get();
    // The build reads the number out of the object, so it must come before the clearing. The
    // number is used up even when the build fails.
    const int32_t status = qbsfiles::BuildMessage(*object, (*object)->pending, text, attribute);
    (*object)->pending[0] = '\0';
    return status;
  }
  return QBSM1_NOT_FOUND;
}

}  // namespace

// Takes the pending message into the caller's buffer. It is built in full first, so a short buffer
// gets the beginning of it and the number is used up all the same.
extern "C" int32_t qbsm2gc(QBSM1_OwnerKey key, QBSM1_Text* text) {
  char buffer[256];
  QBSM1_Text built{buffer, kBuildCapacity, 0};
  QBSM1_Object* object = nullptr;
  uint16_t attribute = 0;
  if (int32_t status = TakePending(key, &object, &built, &attribute); status != 0) return status;
  // A message of 40 bytes for a capacity of 16 gives 16, and a negative capacity gives 0. No null
  // is added.
  const int16_t length = std::max<int16_t>(0, std::min(built.length, text->capacity));
  std::memcpy(text->text, buffer, static_cast<size_t>(length));
  text->length = length;
  return QBSM1_OK;
}

extern "C" int32_t qbsm2wm(QBSM1_OwnerKey key) {
  char buffer[256];
  QBSM1_Text built{buffer, kBuildCapacity, 0};
  QBSM1_Object* object = nullptr;
  uint16_t attribute = 0;
  if (int32_t status = TakePending(key, &object, &built, &attribute); status != 0) return status;
  int32_t reason = 0;
  // The caller gives an owner key and no handle, so the word for the writer is made from the
  // object's sequence.
  const uint32_t handleWord = object->sequence;
  return object->writer(handleWord, object, built, attribute, &reason);
}
