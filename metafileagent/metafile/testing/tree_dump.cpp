// The dump of the data model for golden files.
#include "tree_dump.h"

#include <arpa/inet.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "qfn/safety.h"
#include "xdpudp/derived.h"
#include "xdpudp/io_buffers.h"

namespace xdpudp::testing {

namespace {

// Builds the dump as indented text in one stream. Fields at zero or null are dropped unless
// all_fields is set, so a golden file shows what a scenario changed. Open and Close must pair up,
// because the nesting depth is the sole record of which block a line belongs to.
class Writer {
 public:
  explicit Writer(const DumpOptions& options) : options_(options) {}

  // The heading goes out at the current depth and what follows sits one level deeper: at depth 1
  // the heading gets two spaces and its fields four.
  void Open(const std::string& heading) {
    Line(heading);
    ++depth_;
  }
  // Writes nothing. An extra Close would take the depth below zero, and Line would turn that into
  // a huge count of spaces.
  void Close() { --depth_; }

  // The text goes out unescaped, so a newline in it would split the line. Text and Bytes quote
  // their values before they get here.
  void Line(const std::string& text) { out_ << std::string(depth_ * 2, ' ') << text << "\n"; }
  // Writes the line whatever the value is; the helpers below decide first whether a field is worth
  // a line.
  void Field(const char* name, const std::string& value) { Line(std::string(name) + "=" + value); }
  // A field at zero or null is written only when every field is asked for.
  void Number(const char* name, int64_t value) {
    // With all_fields off, a missing line means zero; with it on, the same field reads name=0.
    if (value != 0 || options_.all_fields) Field(name, std::to_string(value));
  }
  void Char(const char* name, char value) {
    // A zero byte is written as a bare 0 and the digit character as '0' in quotes, so the two can
    // be told apart.
    if (value != 0 || options_.all_fields)
      Field(name, value == 0 ? "0" : "'" + std::string(1, value) + "'");
  }
  void Text(const char* name, const char* text) {
    // Null and empty differ: an empty string still gets a line with "", while null is left out or,
    // with all_fields, written as null.
    if (text != nullptr || options_.all_fields) Field(name, Quote(text));
  }
  void Bytes(const char* name, const char* data, int length) {
    // The explicit length lets zero bytes inside the data through; they come out as \x00. The
    // length must not be negative, since the cast would make it enormous.
    if (data != nullptr || options_.all_fields)
      Field(name, data == nullptr ? "null" : Quote(std::string(data, static_cast<size_t>(length))));
  }
  void Time(const char* name, time_t value) {
    // The clock value differs from run to run, so just its presence is written; otherwise golden
    // files would never match twice.
    if (value != 0 || options_.all_fields) Field(name, value == 0 ? "0" : "set");
  }
  void Set(const char* name, const void* pointer) {
    // Addresses change between runs as well, so a pointer is reduced to set or null.
    if (pointer != nullptr || options_.all_fields) Field(name, pointer != nullptr ? "set" : "null");
  }
  // A block that is absent.
  void Absent(const char* name) {
    // Keeps a missing block visible in a full dump, where its heading would otherwise simply not
    // appear.
    if (options_.all_fields) Field(name, "null");
  }

