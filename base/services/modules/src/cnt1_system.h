// Operating-system layer of the module loader: loads modules, finds their
// entries, and takes entries of registered components from the registry.
// Nothing is ever unloaded.
#pragma once
#include <cstdint>

struct cnt1_component_block_t;

uint32_t OpenPath(const char* path, void** handle);
uint32_t LocatePath(const char* path, cnt1_component_block_t** component);
uint32_t LoadEntry(void* handle, const char* path, const char* entry, void** address);
uint32_t LocateEntry(const char* path, const char* entry, void** address);
uint32_t unloadEntry(void* handle, const char* entry);
uint32_t ClosePath(void* handle);
