// The system registry: keys under a few roots, each key holding named values of a type.
//
// Keys and values live in one SQLite database: QUENDAL_REGISTRY_DB names it, else
// $QUENDAL_HOME/registry.db. Key paths ("SOFTWARE\Quendal\...") and value names compare
// ignoring case; "\" and "/" both separate key path parts.
//
// The calls return Windows-style results: 0 success, QREG_FILE_NOT_FOUND for a missing key
// or value, QREG_MORE_DATA when the caller's buffer is too small (the needed length is
// returned), QREG_ACCESS_DENIED for a write through a key opened for reading, other
// non-zero values for database failures.
#pragma once

#include <cstdint>

struct QREG_Key;
typedef QREG_Key* QREG_HKEY;

// Roots.
#define QREG_HKEY_LOCAL_MACHINE (reinterpret_cast<QREG_HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define QREG_HKEY_CURRENT_USER (reinterpret_cast<QREG_HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define QREG_HKEY_CLASSES_ROOT (reinterpret_cast<QREG_HKEY>(static_cast<uintptr_t>(0x80000000u)))
// This machine's performance data and counter names, read from /proc, as are the values
// of the perflib key ("Last Counter", "Last Help") and of its "009" subkey under
// HKEY_LOCAL_MACHINE (SOFTWARE, Microsoft, Windows NT, CurrentVersion, Perflib). Those
// values cannot be written.
#define QREG_HKEY_PERFORMANCE_DATA \
  (reinterpret_cast<QREG_HKEY>(static_cast<uintptr_t>(0x80000004u)))

enum : int32_t {
  QREG_SUCCESS = 0,
  QREG_FILE_NOT_FOUND = 2,
  QREG_ACCESS_DENIED = 5,
  QREG_BAD_NETPATH = 53,
  QREG_INVALID_PARAMETER = 87,
  QREG_MORE_DATA = 234,
  QREG_NO_MORE_ITEMS = 259,
  QREG_DATABASE_ERROR = 1009,
};

// Access of an opened key.
enum : uint32_t {
  QREG_KEY_READ = 0x20019,
  QREG_KEY_ALL_ACCESS = 0xF003F,
};

// Value types.
enum : uint32_t {
  QREG_SZ = 1,
  QREG_EXPAND_SZ = 2,  // text with %NAME% references to environment variables
  QREG_BINARY = 3,
  QREG_DWORD = 4,
  QREG_MULTI_SZ = 7,  // names, each ended by a NUL, and a final NUL (qreg/multi_string.h)
};

extern "C" {

// The root of a machine's registry: this machine's (machine null, empty, or this host's
// name or its first label, ignoring case, "\\\\" before it allowed); another machine gives
// QREG_BAD_NETPATH, as there is no remote registry.
int32_t QREG_ConnectRegistry(const char* machine, QREG_HKEY root, QREG_HKEY* key);
int32_t QREG_OpenKey(QREG_HKEY root, const char* path, uint32_t access, QREG_HKEY* key);
// Opens the key with full access, creating it (and its parents) when missing.
int32_t QREG_CreateKey(QREG_HKEY root, const char* path, QREG_HKEY* key);
int32_t QREG_CloseKey(QREG_HKEY key);
// With data null only the type and length are returned. *length: the buffer size in, the
// value's length out.
int32_t QREG_QueryValue(QREG_HKEY key, const char* name, uint32_t* type, void* data,
                        uint32_t* length);
int32_t QREG_SetValue(QREG_HKEY key, const char* name, uint32_t type, const void* data,
                      uint32_t length);
int32_t QREG_DeleteValue(QREG_HKEY key, const char* name);
// Deletes the key path below parent; refused (QREG_ACCESS_DENIED) while it has subkeys.
// Its values go with it.
int32_t QREG_DeleteKey(QREG_HKEY parent, const char* path);
// Deletes the key path below parent with everything below it, depth first: its first
// subkey's tree again and again until none is left, then the key. A subkey that cannot
// be deleted ends the deletion there, with its result; what was deleted stays deleted.
int32_t QREG_DeleteTree(QREG_HKEY parent, const char* path);
// The name of the key's subkey number index (0 first, in name order) into name of *length
// bytes; *length gets the name's length. QREG_NO_MORE_ITEMS past the last one.
int32_t QREG_EnumKey(QREG_HKEY key, uint32_t index, char* name, uint32_t* length);
// The key's value number index (0 first, in name order): its name into name of
// *name_length bytes, its type, and its data into data of *data_length bytes (data may be
// null for the length only). Both lengths come back; QREG_MORE_DATA when either buffer is
// too small, QREG_NO_MORE_ITEMS past the last value.
int32_t QREG_EnumValue(QREG_HKEY key, uint32_t index, char* name, uint32_t* name_length, uint32_t* type,
                       void* data, uint32_t* data_length);
// What QREG_ReadSubkeyValues hands on: a subkey (name null) or one of its values.
typedef void (*QREG_SubkeyVisitor)(void* context, const char* subkey, const char* name,
                                   uint32_t type, const void* data, uint32_t length);
// Every direct subkey of the key and the values each holds, read at once (one view of the
// registry, however many subkeys): visit gets each subkey in the order of QREG_EnumKey,
// first with name null, then with each of its values in the order of QREG_EnumValue. With
// names (count of them, at most 16) only the values of those names are read, else all.
int32_t QREG_ReadSubkeyValues(QREG_HKEY key, const char* const* names, uint32_t count,
                              QREG_SubkeyVisitor visit, void* context);
// Replaces each %NAME% in source by the environment variable NAME (read through
// BSS1_GetEnv); a reference to an unset variable stays as written. Returns the expanded
// text's size with its terminator; the text is written only when that fits size.
uint32_t QREG_ExpandEnvironmentStrings(const char* source, char* destination, uint32_t size);
// Outside a transaction every change is committed at once; flushing has nothing left to do.
int32_t QREG_FlushKey(QREG_HKEY key);
// The calling thread's changes from here to the matching QREG_CommitTransaction go to the
// database together, written and synced once (qreg/transaction.h holds them in a scope).
// Other writers wait for the commit; a transaction begun inside another one joins it.
int32_t QREG_BeginTransaction(void);
// Ends the thread's transaction begun last; the outermost commits every change of it, or
// none of them with a non-zero result. QREG_INVALID_PARAMETER when none is open.
int32_t QREG_CommitTransaction(void);
// Ends the thread's transaction begun last without its changes: the outermost one then
// writes none of the changes made since it began (a commit of it after an inner rollback
// answers QREG_DATABASE_ERROR). QREG_INVALID_PARAMETER when none is open.
int32_t QREG_RollbackTransaction(void);

}  // extern "C"