  std::string Quote(const char* text) {
    // Null has to be caught here, because a std::string cannot be made from a null pointer. The
    // result is the word null without quotes, distinct from the text "null".
    return text == nullptr ? "null" : Quote(std::string(text));
  }
  std::string Quote(std::string text) {
    // Replacements run before escaping, so they match the raw text. They are applied in the order
    // given, and a later pair also sees what an earlier one put in.
    for (const auto& [from, to] : options_.replace) {
      // The search resumes behind the inserted text, so a replacement that contains its own
      // pattern ends: "a" to "aa" turns "a" into "aa" and stops. An empty pattern is skipped,
      // since it would match at each position.
      for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
           at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    std::string quoted = "\"";
    // Unsigned, so that a byte such as 0xE9 prints as \xE9. As a negative signed char it would be
    // sign-extended to FFFFFFE9 by the hex format.
    for (unsigned char c : text) {
      // Line breaks are escaped to keep a field on one line of the dump, which line-by-line
      // comparison relies on.
      if (c == '\n')
        quoted += "\\n";
      else if (c == '\t')
        quoted += "\\t";
      else if (c == '"' || c == '\\')
        quoted += std::string("\\") + static_cast<char>(c);
      else if (c < 0x20 || c >= 0x7F) {
        // The longest result is four characters and the terminator, so eight bytes are enough.
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", c);
        quoted += hex;
      } else
        quoted += static_cast<char>(c);
    }
    return quoted + "\"";
  }

  std::string Result() const { return out_.str(); }
  // For callers that build a field's value themselves and must apply the same rule about omitted
  // fields.
  bool AllFields() const { return options_.all_fields; }

 private:
  // A reference, not a copy: the options must outlive the writer, so it must not be constructed
  // from a temporary.
  const DumpOptions& options_;
  std::ostringstream out_;
  int depth_ = 0;
};

// Tells IPv4 from IPv6 by the family stored in the structure, as the same storage can hold either.
// Ports are kept in network byte order and converted for printing: the bytes 1F 90 read as port
// 8080.
std::string Address(const sockaddr_in6& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.sin6_family == AF_INET) {
    // Once the family says IPv4, the address and port must be read through the IPv4 layout, where
    // the address sits at a different offset than in sockaddr_in6.
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string("AF_INET ") + text + " port " + std::to_string(ntohs(v4->sin_port));
  }
  if (address.sin6_family == AF_INET6) {
    inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text);
    return std::string("AF_INET6 ") + text + " port " + std::to_string(ntohs(address.sin6_port));
  }
  // A zeroed structure gives none; other families are shown by number, since their layout is not
  // interpreted here.
  return address.sin6_family == 0 ? "none" : "family " + std::to_string(address.sin6_family);
}

// The anchor chains the entry is on.
std::string Chains(DP_Anchor* anchor, const IOEntry* entry) {
  // Membership is found by walking the chains and comparing addresses, not from a flag in the
  // entry. A socket entry on both its chains gives "all,S". The walks do not stop at a match, so
  // an entry linked twice shows up twice, and a chain must end in null or the dump would not
  // return.
  std::string chains;
  for (const IOEntry* io = anchor->pFirstIO; io != nullptr; io = io->pNext)
    if (io == entry) chains += "all";
  struct Kind {
    const char* name;
    IOEntry* first;
  };
  // The fixed order of the kinds keeps the text stable however the entries were linked.
  for (const Kind& kind : {Kind{"B", anchor->pFirstBaseIO}, Kind{"F", anchor->pFirstFileIO},
                           Kind{"O", anchor->pFirstODBCIO}, Kind{"P", anchor->pFirstScriptIO},
                           Kind{"S", anchor->pFirstSockIO}}) {
    // The per-type chains run through pNextOfType, while the overall chain above uses pNext;
    // swapping them would report wrong membership.
    for (const IOEntry* io = kind.first; io != nullptr; io = io->pNextOfType)
      if (io == entry) chains += std::string(chains.empty() ? "" : ",") + kind.name;
  }
  return chains.empty() ? "none" : chains;
}

// An operand of a derived attribute: a function, a literal or another attribute.
std::string Operand(Writer& out, const void* operand, bool literal) {
  // The operand is untyped, so the tests decide how its memory is read. The function test comes
  // before the literal flag, and only what passes neither is treated as an attribute. A caller
  // giving the wrong flag would have text read as an AttributeEntry.
  if (operand == nullptr) return "null";
  if (QAVP_IsDeriveFunction(operand))
    return std::string("function ") + static_cast<const char*>(operand);
  if (literal) return "literal " + out.Quote(static_cast<const char*>(operand));
  // Names the other attribute instead of dumping it, which keeps attributes that refer to each
  // other from nesting.
  return std::string("attribute ") + static_cast<const AttributeEntry*>(operand)->AttrName;
}

// Writes the stored FilterCount beside the filters actually on the list, so a disagreement between
// the two is visible in the golden file.
void DumpFilter(Writer& out, const AttrFilterInfo* info) {
  if (info == nullptr) {
    out.Absent("AttrFilterInfo");
    return;
  }
  out.Open("AttrFilterInfo");
  out.Char("FilterOperation", info->FilterOperation);
  out.Number("AcceptFilter", info->AcceptFilter);
  out.Number("FilterCount", info->FilterCount);
  for (const QAVP_ListElement* at = info->FilterList.head; at != nullptr; at = at->next) {
    // The list links generic elements; the cast holds only while the link is at the very start of
    // AttrFilter.
    const auto* filter = reinterpret_cast<const AttrFilter*>(at);
    out.Open("Filter");
    out.Char("FilterType", filter->FilterType);
    out.Number("FilterOffset", filter->FilterOffset);
    out.Text("AttrFilterString", filter->AttrFilterString);
    out.Number("FilterValue", filter->FilterValue);
    out.Number("ReplaceType", filter->ReplaceType);
    out.Text("AttrFilterReplaceString", filter->AttrFilterReplaceString);
    // A compiled expression has no readable form, so its presence is written and the source text
    // appears under AttrFilterString.
    out.Set("FilterRegEx", filter->FilterRegEx);
    out.Text("AttrFilterReverseString", filter->AttrFilterReverseString);
    out.Set("UnlessRegEx", filter->UnlessRegEx);
    out.Number("UnlessOffset", filter->UnlessOffset);
    out.Close();
  }
  out.Close();
}

// Writes the definition first, then the remembered values, operands, current value and flags. The
// order of the calls is the order in the golden files, so moving a line changes them all.
void DumpAttribute(Writer& out, const AttributeEntry* attribute) {
  out.Open(std::string("Attribute ") + attribute->AttrName);
  out.Char("AttrType", attribute->AttrType);
  out.Text("AttrHelpText", attribute->AttrHelpText);
  out.Text("AttrEnum", attribute->AttrEnum);
  out.Text("AttrCaption", attribute->AttrCaption);
  out.Text("AttrDefault", attribute->AttrDefault);
  out.Text("AttrPrintf", attribute->AttrPrintf);
  out.Text("AttrOIDstring", attribute->AttrOIDstring);
  out.Text("AttrXMLname", attribute->AttrXMLname);
  out.Bytes("AttrOID", attribute->AttrOID, attribute->AttrOIDsize);
  if (const LastAttributeInfo* info = attribute->LastAttributeInfo) {
    out.Open("LastAttributeInfo");
    // All remembered instances go under one heading. LastValue is written even at zero, so it
    // marks where the next instance begins.
    for (; info != nullptr; info = info->pNext) {
      char value[64];
      // No decimals are kept: 1234.75 is written as 1235. A number too long for the buffer is cut
      // off by snprintf, not written past its end.
      snprintf(value, sizeof value, "%.0f", info->LastValue);
      out.Field("LastValue", value);
      out.Time("LastTime", info->LastTime);
      out.Text("VarInstance", info->VarInstance);
      out.Set("AgentName", info->AgentName);
      out.Text("KeyValue1", info->KeyValue1);
    }
    out.Close();
  } else {
    out.Absent("LastAttributeInfo");
  }
  if (const AttrAggregationInfo* aggregation = attribute->AttrAggregationInfo) {
    out.Open("AttrAggregationInfo");
    out.Text("WHSC", aggregation->pWHSC);
    out.Text("AGTYP", aggregation->pAGTYP);
    out.Text("AGPRF", aggregation->pAGPRF);
    out.Text("OPTION", aggregation->pOPTION);
    out.Text("BEHAV", aggregation->pBEHAV);
    out.Number("WHKEY", aggregation->WHKEY);
    out.Number("AGTIM", aggregation->AGTIM);
    out.Number("DEPRECATED", aggregation->DEPRECATED);
    out.Close();
  } else {
    out.Absent("AttrAggregationInfo");
  }
  DumpFilter(out, attribute->AttrFilterInfo);
  // A missing operand gets no line even with all_fields, unlike most fields.
  if (attribute->AttrOper1 != nullptr)
    out.Field("AttrOper1",
              Operand(out, attribute->AttrOper1, attribute->Oper1String || attribute->Oper1Number));
  // With the GETENVVALUE function the second operand is text even when neither Oper2 flag is set,
  // so it has to be passed as a literal. The test compares pointers, which requires AttrOper1 to
  // hold the very pointer that QAVP_DeriveFunction returns.
  if (attribute->AttrOper2 != nullptr)
    out.Field("AttrOper2",
              Operand(out, attribute->AttrOper2,
                      attribute->Oper2String || attribute->Oper2Number ||
                          attribute->AttrOper1 == QAVP_DeriveFunction(QAVP_FN_GETENVVALUE)));
  out.Bytes("AttrDelimiterBegin", attribute->AttrDelimiterBegin, attribute->AttrDelimiterBeginSize);
  out.Bytes("AttrDelimiterEnd", attribute->AttrDelimiterEnd, attribute->AttrDelimiterEndSize);
  out.Number("MaxAttrValueSize", attribute->MaxAttrValueSize);
  out.Number("ActualAttrValueSize", attribute->ActualAttrValueSize);
  out.Number("AttrSpecSize", attribute->AttrSpecSize);
  out.Number("AttrValue64", attribute->AttrValue64);
  // Checks MaxAttrValueSize + 1 bytes, for example nine for a size of 8, so the value buffer must
  // be allocated with that extra byte.
  bool zero = true;
  for (int i = 0; i <= attribute->MaxAttrValueSize; ++i)
    zero = zero && attribute->AttrValue[i] == 0;
  // The zero test covers the whole buffer but the text shown stops at ActualAttrValueSize. A
  // leftover byte with an actual size of 0 therefore gives AttrValue="" instead of no line.
  if (!zero || out.AllFields())
    out.Field("AttrValue",
              zero ? "zero"
                   : out.Quote(std::string(attribute->AttrValue,
                                           static_cast<size_t>(attribute->ActualAttrValueSize))));
  struct Flag {
    const char* name;
    int value;
  };
  // The table sets the order of the lines, and Number drops the zero ones. A new flag needs an
  // entry here to show in the dump.
  for (const Flag& flag : {Flag{"ShowAttrAsReal", attribute->ShowAttrAsReal},
                           Flag{"DerivedDone", attribute->DerivedDone},
                           Flag{"AttrAccessible", attribute->AttrAccessible},
                           Flag{"KeyAttr", attribute->KeyAttr},
                           Flag{"AtomicAttr", attribute->AtomicAttr},
                           Flag{"LeftTruncate", attribute->LeftTruncate},
                           Flag{"AttrIsCopy", attribute->AttrIsCopy},
                           Flag{"DerivedFunction", attribute->DerivedFunction},
                           Flag{"ConcatAttr", attribute->ConcatAttr},
                           Flag{"Oper1String", attribute->Oper1String},
                           Flag{"Oper2String", attribute->Oper2String},
                           Flag{"Oper1Number", attribute->Oper1Number},
                           Flag{"Oper2Number", attribute->Oper2Number},
                           Flag{"ScaleCalculated", attribute->ScaleCalculated},
                           Flag{"AttrDelimiterOverride", attribute->AttrDelimiterOverride},
                           Flag{"UnsignedInt", attribute->UnsignedInt},
                           Flag{"AlreadyAddedToList", attribute->AlreadyAddedToList},
                           Flag{"ValueReplaced", attribute->ValueReplaced},
                           Flag{"AttrOrder", attribute->AttrOrder},
                           Flag{"AttrPrecision", attribute->AttrPrecision},
                           Flag{"AttrScale", attribute->AttrScale},
                           Flag{"AttrSortKey", attribute->AttrSortKey},
                           Flag{"AttrXMLdepth", attribute->AttrXMLdepth}})
    out.Number(flag.name, flag.value);
  out.Char("AttrOperator", attribute->AttrOperator);
  out.Char("TimeStampFormat", attribute->TimeStampFormat);
  out.Close();
}

// Writes the entry's chain membership along with its fields, which is why the anchor is handed
// down from the top-level functions.
void DumpIOEntry(Writer& out, DP_Anchor* anchor, const IOEntry* io) {
  if (io == nullptr) {
    out.Absent("IOEntry");
    return;
  }
  out.Open("IOEntry");
  out.Field("Chains", Chains(anchor, io));
  out.Char("IOtype", io->IOtype);
  out.Char("FileORG", io->FileORG);
  out.Char("FileMode", io->FileMode);
  out.Set("srcFileFD", io->srcFileFD);
  // Zero is the value left out here, so a descriptor of -1 is written as sock=-1.
  out.Number("sock", io->sock);
  out.Number("AuxSock", io->AuxSock);
  // An address with no family is skipped, even when all fields are asked for.
  if (io->sourceAddr.sin6_family != 0) out.Field("sourceAddr", Address(io->sourceAddr));
  // Held in network byte order like a socket port, hence the conversion; zero stays zero and is
  // still omitted.
  out.Number("SourcePortSpec", ntohs(io->SourcePortSpec));
  out.Number("DataBufferSize", io->DataBufferSize);
  out.Number("TailByCountValue", io->TailByCountValue);
  // Counts the buffers on the chain without writing their contents.
  int buffers = 0;
  for (const BufferHeader* buffer = io->pFirstBH; buffer != nullptr; buffer = buffer->pNext)
    ++buffers;
  out.Number("Buffers", buffers);
  // Says that a back pointer exists, not that it leads to the source being dumped.
  out.Field("pSSE", io->pSSE != nullptr ? "owner" : "null");
  out.Set("pCurrentSource", io->pCurrentSource);
  out.Set("PartialRecord", io->PartialRecord);
  out.Number("ReceivedCount", io->ReceivedCount);
  out.Number("ConnectionExpireTime", io->ConnectionExpireTime);
  out.Number("CurrentAPIcall", io->CurrentAPIcall);
  out.Number("FlowEnable", io->FlowEnable);
  out.Number("RequestCount", io->RequestCount);
  out.Number("InitialSockInput", io->InitialSockInput);
  out.Number("UsingAPIendMark", io->UsingAPIendMark);
  out.Number("UsingNewlineTerminator", io->UsingNewlineTerminator);
  out.Number("TailByRecord", io->TailByRecord);
  out.Number("TailByCount", io->TailByCount);
  out.Number("TailBeginning", io->TailBeginning);
  out.Number("TailRestart", io->TailRestart);
  out.Number("TailRestartFromTop", io->TailRestartFromTop);
  out.Close();
}

// A source is identified by its position in the table, counted from 1 by the caller. Its own
// fields come first, then the optional blocks, the I/O entry and the attributes.
void DumpSource(Writer& out, DP_Anchor* anchor, const SourceEntry* source, int number) {
  out.Open("Source " + std::to_string(number));
  out.Char("SourceType", source->SourceType);
  out.Field("SourceState", QAVP_SourceStateName(source->SourceState));
  out.Text("pSourceString", source->pSourceString);
  out.Number("SourceStringSize", source->SourceStringSize);
  out.Text("pSourceNodeName", source->pSourceNodeName);
  out.Text("pOriginalSourceNodeName", source->pOriginalSourceNodeName);
  // The owning table is given by name and not followed, because dumping it would lead back to this
  // source.
  out.Field("pOwnTable", source->pOwnTable != nullptr ? source->pOwnTable->TableName : "null");
  out.Set("pOwnTask", source->pOwnTask);
  out.Text("Userid", source->Userid);
  // The password goes through MaskSecret before it is written, as golden files are meant to be
  // kept and read. It bypasses Quote, so the replacements do not apply, and null gives no line
  // even with all_fields.
  if (source->Password != nullptr) out.Field("Password", qfn::MaskSecret(source->Password));
  out.Text("pCodepage", source->pCodepage);
  out.Text("pLocale", source->pLocale);
  out.Text("pDecimalSep", source->pDecimalSep);
  out.Text("pThousandsSep", source->pThousandsSep);
  out.Text("pHostAddr", source->pHostAddr);
  out.Text("pHostInfo", source->pHostInfo);
  out.Text("pUnmatchLog", source->pUnmatchLog);
  out.Bytes("pAttrDelimiterBegin", source->pAttrDelimiterBegin, source->AttrDelimiterBeginSize);
  out.Bytes("pAttrDelimiterEnd", source->pAttrDelimiterEnd, source->AttrDelimiterEndSize);
  out.Number("SampleInterval", source->SampleInterval);
  out.Number("SampleSetControl", source->SampleSetControl);
  out.Number("AcceptRequestWait", source->AcceptRequestWait);
  out.Number("Handle", source->Handle);
  out.Time("DataExpireTime", source->DataExpireTime);
  out.Number("DataSequence", source->DataSequence);
  out.Number("WaitFileHandle", source->WaitFileHandle);
  if (const FileSpecControlBlock* block = source->pFSCB) {
    out.Open("FileSpecControlBlock");
    out.Text("FilePathSpec", block->FilePathSpec);
    // The current name may be the same pointer as the path specification. The dump shows that
    // sharing by comparing addresses, so an equal name held in separate memory is written out in
    // quotes instead.
    out.Field("CurrentSpecFileName", block->CurrentSpecFileName == block->FilePathSpec
                                         ? "FilePathSpec"
                                         : out.Quote(block->CurrentSpecFileName));
    out.Text("FileNamePrefix", block->FileNamePrefix);
    out.Text("FileNameSuffix", block->FileNameSuffix);
    out.Number("PatternInUse", block->PatternInUse);
    out.Number("CompareBySize", block->CompareBySize);
    out.Number("CompareByLastUpdate", block->CompareByLastUpdate);
    out.Number("CompareByCreationTime", block->CompareByCreationTime);
    out.Number("ConstructSpecFileList", block->ConstructSpecFileList);
    out.Number("FileExistWait", block->FileExistWait);
    out.Close();
  } else {
    out.Absent("FileSpecControlBlock");
  }
  if (const ScriptMonitorEntry* script = source->ScriptMonitorEntry) {
    out.Open("ScriptMonitorEntry");
    out.Text("pScriptCommand", script->pScriptCmd);
    out.Text("pScriptArguments", script->pScriptArgs);
    out.Text("pEnvFileName", script->pScriptEnvFile);
    out.Number("ScriptTimeout", script->ScriptTimeout);
    out.Number("LogExitCodes", script->LogExitCodes);
    out.Number("RunOnce", script->RunOnce);
    out.Number("RunCount", script->ScriptRunCount);
    // Name and value are quoted separately, so an equals sign inside either stays unambiguous:
    // Env="A"="1".
    for (const EnvFileData* item = script->pEnv; item != nullptr; item = item->pNext)
      out.Field("Env", out.Quote(item->pName) + "=" + out.Quote(item->pValue));
    out.Close();
  } else {
    out.Absent("ScriptMonitorEntry");
  }
  if (const ODBCmonitorEntry* odbc = source->ODBCmonitorEntry) {
    out.Open("ODBCmonitorEntry");
    out.Text("pSQLstatement", odbc->pSQLstatement);
    out.Text("pDatabase", odbc->pDatabase);
    out.Text("pServer", odbc->pServer);
    out.Number("MaxRows", odbc->maxRows);
    out.Number("StoredProcedure", odbc->StoredProcedure);
    out.Close();
  } else {
    out.Absent("ODBCmonitorEntry");
  }
  out.Set("SMB", source->SMB);
  out.Set("RecordSetCompareRule", source->RecordSetCompareRule);
  out.Set("XMLparseWorkArea", source->XMLparseWorkArea);
  struct Flag {
    const char* name;
    int value;
  };
  for (const Flag& flag : {Flag{"CodeTransRequired", source->CodeTransRequired},
                           Flag{"DataPending", source->DataPending},
                           Flag{"DynamicSource", source->DynamicSource},
                           Flag{"InternalSource", source->InternalSource},
                           Flag{"APIacceptEnabled", source->APIacceptEnabled},
                           Flag{"SocketCommandEnabled", source->SocketCommandEnabled},
                           Flag{"QueuedToDCH", source->QueuedToDCH},
                           Flag{"IgnoreDataTTL", source->IgnoreDataTTL},
                           Flag{"UsingFilters", source->UsingFilters},
                           Flag{"demandReportOption", source->demandReportOption},
                           Flag{"UsingDerivedAttributes", source->UsingDerivedAttributes},
                           Flag{"RedirectedSource", source->RedirectedSource},
                           Flag{"SockSetSource", source->SockSetSource},
                           Flag{"SourceNameAssigned", source->SourceNameAssigned},
                           Flag{"EncryptedPassword", source->EncryptedPassword},
                           Flag{"UTF8DataSource", source->UTF8DataSource},
                           Flag{"SkipNonNumeric", source->SkipNonNumeric},
                           Flag{"RecordSetNewlineChecking", source->RecordSetNewlineChecking},
                           Flag{"UsingDefaultValues", source->UsingDefaultValues},
                           Flag{"UsingFileRegExPattern", source->UsingFileRegExPattern},
                           Flag{"XMLsource", source->XMLsource}})
    out.Number(flag.name, flag.value);
  DumpIOEntry(out, anchor, source->pIOEntry);
  for (const AttributeEntry* attribute = source->pATR; attribute != nullptr;
       attribute = attribute->pNext)
    DumpAttribute(out, attribute);
  // The order list links the same attributes through pNextOrder, so names are enough: attributes A
  // and B sorted the other way give "B,A". An empty list gets no line.
  std::string order;
  for (const AttributeEntry* attribute = source->pAttrOrderList; attribute != nullptr;
       attribute = attribute->pNextOrder)
    order += std::string(order.empty() ? "" : ",") + attribute->AttrName;
  if (!order.empty()) out.Field("AttrOrderList", order);
  // Counts the list heads reached through pNextRate; the entries inside the lists are not written.
  int rateLists = 0;
  for (const AttributeEntry* list = source->pATRkeyRate; list != nullptr; list = list->pNextRate)
    ++rateLists;
  out.Number("KeyRateLists", rateLists);
  out.Close();
}

// Sources are nested below the table's own fields, in chain order.
void DumpTable(Writer& out, DP_Anchor* anchor, const TableEntry* table) {
  out.Open(std::string("Table ") + table->TableName);
  out.Text("DPtype", table->DPtype);
  out.Text("pOriginalTableName", table->pOriginalTableName);
  out.Text("pTableHelpText", table->pTableHelpText);
  out.Char("DataType", table->DataType);
  out.Char("ClearValues", table->ClearValues);
  out.Number("TTL", table->TTL);
  out.Number("SampleInterval", table->SampleInterval);
  // The owning application is named but not followed, since it is the block this table is already
  // nested in.
  out.Field("pAE", table->pAE != nullptr ? table->pAE->ApplName : "null");
  out.Text("pConfirm", table->pConfirm);
  out.Text("TableModuleName", table->TableModuleName);
  out.Set("pIRB", table->pIRB);
  out.Set("SMB", table->SMB);
  if (const RecordSetInfo* info = table->RecordSetInfo) {
    out.Open("RecordSetInfo");
    out.Text("pRecordSetRule", info->pRecordSetRule);
    out.Bytes("pDlmRecordString", info->pDlmRecordString, info->DlmRecordStringSize);
    out.Text("pXMLrecordTag", info->pXMLrecordTag);
    out.Number("RecordSetCount", info->RecordSetCount);
    out.Close();
  } else {
    out.Absent("RecordSetInfo");
  }
  struct Flag {
    const char* name;
    int value;
  };
  // These counts are the stored ones, not recounted from the chains. A SourceCount of 2 above
  // three Source blocks would expose a counter that was not kept up.
  for (const Flag& flag :
       {Flag{"SourceCount", table->SourceCount}, Flag{"AttrCount", table->AttrCount},
        Flag{"InsertedAttrCount", table->InsertedAttrCount},
        Flag{"VisibleAttrCount", table->VisibleAttrCount},
        Flag{"PlainAttrCount", table->PlainAttrCount}, Flag{"SNMPattrCount", table->SNMPattrCount},
        Flag{"ConfirmMode", table->ConfirmMode},
        Flag{"TableIncludeRateType", table->TableIncludeRateType},
        Flag{"TableIncludeLastType", table->TableIncludeLastType},
        Flag{"InternalInput", table->InternalInput}, Flag{"SkipNonNumeric", table->SkipNonNumeric},
        Flag{"MultipleSources", table->MultipleSources},
        Flag{"UseWorkFileOrder", table->UseWorkFileOrder}})
    out.Number(flag.name, flag.value);
  int number = 0;
  for (const SourceEntry* source = table->pSE; source != nullptr; source = source->pNext)
    DumpSource(out, anchor, source, ++number);
  out.Close();
}

void Dump(Writer& out, DP_Anchor* anchor, const ApplicationEntry* application) {
  out.Open(std::string("Application ") + application->ApplName);
  out.Text("pMetaFileKey", application->pMetaFileKey);
  out.Text("pMetaFileName", application->pMetaFileName);
  out.Text("pEnterpriseName", application->pEnterpriseName);
  out.Text("pEnterpriseOID", application->pEnterpriseOID);
  out.Text("ApplHelpText", application->ApplHelpText);
  out.Text("ApplWhen", application->ApplWhen);
  out.Text("ApplAffDef", application->ApplAffDef);
  out.Text("ApplAffSymbol", application->ApplAffSymbol);
  out.Text("ApplAffText", application->ApplAffText);
  // ProductCode is an array, whose address is never null, so an empty one is turned into null here
  // to be left out like other unset texts.
  out.Text("ProductCode", application->ProductCode[0] != '\0' ? application->ProductCode : nullptr);
  out.Number("TableCount", application->TableCount);
  out.Number("VersionChanges", application->VersionChanges);
  out.Number("SNMPappl", application->SNMPappl);
  out.Number("DeleteInProgress", application->DeleteInProgress);
  out.Number("HasRedirectedTrapTable", application->HasRedirectedTrapTable);
  for (const TableEntry* table = application->pTE; table != nullptr; table = table->pNext)
    DumpTable(out, anchor, table);
  out.Close();
}

}  // namespace

// A null application gives an empty string. The model is read without taking a lock, so it must
// not change during the call.
std::string DumpApplication(DP_Anchor* anchor, const ApplicationEntry* application,
                            const DumpOptions& options) {
  Writer out(options);
  if (application != nullptr) Dump(out, anchor, application);
  return out.Result();
}

// One writer serves all applications. Each starts at the left margin because Dump closes what it
// opens, and an anchor without applications gives an empty string. The anchor itself must not be
// null.
std::string DumpApplications(DP_Anchor* anchor, const DumpOptions& options) {
  Writer out(options);
  for (const ApplicationEntry* application = anchor->pFirstAE; application != nullptr;
       application = application->pNext)
    Dump(out, anchor, application);
  return out.Result();
}

}  // namespace xdpudp::testing
