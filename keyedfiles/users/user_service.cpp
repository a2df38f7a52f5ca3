// The user service: the anchor "USR1", its spaces, user objects and attribute records.
//
// Handles are checked against the anchor's set of live users before their object is read:
// a deleted user's storage went back to its area, so its bytes are not there to compare.
#include <algorithm>
#include <cstring>
#include <list>
#include <new>
#include <unordered_set>

#include "qbsfiles/qbsus.h"
#include "qbsmem/gmm1.h"
#include "qfn/anc1.h"

namespace {

constexpr char kAnchorName[] = "USR1";
constexpr uint16_t kAnchorNameLength = 4;
constexpr int32_t kNameMin = 4;
constexpr int32_t kNameMax = 52;
constexpr uint32_t kValueHeapBytes = 5000;
// Space names have at most 8 characters: "BUFFERHEAP" is made under its first 8.
constexpr uint32_t kSpaceNameMax = 8;

struct Attribute {
  char name[kNameMax];
  int32_t nameLength;
  QBSUS_Text value;
};

struct UserAnchor;

}  // namespace

struct QBSUS_User {
  uint16_t sequence = 0;
  uint16_t zero = 0;
  QBSUS_User* self = this;
  QBSUS_User* parent = this;
  UserAnchor* anchor = nullptr;
  std::list<QBSUS_User*> children;   // newest first
  std::list<Attribute*> attributes;  // newest first
  int32_t lastReason = QBSUS_REASON_NEW;
  int32_t nameLength = 0;
  char name[kNameMax] = {};
};

namespace {

struct UserAnchor {
  char eye[4] = {'U', 'S', 'A', 'B'};
  std::list<QBSUS_User*> users;  // top-level users, newest first
  GMM1_Handle userArea{};
  GMM1_Handle attributeArea{};
  GMM1_Handle valueHeap{};
  uint16_t sequence = 0;
  std::unordered_set<const QBSUS_User*> live;
};

bool NameFits(const QBSUS_Text& name) { return name.length >= kNameMin && name.length <= kNameMax; }

bool SameName(const char* bytes, int32_t length, const QBSUS_Text& name) {
  return length == name.length && std::memcmp(bytes, name.text, static_cast<size_t>(length)) == 0;
}

UserAnchor* FindAnchor() {
  void* address = nullptr;
  if (ANC1_LocateAnchorAddress(kAnchorName, kAnchorNameLength, &address) != 0) return nullptr;
  return static_cast<UserAnchor*>(address);
}

// The live user of a handle, or null.
QBSUS_User* Check(QBSUS_Handle handle) {
  UserAnchor* anchor = FindAnchor();
  if (!anchor || !anchor->live.count(handle.object)) return nullptr;
  QBSUS_User* user = handle.object;
  return user->sequence == handle.sequence && handle.zero == 0 && user->self == user ? user
                                                                                     : nullptr;
}

// Forgets the anchor and gives back every space it made.
void DropAnchor(UserAnchor* anchor) {
  GMM1_DestroySpace(anchor->userArea);
  GMM1_DestroySpace(anchor->attributeArea);
  GMM1_DestroySpace(anchor->valueHeap);
  anchor->~UserAnchor();
  ANC1_ForgetAnchorAddress(kAnchorName, kAnchorNameLength);
}

UserAnchor* MakeAnchor(void* address, int32_t* status) {
  auto* anchor = new (address) UserAnchor;
  GMM1_Handle store{};
  int32_t reason = 0;
  *status = QBSUS_FAILED;
  if (GMM1_GetStorageHandle(&store, &reason) != GMM1_STATUS_DONE) {
    anchor->~UserAnchor();
    ANC1_ForgetAnchorAddress(kAnchorName, kAnchorNameLength);
    return nullptr;
  }
  if (GMM1_CreateArea(store, "UCSAREA", 0, sizeof(QBSUS_User), sizeof(QBSUS_User),
                      &anchor->userArea) != GMM1_STATUS_DONE ||
      GMM1_CreateArea(store, "ATTRAREA", 0, sizeof(Attribute), sizeof(Attribute),
                      &anchor->attributeArea) != GMM1_STATUS_DONE ||
      GMM1_CreateHeap(store, "BUFFERHEAP", kSpaceNameMax, kValueHeapBytes, &anchor->valueHeap) !=
          GMM1_STATUS_DONE) {
    DropAnchor(anchor);
    return nullptr;
  }
  *status = QBSUS_OK;
  return anchor;
}

// A new user object from the user area, live, with the anchor's next sequence number.
QBSUS_User* NewUser(UserAnchor* anchor, QBSUS_User* parent, const char* name, int32_t length) {
  void* storage = nullptr;
  if (GMM1_AllocateStorage(anchor->userArea, sizeof(QBSUS_User), &storage) != GMM1_STATUS_DONE)
    return nullptr;
  auto* user = new (storage) QBSUS_User;
  user->anchor = anchor;
  user->parent = parent ? parent : user;
  user->nameLength = length;
  std::memcpy(user->name, name, static_cast<size_t>(length));
  user->sequence = ++anchor->sequence;
  try {
    anchor->live.insert(user);
  } catch (const std::bad_alloc&) {
    user->~QBSUS_User();
    GMM1_FreeStorage(anchor->userArea, user);
    return nullptr;
  }
  return user;
}

QBSUS_Handle HandleOf(QBSUS_User* user) { return QBSUS_Handle{user->sequence, 0, user}; }

Attribute* FindOwn(QBSUS_User* user, const QBSUS_Text& name) {
  for (Attribute* attribute : user->attributes)
    if (SameName(attribute->name, attribute->nameLength, name)) return attribute;
  return nullptr;
}

// 0, or 8 when a space refused the storage back.
int32_t ReleaseAttribute(UserAnchor* anchor, Attribute* attribute) {
  int32_t status = QBSUS_OK;
  if (GMM1_FreeStorage(anchor->valueHeap, const_cast<char*>(attribute->value.text)) != 0)
    status = QBSUS_FAILED;
  if (GMM1_FreeStorage(anchor->attributeArea, attribute) != 0) status = QBSUS_FAILED;
  return status;
}

// Deletes the user, its children first; 0, or 8 where a release failed.
int32_t DeleteTree(UserAnchor* anchor, QBSUS_User* user) {
  while (!user->children.empty()) {
    QBSUS_User* child = user->children.front();
    if (int32_t status = DeleteTree(anchor, child); status != 0) return status;
  }
  while (!user->attributes.empty()) {
    Attribute* attribute = user->attributes.front();
    user->attributes.pop_front();
    if (ReleaseAttribute(anchor, attribute) != 0) {
      user->lastReason = QBSUS_REASON_STORAGE;
      return QBSUS_FAILED;
    }
  }
  if (user->parent == user)
    anchor->users.remove(user);
  else
    user->parent->children.remove(user);
  anchor->live.erase(user);
  user->~QBSUS_User();
  return GMM1_FreeStorage(anchor->userArea, user) == 0 ? QBSUS_OK : QBSUS_FAILED;
}

int32_t Refuse(QBSUS_User* user, int32_t status, int32_t reason) {
  user->lastReason = reason;
  return status;
}

}  // namespace

