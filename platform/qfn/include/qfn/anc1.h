// Anchors (named process-wide blocks) and aliases (small numeric handles for objects).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int ANC1_STATUS_EXISTED = 0;
inline constexpr int ANC1_STATUS_CREATED = 10;
inline constexpr int ANC1_STATUS_NOMEMORY = 4;
inline constexpr int ANC1_STATUS_NOTFOUND = 5;
inline constexpr int ANC1_STATUS_BADNAME = 6;
inline constexpr int ANC1_STATUS_SIZE = 7;  // the anchor exists with a smaller size

extern "C" {

// Finds the anchor named by the length characters of name (case matters), or creates it
// zero-filled with size bytes. Gives 10 when created, 0 when it existed (ANC1_STATUS_SIZE
// when it exists but is smaller than size), another value on failure. address gets the block.
int ANC1_LocateCreateAnchor(const char* name, uint16_t length, size_t size, void** address);
// 0 and the block's address when the anchor exists; ANC1_STATUS_NOTFOUND when not.
int ANC1_LocateAnchorAddress(const char* name, uint16_t length, void** address);
// Forgets the name (the block itself is never freed, so addresses stay valid). 0, or
// ANC1_STATUS_NOTFOUND.
int ANC1_ForgetAnchorAddress(const char* name, uint16_t length);

// Sets up the process's anchors for one more user. 0.
int ANC1_Initialize(void);
// Ends one user's ANC1_Initialize; the last one's end forgets every anchor name (the blocks
// stay valid). 0, or ANC1_STATUS_NOTFOUND without a user.
int ANC1_Terminate(void);

// A new non-zero alias for object.
int ANC1_ReserveAlias(uint32_t* alias, void* object);
// 0 and the object when the alias is known; non-zero and object unchanged when not.
int ANC1_ConvertAlias(uint32_t alias, void** object);
// 0, or non-zero when the alias is unknown.
int ANC1_ReleaseAlias(uint32_t alias);

}  // extern "C"
