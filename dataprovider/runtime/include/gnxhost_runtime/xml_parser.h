// A small in-place XML reader for agent definitions and peer messages: elements with
// double-quoted attributes, empty-element tags, text, comments, declarations, the five
// predefined entities and numeric character references. No validation, namespaces,
// CDATA sections or document type declarations.
#pragma once

#include <cstdint>
#include <memory>

#include "gnxhost_runtime/ptr_vector.h"
#include "gnxhost_runtime/string_hashtable.h"

namespace gnxhost {

class Metric;

// Receives what the parser finds. Names, values and texts point into the document
// buffer; the attribute table is emptied as soon as the tag's callbacks return.
class XMLHandler {
 public:
  virtual ~XMLHandler() = default;
  virtual void startElement(const char* name, const StringHashtable& attributes) {}
  virtual void endElement(const char* name) {}
  virtual void characters(const char* text) {}
  virtual void fatalError(const char* message) {}

  // Formats the message ("%s" placeholders) and passes it to fatalError.
  void reportError(const char* format, const char* first = nullptr, const char* second = nullptr);
};

// The base of the agent-definition element parsers, with the shared attribute readers.
class XMLConfigParser : public XMLHandler {
 public:
  // Fills the metric from the attribute table of a metric element.
  static void initializeMetric(Metric* metric, const StringHashtable& attributes);
  // True exactly when the attribute is present with the value "true".
  static bool getBooleanAttribute(const StringHashtable& attributes, const char* name);
};

class SimpleXMLParser {
 public:
  // Elements open at once; one more is an error, so that a document cannot make the
  // parser hold (and its handlers track) an unbounded stack.
  static constexpr int32_t kMaxDepth = 256;

  explicit SimpleXMLParser(XMLHandler* handler) : handler_(handler) {}
  // Parses the whole NUL-terminated, writable document in place; false after the first
  // error (reported through the handler's fatalError).
  bool parse(char* document);
  // The line (from 1) where the last parse stopped with an error; 0 when it did not.
  uint32_t errorLine() const { return error_line_; }
  // Replaces the references of the text in place; false after reporting an error.
  static bool decodeEntities(XMLHandler* handler, char* text);

 private:
  bool parseTag(char*& p, char* end);
  bool readAttributes(char* name, char*& p, char* end);
  // Makes name the innermost open element; false (reported) past kMaxDepth.
  bool open(char* name);
  bool fail(const char* format, const char* first = nullptr, const char* second = nullptr);
  void noteErrorLine();

  XMLHandler* handler_;
  PtrVector open_elements_;
  StringHashtable attributes_{64};
  const char* document_ = nullptr;
  const char* at_ = nullptr;  // where the tag or text being read begins
  uint32_t error_line_ = 0;
};

}  // namespace gnxhost
