// The partition table: under which addresses this host is known in each
// network partition, read once per process from the partition file.
#include <cstring>

#include "brokers.h"
#include "text_file.h"

namespace qrp::lb {

namespace {

// Compares by host only, so one host given twice with different ports counts as one.
bool SameHost(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length) {
  return QTR1_AddressCompare(a, a_length, b, b_length, QTR1_COMPARE_HOST) == 0;
}

// Finds or creates the named partition and adds the address unless its host is already there. As a
// new partition gets its first address at once, none is left without any.
void add_interface(QRPL_sdb_t* sites, const char* name, uint32_t name_length,
                   const uint8_t* address, uint32_t length) {
  // The name limit leaves room for a terminating zero, which the zeroed record supplies.
  if (length > 104 || name_length >= 32) return;
  QRPL_pnb_t* partition = nullptr;
  // The null partition has length 0 and matches on length alone. Names are unique in the table, so
  // at most one record matches.
  for (QRPL_pnb_t& p : sites->partitions)
    if (p.name_length == name_length &&
        (name_length == 0 || BSS1_Match(p.name, name, name_length) == 0))
      partition = &p;
  if (partition == nullptr) {
    QRPL_pnb_t p{};
    p.name_length = name_length;
    memcpy(p.name, name, name_length);
    sites->partitions.push_back(std::move(p));
    // Taken after the insertion, which may move the records; the pointer holds only until the next
    // partition is added.
    partition = &sites->partitions.back();
  }
  for (const QRPL_peb_t& known : partition->addresses)
    if (SameHost(known.address, known.length, address, length)) return;
  QRPL_peb_t added{};
  added.length = length;
  memcpy(added.address, address, length);
  added.address[0] &= 0x7F;  // only the family's low seven bits are kept
  added.address[1] = 0;
  partition->addresses.push_back(added);
}

void AddAllInterfaces(QRPL_sdb_t* sites, const char* name, uint32_t name_length) {
  const Defaults* d = DefaultsBlock();
  for (uint32_t i = 0; i < d->interface_count; ++i)
    add_interface(sites, name, name_length, d->interfaces[i].address,
                  d->interfaces[i].address_length);
}

// Runs as the callback of the one-time initialization, with the sites as its block. If the
// variable is not set, the null path leads to the default partitions alone.
void BuildPartitions(void* block) {
  read_partition_file(static_cast<QRPL_sdb_t*>(block), BSS1_GetEnv("QRP_PARTITIONFILE", nullptr));
}

}  // namespace

// Each line holds a partition name and then its addresses. The name "*" means the runtime's
// partition and "**" the null one; "*" among the addresses means all interfaces of this host.
// Whichever of the two special partitions no such line defines receives all interfaces at the end.
void read_partition_file(QRPL_sdb_t* sites, const char* path) {
  RAS1_DECLARE("QRP");
  const lb__pid_t* runtime = RuntimePartition();
  const char* runtime_name = runtime ? runtime->name : "";
  const uint32_t runtime_length = static_cast<uint32_t>(strnlen(runtime_name, 31));
  // These flags are cleared only by "*" and "**". A line that spells out the runtime partition's
  // name adds its addresses, but that partition still gets all interfaces as well.
  bool add_default = true;
  bool add_null = true;

  bool opened =
      path && ForEachLine(path, [&](const char* line, size_t length, uint32_t number) {
        const char* cursor = line;
        size_t remaining = length;
        const char* token = nullptr;
        size_t token_length = 0;
        if (BSS1_Tokenize(&cursor, &remaining, &token, &token_length, nullptr) != 0) return;
        if (token[0] == '#') return;
        if (RAS1_Sync(&RAS1__EPB_) & RAS1_STATE)
          RAS1_Printf(&RAS1__EPB_, __LINE__, "%s(%u): %.*s %.*s\n", path, number,
                      static_cast<int>(token_length), token, static_cast<int>(remaining), cursor);
        if (token_length >= 32) {
          RAS1_Printf(&RAS1__EPB_, __LINE__, "partition name is too long: %.*s\n",
                      static_cast<int>(token_length), token);
          return;
        }
        const char* name = token;
        uint32_t name_length = static_cast<uint32_t>(token_length);
        if (name_length == 1 && name[0] == '*') {
          add_default = false;
          // Without a runtime partition both special names mean the null one, so either line must
          // cancel both defaults; otherwise the interfaces would be added to what the file lists.
          if (runtime == nullptr) add_null = false;
          name = runtime_name;
          name_length = runtime_length;
        } else if (name_length == 2 && name[0] == '*' && name[1] == '*') {
          add_null = false;
          if (runtime == nullptr) add_default = false;
          name = "";
          name_length = 0;
        }
        // The name still points at the first word of the line while token moves on through the
        // addresses. An address that fails to resolve is traced and skipped, and the rest of the
        // line still counts.
        while (BSS1_Tokenize(&cursor, &remaining, &token, &token_length, nullptr) == 0) {
          if (token_length == 1 && token[0] == '*') {
            AddAllInterfaces(sites, name, name_length);
            continue;
          }
          uint8_t address[104];
          uint32_t address_length = sizeof address;
          status__t st = 0;
          socket__from_name(0, token, static_cast<uint32_t>(token_length), 0, address,
                            &address_length, &st);
          if (st == 0 && address_length != 0) {
            add_interface(sites, name, name_length, address, address_length);
          } else {
            RAS1_TRACE(RAS1_STATE, "File %s error 0x%08lX: %.*s\n", path,
                       static_cast<unsigned long>(st), static_cast<int>(token_length), token);
          }
        }
      });
  if (path && !opened) RAS1_TRACE(RAS1_STATE, "unable to open partition file: %s\n", path);

  if (add_default || add_null) {
    RAS1_TRACE(RAS1_DETAIL, "iAddDefault=%d, iAddNull=%d\n", add_default ? 1 : 0, add_null ? 1 : 0);
    // Without a runtime partition the runtime's partition is the null one: add it once.
    if (runtime == nullptr) add_default = !add_null;
    // With a runtime partition and no file, each interface is thus entered twice: under that
    // partition and under the null one.
    if (add_default) AddAllInterfaces(sites, runtime_name, runtime_length);
    if (add_null) AddAllInterfaces(sites, "", 0);
  }
}

// Tells whether the table is complete without building it. The acquire load lets a caller that
// sees a negative gate read the finished table too.
bool PartitionsBuilt(const QRPL_sdb_t* sites) {
  return __atomic_load_n(&sites->partition_gate, __ATOMIC_ACQUIRE) < 0;
}

void EnsurePartitions(QRPL_sdb_t* sites) {
  BSS1_InitializeOnce(&sites->partition_gate, BuildPartitions, sites, __FILE__, __LINE__);
}

}  // namespace qrp::lb
