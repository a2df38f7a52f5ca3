// UUIDs: the generator with its per-process template, the text form, and the
// comparison, hashing and naming routines.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "qfn/path.h"
#include "symbol_table.h"

// Issues UUIDs from a per-process template and converts them to and from text or configured names.
// NewUuidPAB loads two name tables and fills the template's fixed fields from the process id and a
// local address; uuid__gen then adds the time under a lock. QRPU0_FromName and QRPU0_ToName search
// the tables first and fall back on the text form. Comparison, hashing and table lookup work on
// all 16 bytes, including the reserved field that the text form leaves out.
extern "C" const uuid__t uuid__nil = {0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0}};

namespace {

// The lock guards the generator. The two tables are filled while the block is set up and are only
// read afterwards, so lookups take no lock.
struct UuidPAB {
  qrp::Defaults** defaults;
  qrp::SymTable to_name;    // UUID bytes -> name
  qrp::SymTable from_name;  // name -> UUID bytes
  BSS1_Lock lock;
  uuid__t generator;  // last time issued; the other fields go into every UUID
};

// Null selects the system time through BSS1_GetTime.
void (*g_clock)(BSS1_Time*) = nullptr;

void NewUuidPAB(void* block) {
  RAS1_FUNCTION("QRP");
  auto* pab = static_cast<UuidPAB*>(block);
  pab->defaults = QRP0_Defaults();
  pab->to_name = qrp::SymTable{};
  pab->from_name = qrp::SymTable{};
  std::string names = qfn::InstallPath(qrp::kUuidNamesFile);
  qrp::LoadUuidNames(names.c_str(), &pab->to_name, &pab->from_name);
  BSS1_InitializeLock(&pab->lock);
  uint16_t families[128];
  uint32_t count = 128;
  status__t st = 0;
  socket__valid_families(&count, families, &st);
  uint8_t address[102] = {};
  uint32_t length = 0;
  // Only the first usable family supplies an address. If the query fails, the length goes back to
  // 0 and the address step below is skipped.
  if (count > 0) {
    length = sizeof address;
    socket__inq_my_netaddr(families[0], address, &length, &st);
    if (st != 0) length = 0;
  }
  uuid__t& g = pab->generator;
  char info[256];
  if (BSS1_Info(BSS1_INFO_PID, info, sizeof info) > 0) {
    char* end = nullptr;
    unsigned long q = strtoul(info, &end, 10);
    // Without a single digit in the text, the process qualifier is left out.
    if (end != info) {
      g.host[6] = static_cast<uint8_t>(q);
      g.host[5] = static_cast<uint8_t>(q >> 8);
      // The two low bytes of the process id are folded into one, which then fills both halves of
      // reserved. For 0x1234 the host bytes are 0x12 and 0x34, and 0x34 ^ 0x12 gives 0x26, so
      // reserved is 0x2626.
      uint8_t x = static_cast<uint8_t>((q & 0xFF) ^ ((q >> 8) & 0xFF));
      g.reserved = static_cast<uint16_t>(x | (x << 8));
      RAS1_TRACE(RAS1_DETAIL, "UUID process qualifier is 0x%04X\n", g.reserved);
    }
  }
  if (length > 0) {
    g.family = address[0];
    if (length > 7) {
      unsigned k = 0;
      for (uint32_t i = 2; i < length; ++i) {
        // Zero bytes are skipped without advancing k, so address bytes 0, 10, 0, 5 go to two
        // neighbouring host positions. After seven nonzero bytes the position wraps, and the
        // exclusive or blends new bytes with those already there.
        if (address[i] == 0) continue;
        g.host[k % 7] ^= address[i];
        ++k;
      }
    } else {
      for (uint32_t i = 0; i < 7; ++i) g.host[i] = (2 + i < length) ? address[2 + i] : 0;
    }
  }
}

BSS1_Descriptor g_uuid = {sizeof(UuidPAB), NewUuidPAB, nullptr, 0, nullptr};

UuidPAB* UuidBlock() {
  return static_cast<UuidPAB*>(BSS1_ResolveProcess(&g_uuid, __FILE__, __LINE__));
}

// Gives -1 for other characters, the NUL included, so ReadHex stops at the end of a short string.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly digits hex digits at text; false otherwise.
bool ReadHex(const char* text, int digits, uint32_t* value) {
  // Eight digits fill the 32 bits, so callers must not ask for more. The caller's value is written
  // only when every digit was valid.
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = Hex(text[i]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

}  // namespace

// Passing null goes back to the system time.
extern "C" void QRPU0_SetClock(void (*clock)(BSS1_Time*)) { g_clock = clock; }

extern "C" void uuid__gen(uuid__t* uuid) {
  RAS1_DECLARE("QRP");
  UuidPAB* pab = UuidBlock();
  BSS1_Time now{};
  if (g_clock) {
    g_clock(&now);
  } else {
    BSS1_GetTime(&now);
  }
  // One tick is 4 microseconds, 250000 to the second. For 315532801 seconds and 8000 nanoseconds
  // the result is 250002.
  double ticks = (static_cast<double>(now.seconds) - 315532800.0) * 250000.0 +
                 static_cast<double>(now.nanoseconds / 4000);
  uuid__t result;
  // Comparing with the last time and storing the new one must happen under one lock, or two
  // threads could issue the same UUID.
  BSS1_GetLock(&pab->lock);
  // Copying the template supplies the reserved, family and host fields; only the time fields
  // change below.
  result = pab->generator;
  result.time_high = static_cast<uint32_t>(static_cast<int64_t>(ticks / 65535.0));
  result.time_low = static_cast<uint16_t>(now.nanoseconds / 4000);
  const uuid__t& last = pab->generator;
  bool greater = result.time_high > last.time_high ||
                 (result.time_high == last.time_high && result.time_low > last.time_low);
  // When the clock stands still or steps back, the last issued time is advanced by one, so the
  // pair of time fields keeps rising.
  if (!greater) {
    result.time_high = last.time_high;
    result.time_low = static_cast<uint16_t>(last.time_low + 1);
    // A low part that wraps carries into the high part: 5 and 0xFFFF are followed by 6 and 0.
    if (result.time_low == 0) ++result.time_high;
  }
  pab->generator.time_high = result.time_high;
  pab->generator.time_low = result.time_low;
  BSS1_ReleaseLock(&pab->lock);
  *uuid = result;
  // Tracing uses the caller's copy after the lock is released, so other threads do not wait for
  // the output.
  if (qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL) {
    char text[QRP_UUID_TEXT];
    uuid__encode(uuid, text);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "UUID Generated: %s\n", text);
    RAS1_Dump(&RAS1__EPB_, __LINE__, uuid, sizeof *uuid, nullptr);
  }
}

// The buffer must hold QRP_UUID_TEXT bytes. The text has 36 characters: 12 digits and eight groups
// of three.
extern "C" int uuid__encode(const uuid__t* u, char* text) {
  return snprintf(text, QRP_UUID_TEXT, "%08lx%04x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x",
                  static_cast<unsigned long>(u->time_high), u->time_low, u->family, u->host[0],
                  u->host[1], u->host[2], u->host[3], u->host[4], u->host[5], u->host[6]);
}

// Fixed-width fields: 8 and 4 hex digits, then eight groups of "." and two.
extern "C" void uuid__decode(const char* text, uuid__t* uuid, status__t* status) {
  *status = 0xFFFFFFFF;
  // The status already says failure, so each early return reports it, and the caller's UUID is
  // untouched until all fields are read. Characters beyond the 36th are ignored.
  if (text == nullptr || strnlen(text, 36) < 36) return;
  uint32_t high = 0, low = 0, bytes[8];
  if (!ReadHex(text, 8, &high) || !ReadHex(text + 8, 4, &low)) return;
  for (int i = 0; i < 8; ++i) {
    // Groups start at 12 and are 3 apart, so the last one begins at 33 and ends at 35.
    const char* group = text + 12 + 3 * i;
    if (group[0] != '.' || !ReadHex(group + 1, 2, &bytes[i])) return;
  }
  uuid->time_high = high;
  uuid->time_low = static_cast<uint16_t>(low);
  // The text carries no reserved value, so the field is set to zero.
  uuid->reserved = 0;
  uuid->family = static_cast<uint8_t>(bytes[0]);
  for (int i = 0; i < 7; ++i) uuid->host[i] = static_cast<uint8_t>(bytes[i + 1]);
  *status = 0;
}

extern "C" int uuid__equal(const uuid__t* a, const uuid__t* b) {
  return memcmp(a, b, sizeof *a) == 0 ? 1 : 0;
}

// Orders by stored bytes, not by time. With little-endian storage a time_high of 1 sorts after
// 256, because its first byte is larger.
extern "C" int uuid__cmp(const uuid__t* a, const uuid__t* b) {
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  for (int i = 0; i < 16; ++i)
    if (x[i] != y[i]) return x[i] - y[i];
  return 0;
}

// The modulus must not be zero. Folding 0x00120034 gives 0x12 ^ 0x34 = 38, which modulus 10 turns
// into 8.
extern "C" uint32_t uuid__hash(const uuid__t* uuid, uint32_t modulus) {
  uint32_t words[4];
  memcpy(words, uuid, sizeof words);
  uint32_t x = words[0] ^ words[1] ^ words[2] ^ words[3];
  return ((x >> 16) ^ (x & 0xFFFF)) % modulus;
}

// Names come from the name tables when they hold the UUID or name, and are
// the text form otherwise.
extern "C" uint8_t QRPU0_FromName(const char* name, uuid__t* uuid, status__t* status) {
  *status = 0;
  UuidPAB* pab = UuidBlock();
  // The key excludes the terminating NUL, and the name must not be null.
  qrp::SymKey key{name, static_cast<uint32_t>(strlen(name))};
  const qrp::SymData* found = QRPM0_SymFetchData(&pab->from_name, &key);
  // An entry whose value is not the size of a UUID is passed over, and the name is then read as
  // UUID text.
  if (found && found->length == sizeof *uuid) {
    memcpy(uuid, found->value, sizeof *uuid);
    return 0xFF;
  }
  uuid__decode(name, uuid, status);
  return *status == 0 ? 0xFF : 0;
}

// Returns the full length even when the text was cut, so a result equal to or above the capacity
// means truncation. A capacity of 0 only asks for the length and leaves text unused.
extern "C" uint32_t QRPU0_ToName(const uuid__t* uuid, char* text, uint32_t capacity) {
  UuidPAB* pab = UuidBlock();
  char encoded[QRP_UUID_TEXT];
  const char* full = encoded;
  uint32_t length = 0;
  qrp::SymKey key{uuid, sizeof *uuid};
  if (const qrp::SymData* found = QRPM0_SymFetchData(&pab->to_name, &key)) {
    full = static_cast<const char*>(found->value);
    length = found->length;
  } else {
    length = static_cast<uint32_t>(uuid__encode(uuid, encoded));
  }
  if (capacity == 0) return length;
  uint32_t n = length < capacity ? length : capacity;
  memcpy(text, full, n);
  if (n < capacity) {
    text[n] = '\0';
  } else {
    // The last copied character gives way to the NUL: a capacity of 8 for 36 characters leaves 7
    // of them.
    text[capacity - 1] = '\0';
  }
  return length;
}
