// The keyword parameters of //SOURCE statements and their decoders.
#include "xdpudp/source_parameters.h"

#include <sys/socket.h>

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "model_support.h"
#include "xdpudp/addresses.h"
#include "xdpudp/codepage.h"
#include "xdpudp/keywords.h"
#include "xdpudp/local_host.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB parameter_trace = {"source_parameters", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kHostAddrBuffer = 256;

const char* Find(const char* text, const char* keyword) {
  return text != nullptr ? QAVP_strstrNoCase(text, keyword, 1) : nullptr;
}

// The text after keyword's "=" up to the first blank.
std::string WordAfter(const char* at, const char* keyword) {
  const char* value = at + strlen(keyword);
  return std::string(value, strcspn(value, " "));
}

// The word after keyword as a new string; null when absent or empty.
char* NewWord(const char* statement, const char* keyword) {
  const char* at = Find(statement, keyword);
  if (at == nullptr) return nullptr;
  std::string value = WordAfter(at, keyword);
  return value.empty() ? nullptr : xdpudp::CopyText(value);
}

// An IPv6 literal as the managed-system name and host-address rules see one.
bool IsIPv6Literal(const char* text) {
  return text != nullptr && text[0] != '\0' && QAV0_IsThisAddressString(text) == QAV_IPV6_ADDRESS;
}

// The host name of a numeric address text, empty when it has none.
std::string NameOfAddress(const char* address) {
  sockaddr_storage storage{};
  auto* sa = reinterpret_cast<sockaddr*>(&storage);
  if (QAV0_StringToAddress(address, sa) == nullptr) return "";
  char* name = nullptr;
  if (QAV0_ConvertAddrToName(sa, &name, 0) == 0 || name == nullptr) return "";
  std::string found = name;
  QAV0_FreeStorage(&name);
  return found == address ? "" : found;  // the numeric text back is no name
}

void ManagedSystemName(char** name, const char* metafileName) {
  if (*name == nullptr) return;
  if (!QAV0_IsSourceASCII(*name, static_cast<int>(strlen(*name)))) {
    MODEL_ERROR(parameter_trace,
                "*** Non-ASCII ManagedSystemName value <%s> in metafile <%s> is invalid\n", *name,
                metafileName != nullptr ? metafileName : "");
    QAVP_DisplayValidationMessage(114, *name);
    QAV0_FreeStorage(name);
    return;
  }
  if (!IsIPv6Literal(*name)) return;
  std::string host = NameOfAddress(*name);
  if (!host.empty() && host.find(':') == std::string::npos) {
    MODEL_ERROR(parameter_trace,
                "Warning: Converting ManagedSystemName override address <%s> to hostname <%s>\n",
                *name, host.c_str());
  } else {
    const char* local = QAV0_LocalHostNameString();
    host = local != nullptr ? local : "";
    MODEL_ERROR(
        parameter_trace,
        "Warning: Converting ManagedSystemName override address <%s> to local hostname <%s>\n",
        *name, host.c_str());
  }
  QAV0_FreeStorage(name);
  if (!host.empty()) *name = xdpudp::CopyText(host);
}

// A separator value: single- or double-quoted up to its closing quote, else up to the
// first blank. A single quote that is the statement's first quote is no source name's.
char* Separator(const char* statement, const char* keyword, const char** firstQuote) {
  const char* at = Find(statement, keyword);
  if (at == nullptr) return nullptr;
  const char* value = at + strlen(keyword);
  std::string text;
  char quote = 0;
  if (*value == '\'') {
    if (firstQuote != nullptr && *firstQuote == value) *firstQuote = nullptr;
    quote = '\'';
  } else if (*value == '"') {
    quote = '"';
  }
  if (quote != 0) {
    const char* close = strchr(value + 1, quote);
    text = close != nullptr ? std::string(value + 1, static_cast<size_t>(close - value - 1))
                            : std::string(value + 1, strcspn(value + 1, " "));
  } else {
    text.assign(value, strcspn(value, " "));
  }
  if (text.empty()) {
    MODEL_DETAIL(parameter_trace, "Note: Ignoring empty %.*s parameter on statement <%s>\n",
                 static_cast<int>(strlen(keyword) - 1), keyword, statement);
    return nullptr;
  }
  return xdpudp::CopyText(text);
}

