// The provider type a metafile needs, read record by record without compiling it: from its
// first //SOURCE statement, else guessed from the first attributes, packed metafiles
// included.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "packed_records.h"
#include "private_anchor.h"
#include "qavengine/extras.h"
#include "qfn/ras1.h"
#include "record_size.h"
#include "xdpudp/metafile_reader.h"

namespace {

RAS1_EPB detect_trace = {"provider_type_detection", __FILE__, "QAVENGINE", 0, 0};

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return result;
}

// A record as both passes look at it: comments and empty records give no tokens; tabs
// count as blanks.
struct Tokens {
  std::string first;   // upper case
  std::string second;  // as written
};

bool Tokenize(std::string_view record, Tokens* tokens) {
  if (record.substr(0, 1) == "*" || record.substr(0, 3) == "//*") return false;
  std::string copy(record);
  for (char& c : copy)
    if (c == '\t') c = ' ';
  size_t begin = copy.find_first_not_of(' ');
  if (begin == std::string::npos) return false;
  size_t end = copy.find(' ', begin);
  tokens->first = Upper(copy.substr(begin, end == std::string::npos ? end : end - begin));
  tokens->second.clear();
  if (end != std::string::npos) {
    size_t next = copy.find_first_not_of(' ', end);
    if (next != std::string::npos) tokens->second = copy.substr(next, copy.find(' ', next) - next);
  }
  return true;
}

// The type of a //SOURCE statement's type token, or null.
const char* SourceType(const std::string& token, bool apiAllowed) {
  std::string upper = Upper(token);
  if (upper == "FILE") return "FILE";
  if (upper == "ODBC") return "ODBC";
  if (upper == "SCRIPT") return "SCRP";
  if (upper == "SOCK") return "SOCK";
  if (apiAllowed && (upper == "API" || upper == "APIS")) return "APIS";
  if (upper == "SNMP" || upper == "TRAP") return "SNMP";
  return nullptr;
}

void TraceSourceToken(const std::string& record, const Tokens& tokens) {
  if (tokens.second.empty())
    RAS1_Printf(&detect_trace, __LINE__, "*** Incomplete SOURCE statement in <%s>\n",
                record.c_str());
  else
    RAS1_Printf(&detect_trace, __LINE__, "*** Unrecognized SOURCE type token in <%s>\n",
                record.c_str());
}

class MetafileRecords {
 public:
  MetafileRecords(DP_Anchor* anchor, const char* name, int size)
      : anchor_(anchor), size_(size), record_(static_cast<size_t>(size) + 1, '\0') {
    std::vector<char> openName(name, name + strlen(name) + 1);
    int isUTF8 = 0;
    handle_ = QAVP_OpenMetaFile(anchor_, openName.data(), 0, &isUTF8);
    if (handle_ == nullptr)
      RAS1_Printf(&detect_trace, __LINE__, "*** Unable to open MetaFile <%s>\n", name);
  }
  ~MetafileRecords() { QAVP_CloseMetaFile(anchor_, handle_); }
  MetafileRecords(const MetafileRecords&) = delete;
  MetafileRecords& operator=(const MetafileRecords&) = delete;

  bool open() const { return handle_ != nullptr; }
  // The next record, or null at the end.
  char* Next() { return QAVP_ReadMetaFile(anchor_, handle_, record_.data(), size_); }

 private:
  DP_Anchor* anchor_;
  int size_;
  std::vector<char> record_;
  void* handle_;
};

struct FirstPass {
  bool snmpSeen = false;
  bool snmpText = false;
  bool quendalSeen = false;
  bool quendalAllowed = true;
  bool sourceSeen = false;
  bool attributesSeen = false;
  bool agentInfoSeen = false;
  const char* type = nullptr;
};

