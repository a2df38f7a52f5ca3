// Message rows and their bounded history.
#include "qgn/message_store.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base_settings.h"
#include "qfn/bss1.h"
#include "qfn/fixed_field.h"
#include "qfn/ras1.h"
#include "qgn/ffdc.h"
#include "qgn/framework.h"

namespace {

const QGN_MessageField& MessageField() { return QGN_MESSAGE_FIELDS[6]; }

void SetField(char* row, const QGN_MessageField& f, const std::string& value) {
  qfn::CopyToField(row + f.offset, f.length, value, qfn::Pad::kBlank);
}

const QGN_MessageField* Keyword(const std::string& name) {
  for (const QGN_MessageField& f : QGN_MESSAGE_FIELDS) {
    if (Novem_CaseCompare(name.c_str(), f.keyword) == 0) return &f;
  }
  return nullptr;
}

// Appends ";" and the token after the message's last non-blank character.
void Continue(char* row, const std::string& token) {
  const QGN_MessageField& f = MessageField();
  char* field = row + f.offset;
  size_t used = f.length;
  while (used > 0 && field[used - 1] == ' ') --used;
  std::string more = ";" + token;
  size_t n = more.size() < f.length - used ? more.size() : f.length - used;
  memcpy(field + used, more.data(), n);
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(';', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

MessageList::MessageList() : LinkedList(nullptr) {
  limit_ = static_cast<int>(qfn::ReadSetting(qgn_base_settings::kMaxMessageHistory));
}

MessageList::~MessageList() {
  while (void* row = RemoveFirst()) free(row);
}

int MessageList::ParseMessage(const char* text, char* row) {
  RAS1_DECLARE("QGN");
  std::string whole(text);
  std::vector<std::string> tokens = Split(whole);
  if (tokens.front().find('=') == std::string::npos) {
    // The plain form: [severity;[category;]]message.
    size_t first = whole.find(';');
    if (first == std::string::npos) {
      SetField(row, MessageField(), whole);
    } else {
      SetField(row, QGN_MESSAGE_FIELDS[3], whole.substr(0, first));
      size_t second = whole.find(';', first + 1);
      if (second == std::string::npos) {
        SetField(row, MessageField(), whole.substr(first + 1));
      } else {
        SetField(row, QGN_MESSAGE_FIELDS[4], whole.substr(first + 1, second - first - 1));
        SetField(row, MessageField(), whole.substr(second + 1));
      }
    }
    return 0;
  }
  bool messageOpen = false;
  for (const std::string& token : tokens) {
    if (token.empty()) continue;
    size_t equals = token.find('=');
    if (equals == std::string::npos) {
      if (messageOpen) {
        Continue(row, token);
      } else {
        RAS1_TRACE(RAS1_ERROR, "Invalid format in token %s, ignoring...", token.c_str());
      }
      continue;
    }
    const QGN_MessageField* f = Keyword(token.substr(0, equals));
    if (f == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Unknown keyword %s, continuing...", token.substr(0, equals).c_str());
      continue;
    }
    SetField(row, *f, token.substr(equals + 1));
    messageOpen = f == &MessageField();
  }
  return 0;
}

int MessageList::StoreMessage(const char* row) {
  RAS1_DECLARE("QGN");
  char* slot = nullptr;
  if (NumEntries() < limit_) {
    slot = static_cast<char*>(malloc(QGN_MESSAGE_ROW));
    if (slot == nullptr) return static_cast<int>(VEXO_STATUS_NO_STORAGE);
  } else {
    slot = static_cast<char*>(RemoveFirst());
    if (slot == nullptr) return static_cast<int>(VEXO_STATUS_NO_STORAGE);
  }
  memcpy(slot, row, QGN_MESSAGE_ROW);
  if (AppendEntry(slot) != 0) {
    free(slot);
    return static_cast<int>(VEXO_STATUS_NO_STORAGE);
  }
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Adding msg data row @%p to list:", static_cast<void*>(slot));
    RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\t{\n");
    RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\toriginnode=\"%.32s\"\n", slot);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\tsitname=\"%.32s\"\n", slot + 32);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\ttable=\"%.20s\"\n", slot + 64);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\tseverity=\"%.16s\"\n", slot + 84);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\tcategory=\"%.16s\"\n", slot + 100);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\ttimestamp=\"%.16s\"\n", slot + 116);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\tmessage=\"%.256s\"\n", slot + 132);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\t{\n");
  }
  return 0;
}

int CheckForPZLSitname(const char* sitname) {
  RAS1_DECLARE("QGN");
  if (sitname == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input sitname is null.");
    return 0;
  }
  size_t n = strnlen(sitname, 32);
  if (n < 16) return 0;
  for (size_t i = n - 16; i < n; ++i) {
    if (sitname[i] < '0' || sitname[i] > '9') return 0;
  }
  RAS1_TRACE(RAS1_DETAIL, "Detected Console situation: \"%.32s\"", sitname);
  return 1;
}
