// The reader of attribute files: keeps, of each entry of the files, which column of which
// table carries which attribute, and adds it to a catalog. Every step is virtual so that
// a caller may replace one.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qsoap/catalog.h"

class WSQL_AttributeParser {
 public:
  // Longest line read; the rest of a longer line is skipped.
  static constexpr size_t kLineLength = 1023;

  explicit WSQL_AttributeParser(WSQL_Catalog* catalog);
  virtual ~WSQL_AttributeParser();
  WSQL_AttributeParser(const WSQL_AttributeParser&) = delete;
  WSQL_AttributeParser& operator=(const WSQL_AttributeParser&) = delete;

  // One file: 0, or 8 when it cannot be opened.
  virtual int parseFile(const char* directory, const char* fileName);
  // Every attribute file of the directory (none: those ATTRLIB or JQ_ATTRLIB designate):
  // the last file's status, or the listing's.
  virtual int parseDir(const char* directory);
  // Each attribute file of the directory (a member whose name holds "atr" or "ATR"), with
  // the directory it is in: 0, or the listing's status.
  int forEachFile(
      const char* directory,
      const std::function<void(const std::string& in, const std::string& member)>& each);
  virtual int openFile(const char* fullName);
  // 0, 2 without an open file, 5 at the end.
  virtual int readLine(char* buffer, size_t size);
  virtual int closeFile();
  virtual const char* getDirectoryVariable();
  virtual const char* getDirectory();
  virtual std::string getFullName(const char* directory, const char* fileName);
  virtual int parseLine(char* line);
  // Stores the pending entry: 0, 5 without column or attribute, 7 when it cannot be added.
  virtual int doPending();
  virtual int doUnknown(char* value);
  virtual int doEntry(char* value);
  virtual int doAttribute(char* value);
  virtual int doColumn(char* value);
  virtual int doTable(char* value);
  virtual int doType(char* value);
  virtual int doLength(char* value);
  virtual int doApplication(char* value);
  virtual int doGroup(char* value);
  virtual int doVale(char* value);
  virtual int doVali(char* value);
  virtual int doScale(char* value);

  // Leading blanks and trailing blanks, carriage returns and line feeds removed in place.
  static char* trim(char* value);

 private:
  int addHalf(char* value, bool shown);
  void clearEntry();
  void resetEntry();

  WSQL_Catalog* catalog_;
  std::FILE* file_ = nullptr;
  std::string application_;
  std::string object_;
  std::string attribute_;
  std::string table_;
  std::string column_;
  int length_ = 4;
  int type_ = 0;
  int exclusion_ = 0;
  int scale_ = 0;
  std::unique_ptr<WSQL_EnumList> enumeration_;
  std::unique_ptr<WSQL_Enum> pendingPair_;
};

// The directories the engine's attribute files are read from (ATTRLIB or JQ_ATTRLIB), as
// the catalog's load lists them.
std::vector<std::string> WSQL_AttributeDirectories();
