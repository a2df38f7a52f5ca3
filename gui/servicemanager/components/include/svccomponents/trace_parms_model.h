// Dialogs 105 and 179, "Trace Parameters", without widgets: the filter list with its
// descriptions and the marked "-none-" entry, the log file list with the marked
// standard-error entry (105 only), the debug settings, the enabling of the debug list and
// OK's steps, which hand the answers to the component object.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "svccomponents/service_config_object.h"

namespace svccomponents {

inline constexpr int kLogTraceParmsDialog = 105;
inline constexpr int kRollingTraceParmsDialog = 179;

// An entry of the filter or the log file list; the mark is "-none-" in the filter list and
// "standard error" in the log file list.
struct TraceListEntry {
  std::string text;
  bool marked = false;
  std::string description;
};

struct DebugEntry {
  std::string text;
  std::string value;  // empty: no debug variable
};

// What the two dialogs share: the filter and debug lists and OK's points 1, 2, 4 and 5.
class TraceParmsModelBase {
 public:
  virtual ~TraceParmsModelBase() = default;

  // A filter chosen from the list: its description, the debug enabling.
  void ChooseFilter(int index);
  // The index of the entry whose text is text (exactly), or -1.
  static int Find(const std::vector<TraceListEntry>& list, const std::string& text);
  static int FindNoCase(const std::vector<TraceListEntry>& list, const std::string& text);

  std::vector<TraceListEntry> filters;
  std::vector<DebugEntry> debug;
  std::string description;
  std::string filterText;
  int filterChoice = -1;
  int debugChoice = -1;
  bool debugEnabled = true;
  bool listedTwice = false;

 protected:
  // The component's choices into the filter list; "-none-" (noneText, marked) at position.
  void FillFilters(const TraceChoices& choices, int position, const std::string& noneText);
  void FillDebug(const int (&strings)[6], const std::string& stored);
  virtual void UpdateDebugEnabling() = 0;

  // OK's points 1, 2, 4 and 5: the debug value, keep-previous, the no-filter decision and
  // the delete flag; filterText is emptied for no filter.
  struct Answers {
    std::string filter;
    std::string debug;
    bool remove = false;
    bool keepPrevious = false;
  };
  Answers Common(const std::string& noneText) const;

  TraceChoices choices_;
};

class CLogTraceParmsModel : public TraceParmsModelBase {
 public:
  explicit CLogTraceParmsModel(CServiceConfigObject& component) : component_(component) {}

  // GetTraceParms into the members; its result. Then Open fills the lists.
  bool ReadTraceParms();
  void Open();
  // The component's description, " : " and the template's title.
  std::string Title() const;

  void TypeFilter(const std::string& text);
  void ChooseLogFile(int index);
  void TypeLogFile(const std::string& text);

  // OK: nothing when SetTraceParms ran (the dialog closes), else the error box's text.
  std::optional<std::string> Ok();

  std::vector<TraceListEntry> logFiles;
  std::string logFileText;
  int logFileChoice = -1;

 private:
  void UpdateDebugEnabling() override;
  void EnableByText();

  CServiceConfigObject& component_;
  std::string logFile_;
  std::string defaultLogFile_;
  int position_ = -1;
};

class CRollingTraceParmsModel : public TraceParmsModelBase {
 public:
  explicit CRollingTraceParmsModel(CServiceConfigObject& component) : component_(component) {}

  bool ReadTraceParms();
  void Open();
  // String 6374 "{0} : Trace Parameters" with the component's description.
  std::string Title() const;

  // Typing shows the matching entry's description (empty when none), nothing else.
  void TypeFilter(const std::string& text);

  // OK: SetRollingTraceParms with the three fields as they stand; its result.
  bool Ok();

  // Fields 1465, 1469 and 1472.
  std::string sizeLimit;
  std::string filesPerSession;
  std::string filesTotal;

 private:
  void UpdateDebugEnabling() override;

  CServiceConfigObject& component_;
  RollingLogSetting setting_;
};

}  // namespace svccomponents