void Separators(const char* statement, const char** firstQuote, char** decimal, char** thousands) {
  *decimal = Separator(statement, "DECIMAL_SEPARATOR=", firstQuote);
  *thousands = Separator(statement, "THOUSANDS_SEPARATOR=", firstQuote);
  if (*decimal != nullptr && *thousands != nullptr && strcmp(*decimal, *thousands) == 0) {
    MODEL_ERROR(
        parameter_trace,
        "*** DECIMAL_SEPARATOR and THOUSANDS_SEPARATOR character cannot be the same, ignoring both "
        "parameters in <%s>\n",
        statement);
    QAVP_DisplayValidationMessage(178, nullptr);
    QAV0_FreeStorage(decimal);
    QAV0_FreeStorage(thousands);
    return;
  }
  if (*thousands != nullptr && *decimal == nullptr) *decimal = xdpudp::CopyText(",");
  if (*decimal != nullptr && *thousands == nullptr && (*decimal)[0] == ',')
    *thousands = xdpudp::CopyText(".");
}

// A password written as the cipher service's text: "{TYPE:...}" and the cipher text.
bool IsCipherText(std::string_view password) {
  if (password.size() < 4 || password[0] != '{') return false;
  size_t close = password.find('}');
  size_t colon = password.find(':');
  return close != std::string_view::npos && colon != std::string_view::npos && colon < close &&
         close + 1 < password.size();
}

}  // namespace

void QAVP_ParseSOURCEparameters(const char* statement, const char* metafileName,
                                const char** firstQuote, const char** user, const char** password,
                                const char** encrypt, const char** maxRows, const char** database,
                                const char** server, char** managedSystemName, char** interval,
                                char** codepage, char** locale, const char** dsorg,
                                char** decimalSeparator, char** thousandsSeparator,
                                const char** unmatchLog) {
  *firstQuote = *user = *password = *encrypt = *maxRows = *database = *server = *dsorg =
      *unmatchLog = nullptr;
  *managedSystemName = *interval = *codepage = *locale = *decimalSeparator = *thousandsSeparator =
      nullptr;
  if (statement == nullptr) return;
  *firstQuote = strchr(statement, '\'');
  *user = Find(statement, "USER=");
  if (*user != nullptr) *password = Find(statement, "PSWD=");
  if (*password != nullptr) *encrypt = Find(statement, "ENCRYPT=");
  *unmatchLog = Find(statement, "UNMATCHLOG=");
  *maxRows = Find(statement, "MAXROWS=");
  *database = Find(statement, "DATABASE=");
  *server = Find(statement, "SERVER=");
  *managedSystemName = NewWord(statement, "MANAGEDSYSTEMNAME=");
  ManagedSystemName(managedSystemName, metafileName);
  *interval = NewWord(statement, "INTERVAL=");
  *codepage = NewWord(statement, "CODEPAGE=");
  *locale = NewWord(statement, "LOCALE=");
  if (const char* at = Find(statement, "DSORG=")) *dsorg = at + strlen("DSORG=");
  Separators(statement, firstQuote, decimalSeparator, thousandsSeparator);
}

int QAVP_ExtractUserid(SourceEntry* source, const char* userText) {
  if (source == nullptr || userText == nullptr) return 0;
  const char* equals = strchr(userText, '=');
  if (equals == nullptr || equals[1] == '\0') return 0;
  std::string user(equals + 1, strcspn(equals + 1, " "));
  if (!user.empty()) {
    QAV0_FreeStorage(&source->Userid);
    source->Userid = xdpudp::CopyText(user);
  }
  return 1;
}

