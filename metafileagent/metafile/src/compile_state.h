// What the metafile compiler keeps while it reads one metafile, and the statement
// handlers over it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xdpudp/model.h"

namespace xdpudp::compiler {

// One record taken apart: the record with TABs read as blanks, the working copy as it
// stands, the help text and the positional tokens before it.
struct Record {
  std::string text;  // TABs as blanks (but those a //RECORDSET keeps)
  std::string copy;  // as read
  std::string help;  // empty when none
  std::vector<std::string> tokens;
  std::string keyword;      // the first token upper-cased
  std::string filter;       // from "+FILTER={" or "-FILTER={" on, empty when none
  std::string enumeration;  // "ENUM{...}" without its commas, empty when none
  bool enumerationCommas = false;
  bool enumerationIncomplete = false;
  bool showAsReal = false;  // "REAL(" in an attribute record, its REAL blanked
  // The token after index i, or null.
  const char* Token(size_t i) const { return i < tokens.size() ? tokens[i].c_str() : nullptr; }
};

struct State {
  DP_Anchor* anchor = nullptr;
  std::string metafileName;
  std::string fullName;
  int recordSize = 0;
  bool validateOnly = false;
  bool packaged = false;
  int* reasonOut = nullptr;
  int reason = 0;

  ApplicationEntry* application = nullptr;
  TableEntry* table = nullptr;
  SourceEntry* source = nullptr;

  bool applFound = false, firstStatement = true, snmpFound = false, snmpTextInput = false;
  bool scrambledInput = false, nameFound = false, nameNeedsAttributes = false;
  bool attrListOpen = false, sourceDefined = false, attrKeyFound = false, lastAttrFound = false;
  bool recordAttrFound = false, internalInput = false, bypassAppl = false, rejectAppl = false;
  bool copyFailed = false, warningIssued = false, stopReading = false;
  int addSourceName = 0, addFileName = 0, addTimeStamp = 0, yearMonth = 0;
  int records = 0, tables = 0, applAttrCount = 0;
  std::string pendingWhen;
  bool whenGiven = false;
  bool utf8 = false;               // the metafile file is saved in UTF-8
  int fileUsed = 0;                // the current table has a FILE source
  const Record* record = nullptr;  // the record being handled

  void SetReason(int code) {
    reason = code;
    if (reasonOut != nullptr) *reasonOut = code;
  }
  void ClearPendingInserted() { addSourceName = addFileName = addTimeStamp = yearMonth = 0; }
  // Releases the application and forgets the current objects.
  void DropApplication(int noUnregister);
};

// Record rules.
bool IsComment(std::string_view record);
// Splits the record; false for a blank record.
bool TakeApart(const char* raw, Record* record);

// Statement handlers.
void SnmpStatement(State& state, const Record& record);
void QuendalStatement(State& state, const Record& record);
void ApplStatement(State& state, const Record& record);
void NameStatement(State& state, const Record& record);
void SourceStatement(State& state, const Record& record);
void RecordSetStatement(State& state, const Record& record);
void ConfirmStatement(State& state, const Record& record);
void SqlStatement(State& state, const Record& record);
void SummaryStatement(State& state, const Record& record);
void InternalStatement(State& state, const Record& record);
void AttributesStatement(State& state, const Record& record);
void AttributeRecord(State& state, const Record& record);
// A derived attribute of the current source from its formula, or null (message 63).
AttributeEntry* DerivedAttribute(State& state, const Record& record, const std::string& name);
// Counts a new attribute in its table; typeToken "R" marks a record-type attribute.
void CountAttribute(State& state, AttributeEntry* attribute, const std::string& typeToken);
// The close-out of the current table; atEnd: only while the attribute list is open.
void CloseTable(State& state, bool atEnd);

}  // namespace xdpudp::compiler
