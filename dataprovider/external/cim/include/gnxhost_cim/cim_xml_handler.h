// Reads one CIM-XML message body into rows of an attribute group: named instances and
// exported indications become rows (each property matched to the metric whose source name
// it carries), and an ERROR element is kept for the caller.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_results/result_instance.h"
#include "gnxhost_runtime/list_element.h"
#include "gnxhost_runtime/xml_parser.h"

namespace gnxhost {

class CIMXMLHandler : public XMLHandler {
 public:
  // metrics: a cursor over the group's metric list, or null for a reader whose rows are
  // not used (rows then carry no metrics); metric_count: the metrics each row holds.
  CIMXMLHandler(const ListCursor* metrics, int32_t metric_count);

  void startElement(const char* name, const StringHashtable& attributes) override;
  void endElement(const char* name) override;
  void characters(const char* text) override;
  void fatalError(const char* message) override;

  // The rows built so far, in document order; the caller takes them over.
  std::vector<std::unique_ptr<ResultInstance>>& getResultInstances() { return rows_; }
  const std::string& getInstanceName() const { return instance_name_; }
  int32_t getErrorCode() const { return error_code_; }
  const std::string& getErrorDescription() const { return error_description_; }

  // Parses the writable, NUL-terminated body in place with this handler.
  bool read(char* body);

 private:
  enum class State { kOutside, kInstanceName, kInstance };
  enum class Tag { kNone, kKeyValue, kValue };

  void storeValue(const std::string& text);
  void buildRow();

  std::string instance_name_;
  int32_t key_count_ = 0;
  Tag tag_ = Tag::kNone;
  State state_ = State::kOutside;
  std::string name_;
  std::string type_;
  bool have_type_ = false;
  std::map<std::string, std::string> values_;
  std::unique_ptr<ListCursor> metrics_;
  int32_t metric_count_;
  std::vector<std::unique_ptr<ResultInstance>> rows_;
  std::string error_description_;
  int32_t error_code_ = 0;
  bool is_array_ = false;
  bool have_array_value_ = false;
  std::string array_value_;
};

}  // namespace gnxhost