int QAVP_ExtractUseridPassword(SourceEntry* source, const char* userText, const char* passwordText,
                               const char* encryptText) {
  if (source == nullptr || userText == nullptr || passwordText == nullptr) return 0;
  const char* userEquals = strchr(userText, '=');
  if (userEquals == nullptr || userEquals[1] == '\0' || userEquals[1] == ' ') return 0;
  QAVP_ExtractUserid(source, userText);
  const char* equals = strchr(passwordText, '=');
  if (equals != nullptr && equals[1] != '\0') {
    const char* value = equals + 1;
    const char* end = strchr(value, ' ');
    const char* suffix = QAVP_strstrNoCase(value, " AS SYS", 1);
    if (suffix != nullptr && suffix == end) {
      const char* rest = suffix + strlen(" AS SYS");
      const char* quote = strchr(rest, '\'');
      end = quote != nullptr ? quote : strchr(rest, ' ');
      if (*value == '\'') ++value;
    }
    std::string password =
        end != nullptr ? std::string(value, static_cast<size_t>(end - value)) : value;
    QAV0_FreeStorage(&source->Password);
    source->Password = xdpudp::CopyText(password);
    if (IsCipherText(password)) source->EncryptedPassword = 1;
  }
  if (encryptText != nullptr) {
    const char* flag = strchr(encryptText, '=');
    if (flag != nullptr && (flag[1] == 'Y' || flag[1] == 'y')) source->EncryptedPassword = 1;
  }
  return 1;
}

int QAVP_ExtractUnmatchLog(SourceEntry* source, const char* text) {
  if (source == nullptr || text == nullptr) return 0;
  const char* open = strchr(text, '\'');
  if (open == nullptr || open[1] == '\0') return 0;
  const char* close = strchr(open + 1, '\'');
  std::string name =
      close != nullptr ? std::string(open + 1, static_cast<size_t>(close - open - 1)) : open + 1;
  QAV0_FreeStorage(&source->pUnmatchLog);
  source->pUnmatchLog = xdpudp::CopyText(name);
  return 1;
}

char* QAVP_SetEnvFileParameter(const char* text) {
  if (text == nullptr) return nullptr;
  const char* value = strchr(text, '=');
  if (value == nullptr) return nullptr;
  ++value;
  if (*value == '\'') {
    const char* close = strchr(value + 1, '\'');
    if (close == nullptr) {
      MODEL_ERROR(parameter_trace,
                  "Warning: Unable to find singlequote termination character after envfile "
                  "parameter <%s>\n",
                  text);
      return xdpudp::CopyText(value + 1);
    }
    return xdpudp::CopyText(std::string_view(value + 1, static_cast<size_t>(close - value - 1)));
  }
  return xdpudp::CopyText(std::string_view(value, strcspn(value, " ")));
}

char* QAVP_GetHostAddrParameter(const char* statement) {
  const char* at = Find(statement, "HOSTADDR=");
  if (at == nullptr) return nullptr;
  const char* value = at + strlen("HOSTADDR=");
  if (strlen(value) > 2 && value[0] == '#' && isdigit(static_cast<unsigned char>(value[1])) != 0)
    ++value;
  std::string given(value, strcspn(value, " "));
  if (given.empty()) return nullptr;
  int kind = QAV0_IsThisAddressString(given.c_str());
  std::string address, name;
  if (kind == QAV_IPV4_ADDRESS || kind == QAV_IPV6_ADDRESS) {
    address = given;
    name = NameOfAddress(given.c_str());
    if (name.empty()) {
      MODEL_ERROR(parameter_trace,
                  "*****Error: HOSTADDR value <%s> cannot be resolved to a hostname\n",
                  given.c_str());
      QAVP_DisplayValidationMessage(167, given.c_str());
      return nullptr;
    }
  } else {
    name = given;
    sockaddr_storage storage{};
    auto* sa = reinterpret_cast<sockaddr*>(&storage);
    const char* printable = nullptr;
    if (QAV0_ConvertNameToAddr(given.c_str(), QAV0_UseDefaultIPfamily(), 0, sa) != 0)
      printable = QAV0_ntoa(sa);
    if (printable == nullptr) {
      MODEL_ERROR(parameter_trace,
                  "*****Error: HOSTADDR value <%s> cannot be resolved to an IP address\n",
                  given.c_str());
      QAVP_DisplayValidationMessage(168, given.c_str());
      return nullptr;
    }
    address = printable;
  }
  char text[kHostAddrBuffer];
  snprintf(text, sizeof text, "ip:#%s[10000]<NM>%s</NM>", address.c_str(), name.c_str());
  return xdpudp::CopyText(text);
}

