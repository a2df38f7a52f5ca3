// Test support: a request of a small three-column table whose rows the tests build, a
// one-threshold-per-column predicate, and a text picture of an override tree.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "config_thresh.h"
#include "qgn/predicate.h"
#include "qgn/request.h"
#include "qgnlimits/thresholds.h"
#include "situation_list.h"

namespace limitstest {

// NAME char 16 at 0, VALUE char 16 at 16 (compared as a number), USERPASSWD char 16 at 32.
inline constexpr int kRowSize = 48;
using Thresholds = std::map<std::string, std::string>;

struct Row {
  char bytes[kRowSize];
  Row(const std::string& name, int value, const std::string& password = "") {
    memset(bytes, ' ', sizeof(bytes));
    std::string number = std::to_string(value);
    memcpy(bytes, name.data(), std::min<size_t>(name.size(), 16));
    memcpy(bytes + 16, number.data(), number.size());
    memcpy(bytes + 32, password.data(), std::min<size_t>(password.size(), 16));
  }
};

inline std::string Field(const char* row, int offset) {
  std::string text(row + offset, 16);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class TestRequest : public vexo {
 public:
  static TestRequest* Make(const char* situation) {
    StartDetail start;
    start.detail.sampleType = IntfException;
    start.detail.interval = 60000;
    strncpy(start.detail.situationName, situation, sizeof(start.detail.situationName) - 1);
    start.instructions = std::make_unique<char[]>(1);
    ContextInfo context{1, 0};
    return new TestRequest(std::move(start), &context);
  }
  // Ends the request (its registration owns it).
  void End() { Stop(); }

  // What the last finished command reported.
  void CommandCompleted(VexoAutomationCapsule* capsule) override {
    lastResult = capsule->Results();
    vexo::CommandCompleted(capsule);
  }
  int32_t lastResult = -1;

  void PrintSelf() override {}
  int TakeSample() override { return 0; }
  int NumColumns() override { return 3; }
  int GetColumnInfo(ColumnInfo* info, int index) override {
    static const ColumnInfo kColumns[] = {
        {"NAME", 0, 16, IntfChar}, {"VALUE", 16, 16, IntfChar}, {"USERPASSWD", 32, 16, IntfChar}};
    if (index < 0 || index >= 3) return 1;
    *info = kColumns[index];
    return 0;
  }
  int ColumnIsException(char* row, const char* column, _IntfOper op, const char* value) override {
    if (strcmp(column, "NAME") == 0) return IsException(op, Field(row, 0).c_str(), value);
    if (strcmp(column, "VALUE") == 0) {
      return IsException(op, static_cast<int32_t>(atoi(Field(row, 16).c_str())),
                         static_cast<int32_t>(atoi(value)));
    }
    if (strcmp(column, "USERPASSWD") == 0) return IsException(op, Field(row, 32).c_str(), value);
    return 0;
  }

 private:
  TestRequest(StartDetail start, ContextInfo* context) : vexo(std::move(start), context, nullptr) {}
};

// Thresholds held as text, one per column: VALUE greater than, the others equal. Refuses
// to convert the text "bad".
class TextPredicate : public Novem_Predicate {
 public:
  explicit TextPredicate(Thresholds thresholds) : thresholds_(std::move(thresholds)) {}

  int CheckForException(vexo* request, char* row) override {
    for (const auto& [column, value] : thresholds_) {
      _IntfOper op = column == "VALUE" ? IntfGT : IntfEQ;
      if (request->ColumnIsException(row, column.c_str(), op, value.c_str()) == 0) return 0;
    }
    return 1;
  }
  int GetFilterInfo(FLT1_FILTERINFO**) override { return 63; }
  int GetFilterInfoForColumn(const char* column, FLT1_FILTERINFO** info) override {
    auto found = thresholds_.find(column);
    if (found == thresholds_.end()) return 2;
    info_ = {};
    info_.value = found->second.c_str();
    info_.valueLen = static_cast<uint16_t>(found->second.size());
    *info = &info_;
    return 0;
  }
  int ModifyPredicate(vexo*, const char* column, const void* value, short length) override {
    auto found = thresholds_.find(column);
    if (found == thresholds_.end()) return 1;
    found->second.assign(static_cast<const char*>(value), static_cast<size_t>(length));
    ++modifications;
    return 0;
  }
  int ConvertTextThres(vexo*, const char*, const char* text, int length, void** out,
                       short* outLength) override {
    if (strcmp(text, "bad") == 0) return 4;
    char* copy = new char[static_cast<size_t>(length) + 1];
    memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = '\0';
    *out = copy;
    *outLength = static_cast<short>(length);
    ++conversions;
    return 0;
  }
  void ResetFilterIndex() override {}
  void PrintSelf() override { printed = true; }
  int BeginSample(int) override { return 0; }
  int EndSample(vexo*) override { return 0; }
  int PrefilterStatus() override { return 0; }
  int Kind() override { return 0; }

  std::string Threshold(const std::string& column) const { return thresholds_.at(column); }

  int conversions = 0;
  int modifications = 0;
  bool printed = false;

 private:
  std::map<std::string, std::string> thresholds_;
  FLT1_FILTERINFO info_{};
};

// "{column=value child child}" for keys, "column:value" for thresholds.
inline std::string Describe(const ConfigThresh* node) {
  std::string text;
  if (node->ConfigType() == ConfigThresh::kPredicate) {
    return std::string(node->Column()) + ":" + (node->Value() != nullptr ? node->Value() : "");
  }
  text = "{" + std::string(node->Column()) + "=" + (node->Value() != nullptr ? node->Value() : "");
  for (const auto& child : static_cast<const ConfigThreshKey*>(node)->Children()) {
    text += " " + Describe(child.get());
  }
  return text + "}";
}

// Parses an override document as a "thresh:" command delivers it.
inline void Parse(const std::string& text) {
  QGN_PredicateParserBuffer(text.c_str(), static_cast<int>(text.size()));
}

// The picture of the listed tree of the situation, "" when it is not listed.
inline std::string Listed(const char* situation) {
  SituationList* situations = ExistingSituationList();
  if (situations == nullptr) return "";
  std::shared_lock<std::shared_mutex> hold(situations->Lock());
  ConfigThreshKey* root = situations->Find(situation);
  return root != nullptr ? Describe(root) : "";
}

}  // namespace limitstest
