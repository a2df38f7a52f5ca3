// The keyed-file service: files of fixed-layout records reached through one key. A file is
// opened by name with qbskyof; everything else is reached through the operation table of
// the object a handle names: handle.object->table->basic->ReadByKey(word, object, ...),
// where word is the handle's first 32 bits (KEY1_Word). An operation the object's table
// does not offer answers 2 and does nothing. Every operation answers a KEY1 status.
#pragma once

#include <cstdint>

extern "C" {

// Statuses.
enum {
  KEY1_OK = 0,
  KEY1_INVALID_REQUEST = 1,
  KEY1_INVALID_HANDLE = 2,
  KEY1_IN_USE = 3,
  KEY1_DUPLICATE = 4,
  KEY1_NOT_FOUND = 5,
  KEY1_NOT_ALLOWED = 6,
  KEY1_NO_STORAGE = 7,
  KEY1_INTERNAL = 8,
  KEY1_NO_KEY = 10,
};

struct KEY1_Table;

// The header every object (file, cursor, held record) begins with.
struct KEY1_Object {
  char eye[4];  // "KEYF", "KEYC" or "KEYU"
  int16_t number;
  uint16_t reserved;
  const KEY1_Table* table;
  void* parent;
  void* self;
};

struct KEY1_Handle {
  int16_t number;
  uint16_t reserved;
  KEY1_Object* object;
};

inline uint32_t KEY1_Word(const KEY1_Handle& handle) {
  return static_cast<uint16_t>(handle.number) | (uint32_t{handle.reserved} << 16);
}

struct KEY1_BasicGroup {
  int32_t (*OpenFile)(const char* name, int32_t length, int32_t usage, KEY1_Handle* handle,
                      int32_t* reason);
  int32_t (*StartBrowse)(uint32_t word, KEY1_Object* file, const void* key, int32_t length,
                         KEY1_Handle* cursor);
  int32_t (*ReadNext)(uint32_t word, KEY1_Object* cursor, int32_t direction, void* buffer,
                      int32_t length, int32_t* record_length);
  int32_t (*EndBrowse)(uint32_t word, KEY1_Object* cursor, int32_t* reason);
  int32_t (*ReadByKey)(uint32_t word, KEY1_Object* file, const void* key, int32_t key_length,
                       void* buffer, int32_t length, int32_t* record_length);
  int32_t (*AddRecord)(uint32_t word, KEY1_Object* file, const void* key, int32_t key_length,
                       const void* record, int32_t length);
  int32_t (*CloseFile)(uint32_t word, KEY1_Object* file, int32_t* reason);
  int32_t (*RepositionCursor)(uint32_t word, KEY1_Object* cursor, const void* key, int32_t length);
  int32_t (*QueryReason)(uint32_t word, KEY1_Object* object, int32_t* reason);
  int32_t (*QueryKeyAttributes)(uint32_t word, KEY1_Object* object, int32_t* offset,
                                int32_t* length);
  int32_t (*QueryMaxRecLen)(uint32_t word, KEY1_Object* object, int32_t* length);
  int32_t (*FlushFile)(uint32_t word, KEY1_Object* file);
};

struct KEY1_UpdateGroup {
  int32_t (*UpdateByKey)(uint32_t word, KEY1_Object* file, const void* key, int32_t key_length,
                         const void* record, int32_t length);
  int32_t (*DeleteByKey)(uint32_t word, KEY1_Object* file, const void* key, int32_t key_length);
  int32_t (*ReadByKeyForUpdate)(uint32_t word, KEY1_Object* file, const void* key,
                                int32_t key_length, void* buffer, int32_t length,
                                int32_t* record_length, KEY1_Handle* held);
  int32_t (*UpdateHeldRecord)(uint32_t word, KEY1_Object* held, const void* record, int32_t length);
  int32_t (*DeleteHeldRecord)(uint32_t word, KEY1_Object* held);
  int32_t (*ReleaseHeldRecord)(uint32_t word, KEY1_Object* held);
  int32_t (*StartUpdate)(uint32_t word, KEY1_Object* file, const void* key, int32_t length,
                         KEY1_Handle* cursor);
  int32_t (*ReadNextForUpdate)(uint32_t word, KEY1_Object* cursor, int32_t direction, void* buffer,
                               int32_t length, int32_t* record_length, KEY1_Handle* held);
};

struct KEY1_ModeGroup {
  int32_t (*SetAccessMode)(uint32_t word, KEY1_Object* object, int32_t mode);
  int32_t (*CheckAsynch)(uint32_t word, KEY1_Object* object);
};

struct KEY1_Table {
  const KEY1_BasicGroup* basic;
  const void* unused;  // always null
  const KEY1_UpdateGroup* update;
  const KEY1_ModeGroup* mode;
};

// A key address that stands for the last entry (a reposition to the end).
#define KEY1_LAST_ENTRY (reinterpret_cast<const void*>(~uintptr_t{0}))

// Opens a keyed file: "database[:index][ anything]". usage: bit 0 update, bit 1 no flush
// after each change. The reason is valid when the status is not 0.
int32_t qbskyof(const char* name, int32_t length, int32_t usage, KEY1_Handle* handle,
                int32_t* reason);
int32_t qbskyini(void);
// Closes every file and ends the service.
int32_t qbskytrm(void);

}  // extern "C"
