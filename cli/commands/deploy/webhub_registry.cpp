// setupwebhub's registry step: the data source's slots in the portal server's Environment
// key, changed as the file's were.
#include <memory>
#include <string>
#include <vector>

#include "qclcore/step.h"
#include "qfn/ras1.h"
#include "qplcli/webhub_steps.h"
#include "qreg/registry.h"

namespace qplcli::webhub {

namespace {

struct KeyCloser {
  void operator()(QREG_Key* key) const { QREG_CloseKey(key); }
};
using OpenKey = std::unique_ptr<QREG_Key, KeyCloser>;

enum class Read { kValue, kMissing, kTooLong };

// A REG_SZ value read into kValueLimit bytes; one that does not fit is kTooLong, one that
// is not there or of another type kMissing.
Read ReadValue(QREG_HKEY key, const std::string& name, std::string* value) {
  char data[kValueLimit];
  uint32_t type = 0;
  uint32_t length = sizeof data;
  const int32_t status = QREG_QueryValue(key, name.c_str(), &type, data, &length);
  if (status == QREG_MORE_DATA) return Read::kTooLong;
  if (status != QREG_SUCCESS || type != QREG_SZ || length > sizeof data) return Read::kMissing;
  value->assign(data, length);
  while (!value->empty() && value->back() == '\0') value->pop_back();
  return Read::kValue;
}

bool WriteValue(QREG_HKEY key, const std::string& name, const std::string& value) {
  return QREG_SetValue(key, name.c_str(), QREG_SZ, value.c_str(),
                       static_cast<uint32_t>(value.size() + 1)) == QREG_SUCCESS;
}

enum State { kUntouched = 0, kRewrite = 1, kDelete = 2 };

struct Entry {
  std::string slot;
  std::string text;  // clear, then the new cipher tag for kRewrite
  State state = kUntouched;
};

std::string Message(const char* id, const std::vector<std::string>& parameters) {
  return qcl::MessageRequest(id, 'S', parameters);
}

// Carries out the chosen change; its message is left in the buffer.
int Execute(Operation operation, const std::vector<Entry>& entries, std::string_view name,
            const std::vector<Property>& properties, long nextFree, QREG_HKEY key, char** request) {
  const std::string dsn(name);
  if (!Confirm(operation, "", name, properties, true)) return 0;
  if (operation == kRemove) {
    for (const Entry& entry : entries) {
      if (entry.state != kDelete) continue;
      if (QREG_DeleteValue(key, entry.slot.c_str()) != QREG_SUCCESS) {
        qcl::LeaveText(request, Message("033E", {dsn}));
        return 8;
      }
    }
    qcl::LeaveText(request, Message("023I", {dsn}));
    return 0;
  }
  if (operation == kAdd) {
    if (nextFree < 1) {
      qcl::LeaveText(request, Message("034E", {dsn}));
      return 6;
    }
    std::string tag;
    const int result = Encipher(NewConnectionText(name, properties), &tag, request);
    if (result != 0) return result;
    if (!WriteValue(key, SlotName(nextFree), tag)) {
      qcl::LeaveText(request, Message("030E", {dsn}));
      return 8;
    }
    qcl::LeaveText(request, Message("029I", {dsn, PropertiesText(properties)}));
    return 0;
  }
  for (const Entry& entry : entries) {
    if (entry.state != kRewrite) continue;
    if (!WriteValue(key, entry.slot, entry.text)) {
      qcl::LeaveText(request, Message("027E", {dsn}));
      return 8;
    }
  }
  qcl::LeaveText(request, Message("026I", {dsn, PropertiesText(properties)}));
  return 0;
}

}  // namespace

int UpdateRegistry(std::string_view name, const std::vector<Property>& properties, bool remove,
                   char** request) {
  RAS1_DECLARE("QCL");
  QREG_HKEY opened = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kEnvironmentKey, QREG_KEY_ALL_ACCESS, &opened) !=
      QREG_SUCCESS) {
    RAS1_TRACE(RAS1_ERROR, "The portal server's Environment key cannot be opened");
    qcl::LeaveText(request, "099E@S");
    return 8;
  }
  const OpenKey key(opened);
  std::string list;
  if (ReadValue(opened, kSlotListKey, &list) != Read::kValue) {
    RAS1_TRACE(RAS1_ERROR, "The Environment key has no slot list");
    qcl::LeaveText(request, "099E@S");
    return 100;
  }
  const std::vector<std::string> words = SlotListWords(list);
  std::vector<Entry> entries;
  long nextFree = 1;
  for (const std::string& slot : words) {
    if (!IsSlotName(slot)) continue;
    std::string tag;
    const Read read = ReadValue(opened, slot, &tag);
    if (read == Read::kMissing) continue;
    // A value too long to read is still a used slot; it is never changed.
    if (!remove) nextFree = NextFreeSlot(slot, nextFree, words);
    if (read == Read::kTooLong) {
      RAS1_TRACE(RAS1_DETAIL, "The value %s is longer than %u bytes and stays as it is",
                 slot.c_str(), kValueLimit);
      continue;
    }
    std::string clear;
    if (Decipher(tag, &clear, request) != 0) return 8;
    entries.push_back({slot, clear});
  }
  bool matched = false;
  bool changed = false;
  for (Entry& entry : entries) {
    const MergeOutcome merged = Merge(&entry.text, name, properties, remove, false);
    if (!merged.matched) continue;
    matched = true;
    if (remove) {
      entry.state = kDelete;
    } else if (merged.changed) {
      std::string tag;
      const int result = Encipher(entry.text, &tag, request);
      if (result != 0) {
        DisplayRequest(request);
        return result;
      }
      entry.text = tag;
      entry.state = kRewrite;
      changed = true;
    }
  }
  int result = 0;
  if (matched && (remove || changed)) {
    result =
        Execute(remove ? kRemove : kUpdate, entries, name, properties, nextFree, opened, request);
  } else if (!matched && !remove) {
    result = Execute(kAdd, entries, name, properties, nextFree, opened, request);
  } else if (!matched) {
    qcl::LeaveText(request, Message("024E", {std::string(name)}));
  }
  DisplayRequest(request);
  return result;
}

}  // namespace qplcli::webhub
