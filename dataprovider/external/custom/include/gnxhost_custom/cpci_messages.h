// The custom-provider wire messages: the lines the host writes to a client program, the
// splitting of a client's byte stream into lines, and the readers of the lines a client
// sends (registrations, data responses, events and task responses).
//
// Every message is one XML element on one line ended by a line feed. The host escapes every
// attribute value it writes, so that no name or value can change a message's shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gnxhost_host/request_info.h"
#include "gnxhost_runtime/xml_parser.h"

namespace gnxhost::cpci {

// The text with &, <, >, ", ' and the line feed written as entity references.
std::string substituteEntries(std::string_view text);

// ---- host to client (each ends with its line feed) ----

// Without filters the plain form; with a filter list (also an empty one) the form with a
// blank before the first '>' and one requestInfo element per condition.
std::string DataRequest(int32_t id, std::string_view request_started_id, const char* subnode,
                        std::string_view group, const std::vector<RequestInfoEntry>* filters);
std::string StartRequestInfo(std::string_view group, std::string_view request_started_id,
                             const std::vector<RequestInfoEntry>& filters, const char* subnode);
std::string StopRequestInfo(std::string_view group, std::string_view request_started_id,
                            bool shutting_down, const char* subnode);
// Without a user the task element ends with a blank before "/>".
std::string TaskRequest(int32_t id, std::string_view command, const char* user,
                        const char* subnode);
std::string Shutdown();

// ---- client to host ----

enum class LineKind { kRegister, kPureEvent, kDataResponse, kTaskResponse, kUnrecognized };
// By the first characters of the line.
LineKind KindOf(std::string_view line);

// Splits one connection's bytes at line feeds, holding the text after the last one until
// the next read. A line longer than the limit (held text included) fails the stream.
class LineSplitter {
 public:
  explicit LineSplitter(size_t line_limit) : limit_(line_limit) {}
  // Calls on_line for every complete line (without its line feed), in order. False when
  // the held text has passed the limit: the connection is to be closed.
  bool feed(const char* data, size_t length, const std::function<void(std::string&)>& on_line);
  size_t held() const { return partial_.size(); }

 private:
  size_t limit_;
  std::string partial_;
};

// One registered group of a registration.
struct RegisteredGroup {
  std::string name;
  std::string version;  // empty when the element had no ver
};

// Reads a registration line. Groups without a name are left out.
class CPCRegisterXMLHandler : public XMLHandler {
 public:
  // Parses the line (a copy); false when the reader stopped at an error, in which case
  // what was read before it stays.
  bool parse(std::string line);
  void startElement(const char* name, const StringHashtable& attributes) override;
  void fatalError(const char* message) override;

  // 1 without a ver attribute; the number as written otherwise (0 when it is no number).
  int32_t version() const;
  bool threadedAsked() const { return threaded_.has_value(); }
  const std::vector<RegisteredGroup>& groups() const { return groups_; }
  // The launch token of a client the host started (empty without one).
  const std::string& launchToken() const { return token_; }

 private:
  std::optional<std::string> version_;
  std::optional<std::string> threaded_;
  std::string token_;
  std::vector<RegisteredGroup> groups_;
};

// Reads a data response, an event or a task response.
class CPCDataResponseXMLHandler : public XMLHandler {
 public:
  using Row = std::vector<std::string>;

  bool parse(std::string line);
  void startElement(const char* name, const StringHashtable& attributes) override;
  void fatalError(const char* message) override;

  const std::string& attributeGroup() const { return group_; }
  bool hasGroup() const { return has_group_; }
  const std::vector<Row>& rows() const { return rows_; }
  bool hasError() const { return error_; }
  const std::string& errorCode() const { return error_code_; }
  int32_t taskReturnCode() const { return task_rc_; }
  // -1 until an id was read; hasId tells a written -1 apart.
  int32_t id() const { return id_; }
  bool hasId() const { return has_id_; }
  bool hasReturnCode() const { return has_rc_; }
  const std::optional<std::string>& subnode() const { return subnode_; }
  const std::vector<std::string>& outputValues() const { return output_values_; }
  // One entry per output element; empty text for an element without inst.
  const std::vector<std::string>& outputInstances() const { return output_instances_; }

 private:
  std::string group_;
  bool has_group_ = false;
  std::vector<Row> rows_;
  Row* current_ = nullptr;
  bool error_ = false;
  std::string error_code_;
  int32_t task_rc_ = 0;
  bool has_rc_ = false;
  int32_t id_ = -1;
  bool has_id_ = false;
  std::optional<std::string> subnode_;
  std::vector<std::string> output_values_;
  std::vector<std::string> output_instances_;
};

// A decimal 32-bit number, else nothing.
std::optional<int32_t> ParseDecimal(const char* text);

}  // namespace gnxhost::cpci
