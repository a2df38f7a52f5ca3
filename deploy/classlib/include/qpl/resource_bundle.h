// QPL::ResourceBundle: a file of key=value lines read into a map. Lines starting with the
// bundle's comment character, lines without "=" and empty lines are skipped; keys and
// values lose white space at their ends; a later key replaces an earlier one.
#pragma once

#include "qpl/array.h"
#include "qpl/hash_maps.h"
#include "qpl/string.h"

namespace QPL {

class ResourceBundleException {
 public:
  explicit ResourceBundleException(const String& message) : message_(message) {}
  virtual ~ResourceBundleException();
  String getErrorMessage() const { return message_; }

 private:
  String message_;
};

class ResourceBundle {
 public:
  // Throws ResourceBundleException "Unable to read file: <path>" when the file cannot
  // be read.
  ResourceBundle(const String& path, char comment);
  // The copy shares the source's values without owning them; use it while the source lives.
  ResourceBundle(const ResourceBundle& other);
  ResourceBundle& operator=(const ResourceBundle& other);
  virtual ~ResourceBundle();

  // The stored value, or null; the bundle keeps it.
  const String* getValue(const String& key) const;
  Array<String> getKeys() const { return values_.getKeys(); }

 private:
  void parseBuffer(char* buffer);
  void parseKeyValue(const char* line);

  StrPtrMap values_;
  char comment_;
};

}  // namespace QPL