char* QAVP_GetHostInfoParameter(const char* statement) {
  const char* at = Find(statement, "HOSTINFO=");
  if (at == nullptr) return nullptr;
  std::string value = WordAfter(at, "HOSTINFO=");
  if (value.empty()) return nullptr;
  static constexpr const char* kPlatforms[] = {
      "WinNT",  "Win95",  "Win98",        "Win2K",   "WinXP",  "Win2003",    "SunOS", "OSF1",
      "MIDREX", "OPRIX",  "Digital UNIX", "Solaris", "HP-UX",  "Windows NT", "UNIX",  "Linux",
      "DESKOR", "MIDROS", "HALDOR",       "Tandem",  "TRANVO", "Netware"};
  for (const char* platform : kPlatforms)
    if (value == platform) return xdpudp::CopyText(value + "~");
  struct Group {
    std::initializer_list<const char*> words;
    const char* result;
  };
  static const Group kGroups[] = {{{"WINDOWS"}, "Win2K~"},
                                  {{"UNIX", "OPRIX", "HP", "SUN", "SOLARIS"}, "UNIX~"},
                                  {{"LINUX"}, "Linux~"},
                                  {{"HALDOX", "HALDEC", "HALMAR", "HALQIN"}, "HALDOR~"}};
  for (const Group& group : kGroups)
    for (const char* word : group.words)
      if (QAVP_strstrNoCase(value.c_str(), word, 1) != nullptr)
        return xdpudp::CopyText(group.result);
  MODEL_ERROR(parameter_trace, "*****Error: Unsupported HOSTINFO value <%s>, parameter ignored\n",
              value.c_str());
  QAVP_DisplayValidationMessage(169, value.c_str());
  return nullptr;
}

int QAVP_CheckForFileCompareKeyword(SourceEntry* source, const char* token) {
  if (source == nullptr || token == nullptr) {
    MODEL_ERROR(parameter_trace, "*** File compare keyword check without %s\n",
                source == nullptr ? "source" : "token");
    return 0;
  }
  FileSpecControlBlock* block = source->pFSCB;
  bool pattern =
      source->SourceType == QAVP_SOURCE_FILE && block != nullptr && block->PatternInUse != 0;
  auto starts = [token](const char* keyword) {
    return strncmp(token, keyword, strlen(keyword)) == 0;
  };
  const char* name = source->pSourceString != nullptr ? source->pSourceString : "";
  auto ignore = [name](const char* what, const char* because) {
    MODEL_DETAIL(parameter_trace,
                 "Note: Ignoring %s parameter for <%s> because %s is already set\n", what, name,
                 because);
  };
  if (starts("COMPAREBYSIZE")) {
    if (!pattern) return 1;
    if (block->CompareByLastUpdate != 0) return ignore("CompareBySize", "CompareByLastUpdate"), 1;
    if (block->CompareByCreationTime != 0)
      return ignore("CompareBySize", "CompareByCreationTime"), 1;
    block->CompareBySize = 1;
  } else if (starts("COMPAREBYLASTUPDATE")) {
    if (!pattern) return 1;
    if (block->CompareBySize != 0) return ignore("CompareByLastUpdate", "CompareBySize"), 1;
    if (block->CompareByCreationTime != 0)
      return ignore("CompareByLastUpdate", "CompareByCreationTime"), 1;
    block->CompareByLastUpdate = 1;
  } else if (starts("COMPAREBYCREATIONTIME")) {
    if (!pattern) return 1;
    if (block->CompareBySize != 0) return ignore("CompareByCreationTime", "CompareBySize"), 1;
    if (block->CompareByLastUpdate != 0)
      return ignore("CompareByCreationTime", "CompareByLastUpdate"), 1;
    block->CompareByCreationTime = 1;
  } else if (starts("COMPAREBYALLMATCHES")) {
    if (!pattern) return 1;
    if (block->CompareBySize != 0) return ignore("ProcessAllMatchPatternFiles", "CompareBySize"), 1;
    if (block->CompareByLastUpdate != 0)
      return ignore("ProcessAllMatchPatternFiles", "CompareByLastUpdate"), 1;
    if (block->CompareByCreationTime != 0)
      return ignore("ProcessAllMatchPatternFiles", "CompareByCreationTime"), 1;
    block->ConstructSpecFileList = 1;
  } else if (starts("COMPAREBY") && strlen(token) > 8) {
    MODEL_DETAIL(parameter_trace,
                 "Note: Parameter <%s> does not match one of the supported types: COMPAREBYSIZE, "
                 "COMPAREBYLASTUPDATE or COMPAREBYCREATIONTIME\n",
                 token);
  }
  return 1;
}

