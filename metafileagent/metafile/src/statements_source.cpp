// The compiler's handler of //SOURCE: the type, the name and the option tokens, the copies
// of a source, and the settings of each source type with the check that the running
// provider serves it.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compile_state.h"
#include "metafile_settings.h"
#include "model_support.h"
#include "script_command.h"
#include "xdpudp/codepage.h"
#include "xdpudp/entries.h"
#include "xdpudp/keywords.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/source_parameters.h"
#include "xdpudp/validation.h"

namespace xdpudp::compiler {

extern RAS1_EPB compiler_trace;

namespace {

constexpr int kAgentLocaleEntry = 47;
constexpr size_t kMaxOptionTokens = 5;
constexpr int kMaxTailByCount = 5000;
constexpr int kMinScriptInterval = 30;
constexpr int kDefaultOdbcInterval = 60;
constexpr const char* kEbcdicCodepage = "IBM-037";

// An engine-storage string of the statement: the first source takes it over, every later
// one gets a copy of its own, and what nobody took is freed with the statement.
class Owned {
 public:
  Owned() = default;
  ~Owned() {
    if (!taken_) QAV0_FreeStorage(&text_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  char** Slot() { return &text_; }
  const char* get() const { return text_; }
  explicit operator bool() const { return text_ != nullptr; }
  char* Share() {
    if (text_ == nullptr) return nullptr;
    if (taken_) return CopyText(text_);
    taken_ = true;
    return text_;
  }
  // Later sources do not get it.
  void Drop() {
    if (!taken_) QAV0_FreeStorage(&text_);
    text_ = nullptr;
    taken_ = false;
  }

 private:
  char* text_ = nullptr;
  bool taken_ = false;
};

// Everything a //SOURCE record gives besides its type.
struct SourceValues {
  const char* firstQuote = nullptr;
  const char *user = nullptr, *password = nullptr, *encrypt = nullptr;
  const char *maxRows = nullptr, *database = nullptr, *server = nullptr;
  const char *dsorg = nullptr, *unmatchLog = nullptr;
  Owned managedSystemName, interval, codepage, locale, decimalSep, thousandsSep, hostAddr, hostInfo;
  bool setSourceName = false, runOnce = false, xmlSource = false, regex = false;
  int runtime = 0;
  int fileExistWait = 1;
  bool fileExistWaitGiven = false;
  std::string name;
  bool hasName = false;
  std::string bptr;
  std::vector<std::string> options;
  ScriptCommand script;
};

const char* FindIn(const std::string& text, const char* keyword) {
  return QAVP_strstrNoCase(text.c_str(), keyword, 1);
}

// The first character after keyword, or 0 when the keyword is absent.
char FlagAfter(const std::string& text, const char* keyword, bool* found = nullptr) {
  const char* at = FindIn(text, keyword);
  if (found != nullptr) *found = at != nullptr;
  return at != nullptr ? at[strlen(keyword)] : '\0';
}

void ReadValues(State& state, const Record& record, SourceValues* v) {
  const std::string& text = record.text;
  QAVP_ParseSOURCEparameters(text.c_str(), state.metafileName.c_str(), &v->firstQuote, &v->user,
                             &v->password, &v->encrypt, &v->maxRows, &v->database, &v->server,
                             v->managedSystemName.Slot(), v->interval.Slot(), v->codepage.Slot(),
                             v->locale.Slot(), &v->dsorg, v->decimalSep.Slot(),
                             v->thousandsSep.Slot(), &v->unmatchLog);
  if (!StartsNoCase(record.copy, "//SOURCE")) return;
  char c = FlagAfter(text, "SETSOURCENAME=");
  v->setSourceName = c == 'Y' || c == 'y';
  if (const char* at = FindIn(text, "RUNTIME=")) v->runtime = atoi(at + strlen("RUNTIME="));
  bool given = false;
  c = FlagAfter(text, "FILEEXISTWAIT=", &given);
  if (given && (c == 'N' || c == 'n')) v->fileExistWait = 0, v->fileExistWaitGiven = true;
  if (given && (c == 'Y' || c == 'y')) v->fileExistWait = 1, v->fileExistWaitGiven = true;
  c = FlagAfter(text, "RUNONCE=");
  v->runOnce = c == 'Y' || c == 'y';
  v->regex = FindIn(text, "REGEX=") != nullptr;
  *v->hostAddr.Slot() = QAVP_GetHostAddrParameter(text.c_str());
  *v->hostInfo.Slot() = QAVP_GetHostInfoParameter(text.c_str());
  c = FlagAfter(text, "XML=");
  v->xmlSource = c == 'Y' || c == 'y';
}

// The words of text from at on.
std::vector<std::string> WordsFrom(const std::string& text, size_t at) {
  std::vector<std::string> words;
  for (at = text.find_first_not_of(' ', at); at != std::string::npos;
       at = text.find_first_not_of(' ', at)) {
    size_t stop = text.find(' ', at);
    words.push_back(text.substr(at, stop - at));
    at = stop;
  }
  return words;
}

// The name, Bptr and the further option tokens.
void ReadNameAndOptions(const Record& record, const std::string& type, SourceValues* v) {
  const std::string& text = record.text;
  std::vector<std::string> rest;
  size_t quote = v->firstQuote != nullptr ? static_cast<size_t>(v->firstQuote - text.c_str())
                                          : std::string::npos;
  bool odbcQuotedPassword =
      type == "ODBC" && v->user != nullptr && v->password != nullptr && v->password < v->firstQuote;
  // A quote right after "=" opens a keyword's value (UNMATCHLOG='...', DATABASE='...'),
  // not the source name.
  bool keywordValue = quote != std::string::npos && quote > 0 && text[quote - 1] == '=';
  if (quote != std::string::npos && !odbcQuotedPassword && !keywordValue) {
    size_t begin = text.find_first_not_of(' ', quote + 1);
    size_t close = begin == std::string::npos ? begin : text.find('\'', begin);
    if (begin == std::string::npos) {
      v->hasName = false;
    } else if (close != std::string::npos) {
      v->name = text.substr(begin, close - begin);
      v->hasName = !v->name.empty();
      rest = WordsFrom(text, close + 1);
    } else {
      size_t lastBlank = text.rfind(' ');
      if (lastBlank == std::string::npos || lastBlank < begin) lastBlank = text.size();
      v->name = text.substr(begin, lastBlank - begin);
      v->hasName = !v->name.empty();
      rest = WordsFrom(text, lastBlank);
    }
  } else {
    if (record.tokens.size() > 2) {
      v->name = record.tokens[2];
      v->hasName = true;
    }
    rest.assign(record.tokens.begin() + std::min<size_t>(3, record.tokens.size()),
                record.tokens.end());
  }
  if (!rest.empty()) {
    v->bptr = rest[0];
    for (size_t i = 1; i < rest.size() && v->options.size() < kMaxOptionTokens; ++i)
      v->options.push_back(rest[i]);
  }
  if (v->hasName && v->bptr.starts_with("[")) {
    v->name += v->bptr;
    MODEL_DETAIL(compiler_trace, "Using source location <%s>\n", v->bptr.c_str());
    v->bptr.clear();
    if (!v->options.empty()) {
      v->bptr = v->options.front();
      v->options.erase(v->options.begin());
    }
  }
}

// Rejects the application and stops reading, with the reason and its message; a bypass
// also ends the application quietly.
void Reject(State& state, int reason, const char* insert, bool bypass) {
  state.SetReason(reason);
  QAVP_DisplayValidationMessage(reason, insert);
  state.DropApplication(state.validateOnly ? 1 : 0);
  state.rejectAppl = true;
  if (bypass) {
    state.bypassAppl = true;
    state.applFound = false;
  }
  state.stopReading = true;
}

bool Serves(int dpType, char letter) {
  switch (letter) {
    case QAVP_SOURCE_FILE:
      return dpType == QAVP_DP_ASFS || dpType == QAVP_DP_FILE;
    case QAVP_SOURCE_ODBC:
      return dpType == QAVP_DP_ODBC;
    case QAVP_SOURCE_SCRIPT:
      return dpType == QAVP_DP_ASFS || dpType == QAVP_DP_SCRP;
    case QAVP_SOURCE_SOCK:
      return dpType == QAVP_DP_ASFS || dpType == QAVP_DP_SOCK;
    case QAVP_SOURCE_TRAP:
      return dpType == QAVP_DP_SNMP;
    default:
      return true;
  }
}

int DPtypeOf(char letter) {
  switch (letter) {
    case QAVP_SOURCE_FILE:
      return QAVP_DP_FILE;
    case QAVP_SOURCE_ODBC:
      return QAVP_DP_ODBC;
    case QAVP_SOURCE_SCRIPT:
      return QAVP_DP_SCRP;
    case QAVP_SOURCE_SOCK:
      return QAVP_DP_SOCK;
    default:
      return QAVP_DP_SNMP;
  }
}

const char* KindName(char letter) {
  switch (letter) {
    case QAVP_SOURCE_FILE:
      return "FILE";
    case QAVP_SOURCE_ODBC:
      return "ODBC";
    case QAVP_SOURCE_SCRIPT:
      return "SCRIPT";
    case QAVP_SOURCE_SOCK:
      return "SOCK";
    default:
      return "TRAP";
  }
}

enum class Match { kSettings, kNoSettings, kBypassed };

// Whether the running provider serves the source's type; a bypass releases the application
// and stops reading.
Match MatchProvider(State& state, SourceEntry* source, const char* bypassText) {
  char letter = source->SourceType;
  int running = state.anchor->DPtype;
  if (Serves(running, letter) || state.validateOnly) return Match::kSettings;
  if (QAVP_MatchingSourceType(state.anchor, state.metafileName.c_str(), state.recordSize,
                              DPtypeOf(letter)) == 0) {
    MODEL_ERROR(compiler_trace, bypassText, state.metafileName.c_str(), QAVP_DPtypeName(running));
    state.bypassAppl = true;
    state.applFound = false;
    state.SetReason(121);
    state.DropApplication(1);
    state.stopReading = true;
    return Match::kBypassed;
  }
  if (QAVP_IsDPactive(letter) == 0) {
    MODEL_ERROR(
        compiler_trace,
        "Warning: %s SOURCE statement in metafile <%s> ignored because %s DP is not active\n",
        KindName(letter), state.metafileName.c_str(),
        letter == QAVP_SOURCE_TRAP ? "SNMP" : KindName(letter));
    return Match::kNoSettings;
  }
  MODEL_DETAIL(compiler_trace, "Note: %s SOURCE accepted by %s DP because %s DP is also active\n",
               KindName(letter), QAVP_DPtypeName(running), KindName(letter));
  return Match::kSettings;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

void FileSettings(State& state, SourceEntry* source, SourceValues& v) {
  const char* file = state.metafileName.c_str();
  if (v.fileExistWaitGiven && source->pFSCB != nullptr)
    source->pFSCB->FileExistWait = static_cast<uint16_t>(v.fileExistWait);
  if (v.xmlSource) {
    source->XMLsource = 1;
    v.xmlSource = false;
  }
  if (v.unmatchLog != nullptr) QAVP_ExtractUnmatchLog(source, v.unmatchLog);
  IOEntry* io = source->pIOEntry;
  // A keyword parameter in the place of the mode ("CODEPAGE=...") is no mode.
  if (!v.bptr.empty() && io != nullptr && v.bptr.find('=') == std::string::npos) {
    std::string mode = v.bptr;
    for (char& c : mode) c = UpperAscii(c);
    if (mode[0] == 'C' && !(mode.starts_with("COMPARE") && mode.size() > 7)) {
      if (state.table->DataType == 'E') {
        MODEL_ERROR(compiler_trace,
                    "Warning: COPY mode invalid for Event type file source in metafile <%s>. TAIL "
                    "mode in effect.\n",
                    file);
        QAVP_DisplayValidationMessage(47, nullptr);
      } else {
        io->FileMode = 'C';
      }
    } else if (mode.starts_with("TAILBYRECORD")) {
      io->TailByRecord = 1;
    } else if (mode.starts_with("TAILBYCOUNT")) {
      std::string count = v.options.empty() ? "" : v.options.front();
      if (count.empty() || isdigit(static_cast<unsigned char>(count[0])) == 0) {
        MODEL_ERROR(compiler_trace,
                    "Warning: Count value not specified after TailByCount keyword in metafile "
                    "<%s>. TAIL mode in effect.\n",
                    file);
        QAVP_DisplayValidationMessage(126, nullptr);
      } else if (!AllDigits(count)) {
        MODEL_ERROR(compiler_trace,
                    "Warning: non-numeric TailByCount value <%s> specified in metafile <%s>. TAIL "
                    "mode in effect.\n",
                    count.c_str(), file);
        QAVP_DisplayValidationMessage(127, count.c_str());
      } else if (count.size() > 9 || atoi(count.c_str()) > kMaxTailByCount) {
        MODEL_ERROR(compiler_trace,
                    "Warning: TailByCount value <%s> specified in metafile <%s> exceeds maximum "
                    "value of <%d>. TAIL mode in effect.\n",
                    count.c_str(), file, kMaxTailByCount);
        QAVP_DisplayValidationMessage(128, count.c_str());
      } else if (atoi(count.c_str()) == 0) {
        MODEL_ERROR(compiler_trace,
                    "Warning: zero TailByCount value <%s> specified in metafile <%s>. TAIL mode "
                    "in effect.\n",
                    count.c_str(), file);
        QAVP_DisplayValidationMessage(127, count.c_str());
      } else {
        io->TailByCount = 1;
        io->TailByCountValue = atoi(count.c_str());
      }
    } else if (mode.starts_with("TAILBEGINNING")) {
      io->TailBeginning = 1;
    } else if (mode.starts_with("TAILRESTARTFROMTOP")) {
      io->TailRestart = io->TailRestartFromTop = 1;
    } else if (mode.starts_with("TAILRESTART")) {
      io->TailRestart = 1;
    } else {
      QAVP_CheckForFileCompareKeyword(source, mode.c_str());
    }
  }
  for (const std::string& option : v.options) {
    std::string token = option;
    for (char& c : token) c = UpperAscii(c);
    QAVP_CheckForFileCompareKeyword(source, token.c_str());
    if (token.size() > 3 && token.starts_with("TAIL")) {
      MODEL_ERROR(compiler_trace,
                  "Warning: extra //SOURCE FILE mode parameter <%s> ignored in metafile <%s>\n",
                  token.c_str(), file);
      QAVP_DisplayValidationMessage(129, token.c_str());
    }
  }
  if (io != nullptr) {
    char organisation = v.dsorg != nullptr ? UpperAscii(*v.dsorg) : 'S';
    io->FileORG = organisation == 'P' || organisation == 'V' ? organisation : 'S';
  }
  const char* name = source->pSourceString;
  if (name != nullptr && !QAV0_IsSourceASCII(name, static_cast<int>(strlen(name))) && !state.utf8 &&
      state.anchor->CommonProviderMode == 0) {
    MODEL_ERROR(compiler_trace,
                "Warning: Using Non-ASCII file name <%s> but metafile <%s> not saved in UTF-8 "
                "format\n",
                name, file);
    QAVP_DisplayValidationMessage(73, name);
  }
}

void UserAndPassword(SourceEntry* source, const SourceValues& v) {
  if (v.user != nullptr && v.password != nullptr)
    QAVP_ExtractUseridPassword(source, v.user, v.password, v.encrypt);
  else if (v.user != nullptr)
    QAVP_ExtractUserid(source, v.user);
}

void OdbcSettings(State& state, SourceEntry* source, const SourceValues& v) {
  UserAndPassword(source, v);
  ODBCmonitorEntry* odbc = source->ODBCmonitorEntry;
  if (odbc == nullptr) return;
  const char* file = state.metafileName.c_str();
  if (v.maxRows != nullptr && v.maxRows[strlen("MAXROWS=")] != '\0') {
    const char* value = v.maxRows + strlen("MAXROWS=");
    int rows = atoi(value);
    if (rows <= 0) {
      std::string word(value, strcspn(value, " "));
      MODEL_ERROR(compiler_trace,
                  "Warning: ODBC source statement contains invalid MaxRows value <%s> in metafile "
                  "<%s>, resetting MaxRows to default %s\n",
                  word.c_str(), file, "100");
      QAVP_DisplayValidationMessage(106, "100");
      rows = static_cast<int>(
          qfn::ReadSetting(xdpudp::settings::kOdbcMaxRows,
                           QAV0_GetEnv(xdpudp::settings::kOdbcMaxRows.name, nullptr)));
    }
    odbc->maxRows = rows;
  }
  if (v.database != nullptr && v.database[strlen("DATABASE=")] != '\0') {
    const char* value = v.database + strlen("DATABASE=");
    std::string database;
    if (*value == '\'') {
      const char* close = strchr(value + 1, '\'');
      database = close != nullptr ? std::string(value + 1, static_cast<size_t>(close - value - 1))
                                  : std::string(value + 1);
      if (database.empty())
        MODEL_ERROR(compiler_trace,
                    "*** Invalid Database= parameter on //SOURCE statement in ODBC metafile <%s>\n",
                    file);
    } else {
      database.assign(value, strcspn(value, " "));
    }
    if (!database.empty()) {
      QAV0_FreeStorage(&odbc->pDatabase);
      odbc->pDatabase = CopyText(database);
      if (v.server != nullptr && v.server[strlen("SERVER=")] != '\0') {
        const char* server = v.server + strlen("SERVER=");
        QAV0_FreeStorage(&odbc->pServer);
        odbc->pServer = CopyText(std::string_view(server, strcspn(server, " ")));
      }
    }
  }
  TableEntry* table = state.table;
  if (table->SampleInterval == 0 && table->TableName[0] == '~') {
    MODEL_ERROR(compiler_trace,
                "Warning: Invisible ODBC tables require a sample interval. Using default value of "
                "%d seconds for table <%s>\n",
                kDefaultOdbcInterval, table->TableName);
    QAVP_DisplayValidationMessage(108, "60");
    table->SampleInterval = kDefaultOdbcInterval;
  } else if (table->SampleInterval == 0 && table->DataType == 'E') {
    MODEL_ERROR(compiler_trace,
                "Warning: Pure event ODBC tables require a sample interval. Using default value of "
                "%d seconds for table <%s>\n",
                kDefaultOdbcInterval, table->TableName);
    QAVP_DisplayValidationMessage(109, "60");
    table->SampleInterval = kDefaultOdbcInterval;
  }
}

void ScriptSettings(State& state, SourceEntry* source, SourceValues& v) {
  if (v.xmlSource) {
    source->XMLsource = 1;
    v.xmlSource = false;
  }
  source->SampleInterval = state.table->SampleInterval;
  if (const char* interval = v.interval.get()) {
    if (isdigit(static_cast<unsigned char>(interval[0])) != 0) {
      int seconds = atoi(interval);
      if (seconds >= 1 && seconds < kMinScriptInterval) {
        MODEL_ERROR(compiler_trace,
                    "Warning: Specified interval value of %d seconds in <%s> is too small. Default "
                    "minimum of %d seconds assumed.\n",
                    seconds, state.metafileName.c_str(), kMinScriptInterval);
        QAVP_DisplayValidationMessage(164, "30");
        seconds = kMinScriptInterval;
      }
      source->SampleInterval = seconds;
    } else {
      MODEL_ERROR(compiler_trace,
                  "Warning: Specified interval value <%s> is not a valid positive integer. "
                  "Interval parameter ignored in <%s>\n",
                  interval, state.metafileName.c_str());
    }
  }
  UserAndPassword(source, v);
  ScriptCommand& script = v.script;
  if (!script.hasEnvFile) {
    for (const std::string* token : {&v.bptr}) {
      if (StartsNoCase(*token, "ENVFILE=")) {
        char* name = QAVP_SetEnvFileParameter(token->c_str());
        if (name != nullptr) script.envFile = name, script.hasEnvFile = true;
        QAV0_FreeStorage(&name);
      }
    }
    for (const std::string& option : v.options) {
      if (script.hasEnvFile || !StartsNoCase(option, "ENVFILE=")) continue;
      char* name = QAVP_SetEnvFileParameter(option.c_str());
      if (name != nullptr) script.envFile = name, script.hasEnvFile = true;
      QAV0_FreeStorage(&name);
    }
  }
  ScriptMonitorEntry* entry = source->ScriptMonitorEntry;
  if (entry == nullptr) return;
  if (!script.command.empty()) entry->pScriptCmd = CopyText(script.command);
  if (script.hasArguments) entry->pScriptArgs = CopyText(script.arguments);
  if (script.hasEnvFile) entry->pScriptEnvFile = CopyText(script.envFile);
  if (v.runtime > 0) entry->ScriptTimeout = v.runtime;
  if (v.runOnce) {
    entry->RunOnce = 1;
    v.runOnce = false;
  }
}

void SockSettings(State& state, SourceEntry* source, const SourceValues& v) {
  char code = 'A';
  if (!v.bptr.empty()) {
    bool keywordsFollow = false;
    if (v.bptr.size() > 7)
      for (const char* keyword :
           {"MANAGEDSYSTEMNAME=", "SETSOURCENAME=", "HOSTADDR=", "HOSTINFO=", "CODEPAGE=",
            "DECIMAL_SEPARATOR=", "THOUSANDS_SEPARATOR=", "LOCALE="})
        keywordsFollow |= FindIn(state.record->text, keyword) != nullptr;
    if (!keywordsFollow) code = UpperAscii(v.bptr[0]);
  }
  if (code == 'E') {
    if (source->pCodepage != nullptr && strcmp(source->pCodepage, kEbcdicCodepage) != 0)
      MODEL_DETAIL(compiler_trace,
                   "Note: Changing previous codepage specification <%s> for //SOURCE SOCK %s to "
                   "<%s>\n",
                   source->pCodepage, source->pSourceString != nullptr ? source->pSourceString : "",
                   kEbcdicCodepage);
    QAV0_FreeStorage(&source->pCodepage);
    source->pCodepage = CopyText(kEbcdicCodepage);
    if (source->pLocale == nullptr) source->pLocale = CopyText("en_US");
  } else if (code != 'A') {
    MODEL_ERROR(compiler_trace, "*** Invalid SOCK SOURCE code type %c, ASCII assumed\n", code);
    QAVP_DisplayValidationMessage(49, std::string(1, code).c_str());
    code = 'A';
  }
  source->CodeTransRequired = static_cast<char>(QAV0_CheckCodeConversion(code, source->pCodepage));
  if (v.setSourceName) source->SockSetSource = 1;
}

// The settings of the made source's type; false when reading stops.
bool TypeSettings(State& state, SourceEntry* source, SourceValues& v) {
  switch (source->SourceType) {
    case QAVP_SOURCE_FILE:
      switch (MatchProvider(state, source, "File DP metafile <%s> bypassed for %s DP\n")) {
        case Match::kBypassed:
          return false;
        case Match::kNoSettings:
          return true;
        case Match::kSettings:
          FileSettings(state, source, v);
          return true;
      }
      break;
    case QAVP_SOURCE_ODBC:
      switch (MatchProvider(state, source, "ODBC metafile <%s> bypassed for %s DP\n")) {
        case Match::kBypassed:
          return false;
        case Match::kNoSettings:
          return true;
        case Match::kSettings:
          OdbcSettings(state, source, v);
          return true;
      }
      break;
    case QAVP_SOURCE_SCRIPT:
      switch (MatchProvider(state, source, "Script DP metafile <%s> bypassed for %s DP\n")) {
        case Match::kBypassed:
          return false;
        case Match::kNoSettings:
          return true;
        case Match::kSettings:
          ScriptSettings(state, source, v);
          return true;
      }
      break;
    case QAVP_SOURCE_SOCK:
      switch (MatchProvider(state, source, "Socket DP metafile <%s> bypassed for %s DP\n")) {
        case Match::kBypassed:
          return false;
        case Match::kNoSettings:
          return true;
        case Match::kSettings:
          SockSettings(state, source, v);
          return true;
      }
      break;
    case QAVP_SOURCE_TRAP:
      if (state.snmpFound && state.anchor->DPtype != QAVP_DP_SNMP && !state.validateOnly)
        return MatchProvider(state, source, "SNMP DP metafile <%s> bypassed for %s DP\n") !=
               Match::kBypassed;
      return true;
    case QAVP_SOURCE_BASE:
    case QAVP_SOURCE_SNMP:
      return true;
    default:
      MODEL_DETAIL(compiler_trace, "Source type %c has no settings of its own\n",
                   source->SourceType);
      return true;
  }
  return true;
}

void MissingName(State& state, const std::string& type) {
  const char* file = state.metafileName.c_str();
  if (type == "FILE")
    MODEL_ERROR(compiler_trace,
                "*****Error: SOURCE FILE statement in metafile <%s> does not contain a file name "
                "to monitor\n",
                file);
  else if (type == "ODBC")
    MODEL_ERROR(compiler_trace,
                "*****Error: SOURCE ODBC statement in metafile <%s> does not contain an ODBC data "
                "source name\n",
                file);
  else if (type == "SOCK" || type == "SNMP")
    MODEL_ERROR(compiler_trace,
                "*****Error: SOURCE %s statement in metafile <%s> does not contain a hostname "
                "specification\n",
                type.c_str(), file);
  else
    MODEL_ERROR(compiler_trace, "*** Invalid SOURCE specification in metafile <%s>\n", file);
  QAVP_DisplayValidationMessage(37, nullptr);
}

int SourceCopies() {
  return static_cast<int>(qfn::ReadSetting(
      xdpudp::settings::kSourceCopies, QAV0_GetEnv(xdpudp::settings::kSourceCopies.name, nullptr)));
}

}  // namespace

void SourceStatement(State& state, const Record& record) {
  state.record = &record;
  const char* file = state.metafileName.c_str();
  if (record.tokens.size() < 2) {
    MODEL_ERROR(compiler_trace, "***** Invalid SOURCE specification in metafile <%s>\n", file);
    QAVP_DisplayValidationMessage(37, nullptr);
    state.bypassAppl = true;
    state.applFound = false;
    state.stopReading = true;
    state.DropApplication(1);
    return;
  }
  std::string type = record.tokens[1];
  for (char& c : type) c = UpperAscii(c);
  SourceValues v;
  ReadValues(state, record, &v);
  ReadNameAndOptions(record, type, &v);

  if (type == "SCRIPT") {
    v.script = SplitScriptCommand(record.text, state.metafileName);
    if (v.script.invalidList) return Reject(state, 140, file, false);
    v.name = v.script.name;
    v.hasName = !v.name.empty();
    if (!v.hasName) {
      MODEL_ERROR(compiler_trace,
                  "*****Error: Script metafile <%s> does not contain a script name to execute\n",
                  file);
      bool served = state.anchor->DPtype == QAVP_DP_ASFS || state.anchor->DPtype == QAVP_DP_SCRP;
      if (served || state.validateOnly) state.bypassAppl = true;
      return Reject(state, 140, file, false);
    }
  }
  if (type == "ODBC" && !v.hasName &&
      (state.anchor->DPtype == QAVP_DP_ODBC || state.validateOnly)) {
    MODEL_ERROR(compiler_trace,
                "*****Error: ODBC metafile <%s> does not contain a Data Source Name\n", file);
    return Reject(state, 97, file, true);
  }
  if (type == "TRAP" && !state.snmpFound && !state.validateOnly && QAVP_IsDPactive('N') == 0) {
    MODEL_ERROR(compiler_trace,
                "*****Error: //SOURCE TRAP specified in metafile <%s> but SNMP DP not active\n",
                file);
    return Reject(state, 81, file, true);
  }

  int copies = v.setSourceName && v.hasName ? SourceCopies() : 1;
  if (v.regex && v.hasName && !StartsNoCase(v.name, "REGEX=")) v.name = "REGEX=" + v.name;
  if (!v.hasName && type != "TRAP") return MissingName(state, type);

  TableEntry* table = state.table;
  for (int copy = 0; copy < copies && !state.stopReading; ++copy) {
    SourceEntry* source = QAVP_InitializeSourceEntry(state.anchor, table, type.c_str(),
                                                     v.hasName ? v.name.c_str() : nullptr,
                                                     v.managedSystemName.get(), &state.fileUsed);
    if (source == nullptr) {
      if (v.hasName) {
        MODEL_ERROR(compiler_trace,
                    "*** Unable to initialize SourceEntry Control Block for <%s> table <%s>\n",
                    v.name.c_str(), table->TableName);
        QAVP_SendDPlogMessage(state.anchor, 73, v.name.c_str(), file, nullptr, nullptr, nullptr);
      }
      state.warningIssued = true;
      break;
    }
    if (copies == 1 && QAVP_IsDuplicateSourceName(table, source) != 0)
      MODEL_DETAIL(compiler_trace, "Note: source name <%s> already used in table <%s>\n",
                   source->pSourceNodeName, table->TableName);
    if (table->SourceCount >= 1 && source->SourceType != QAVP_SOURCE_SOCK &&
        source->SourceType != QAVP_SOURCE_SNMP) {
      bool unnamed = false;
      for (SourceEntry* s = table->pSE; s != nullptr; s = s->pNext)
        unnamed |= s->SourceNameAssigned == 0;
      if (unnamed) {
        MODEL_DETAIL(compiler_trace,
                     "Note: The ManagedSystemName parameter is recommended when using multiple "
                     "SOURCE statements\n");
        table->MultipleSources = 1;
      }
    }
    QAV0_FreeStorage(&source->pCodepage);
    source->pCodepage =
        v.codepage ? v.codepage.Share() : CopyText(QAV0_GetEnv("QAVP_DEFAULT_CODEPAGE", nullptr));
    QAV0_FreeStorage(&source->pLocale);
    source->pLocale =
        v.locale ? v.locale.Share() : CopyText(QAV0_QueryProductSpec(kAgentLocaleEntry));
    source->pHostAddr = v.hostAddr.Share();
    source->pHostInfo = v.hostInfo.Share();
    source->pDecimalSep = v.decimalSep.Share();
    source->pThousandsSep = v.thousandsSep.Share();
    // The source is in the table now: what follows may release the whole application.
    state.source = source;
    if (!TypeSettings(state, source, v)) return;
    v.interval.Drop();
    v.managedSystemName.Drop();
    state.sourceDefined = true;
    state.attrListOpen = false;
    {
      LockHold hold(&table->EntryLock);
      ++table->SourceCount;
    }
  }
  if (state.rejectAppl) {
    MODEL_DETAIL(compiler_trace, "RejectAppl flag set, skipping remainder of metafile <%s>\n",
                 file);
    state.stopReading = true;
  } else if (state.bypassAppl) {
    MODEL_DETAIL(compiler_trace, "BypassAppl flag set, skipping remainder of metafile <%s>\n",
                 file);
    state.stopReading = true;
  }
}

}  // namespace xdpudp::compiler
