/*
 * Turns attribute files, found through a directory listing, into tables and columns of a catalog.
 * A line's first four characters choose a handler that stores one value in the parser, and the
 * gathered values become a column only when the next entr line or the end of the file calls
 * doPending. Application, object and table carry over from entry to entry within a file. One
 * parser holds one open file and one entry at a time, so it cannot work on two files at once.
 */
#include "qsoap/attribute_parser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qbscore/memberlib.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qsoapstrings/string_routines.h"

namespace {

using Handler = int (WSQL_AttributeParser::*)(char*);

struct Keyword {
  const char* word;
  Handler handler;
};

// A line's first four characters select its handler, in this order.
const Keyword kKeywords[] = {
    {"name", &WSQL_AttributeParser::doAttribute},   {"colu", &WSQL_AttributeParser::doColumn},
    {"tabl", &WSQL_AttributeParser::doTable},       {"type", &WSQL_AttributeParser::doType},
    {"appl", &WSQL_AttributeParser::doApplication}, {"slng", &WSQL_AttributeParser::doLength},
    {"entr", &WSQL_AttributeParser::doEntry},       {"opgr", &WSQL_AttributeParser::doGroup},
    {"vale", &WSQL_AttributeParser::doVale},        {"vali", &WSQL_AttributeParser::doVali},
    {"scal", &WSQL_AttributeParser::doScale},
};

std::string Upper(const char* text, size_t most) {
  std::string out(text, strnlen(text, most));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool Is(const std::string& a, const char* b) { return WSQL_stricmp(a.c_str(), b) == 0; }

// A listing entry's name or directory: cut at the width, trailing blanks removed.
std::string Field(const char* field, size_t width) {
  std::string out(field, strnlen(field, width));
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  size_t start = out.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : out.substr(start);
}

}  // namespace

WSQL_AttributeParser::WSQL_AttributeParser(WSQL_Catalog* catalog) : catalog_(catalog) {}

WSQL_AttributeParser::~WSQL_AttributeParser() { closeFile(); }

// Works in the caller's buffer: the end is cut by writing terminators, and the result points past
// the leading blanks, so it lives only as long as the line. "  Y7SRV \r" becomes "Y7SRV".
char* WSQL_AttributeParser::trim(char* value) {
  while (*value == ' ') ++value;
  size_t length = std::strlen(value);
  while (length > 0 &&
         (value[length - 1] == ' ' || value[length - 1] == '\r' || value[length - 1] == '\n'))
    value[--length] = '\0';
  return value;
}

// Has to test the variables in the same order as getDirectory, since forEachFile opens the library
// by this name and falls back on the other's value.
const char* WSQL_AttributeParser::getDirectoryVariable() {
  return BSS1_GetEnv("JQ_ATTRLIB", nullptr) != nullptr ? "JQ_ATTRLIB" : "ATTRLIB";
}

const char* WSQL_AttributeParser::getDirectory() {
  if (const char* value = BSS1_GetEnv("JQ_ATTRLIB", nullptr)) return value;
  if (const char* value = BSS1_GetEnv("ATTRLIB", nullptr)) return value;
  return ".";
}

std::string WSQL_AttributeParser::getFullName(const char* directory, const char* fileName) {
  RAS1_DECLARE("QOP");
  std::string full = std::string(directory != nullptr ? directory : getDirectory()) + "/" +
                     (fileName != nullptr ? fileName : "");
  RAS1_TRACE(RAS1_DETAIL, "Using %s as path to odi file", full.c_str());
  return full;
}

int WSQL_AttributeParser::openFile(const char* fullName) {
  RAS1_DECLARE("QOP");
  closeFile();
  // A FIFO or a device planted among the attribute files is refused, never waited on.
  file_ = qfn::OpenRegularStream(fullName);
  if (file_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to open %s, errno=%d", fullName, errno);
    return 8;
  }
  return 0;
}

// Gives 0 for a line, 5 at the end of the file and 2 with no file open. A last line without a
// newline still counts, as 5 needs both EOF and nothing stored. With a size of 5, "abcdefg" is
// stored as "abcd" and its terminator.
int WSQL_AttributeParser::readLine(char* buffer, size_t size) {
  if (file_ == nullptr) return 2;
  if (size == 0) return 0;
  size_t length = 0;
  int c = EOF;
  while ((c = std::getc(file_)) != EOF && c != '\n')
    if (length + 1 < size) buffer[length++] = static_cast<char>(c);
  // Past the room the rest of the line is skipped: it is not read as a line of its own.
  buffer[length] = '\0';
  return c == EOF && length == 0 ? 5 : 0;
}

int WSQL_AttributeParser::closeFile() {
  if (file_ == nullptr) return 2;
  std::fclose(file_);
  // Cleared so that a second close, such as the destructor's after parseFile, does not close the
  // stream twice.
  file_ = nullptr;
  return 0;
}

int WSQL_AttributeParser::forEachFile(
    const char* directory,
    const std::function<void(const std::string& in, const std::string& member)>& each) {
  RAS1_DECLARE("QOP");
  const char* variable = nullptr;
  const char* base = directory;
  if (directory == nullptr) {
    variable = getDirectoryVariable();
    base = getDirectory();
    RAS1_TRACE(RAS1_DETAIL, "Read attr files in %s %s", variable, base);
  }
  qbs_library_t* library = nullptr;
  const uint32_t opened = qbsqpopd(variable != nullptr ? variable : directory, 0, &library);
  if (opened != QBSQP_OK) {
    RAS1_TRACE(RAS1_ERROR, "Unable to open directory %s, st=%d", base, static_cast<int>(opened));
    return static_cast<int>(opened);
  }
  char name[257] = {};
  qbs_member_seq_t* sequence = nullptr;
  for (uint32_t read = qbsqprdd(library, name, &sequence); read == QBSQP_OK || read == QBSQP_CUT;
       read = qbsqprdd(library, name, &sequence)) {
    const std::string member = Field(name, 256);
    if (member.find("atr") == std::string::npos && member.find("ATR") == std::string::npos)
      continue;
    char listed[257] = {};
    char where[261] = {};
    char drive[2] = {};
    std::string in;
    // The listing can name the member's own directory; base stands in when that is blank or not
    // found.
    if (sequence != nullptr && qbsqpqdr(sequence, listed, where, drive) != QBSQP_NOT_FOUND)
      in = Field(where, 260);
    each(in.empty() ? base : in, member);
  }
  qbsqpcld(library);
  return 0;
}

// A file that cannot be opened does not stop the others. The status kept is that of the last file,
// and a failed listing takes precedence over it.
int WSQL_AttributeParser::parseDir(const char* directory) {
  int status = 0;
  const int listed = forEachFile(directory, [&](const std::string& in, const std::string& member) {
    status = parseFile(in.c_str(), member.c_str());
  });
  return listed != 0 ? listed : status;
}

std::vector<std::string> WSQL_AttributeDirectories() {
  // The catalog can be null because only the listing is used and no file is parsed.
  WSQL_AttributeParser lister(nullptr);
  std::vector<std::string> directories;
  lister.forEachFile(nullptr, [&](const std::string& in, const std::string&) {
    if (std::find(directories.begin(), directories.end(), in) == directories.end())
      directories.push_back(in);
  });
  return directories;
}

int WSQL_AttributeParser::parseFile(const char* directory, const char* fileName) {
  RAS1_DECLARE("QOP");
  RAS1_TRACE(RAS1_DETAIL, "Reading %s", fileName != nullptr ? fileName : "");
  const std::string full = getFullName(directory, fileName);
  if (openFile(full.c_str()) != 0) return 8;
  // Application, object and table left by the previous file must not reach this one, since entries
  // that do not name them take over what is there.
  clearEntry();
  char line[kLineLength + 1];
  while (readLine(line, sizeof line) == 0)
    if (parseLine(line) != 0) break;
  // The last entry has no entr line after it, so it is stored here or not at all.
  doPending();
  closeFile();
  return 0;
}

int WSQL_AttributeParser::parseLine(char* line) {
  const size_t length = std::strlen(line);
  if (length <= 3 || line[0] == ' ') return 0;
  // The first character keeps its case: "nAME" is matched as "name", but "Name" with a value ends
  // in doUnknown.
  for (int i = 1; i < 4; ++i)
    line[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
  char* blank = std::strchr(line, ' ');
  char* value = nullptr;
  if (blank == nullptr) {
    // A bare "entr", as the installation's attribute files write it, still begins an entry
    // (of kind ATTR); every other line without a value is ignored.
    char* end = line + length;
    while (end > line && (end[-1] == '\r' || end[-1] == '\t')) --end;
    if (end - line != 4 || std::strncmp(line, "entr", 4) != 0) return 0;
    *end = '\0';
    value = end;
  } else {
    value = blank + 1;
    while (*value == ' ') ++value;
  }
  for (const Keyword& keyword : kKeywords)
    if (std::strncmp(line, keyword.word, 4) == 0) return (this->*keyword.handler)(trim(value));
  return doUnknown(value);
}

int WSQL_AttributeParser::doUnknown(char*) { return 0; }

int WSQL_AttributeParser::doEntry(char* value) {
  // The previous entry has to be stored first: storing it resets exclusion_, which would wipe the
  // value set below.
  doPending();
  // exclusion_ works as a count that doPending holds against a limit: 0 admits the entry, 1 admits
  // it only for the applications Y7SRV and XRY, and 2 or more keeps it out. The name and opgr
  // lines can add to it.
  if (*value == '\0' || WSQL_stricmp(value, "ATTR") == 0)
    exclusion_ = 0;
  else if (WSQL_stricmp(value, "HIDDEN") == 0)
    exclusion_ = 1;
  else
    exclusion_ = 2;
  return 0;
}

int WSQL_AttributeParser::doAttribute(char* value) {
  RAS1_DECLARE("QOP");
  char* attribute = value;
  // "Obj.Attr" sets the object to "Obj" and the attribute to "Attr"; without a point the object
  // named earlier stays. "A.B.C" leaves "B.C" to become the attribute and raises exclusion_.
  if (char* point = std::strchr(value, '.')) {
    *point = '\0';
    object_.assign(value, strnlen(value, 79));
    attribute = point + 1;
    if (std::strchr(attribute, '.') != nullptr) {
      ++exclusion_;
      RAS1_TRACE(RAS1_ERROR, "Invalid attribute - %s", attribute);
    }
  }
  WSQL_cleanIdentifier(attribute);
  attribute_.assign(attribute, strnlen(attribute, 79));
  return 0;
}

int WSQL_AttributeParser::doColumn(char* value) {
  column_ = Upper(value, 11);
  return 0;
}

int WSQL_AttributeParser::doTable(char* value) {
  if (char* blank = std::strchr(value, ' ')) *blank = '\0';
  table_ = Upper(value, 11);
  return 0;
}

int WSQL_AttributeParser::doApplication(char* value) {
  application_ = Upper(value, 9);
  return 0;
}

int WSQL_AttributeParser::doType(char* value) {
  RAS1_DECLARE("QOP");
  // Type 0, an unknown number and text that is no number all leave type_ as it is, which is 0
  // after a reset; only the unknown number is traced.
  switch (std::atoi(value)) {
    case 0:
      break;
    case 1:
    case 4:
      type_ = 496;
      break;
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      type_ = 452;
      break;
    case 10:
      type_ = 1022;
      break;
    default:
      RAS1_TRACE(RAS1_ERROR, "Unknown column type %s.%s type=%s", application_.c_str(),
                 table_.c_str(), value);
  }
  return 0;
}

int WSQL_AttributeParser::doLength(char* value) {
  length_ = std::atoi(value);
  return 0;
}

int WSQL_AttributeParser::doScale(char* value) {
  scale_ = std::atoi(value);
  return 0;
}

// Tests the application read so far, so the appl line has to come before opgr or be carried over
// from an earlier entry. Text that is no number counts as group 0.
int WSQL_AttributeParser::doGroup(char* value) {
  if (!Is(application_, "Y7SRV") && !Is(application_, "QZJ") && !Is(application_, "XRY") &&
      std::atoi(value) == 0)
    ++exclusion_;
  return 0;
}

int WSQL_AttributeParser::doVale(char* value) { return addHalf(value, true); }

int WSQL_AttributeParser::doVali(char* value) { return addHalf(value, false); }

// A vale or a vali line: begins a pair, or completes the pending one; the same half twice
// loses the pending pair.
int WSQL_AttributeParser::addHalf(char* value, bool shown) {
  RAS1_DECLARE("QOP");
  if (pendingPair_ == nullptr) {
    pendingPair_ = std::make_unique<WSQL_Enum>(shown ? value : nullptr, shown ? nullptr : value);
    if (!pendingPair_->hasVale() && !pendingPair_->hasVali()) pendingPair_.reset();
    return 0;
  }
  // Taking the pair out leaves pendingPair_ null on both paths below, so the next half begins a
  // new pair. "vale Yes" followed by "vali 1" adds one pair to the list.
  std::unique_ptr<WSQL_Enum> pair = std::move(pendingPair_);
  if (shown ? pair->hasVale() : pair->hasVali()) {
    RAS1_TRACE(RAS1_ERROR, shown ? "Error: vale value lost: %s" : "Error: vali value lost: %s",
               shown ? pair->getVale().c_str() : pair->getVali().c_str());
    RAS1_TRACE(RAS1_ERROR, shown ? "Error: vali value missing" : "Error: vale value missing");
    return 0;
  }
  if (shown)
    pair->addVale(value);
  else
    pair->addVali(value);
  // Made with the first full pair, so a column without pairs has no list at all and GetEnumeration
  // hands its input straight back.
  if (!enumeration_) enumeration_ = std::make_unique<WSQL_EnumList>();
  enumeration_->push_back(*pair);
  return 0;
}

int WSQL_AttributeParser::doPending() {
  RAS1_DECLARE("QOP");
  // A column needs both its name and its attribute; the first entr line of a file arrives here
  // with neither, and nothing is stored.
  if (column_.empty() || attribute_.empty()) return 5;
  int status = 0;
  const bool privileged = Is(application_, "Y7SRV") || Is(application_, "XRY");
  if (catalog_ != nullptr && (exclusion_ < 1 || (privileged && exclusion_ < 2))) {
    // At most 9 characters, a point and 11 more make 21, the width WSQL_Table keeps of its name,
    // so the lookup key and the stored name agree. Widening one cut alone would make them differ.
    const std::string key = application_ + "." + table_;
    WSQL_Table* table = catalog_->GetTable(key.c_str());
    if (table == nullptr) {
      auto made = std::make_unique<WSQL_Table>(key.c_str(), object_.c_str(), "");
      RAS1_TRACE(RAS1_DETAIL, "Add table: %s[%s]", key.c_str(), made->getObjectName());
      if (catalog_->AddTable(std::move(made)) != 0) status = 7;
      // Looked up again because made gave its table away: after a failed insert that table is
      // gone, and the catalog holds either none or one that another thread added.
      table = catalog_->GetTable(key.c_str());
    }
    if (table != nullptr) {
      // Filled completely before addColumn, because once it is in the table other threads can
      // reach it through the catalog.
      auto column = std::make_unique<WSQL_Column>(column_.c_str(), attribute_.c_str());
      column->setType(type_);
      column->setEnumeration(std::move(enumeration_));
      column->setScale(scale_);
      table->addColumn(std::move(column));
    }
  }
  resetEntry();
  return status;
}

// Leaves application_, object_ and table_ alone, so entries that do not repeat those lines go on
// filling the same table.
void WSQL_AttributeParser::resetEntry() {
  attribute_.clear();
  column_.clear();
  length_ = 4;
  type_ = 0;
  exclusion_ = 0;
  enumeration_.reset();
  pendingPair_.reset();
  scale_ = 0;
}

void WSQL_AttributeParser::clearEntry() {
  resetEntry();
  application_.clear();
  object_.clear();
  table_.clear();
}