extern "C" int32_t qbsuscu(QBSUS_Text name, QBSUS_Handle* handle, int32_t* reason) {
  *reason = QBSUS_REASON_NEW;
  if (!NameFits(name)) {
    *reason = QBSUS_REASON_USER_NAME;
    return QBSUS_BAD_ARGUMENT;
  }
  void* address = nullptr;
  const int located =
      ANC1_LocateCreateAnchor(kAnchorName, kAnchorNameLength, sizeof(UserAnchor), &address);
  UserAnchor* anchor = nullptr;
  if (located == ANC1_STATUS_CREATED) {
    int32_t status = QBSUS_OK;
    anchor = MakeAnchor(address, &status);
    if (!anchor) {
      *reason = QBSUS_REASON_STORAGE;
      return status;
    }
  } else if (located == ANC1_STATUS_EXISTED) {
    anchor = static_cast<UserAnchor*>(address);
    for (QBSUS_User* user : anchor->users)
      if (SameName(user->name, user->nameLength, name)) {
        *reason = QBSUS_REASON_EXISTS;
        return QBSUS_EXISTS;
      }
  } else {
    *reason = QBSUS_REASON_ABNORMAL;
    return QBSUS_FAILED;
  }
  QBSUS_User* user = NewUser(anchor, nullptr, name.text, name.length);
  if (!user) {
    if (anchor->users.empty()) DropAnchor(anchor);
    *reason = QBSUS_REASON_STORAGE;
    return QBSUS_NO_STORAGE;
  }
  anchor->users.push_front(user);
  *handle = HandleOf(user);
  return QBSUS_OK;
}

extern "C" int32_t qbsuscs(QBSUS_Handle parentHandle, QBSUS_Handle* handle) {
  QBSUS_User* parent = Check(parentHandle);
  if (!parent) return QBSUS_BAD_HANDLE;
  QBSUS_User* child = NewUser(parent->anchor, parent, parent->name, parent->nameLength);
  if (!child) return Refuse(parent, QBSUS_NO_STORAGE, QBSUS_REASON_STORAGE);
  parent->children.push_front(child);
  *handle = HandleOf(child);
  return QBSUS_OK;
}

extern "C" int32_t qbsusdu(QBSUS_Handle handle, int32_t* reason) {
  QBSUS_User* user = Check(handle);
  if (!user) return QBSUS_BAD_HANDLE;
  UserAnchor* anchor = user->anchor;
  const int32_t status = DeleteTree(anchor, user);
  *reason = status == QBSUS_OK ? QBSUS_REASON_NONE : QBSUS_REASON_STORAGE;
  if (anchor->users.empty()) DropAnchor(anchor);
  return status;
}

