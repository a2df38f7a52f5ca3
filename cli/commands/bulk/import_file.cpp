// One bulk object file read back: its text, the checks of a plain file, the hub's columns
// and values, and the statements of the object.
#include "qclbulk/import_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/ustdio.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qbscore/cry.h"
#include "qclcore/statement.h"
#include "qclcore/text_utilities.h"
#include "qclcore/xml_document.h"

namespace qcl::bulk {

namespace {

constexpr int32_t kReadUnits = 2048;

const char* const kSituationColumns[] = {
    "ADVISE",     "AFFINITIES", "ALERTLIST", "AUTOSOPT", "AUTOSTART",  "CMD",       "DESTNODE",
    "HUB",        "LOCFLAG",    "LSTCCSID",  "LSTDATE",  "LSTRELEASE", "LSTUSRPRF", "NOTIFYARGS",
    "NOTIFYOPTS", "OBJECTLOCK", "PDT",       "PRNAMES",  "QIBSCOPE",   "REEV_DAYS", "REEV_TIME",
    "REFLEXOK",   "SENDMSGQ",   "SITINFO",   "SITNAME",  "SOURCE",     "TEXT"};
const char* const kDescriptionColumns[] = {
    "AFFINITIES", "AUTOSTART", "COMPOPT",    "HNOCOL",    "HUB",        "LMTRESTART",  "LOCFLAG",
    "LSTCCSID",   "LSTDATE",   "LSTRELEASE", "LSTUSRPRF", "OBJECTLOCK", "PCYNAME",     "PCYOPT",
    "QIBCLASSID", "QIBSCOPE",  "RESERVED",   "SOURCE",    "TEXT",       "DISTRIBUTION"};
const char* const kActivityColumnNames[] = {
    "ACTINFO", "ACTINFO2", "ACTNAME", "ATTRIBUTES", "AUTOSOPT",  "CCTKEY",   "CMD",    "LOCFLAG",
    "LSTDATE", "NOCOL",    "NOCOL1",  "PCYNAME",    "PREDSPECS", "RESERVED", "SOURCE", "TYPESTR"};

template <size_t N>
bool OneOf(const char* const (&list)[N], std::string_view tag) {
  return std::find(std::begin(list), std::end(list), tag) != std::end(list);
}

std::string_view Tag(QOP_DOMNode* node) {
  return node->getTagname() != nullptr ? std::string_view(node->getTagname()) : std::string_view();
}

std::string Value(QOP_DOMNode* node) {
  return node->getValue() != nullptr ? std::string(node->getValue(), node->getValueLength())
                                     : std::string();
}

std::vector<QOP_DOMNode*> Children(QOP_DOMNode* node) {
  std::vector<QOP_DOMNode*> children;
  for (QOP_DOMNode* child = node->getFirstChild(); child != nullptr; child = node->getNextChild())
    children.push_back(child);
  return children;
}

bool Digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidSituationChild(QOP_DOMNode* child) {
  const std::string_view tag = Tag(child);
  const std::string value = Value(child);
  if (tag == "SITNAME" || tag == "PDT") return !value.empty();
  if (tag == "ALERTLIST") return value.empty() || value == "*NO" || value == "*YES";
  if (tag == "HUB") return value.empty() || value == "Y" || value == "N";
  if (tag == "AUTOSTART") return value == "*YES" || value == "*NO" || value == "*SYN";
  if (tag == "QIBSCOPE") return value.size() <= 1;
  if (tag == "REEV_DAYS") return value.empty() || (value.size() <= 3 && Digits(value));
  if (tag == "REEV_TIME") {
    if (value.empty()) return true;
    if (value.size() != 6 || !Digits(value)) return false;
    return std::stoi(value.substr(0, 2)) <= 23 && std::stoi(value.substr(2, 2)) <= 59 &&
           std::stoi(value.substr(4, 2)) <= 59;
  }
  return tag == "DISTRIBUTION" || OneOf(kSituationColumns, tag);
}

// Column names go into statements as they stand: letters, digits and "_" only.
bool PlainName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

struct CryText {
  explicit CryText(char* text) : text(text) {}
  ~CryText() {
    if (text != nullptr) CRY_Free(text);
  }
  CryText(const CryText&) = delete;
  CryText& operator=(const CryText&) = delete;
  char* text;
};

bool Decipher(std::string cipher, std::string* plain, std::string* failure) {
  char* out = nullptr;
  if (decriptFile(cipher.data(), &out, failure) != 0 || out == nullptr) return false;
  const CryText owner(out);
  plain->assign(out);
  return true;
}

bool DecipherText(ObjectKind kind, const std::string& text, std::string* plain,
                  std::string* failure) {
  if (kind == ObjectKind::kSituation) return Decipher(text, plain, failure);
  plain->clear();
  for (const std::string& line : DocumentLines(text)) {
    std::string part;
    if (!Decipher(line, &part, failure)) return false;
    *plain += part + "\n";
  }
  return true;
}

std::vector<QOP_DOMNode*> Tables(QOP_DOMNode* node) {
  std::vector<QOP_DOMNode*> tables;
  if (node == nullptr) return tables;
  if (Tag(node) == "TABLE") tables.push_back(node);
  for (QOP_DOMNode* child : Children(node)) {
    auto inner = Tables(child);
    tables.insert(tables.end(), inner.begin(), inner.end());
  }
  return tables;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : separator) + parts[i];
  return text;
}

}  // namespace

