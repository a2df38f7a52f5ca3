// Resource handles: 32-bit handles for objects shared between threads, with holds.
//
// RES1_Create registers an object with one hold for the creator; RES1_Use finds it by handle
// and adds a hold; RES1_Drop removes one; RES1_Destroy ends the registration. The class
// destructor runs exactly once, when the object is destroyed and no hold remains. A destroyed
// object takes no new use: RES1_Use fails at once (RES1_STATUS_DESTROYED while holds taken
// before keep it alive, RES1_STATUS_BADHANDLE once they are dropped). Handles are not reused until
// about four billion others have been made. All calls are thread-safe. 0 means success.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t RES1_Class;
typedef uint32_t RES1_Handle;
typedef void (*RES1_Destructor)(void* object);

inline constexpr int RES1_STATUS_BADHANDLE = 1;  // no such handle, or not of the class
inline constexpr int RES1_STATUS_BADCLASS = 2;   // no such class
inline constexpr int RES1_STATUS_NOHOLD = 3;     // RES1_Drop without a hold
inline constexpr int RES1_STATUS_BADARG = 4;
inline constexpr int RES1_STATUS_DESTROYED = 5;  // RES1_Use: destroyed, holds still left

extern "C" {

// Registers a class; name is length characters (not necessarily NUL-terminated).
int RES1_Register(RES1_Class* cls, RES1_Destructor destructor, const char* name, size_t length);
// Registers object under a new handle of the class with one hold. The owner is recorded
// only. The handle is written before the call returns.
int RES1_Create(RES1_Handle* handle, RES1_Class cls, RES1_Handle owner, void* object);
// Adds a hold and gives the object. Non-zero (and object null) when the handle is not valid
// in the class (class 0: any class).
int RES1_Use(RES1_Handle handle, RES1_Class cls, void** object);
// Removes a hold; runs the destructor when the object is destroyed and this was the last hold.
int RES1_Drop(RES1_Handle handle);
// Marks the object destroyed; runs the destructor when no hold remains. A second call does
// nothing: 0 while holds keep the object, RES1_STATUS_BADHANDLE once it has ended.
int RES1_Destroy(RES1_Handle handle);

}  // extern "C"
