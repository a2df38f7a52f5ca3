// A recording double of the runtime table for the data model's tests: it answers a
// registration at once with the scenario's state, releases I/O entries as the file
// provider does, and records what the model asked for (provider-log messages, validation
// messages, server starts, SNMP and socket calls) for the test to check as tables. Its
// internal routing blocks are found by name on the anchor and freed with the double.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "xdpudp/model.h"

namespace xdpudp::testing {

struct LogMessage {
  int number;
  std::vector<std::string> inserts;  // the texts given, "(null)" for a missing one
  bool operator==(const LogMessage&) const = default;
};

struct ValidationMessage {
  int number;
  std::string argument;  // "(null)" when none
  bool operator==(const ValidationMessage&) const = default;
};

// One call of the table other than the provider log: its name and what it concerned
// ("Register ORDERS", "FileServer", "SNMPapplOffline ORDERS" ...).
struct Call {
  std::string name;
  std::string detail;
  bool operator==(const Call&) const = default;
};

// For test failure messages.
inline std::ostream& operator<<(std::ostream& out, const LogMessage& m) {
  out << "{" << m.number;
  for (const std::string& insert : m.inserts) out << ", " << insert;
  return out << "}";
}
inline std::ostream& operator<<(std::ostream& out, const ValidationMessage& m) {
  return out << "{" << m.number << ", " << m.argument << "}";
}
inline std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << "{" << c.name << ", " << c.detail << "}";
}

class RecordingRuntime {
 public:
  // Registers the double's table and the validation hook; one double at a time.
  RecordingRuntime();
  ~RecordingRuntime();
  RecordingRuntime(const RecordingRuntime&) = delete;
  RecordingRuntime& operator=(const RecordingRuntime&) = delete;

  // The state a registration leaves its source in: 5 or 4 registered, 3 already
  // registered, anything else a failure.
  void AnswerRegistration(int state) { registration_state_ = state; }
  // Whether the file name control of FILE sources can be made.
  void FileSpecControlFails(bool fails) { file_spec_fails_ = fails; }

  std::vector<LogMessage> LogMessages();
  std::vector<ValidationMessage> Validations();
  std::vector<Call> Calls();
  // Calls of that name.
  int Count(const std::string& name);
  void Clear();

 private:
  friend struct RecordingTable;
  void Record(const std::string& name, const std::string& detail);

  std::mutex lock_;
  std::vector<LogMessage> log_;
  std::vector<ValidationMessage> validations_;
  std::vector<Call> calls_;
  std::vector<InternalRoutingBlock*> blocks_;  // made by CreateInternalRoutingBlock
  int registration_state_ = QAVP_Ready;
  bool file_spec_fails_ = false;
};

}  // namespace xdpudp::testing
