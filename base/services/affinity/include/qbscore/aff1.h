// Affinities: the 43-character affinity string, the work area it is handled
// in, and the lookups in the process's affinity table.
#pragma once
#include <cstdint>

struct affblk_t;

inline constexpr uint32_t kAff1StringLength = 43;

// Work area of one affinity; owned by the caller, usually on its stack.
struct AFF1_base_t {
  char id[33];        // 32 bit characters, or the symbol terminated at idlen
  char reserved[9];   // reserved field of the symbol form
  char vers[3];       // version field as last read or rendered
  char feature[10];   // feature field
  int32_t version;
  int32_t sdidx;      // -2 not looked up, -1 not static, else 0 to 192
  uint32_t idlen;
  affblk_t* entry;    // table entry found by AFF1_ResolveID, or null
};

// Record handed to callers by the lookups: 388 bytes of zero-filled text.
struct AFF1_entry_t {
  char affinity[33];
  char symbol_id[33];
  char symbol[32];
  char product[33];
  char text[257];
};
static_assert(sizeof(AFF1_entry_t) == 388);

// A 16-bit count followed directly by that many records.
struct AFF1_entry_array_t {
  uint16_t count;
  AFF1_entry_t entry[1];
};

enum AFF1_KeyType : int32_t {
  AFF1_KEY_TEXT = 0,
  AFF1_KEY_PRODUCT = 1,
  AFF1_KEY_AFFINITY = 1000,
};

void AFF1_Init(AFF1_base_t* base);
uint32_t AFF1_FromString(AFF1_base_t* base, const char* text, uint32_t length);
void AFF1_ToString(AFF1_base_t* base, char* out);
uint32_t AFF1_SetSystem(AFF1_base_t* base, const char* text, uint32_t length);
uint32_t AFF1_AddFeature(AFF1_base_t* base, const char* text, uint32_t length);
uint32_t AFF1_SetVersion(AFF1_base_t* base, int32_t version);
uint32_t AFF1_Accumulate(AFF1_base_t* base, const char* text, uint32_t length);
uint32_t AFF1_TestFeature(AFF1_base_t* base, const char* text, uint32_t length);
uint32_t AFF1_StrStaticVersion(const char* text, uint32_t length);
int VUZ_test(const char* affinity, const char* flags);
void AFF1_Dump(const AFF1_base_t* base);

uint32_t AFF1_Load();
uint32_t AFF1_ResolveID(AFF1_base_t* base);
uint32_t AFF1_IsPartOf(AFF1_base_t* a, AFF1_base_t* b);
uint32_t AFF1_GetMSLSymbol(AFF1_base_t* base, char* out, uint32_t length);
uint32_t AFF1_GetEntry(int32_t key_type, const char* key, uint32_t key_length, AFF1_entry_t* out);
uint32_t AFF1_GetEntries(int32_t key_type, const char* key, uint32_t key_length, AFF1_entry_array_t** out);
uint32_t AFF1_FreeEntryArray(AFF1_entry_array_t* array);