// Reads the records until one decides; the state tells what was seen.
void RunFirstPass(MetafileRecords& records, const std::string& upperName, FirstPass* pass) {
  Tokens tokens;
  for (int sequence = 0;; ++sequence) {
    char* record = records.Next();
    if (record == nullptr) return;
    if (pass->quendalSeen || (pass->snmpSeen && !pass->snmpText))
      qavengine::DescramblePackedRecord(record, sequence);
    std::string text(qavengine::WithoutLineEnd(record));
    qavengine::TraceRecord(&detect_trace, sequence, text.c_str());
    if (!Tokenize(text, &tokens)) continue;
    if (tokens.first == "//SNMP") {
      if (!pass->quendalSeen && !(pass->snmpSeen && !pass->snmpText)) {
        pass->snmpSeen = true;
        pass->snmpText = Upper(tokens.second) == "TEXT";
      } else {
        RAS1_Printf(&detect_trace, __LINE__,
                    "Duplicate or out of sequence SNMP statement ignored\n");
      }
      continue;
    }
    if (tokens.first == "//QUENDAL") {
      if (!pass->quendalSeen && pass->quendalAllowed)
        pass->quendalSeen = true;
      else
        RAS1_Printf(&detect_trace, __LINE__,
                    "Duplicate or out of sequence QUENDAL statement ignored\n");
      continue;
    }
    pass->quendalAllowed = false;
    if (tokens.first == "//SOURCE") {
      pass->sourceSeen = true;
      pass->type = SourceType(tokens.second, true);
      if (pass->type != nullptr) return;
      TraceSourceToken(text, tokens);
    } else if (tokens.first == "//ATTRIBUTES" && !pass->sourceSeen) {
      pass->attributesSeen = true;
    } else if (pass->agentInfoSeen) {
      pass->type = tokens.first == "AGENT_NAME" ? "SNMP" : "APIS";
      return;
    } else if (pass->attributesSeen) {
      if (tokens.first == "AGENT_INFO") {
        pass->agentInfoSeen = true;
      } else if (tokens.first == "POST_TIME") {
        if (upperName.find("QAVPOST") != std::string::npos) {
          pass->type = "POST";
          return;
        }
      } else {
        pass->type = "APIS";
        return;
      }
    }
  }
}

// A metafile guessed to be APIS may still name another type in a later table's //SOURCE
// statement: the first one that names FILE, ODBC, SCRIPT, SOCK, SNMP or TRAP decides.
const char* RunSecondPass(MetafileRecords& records) {
  Tokens tokens;
  while (char* record = records.Next()) {
    std::string text(qavengine::WithoutLineEnd(record));
    if (!Tokenize(text, &tokens) || tokens.first != "//SOURCE") continue;
    if (const char* type = SourceType(tokens.second, false)) return type;
    TraceSourceToken(text, tokens);
  }
  return nullptr;
}

}  // namespace

int QAVP_GetDPtypeFromMetafile(const char* metafileName, char* typeName, int16_t startupMode) {
  qavengine::PrivateAnchor anchor(startupMode);
  if (anchor.get() == nullptr) {
    RAS1_Printf(&detect_trace, __LINE__, "***** Unable to start the engine for type detection\n");
    return 0;
  }
  if (metafileName == nullptr || metafileName[0] == '\0' || typeName == nullptr) return 0;
  const int size = qavengine::MetaRecordSize();
  FirstPass pass;
  {
    MetafileRecords records(anchor.get(), metafileName, size);
    if (!records.open()) return 0;
    RunFirstPass(records, Upper(metafileName), &pass);
  }
  if (pass.type == nullptr) return 0;
  const char* type = pass.type;
  if (!pass.sourceSeen && strcmp(type, "APIS") == 0) {
    MetafileRecords records(anchor.get(), metafileName, size);
    if (records.open())
      if (const char* named = RunSecondPass(records)) type = named;
  }
  RAS1_Printf(&detect_trace, __LINE__, "Metafile <%s> needs the %s DP\n", metafileName, type);
  memcpy(typeName, type, 5);
  return 1;
}