int ReadImportFile(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 9;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return 9;
  }
  if (static_cast<unsigned long long>(info.st_size) > kImportFileLimit) {
    close(fd);
    return 6;
  }
  FILE* stream = fdopen(fd, "r");
  if (stream == nullptr) {
    close(fd);
    return 9;
  }
  UFILE* file = u_finit(stream, nullptr, "UTF-8");
  if (file == nullptr) {
    std::fclose(stream);
    return 9;
  }
  std::u16string wide;
  UChar buffer[kReadUnits];
  bool over = false;
  while (u_fgets(buffer, kReadUnits, file) != nullptr) {
    wide.append(reinterpret_cast<const char16_t*>(buffer), u_strlen(buffer));
    // A file that grew since it was looked at is still read only so far.
    if (wide.size() > kImportFileLimit) {
      over = true;
      break;
    }
  }
  u_fclose(file);
  std::fclose(stream);
  if (over) return 6;
  if (wide.empty()) return 8;
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(nullptr, 0, &length, reinterpret_cast<const UChar*>(wide.data()),
                     static_cast<int32_t>(wide.size()), 0xFFFD, nullptr, &status);
  text->assign(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(text->data(), length, nullptr, reinterpret_cast<const UChar*>(wide.data()),
                     static_cast<int32_t>(wide.size()), 0xFFFD, nullptr, &status);
  return U_FAILURE(status) ? 8 : 0;
}

int validateSitExport(QOP_DOMNode* root) {
  if (root == nullptr || Tag(root) != "TABLE") return 6;
  QOP_DOMNode* row = root->getFirstChild();
  if (row == nullptr || Tag(row) != "ROW") return 6;
  const auto children = Children(row);
  if (children.size() != 27 && children.size() != 28) return 6;
  for (QOP_DOMNode* child : children)
    if (!ValidSituationChild(child)) return 6;
  return 0;
}

int validatePcyExport(const std::string& text) {
  QOP_XML document;
  if (document.parseMessage(text.c_str(), static_cast<int>(text.size())) != 0) return 8;
  QOP_DOMNode* root = document.getRoot();
  if (root == nullptr || Tag(root) != "POLICY") return 6;
  const auto tables = Children(root);
  if (tables.size() != 2 || Tag(tables[0]) != "TABLE" || Tag(tables[1]) != "TABLE") return 6;
  std::optional<std::string> name;
  size_t activities = 0;
  for (QOP_DOMNode* table : tables) {
    for (QOP_DOMNode* row : Children(table)) {
      const auto columns = Children(row);
      if (Tag(row) != "ROW") return 6;
      if (columns.size() == 19 || columns.size() == 20) {
        if (name || activities != 0) return 6;  // one description, before the activities
        for (QOP_DOMNode* column : columns) {
          const std::string_view tag = Tag(column);
          const std::string value = Value(column);
          if (!OneOf(kDescriptionColumns, tag)) return 6;
          if (tag == "PCYNAME") {
            if (value.empty()) return 6;
            name = value;
          } else if (tag == "HUB" && !(value.empty() || value == "Y" || value == "N")) {
            return 6;
          } else if ((tag == "AUTOSTART" || tag == "COMPOPT" || tag == "LMTRESTART") &&
                     value != "*YES" && value != "*NO") {
            return 6;
          } else if (tag == "QIBSCOPE" && value.size() > 1) {
            return 6;
          }
        }
        if (!name) return 6;
      } else if (columns.size() == 16) {
        if (!name) return 6;
        for (QOP_DOMNode* column : columns) {
          if (!OneOf(kActivityColumnNames, Tag(column))) return 6;
          if (Tag(column) == "PCYNAME" && Value(column) != *name) return 6;
        }
        ++activities;
      } else {
        return 6;
      }
    }
  }
  return name && activities > 0 ? 0 : 6;
}

