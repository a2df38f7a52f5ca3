// Module loader: named entry points in loadable modules and in components
// registered by the process, with use counts and per-entry user areas.
#pragma once
#include <cstdint>

extern "C" {

// A component's table of named entries, registered with qbscnmnt.
struct CNT1_entry_t {
  char name[36];
  void* address;
};
struct CNT1_component_t {
  char name[257];
  CNT1_entry_t* entries;
  int32_t count;
};
typedef void (*CNT1_init_t)();

// Registers the component and its entries in the process; 0 on success.
uint32_t qbscnmnt(const CNT1_component_t* component, CNT1_init_t init);
// Exported entry that does nothing.
void qbscnt1h();

// One record of a module list copy.
struct CNT1_module_t {
  char entry[33];
  void* address;
  char type[4];
  uint32_t size;
  void* area;
};
struct CNT1_module_list_t {
  int32_t count;
  CNT1_module_t module[1];
};

typedef int (*CNT1_area_init_t)(void* area);

enum : uint32_t {
  CNT1_OK = 0,
  CNT1_EXISTS = 4,
  CNT1_NOT_FOUND = 5,
  CNT1_NO_STORAGE = 7,
  CNT1_EXCEPTION = 8,
};
enum : int32_t {
  CNT1_REASON_RELEASED = 26,
  CNT1_REASON_NOT_FOUND = 28,
  CNT1_REASON_CLOSE_FAILED = 20,
  CNT1_REASON_NO_STORAGE = 41,
  CNT1_REASON_SYSTEM = 42,
};

uint32_t CNT1_Initialize();
uint32_t CNT1_LoadMod(const char* path, const char* entry, void** address, char** type, uint32_t size, void** area,
                      CNT1_area_init_t init, int32_t* reason);
uint32_t CNT1_Load(const char* path, const char* entry, void** address, int32_t* reason);
uint32_t CNT1_Delete(const char* path, const char* entry, int32_t* reason);
uint32_t CNT1_ListModules(const char* path, CNT1_module_list_t** list, int32_t* reason);
uint32_t CNT1_FreeList(CNT1_module_list_t* list, int32_t* reason);
uint32_t CNT1_DisplayModules();
uint32_t CNT1_Terminate();

}  // extern "C"
