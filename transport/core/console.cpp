// The console command "qtr1": "resolve" converts address texts and shows
// their forms; "status" shows implementation, network, interfaces and the
// configured keyword instances.
#include "console.h"

#include <cstring>

#include "configuration.h"
#include "qfn/csv1.h"

namespace qtr {

namespace {

// These values travel through the console registry as data pointers and are turned back in
// ManageComponent, hence the pointer-sized type.
enum Subcommand : uintptr_t { kResolve = 0, kStatus = 1 };

constexpr uint32_t kTextSize = 255;

// Shows the address as quoted text, with the endpoint only when it is not zero. When the
// conversion fails, the status code and a dump of the raw bytes take its place, so the reader
// still sees the address.
void AddressString(BSS1_Format* output, const QTR1_address_t* address, uint32_t length) {
  char text[kTextSize + 1];
  // The length goes in as the room available, one byte less than the array, and comes back as the
  // length of the text. Printing with that length does not depend on a terminating zero.
  uint32_t text_length = kTextSize;
  uint32_t endpoint = 0;
  QTR1_stc_t status = QTR1_AddressToString(address, length, text, &text_length, &endpoint);
  if (status == QTR1_STC_OK) {
    BSS1_PrintFormat(output, "'%.*s'", static_cast<int>(text_length), text);
    if (endpoint != 0) BSS1_PrintFormat(output, ":%u", endpoint);
  } else {
    BSS1_PrintFormat(output, " QTR1_AddressToString(0x%08X)\n", status);
    BSS1_Dump(output, address, length, nullptr);
  }
}

void ResolveWord(BSS1_Format* output, const char* word) {
  BSS1_PrintFormat(output, "'%s'", word);
  uint8_t record[128];
  // Also an in-and-out length: it starts as the full 128 bytes, and the value that comes back
  // bounds the dump and the later calls on the record.
  uint32_t length = sizeof record;
  QTR1_stc_t status = QTR1_StringToAddress(0, word, static_cast<uint32_t>(strlen(word)), 0, record,
                                           &length);
  // Without a converted record there is nothing to dump or name, so the word ends here and Resolve
  // goes on with the next one.
  if (status != QTR1_STC_OK) {
    BSS1_PrintFormat(output, ": QTR1_StringToAddress(0x%08X)\n", status);
    return;
  }
  BSS1_PrintFormat(output, "\n\n");
  BSS1_Dump(output, record, length, nullptr);
  BSS1_PrintFormat(output, "\n%10s: ", "String");
  AddressString(output, record, length);
  BSS1_PrintFormat(output, "\n%10s: ", "Name");
  char text[kTextSize + 1];
  uint32_t text_length = kTextSize;
  uint32_t endpoint = 0;
  status = QTR1_AddressToName(record, length, text, &text_length, &endpoint);
  if (status == QTR1_STC_OK) {
    BSS1_PrintFormat(output, "'%.*s'", static_cast<int>(text_length), text);
  } else {
    BSS1_PrintFormat(output, " QTR1_AddressToName(0x%08X)", status);
  }
  if (endpoint != 0) BSS1_PrintFormat(output, ":%u", endpoint);
  QTR1_queryaddress_t query;
  // Interior and exterior forms are extra: if the query does not succeed, both lines are simply
  // left out.
  if (QTR1_QueryAddress(record, length, &query, sizeof query) == QTR1_STC_OK) {
    BSS1_PrintFormat(output, "\n%10s: ", "Interior");
    AddressString(output, query.first, query.first_length);
    BSS1_PrintFormat(output, "\n%10s: ", "Exterior");
    AddressString(output, query.second, query.second_length);
  }
  BSS1_PrintFormat(output, "\n\n\n");
}

// Each pass takes one word and relies on the parser to move the cursor on. The loop ends when no
// word is left or the parser reports a status, which becomes the command's result. Null arguments
// are read as an empty text.
int Resolve(const char* arguments, BSS1_Format* output) {
  const char* cursor = arguments ? arguments : "";
  for (;;) {
    LEX1_Token token;
    int count = 0;
    int status = LEX1_Parse(output, &cursor, 1, 0, 0, &token, &count, nullptr, nullptr, nullptr);
    if (status != 0 || count == 0) return status;
    ResolveWord(output, token.text);
  }
}

void Status(SDB* sdb, BSS1_Format* output) {
  QTR1_queryimpl_t implementation;
  QTR1_QueryImplementation(sizeof implementation, &implementation);
  BSS1_PrintFormat(output, "Implementation Info:\n%32s: %s\n%32s: %s\n%32s: %u\n%32s: %u\n\n",
                   "Driver Info", implementation.build_level, "Update Info",
                   implementation.features, "Major Revision", implementation.level,
                   "Minor Revision", implementation.build_number);
  QTR1_querynetwork_t network;
  QTR1_QueryNetwork(sizeof network, &network);
  BSS1_PrintFormat(output,
                   "Network Info:\n%32s: %u\n%32s: %u\n%32s: %u\n%32s: %u\n%32s: %u\n\n"
                   "Interface Info:\n",
                   "Families", network.families, "Transports", network.transports, "Interfaces",
                   network.interfaces, "Protocols", network.protocols, "Address Size",
                   network.address_size);
  uint16_t codes[128];
  // The count goes in as the capacity of the array, and the loop below runs to the count that
  // comes back.
  uint32_t count = 128;
  QTR1_EnumInterfaces(&count, codes);
  for (uint32_t i = 0; i < count; ++i) {
    // The placeholder stays when the protocol query fails. It is written again when the text
    // conversion fails, since that call was given the same buffer.
    char text[kTextSize + 1] = "<unknown>";
    QTR1_queryprotseq_t query;
    if (QTR1_QueryProtseq(codes[i], &query, sizeof query) == QTR1_STC_OK) {
      uint32_t text_length = kTextSize;
      uint32_t endpoint = 0;
      if (QTR1_AddressToString(query.address, query.address_length, text, &text_length,
                               &endpoint) != QTR1_STC_OK)
        strcpy(text, "<unknown>");
    }
    char label[32];
    // A 16-bit code needs at most four hex digits, so the label is 10 + 4 characters and fits the
    // 32 bytes with its end mark.
    snprintf(label, sizeof label, "Interface %04x", codes[i]);
    BSS1_PrintFormat(output, "%32s: %s\n", label, text);
  }
  // Returning here keeps the heading from appearing with nothing below it.
  if (sdb->keywords == nullptr) return;
  BSS1_PrintFormat(output, "\nTransport Parameters:\n");
  for (Keyword* keyword = sdb->keywords; keyword; keyword = keyword->next) {
    for (Instance* instance = keyword->instances; instance; instance = instance->next) {
      BSS1_PrintFormat(output, "%32.*s: '%.*s'%s bound to ",
                       static_cast<int>(keyword->name_length), keyword->name,
                       static_cast<int>(instance->value.text_length), instance->value.text,
                       instance->prior_error ? " (ignored due to prior error)," : ",");
      // Values that follow an unknown transport name also have a null scope and print as *ALL; the
      // "ignored" note on the same line sets them apart from truly global ones.
      if (instance->scope == nullptr) {
        BSS1_PrintFormat(output, "*ALL\n");
      } else {
        // The protocol name is printed by its stored length, the family name as a terminated
        // string.
        BSS1_PrintFormat(output, "%s.%.*s\n", instance->scope->fcb->name,
                         static_cast<int>(instance->scope->protocol->name_length),
                         instance->scope->protocol->name);
      }
    }
  }
}

const CSV1_Entrypoint kEntries[] = {
    {"manage_component", reinterpret_cast<void*>(&ManageComponent)},
};

// The table and this record have static storage, so the address that IdentifyComponent hands over
// stays valid after it returns.
const CSV1_Identification kIdentification = {4000, 24, 8, "__qtr1__", kEntries, 1};

}  // namespace

// Serves both subcommands and tells them apart by the data pointer given at registration. A value
// matching neither prints nothing and returns 0.
int ManageComponent(const char* arguments, BSS1_Format* output, const CRF1_Record* record) {
  // commandData is the SDB that RegisterConsoleCommand passed in; if it is null, the SDB is looked
  // up instead, as Status needs one for the keyword list.
  SDB* sdb = static_cast<SDB*>(record->commandData);
  if (sdb == nullptr) sdb = LocateSDB(true);
  switch (reinterpret_cast<uintptr_t>(record->data)) {
    case kResolve:
      return Resolve(arguments, output);
    case kStatus:
      Status(sdb, output);
      return 0;
  }
  return 0;
}

void RegisterConsoleCommand(SDB* sdb) {
  CRF1_Command* command = nullptr;
  // The subcommands are attached to the command record obtained here, so a failed registration
  // leaves the console command out and the function returns without reporting it.
  if (CRF1_Register(&command, 0, sdb, "qtr1", 0, "Manage QTR1 (Transport Services) component", 0) !=
      0)
    return;
  // kResolve is 0, so its data pointer is null; ManageComponent must treat null as a valid choice,
  // not as missing data.
  CRF1_Subcommand(command, ManageComponent, reinterpret_cast<void*>(kResolve), "resolve", 0,
                  "Resolve endpoint address", 0);
  CRF1_Subcommand(command, ManageComponent, reinterpret_cast<void*>(kStatus), "status", 0,
                  "Display component status", 0);
}

void IdentifyComponent() { CSV1_Identify(&kIdentification); }

}  // namespace qtr