void constructValues(QOP_DOMNode* row, ImportObject* object) {
  bool user = false, classId = false;
  for (QOP_DOMNode* child : Children(row)) {
    const std::string tag(Tag(child));
    std::string value = Value(child);
    if (tag == "DISTRIBUTION") {
      object->distribution = value;
      continue;
    }
    if (tag == "LSTUSRPRF") {
      user = true;
      value = kImportingUser;
    } else if (tag == "QIBCLASSID") {
      classId = true;
      value = "5140";
    } else if (tag == "SITNAME") {
      object->name = value;
    } else if (value.empty()) {
      if (tag == "CMD" || tag == "SENDMSGQ") value = "*NONE";
      if (tag == "REEV_DAYS") value = "0";
      if (tag == "REEV_TIME") value = "001500";
    }
    object->columns.push_back(tag);
    object->values.push_back(value);
  }
  if (!user) {
    object->columns.push_back("LSTUSRPRF");
    object->values.push_back(kImportingUser);
  }
  if (!classId) {
    object->columns.push_back("QIBCLASSID");
    object->values.push_back("5140");
  }
}

int constructPolicyValues(const std::string& text, ImportObject* object) {
  QOP_XML document;
  if (document.parseMessage(text.c_str(), static_cast<int>(text.size())) != 0) return 8;
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;
  for (QOP_DOMNode* table : Tables(document.getRoot())) {
    for (QOP_DOMNode* row : Children(table)) {
      if (Tag(row) != "ROW") continue;
      const auto columns = Children(row);
      if (columns.size() == 19 || columns.size() == 20) {
        for (QOP_DOMNode* column : columns) {
          const std::string tag(Tag(column));
          std::string value = Value(column);
          if (tag == "DISTRIBUTION") {
            object->distribution = value;
            continue;
          }
          if (tag == "LSTUSRPRF")
            value = kImportingUser;
          else if (tag == "QIBCLASSID")
            value = "5130";
          else if (tag == "PCYNAME")
            object->name = value;
          if (value.empty()) value = " ";
          object->columns.push_back(tag);
          object->values.push_back(value);
        }
      } else if (columns.size() == 16) {
        std::vector<std::pair<std::string, std::string>> record;
        for (QOP_DOMNode* column : columns) {
          std::string tag(Tag(column)), value = Value(column);
          if (object->activityColumns.size() < 16 &&
              std::find(object->activityColumns.begin(), object->activityColumns.end(), tag) ==
                  object->activityColumns.end())
            object->activityColumns.push_back(tag);
          record.emplace_back(tag, value.empty() ? " " : value);
        }
        rows.push_back(std::move(record));
      }
    }
  }
  std::sort(object->activityColumns.begin(), object->activityColumns.end());
  for (const auto& record : rows) {
    std::vector<std::string> values;
    for (const std::string& column : object->activityColumns) {
      auto found = std::find_if(record.begin(), record.end(),
                                [&](const auto& pair) { return pair.first == column; });
      values.push_back(found != record.end() ? found->second : " ");
    }
    object->activities.push_back(std::move(values));
  }
  return 0;
}

int BuildImportObject(ObjectKind kind, const std::string& text, bool checked,
                      ImportObject* object) {
  *object = ImportObject();
  if (kind == ObjectKind::kSituation) {
    QOP_XML document;
    if (document.parseMessage(text.c_str(), static_cast<int>(text.size())) != 0) return 8;
    QOP_DOMNode* root = document.getRoot();
    if (root == nullptr) return 6;
    if (checked && validateSitExport(root) != 0) return 6;
    QOP_DOMNode* row = root->getFirstChild();
    if (row == nullptr) return 6;
    constructValues(row, object);
    if (object->name.empty() || object->name.size() > kSituationNameLength) return 6;
  } else {
    if (checked && validatePcyExport(text) != 0) return 6;
    if (constructPolicyValues(text, object) != 0) return 8;
    if (object->name.empty() || object->name.size() > kPolicyNameLength) return 6;
  }
  return 0;
}

int ProcessImportText(ObjectKind kind, std::string text, ImportObject* object,
                      std::string* cipherFailure) {
  *object = ImportObject();
  if (text.compare(0, 4, "{AES") != 0) return BuildImportObject(kind, text, true, object);
  std::string plain;
  if (!DecipherText(kind, text, &plain, cipherFailure)) return 6;
  return BuildImportObject(kind, plain, false, object);
}

const std::vector<std::string>& constructObjAccl() {
  static const std::vector<std::string> columns = {
      "ACTIVATION", "HUB",   "LOCFLAG",  "LSTDATE",    "LSTRELEASE", "LSTUSRPRF",
      "NETID",      "NODEL", "OBJCLASS", "OBJECTLOCK", "OBJNAME",    "QIBCLASSID"};
  return columns;
}

