// The operation tables: one per object kind and state; a slot a table does not offer
// holds the refusal, which answers 2 and touches nothing.
#include "service/operations.h"

namespace qbsfiles::service {

namespace {

// The argument types are deduced from the slot being filled, so one template fits slots of
// differing signatures.
template <typename... Arguments>
int32_t Refuse(Arguments...) {
  return KEY1_INVALID_HANDLE;
}

// The entries are positional: each must stand in the slot callers reach it by, so inserting or
// reordering one redirects calls.
constexpr KEY1_BasicGroup kFileBasic = {
    OpenKeyedFile, StartBrowse,        Refuse,          Refuse,
    ReadByKey,     AddRecord,          CloseFileObject, Refuse,
    QueryReason,   QueryKeyAttributes, QueryMaxRecLen,  FlushFile};
constexpr KEY1_UpdateGroup kFileUpdate = {UpdateByKey, DeleteByKey, ReadByKeyForUpdate, Refuse,
                                          Refuse,      Refuse,      StartUpdate,        Refuse};

constexpr KEY1_BasicGroup kCursorBasic = {
    Refuse, Refuse,           ReadNext,    CloseCursor,        Refuse,         Refuse,
    Refuse, RepositionCursor, QueryReason, QueryKeyAttributes, QueryMaxRecLen, Refuse};
// Differs from kCursorBasic only in the third slot, where ReadNext is refused.
constexpr KEY1_BasicGroup kRepositionBasic = {
    Refuse, Refuse,           Refuse,      CloseCursor,        Refuse,         Refuse,
    Refuse, RepositionCursor, QueryReason, QueryKeyAttributes, QueryMaxRecLen, Refuse};
// Shared by browse cursors, cursors awaiting a reposition and held records already used up.
constexpr KEY1_UpdateGroup kNoUpdate = {Refuse, Refuse, Refuse, Refuse,
                                        Refuse, Refuse, Refuse, Refuse};
constexpr KEY1_UpdateGroup kUpdateCursorUpdate = {Refuse, Refuse, Refuse, Refuse,
                                                  Refuse, Refuse, Refuse, ReadNextForUpdate};

// A held record answers the three queries here; its changes go through the update group.
constexpr KEY1_BasicGroup kHeldBasic = {
    Refuse,         Refuse, Refuse, Refuse,      Refuse,
    Refuse,         Refuse, Refuse, QueryReason, QueryKeyAttributes,
    QueryMaxRecLen, Refuse};
constexpr KEY1_UpdateGroup kHeldUpdate = {
    Refuse, Refuse, Refuse, UpdateHeldRecord, DeleteHeldRecord, ReleaseHeldRecord, Refuse, Refuse};

// The three mode groups hold the same functions, because FieldsOf tells the object kinds apart at
// run time.
constexpr KEY1_ModeGroup kFileMode = {SetAccessMode, CheckAsynch};
constexpr KEY1_ModeGroup kCursorMode = {SetAccessMode, CheckAsynch};
constexpr KEY1_ModeGroup kHeldMode = {SetAccessMode, CheckAsynch};

}  // namespace

const KEY1_Table kFileTable = {&kFileBasic, nullptr, &kFileUpdate, &kFileMode};
const KEY1_Table kBrowseCursorTable = {&kCursorBasic, nullptr, &kNoUpdate, &kCursorMode};
const KEY1_Table kUpdateCursorTable = {&kCursorBasic, nullptr, &kUpdateCursorUpdate, &kCursorMode};
const KEY1_Table kRepositionCursorTable = {&kRepositionBasic, nullptr, &kNoUpdate, &kCursorMode};
const KEY1_Table kHeldTable = {&kHeldBasic, nullptr, &kHeldUpdate, &kHeldMode};
// Update installs this table when it finishes: queries and mode calls still work, while update,
// delete and release are refused.
const KEY1_Table kFreeHeldTable = {&kHeldBasic, nullptr, &kNoUpdate, &kHeldMode};

}  // namespace qbsfiles::service
