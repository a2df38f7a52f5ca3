// A stand-in for the data-server host, written from what the request base relies on: the
// host publishes a service object in slot 54 of the requester context block. The
// object's first word points at the service table, of which entries 3 (environment
// lookup), 5 (setting comparison), 6 (server information) and 8 (numbered setting)
// answer from values the test sets, and entries 10 and 11 register and remove host
// commands; its second word points at the second service table, whose fifth operation,
// the storage hook, records every heap handed to it. Slot 58 holds the probe module
// lists the test sets.
//
// The layouts are declared here on their own, not taken from the request base, so that
// a mistake in either is not repeated on both sides. One host per process, as in life.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace dataserverhost {

// A heap handle as the host receives it: two 32-bit words.
struct HeapHandle {
  uint16_t check;
  uint16_t reserved;
  void* space;
};

class DataServerHost {
 public:
  // Publishes the host in slot 54, making a context block when there is none.
  DataServerHost();
  // Clears slot 54 and pops a block it made.
  ~DataServerHost();
  DataServerHost(const DataServerHost&) = delete;
  DataServerHost& operator=(const DataServerHost&) = delete;

  void SetEnvironment(const std::string& name, const std::string& value);
  void SetSetting(const std::string& name, const std::string& value);
  void SetNumberedSetting(int32_t number, const std::string& text);
  // What entry 12 answers as the host's role (0 until set).
  void SetRole(int32_t role);
  // The node identity (at most 32 characters) and the count the information record shows.
  void SetServerIdentity(const std::string& identity, int32_t count);
  // Entry 6 asked for this object name answers an operator-information block whose second
  // 32-bit word holds the feature flags (0x100 and 0x10: national language support).
  void SetOperatorInformation(const std::string& object, uint32_t features);

  // The probe module lists of slot 58 (a count word, then 33-byte names, then an empty
  // name); names longer than 32 characters fill their entry without an end.
  void SetModuleLists(const std::vector<std::string>& first,
                      const std::vector<std::string>& second);

  // A command the request base registered: its value, and its handler run on an operand.
  using CommandHandler = int32_t (*)(const char* operand, int32_t length);
  bool HasCommand(const std::string& name) const;
  int32_t CommandValue(const std::string& name) const;
  int32_t RunCommand(const std::string& name, const char* operand, int32_t length) const;

  std::vector<HeapHandle> HeapsReceived() const;
  // The object names entry 6 was asked for ("" for null).
  std::vector<std::string> InformationAsked() const;

 private:
  static int32_t Environment(const char* name, const char** value);
  static int32_t CompareSetting(const char* name, const char* value);
  static int32_t ServerInformation(const char* object, void** record, int32_t zero);
  static const char* NumberedSetting(int32_t number);
  static void StorageHook(HeapHandle heap);
  static int32_t AddCommand(const char* name, int32_t length, int32_t value,
                            CommandHandler handler);
  static int32_t RemoveCommand(const char* name, int32_t length);
  static int32_t Role();

  struct Command {
    int32_t value;
    CommandHandler handler;
  };
  // The two lists in the order of slot 58's record.
  struct ModuleLists {
    const void* first;
    const void* second;
  };

  struct InformationRecord {
    char nodeIdentity[32];
    int32_t count;
  };

  mutable std::mutex lock_;
  std::map<std::string, std::string> environment_;
  std::map<std::string, std::string> settings_;
  std::map<int32_t, std::string> numbered_;
  InformationRecord information_{};
  struct OperatorInformation {
    uint32_t words[8];
  };
  std::map<std::string, OperatorInformation> operatorInformation_;
  std::vector<HeapHandle> heaps_;
  std::vector<std::string> informationAsked_;
  std::map<std::string, Command> commands_;
  std::vector<unsigned char> firstList_;
  std::vector<unsigned char> secondList_;
  ModuleLists moduleLists_{};

  int32_t role_ = 0;
  void (*serviceTable_[13])() = {};
  void (*secondTable_[5])() = {};
  void* serviceObject_[2] = {};
  void* pushed_ = nullptr;  // the context block the host made, when there was none
};

}  // namespace dataserverhost