namespace {

// A string literal for the call: the content in single quotes, each inner quote doubled.
std::string Literal(std::string_view content) {
  std::string literal = "'";
  for (char c : content) {
    literal += c;
    if (c == '\'') literal += '\'';
  }
  return literal + "'";
}

// A single-quoted literal as written, when every inner quote is doubled.
bool IsSoundLiteral(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '\'' || quoted.back() != '\'') return false;
  std::string_view inner = quoted.substr(1, quoted.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '\'') continue;
    if (i + 1 >= inner.size() || inner[i + 1] != '\'') return false;
    ++i;
  }
  return true;
}

}  // namespace

int QAVP_ProcessODBCstoredProcParms(std::string* call, const char* parameter) {
  if (call == nullptr || parameter == nullptr || *parameter == '\0') return 0;
  std::string_view token(parameter);
  if (token.front() == '"') {
    size_t close = token.find('"', 1);
    if (close == std::string_view::npos || close != token.size() - 1) {
      MODEL_ERROR(parameter_trace,
                  "*****Error: Mismatched double quotes in stored procedure parameter [%s]\n",
                  parameter);
      return 0;
    }
    std::string_view content = token.substr(1, close - 1);
    if (content.empty()) {
      MODEL_ERROR(parameter_trace,
                  "*****Error: Empty stored procedure parameter [%s] in SQL statement\n",
                  parameter);
      return 0;
    }
    if (content.front() == '\'' && content.find('\'', 1) != std::string_view::npos) {
      if (!IsSoundLiteral(content)) {
        MODEL_ERROR(parameter_trace,
                    "*****Error: Unbalanced single quotes in stored procedure parameter [%s]\n",
                    parameter);
        return 0;
      }
      *call += content;
    } else {
      *call += Literal(content);
    }
    return 1;
  }
  if (token.find('"') != std::string_view::npos) {
    MODEL_ERROR(parameter_trace,
                "*****Error: Mismatched double quotes in stored procedure parameter [%s]\n",
                parameter);
    return 0;
  }
  if (token.front() == '\'') {
    if (token == "''") {
      MODEL_ERROR(parameter_trace,
                  "*****Error: Empty stored procedure parameter [%s] in SQL statement\n",
                  parameter);
      return 0;
    }
    // Inner quotes not doubled would end the literal and let the rest into the call.
    if (!IsSoundLiteral(token)) {
      MODEL_ERROR(parameter_trace,
                  "*****Error: Unbalanced single quotes in stored procedure parameter [%s]\n",
                  parameter);
      return 0;
    }
    *call += token;
    return 1;
  }
  // Only a plain number goes in bare; anything else is a string, so that no parameter
  // text can close the call or add to it.
  bool number = token.find_first_not_of("0123456789.+") == std::string_view::npos;
  *call += number ? std::string(token) : Literal(token);
  return 1;
}

void QAVP_ReleaseScriptVariables(DP_Anchor*, char** scriptArguments, char** scriptCommand,
                                 char** envFileName) {
  for (char** piece : {scriptArguments, scriptCommand, envFileName})
    if (piece != nullptr) QAV0_FreeStorage(piece);
}