extern "C" int32_t qbsussa(QBSUS_Handle handle, QBSUS_Text name, QBSUS_Text value) {
  QBSUS_User* user = Check(handle);
  if (!user) return QBSUS_BAD_HANDLE;
  if (!NameFits(name) || value.length < 0)
    return Refuse(user, QBSUS_BAD_ARGUMENT, QBSUS_REASON_ATTRIBUTE_NAME);
  if (FindOwn(user, name)) return Refuse(user, QBSUS_EXISTS, QBSUS_REASON_EXISTS);
  UserAnchor* anchor = user->anchor;
  void* record = nullptr;
  if (GMM1_AllocateStorage(anchor->attributeArea, sizeof(Attribute), &record) != 0)
    return Refuse(user, QBSUS_NO_STORAGE, QBSUS_REASON_STORAGE);
  void* bytes = nullptr;
  // An empty value still takes one byte, so it has an address of its own in the heap.
  if (GMM1_AllocateStorage(anchor->valueHeap, std::max<uint32_t>(1, value.length), &bytes) != 0) {
    GMM1_FreeStorage(anchor->attributeArea, record);
    return Refuse(user, QBSUS_NO_STORAGE, QBSUS_REASON_STORAGE);
  }
  std::memcpy(bytes, value.text, static_cast<size_t>(value.length));
  auto* attribute = static_cast<Attribute*>(record);
  std::memcpy(attribute->name, name.text, static_cast<size_t>(name.length));
  attribute->nameLength = name.length;
  attribute->value = QBSUS_Text{static_cast<char*>(bytes), value.length, value.length};
  try {
    user->attributes.push_front(attribute);
  } catch (const std::bad_alloc&) {
    ReleaseAttribute(anchor, attribute);
    return Refuse(user, QBSUS_FAILED, QBSUS_REASON_ABNORMAL);
  }
  return Refuse(user, QBSUS_OK, QBSUS_REASON_NONE);
}

extern "C" int32_t qbsusgs(QBSUS_Handle handle, QBSUS_Text name, QBSUS_Text* value) {
  QBSUS_User* user = Check(handle);
  if (!user) return QBSUS_BAD_HANDLE;
  if (!NameFits(name)) return Refuse(user, QBSUS_BAD_ARGUMENT, QBSUS_REASON_ATTRIBUTE_NAME);
  Attribute* attribute = FindOwn(user, name);
  if (!attribute) return Refuse(user, QBSUS_NOT_FOUND, QBSUS_REASON_NO_ATTRIBUTE);
  *value = attribute->value;
  return QBSUS_OK;
}

extern "C" int32_t qbsusga(QBSUS_Handle handle, QBSUS_Text name, QBSUS_Text* value) {
  QBSUS_User* user = Check(handle);
  if (!user) return QBSUS_BAD_HANDLE;
  if (!NameFits(name)) return Refuse(user, QBSUS_BAD_ARGUMENT, QBSUS_REASON_ATTRIBUTE_NAME);
  for (QBSUS_User* at = user;; at = at->parent) {
    if (Attribute* attribute = FindOwn(at, name)) {
      *value = attribute->value;
      return Refuse(user, QBSUS_OK, QBSUS_REASON_NONE);
    }
    if (at->parent == at) break;
  }
  return Refuse(user, QBSUS_NOT_FOUND, QBSUS_REASON_NO_ATTRIBUTE);
}

extern "C" int32_t qbsusfa(QBSUS_Handle handle, QBSUS_Text name) {
  QBSUS_User* user = Check(handle);
  if (!user) return QBSUS_BAD_HANDLE;
  user->lastReason = QBSUS_REASON_NONE;
  if (!NameFits(name)) return Refuse(user, QBSUS_BAD_ARGUMENT, QBSUS_REASON_ATTRIBUTE_NAME);
  Attribute* attribute = FindOwn(user, name);
  if (!attribute) return Refuse(user, QBSUS_NOT_FOUND, QBSUS_REASON_NO_ATTRIBUTE);
  user->attributes.remove(attribute);
  if (ReleaseAttribute(user->anchor, attribute) != 0)
    return Refuse(user, QBSUS_FAILED, QBSUS_REASON_STORAGE);
  return QBSUS_OK;
}

extern "C" int32_t qbsusgp(QBSUS_Handle handle, QBSUS_Handle* parent) {
  QBSUS_User* user = Check(handle);
  if (!user) return QBSUS_BAD_HANDLE;
  if (user->parent == user) {
    *parent = QBSUS_Handle{};
    return QBSUS_OK;
  }
  *parent = HandleOf(user->parent);
  user->lastReason = QBSUS_REASON_NONE;
  return QBSUS_OK;
}

extern "C" int32_t qbsusgr(QBSUS_Handle handle, int32_t* reason) {
  QBSUS_User* user = Check(handle);
  if (!user) return QBSUS_BAD_HANDLE;
  *reason = user->lastReason;
  return QBSUS_OK;
}
