// The key of tabular SNMP tables: a column table without key attributes gets
// _ObjectInstance, which the MIB table monitor fills with each row's instance.
#include <cstdlib>
#include <cstring>
#include <string>

#include "snmp_trace.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/snmp_provider_table.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

// Decides whether a table needs an extra key attribute and, if so, adds it to the table's first
// source and raises the table's counts. Each test that fails ends the check with 0 and no
// attribute added; 1 means it was added. The product profile and an environment setting can each
// force the attribute in beside existing keys, and the profile also waives the tests of the
// table's type and completeness.
RAS1_EPB key_trace = {"tabular_key", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kPackagedSolutionEntry = 0;
constexpr int kAddObjectInstanceEntry = 44;
constexpr const char* kHelp =
    "Quillax inserted attribute that shows tabular SNMP data instance uniquely identifies a row "
    "of table data.";

bool Named(const AttributeEntry* attribute, const char* name) {
  return attribute != nullptr && strcmp(attribute->AttrName, name) == 0;
}

}  // namespace

namespace xdpudp {

int CheckSNMPtabularKey(DP_Anchor* anchor, TableEntry* table) {
  if (table == nullptr) return 0;
  const bool packaged = QAV0_QueryProductSpec(kPackagedSolutionEntry) != nullptr;
  const bool profileForces = packaged && QAV0_QueryProductSpec(kAddObjectInstanceEntry) != nullptr;
  bool force = profileForces;
  SourceEntry* source = table->pSE;
  if (!force) {
    if (strcmp(table->DPtype, "SNMP") != 0) return 0;
    if (table->pAE == nullptr || table->pAE->SNMPappl == 0 || table->AttrCount <= 2 ||
        source == nullptr) {
      SNMP_ERROR(key_trace,
                 "*****ERROR: Incomplete SNMP attribute group definition. Check bypassed\n");
      return 0;
    }
  }
  // The forced path skipped the block above, so the source has to be tested again before its
  // attributes are read.
  if (source == nullptr) return 0;
  const char* setting = QAV0_GetEnv("QAVP_SNMP_ADD_OBJECTINSTANCE", "N");
  if (setting != nullptr && (setting[0] == 'Y' || setting[0] == 'y')) force = true;

  const AttributeEntry* first = source->pATR;
  // Named is false for a null attribute, so an empty list stops at the first test and first->pNext
  // is never reached through null.
  if (!Named(first, "Agent_Info") || !Named(first->pNext, "Agent_Name")) return 0;
  const AttributeEntry* third = first->pNext->pNext;
  if (third == nullptr || third->AttrOID != nullptr) return 0;
  int keys = 0;
  // Counting starts behind the two agent attributes, so a key flag on Agent_Name does not prevent
  // the insertion.
  for (const AttributeEntry* a = third; a != nullptr; a = a->pNext)
    if (a->KeyAttr != 0) ++keys;
  if (keys > 0 && !force) return 0;

  std::string type = "DCU";
  AttributeEntry* added =
      QAVP_InitializeAttrEntry(anchor, source, "_ObjectInstance", type.data(),
                               profileForces ? "256" : "127", 1, 0, kHelp, nullptr);
  if (added == nullptr) return 0;
  // The four counts change together under the table's lock, so a reader holding it sees totals
  // that agree: a table with AttrCount 5 leaves here with 6.
  BSS1_GetLock(&table->EntryLock);
  ++table->AttrCount;
  ++table->PlainAttrCount;
  ++table->VisibleAttrCount;
  ++table->InsertedAttrCount;
  BSS1_ReleaseLock(&table->EntryLock);
  SNMP_NOTE(key_trace, "_ObjectInstance added to table <%s>\n", table->TableName);
  return 1;
}

}  // namespace xdpudp