std::optional<std::string> RowInsert(const char* table, const std::vector<std::string>& columns,
                                     const std::vector<std::string>& values,
                                     const std::vector<std::string>& national,
                                     const char* separator) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!PlainName(columns[i])) return std::nullopt;
    const std::string& value = i < values.size() ? values[i] : std::string();
    std::string text;
    if (value == kImportingUser) {
      text = std::string("\"") + kImportingUser + "\"";
    } else {
      const auto quoted = qcl::HubText(value, true);
      if (!quoted) return std::nullopt;
      text = *quoted;
    }
    if (std::find(national.begin(), national.end(), columns[i]) != national.end())
      text = "N" + text;
    texts.push_back(std::move(text));
  }
  return qcl::CdataSection(std::string("INSERT INTO ") + table + "(" + Joined(columns, separator) +
                           ") VALUES (" + Joined(texts, separator) + ")");
}

std::optional<std::vector<std::string>> DistributionInserts(ObjectKind kind,
                                                            const std::string& object,
                                                            const std::string& names) {
  std::vector<std::string> inserts;
  const std::string objectClass = kind == ObjectKind::kSituation ? "5140" : "5130";
  size_t at = 0;
  while (at <= names.size()) {
    size_t end = names.find(',', at);
    if (end == std::string::npos) end = names.size();
    std::string piece = names.substr(at, end - at);
    at = end + 1;
    char* start = piece.data();
    trimTheString(&start);
    const std::string node(start);
    if (node.empty()) continue;
    std::vector<std::string> texts;
    for (const std::string& column : constructObjAccl()) {
      std::string value;
      if (column == "NODEL")
        value = node;
      else if (column == "OBJCLASS")
        value = objectClass;
      else if (column == "OBJNAME")
        value = object;
      else if (column == "QIBCLASSID")
        value = "5535";
      else if (column == "HUB")
        value = "Y";
      if (column == "LSTUSRPRF") {
        texts.push_back(std::string("\"") + kImportingUser + "\"");
        continue;
      }
      const auto quoted = qcl::HubText(value, false);
      if (!quoted) return std::nullopt;
      texts.push_back(*quoted);
    }
    inserts.push_back("INSERT INTO Y7SRV.TOBJACCL(" + Joined(constructObjAccl(), " ,") +
                      ") VALUES (" + Joined(texts, " ,") + ")");
  }
  return inserts;
}

std::optional<ImportStatements> BuildStatements(ObjectKind kind, const ImportObject& object) {
  const auto name = qcl::HubLiteral(object.name, false);
  if (!name) return std::nullopt;
  ImportStatements statements;
  const bool situation = kind == ObjectKind::kSituation;
  auto deletion = [&](const char* table, const char* classId, const char* where) {
    return std::string("DELETE FROM Y7SRV.") + table +
           " WHERE SYSTEM.PARMA('QIBUSER','&QIBUSER',10) AND SYSTEM.PARMA('QIBCLASSID', '" +
           classId + "', 4) AND " + where + *name;
  };
  if (situation) {
    statements.exists = {"SELECT SITNAME FROM Y7SRV.TSITDESC WHERE SITNAME =" + *name};
    statements.deletions = {deletion("TSITDESC", "5140", "SITNAME="),
                            deletion("TOBJACCL", "5535", "OBJCLASS='5140' AND OBJNAME=")};
    const auto insert = RowInsert("Y7SRV.TSITDESC", object.columns, object.values,
                                  {"ADVISE", "CMD", "PDT", "TEXT"}, " ,");
    if (!insert) return std::nullopt;
    statements.insert = *insert;
  } else {
    statements.exists = {"SELECT PCYNAME FROM Y7SRV.TPCYDESC WHERE PCYNAME =" + *name,
                         "SELECT PCYNAME FROM Y7SRV.TACTYPCY WHERE PCYNAME =" + *name};
    statements.deletions = {deletion("TPCYDESC", "5130", "PCYNAME="),
                            deletion("TACTYPCY", "5130", "PCYNAME="),
                            deletion("TOBJACCL", "5535", "OBJCLASS='5130' AND OBJNAME=")};
    const auto insert = RowInsert("Y7SRV.TPCYDESC", object.columns, object.values, {"TEXT"}, ",");
    if (!insert) return std::nullopt;
    statements.insert = *insert;
    for (const auto& record : object.activities) {
      const auto activity = RowInsert("Y7SRV.TACTYPCY", object.activityColumns, record,
                                      {"ACTINFO", "ACTINFO2", "CMD"}, ",");
      if (!activity) return std::nullopt;
      statements.activities.push_back(*activity);
    }
  }
  if (!object.distribution.empty()) {
    auto rows = DistributionInserts(kind, object.name, object.distribution);
    if (!rows) return std::nullopt;
    statements.distribution = std::move(*rows);
  }
  return statements;
}

}  // namespace qcl::bulk
