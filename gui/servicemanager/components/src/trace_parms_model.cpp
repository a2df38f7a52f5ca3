/*
 * Keeps what two trace dialogs show and turns the user's picks into one call on the component.
 * ReadTraceParms loads the stored settings, Open builds the lists from them, the Choose and Type
 * methods change the selection, and Ok hands the answers over, so the calls must come in that
 * order. Text and index are kept side by side, because typed text need not be in a list. A marked
 * list entry stands for "no filter" or "standard error" whatever its text, and debugging is
 * enabled or disabled by these marks.
 */
#include "svccomponents/trace_parms_model.h"

#include <strings.h>

#include "svcbase/log.h"
#include "svccomponents/descriptor_file.h"
#include "texts.h"

namespace svccomponents {
namespace {

// Position i means the same choice in this array and the three below, so a change to one needs the
// same change in the others. "None" must stay at index 5, which FillDebug takes as its default.
constexpr const char* kDebugEnglish[6] = {"N (No)",      "Y ( Yes)",   "A (All)",
                                          "M (Maximum)", "D (Detail)", "None"};
constexpr const char* kDebugValues[6] = {"N", "Y", "A", "M", "D", ""};
constexpr int kLogDebugStrings[6] = {6339, 6340, 6341, 6342, 6343, 6338};
constexpr int kRollingDebugStrings[6] = {6332, 6333, 6334, 6335, 6336, 6331};

}  // namespace

int TraceParmsModelBase::Find(const std::vector<TraceListEntry>& list, const std::string& text) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].text == text) return static_cast<int>(i);
  return -1;
}

// EnableByText uses this looser match, so a typed "-NONE-" disables debugging just as the listed
// "-none-" does.
int TraceParmsModelBase::FindNoCase(const std::vector<TraceListEntry>& list,
                                    const std::string& text) {
  for (size_t i = 0; i < list.size(); ++i)
    if (strcasecmp(list[i].text.c_str(), text.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

// Merges repeated filters into one entry. With {"A", "B", "A"} and position -1 the list becomes A,
// B; the third item finds index 0, lends A its description if A has none, and sets listedTwice.
void TraceParmsModelBase::FillFilters(const TraceChoices& choices, int position,
                                      const std::string& noneText) {
  filters.clear();
  for (size_t i = 0; i < choices.filters.size(); ++i) {
    const std::string described = i < choices.descriptions.size() ? choices.descriptions[i] : "";
    // The text read for this position is dropped for noneText, which is what lets Open find the
    // entry again by that text.
    if (static_cast<int>(i) == position) {
      filters.push_back({noneText, true, described});
      continue;
    }
    int at = Find(filters, choices.filters[i]);
    if (at < 0) {
      filters.push_back({choices.filters[i], false, described});
      continue;
    }
    if (filters[at].description.empty()) filters[at].description = described;
    // The first filter is also stored as an alternative, so Common must not ask for it to be kept
    // once more.
    if (at == 0) listedTwice = true;
  }
}

void TraceParmsModelBase::FillDebug(const int (&strings)[6], const std::string& stored) {
  debug.clear();
  for (int i = 0; i < 6; ++i)
    debug.push_back({ProgramText(strings[i], kDebugEnglish[i]), kDebugValues[i]});
  // A stored "A" selects 2; an empty or unknown value such as "X" stays at 5.
  debugChoice = 5;  // "None"
  for (int i = 0; i < 6; ++i)
    if (!stored.empty() && stored == kDebugValues[i]) debugChoice = i;
}

void TraceParmsModelBase::ChooseFilter(int index) {
  if (index < 0 || index >= static_cast<int>(filters.size())) return;
  filterChoice = index;
  filterText = filters[index].text;
  description = filters[index].description;
  UpdateDebugEnabling();
}

TraceParmsModelBase::Answers TraceParmsModelBase::Common(const std::string& noneText) const {
  Answers answers;
  if (debugChoice >= 0 && debugChoice < static_cast<int>(debug.size()))
    answers.debug = debug[debugChoice].value;
  // False when the text still equals the first filter, ignoring case: with "ERROR" first and
  // "error" entered, the old line is replaced and not kept as an alternative.
  answers.keepPrevious =
      (filters.empty() || strcasecmp(filterText.c_str(), filters[0].text.c_str()) != 0) &&
      !listedTwice;
  int at = Find(filters, filterText);
  bool noFilter =
      at >= 0 ? filters[at].marked : strcasecmp(filterText.c_str(), noneText.c_str()) == 0;
  answers.filter = noFilter ? std::string() : filterText;
  // No filter alone is not a removal: while debugging is enabled there can still be a debug value
  // to store.
  answers.remove = noFilter && !debugEnabled;
  if (!debugEnabled) answers.debug.clear();
  return answers;
}

bool CLogTraceParmsModel::ReadTraceParms() {
  listedTwice = false;
  return component_.GetTraceParms(&logFile_, &choices_, &defaultLogFile_, &position_);
}

std::string CLogTraceParmsModel::Title() const {
  return component_.GetDescription() + " : Trace Parameters";
}

void CLogTraceParmsModel::Open() {
  logFiles.clear();
  logFiles.push_back(
      {ProgramText(6363, "Use standard error (for direct execution only, not services)"), true,
       ""});
  if (!logFile_.empty()) logFiles.insert(logFiles.begin(), {logFile_, false, ""});
  const std::string none = ProgramText(6344, "-none-");
  FillFilters(choices_, position_, none);
  FillDebug(kLogDebugStrings, choices_.debug);
  if (!choices_.filters.empty()) {
    // Looked up by text since merging repeated filters can shift positions between choices_ and
    // the list.
    int first = position_ >= 0 ? Find(filters, none) : 0;
    if (first < 0) first = 0;
    filterChoice = first;
    filterText = filters[first].text;
    description = filters[first].description;
  }
  if (!defaultLogFile_.empty() && Find(logFiles, defaultLogFile_) < 0)
    logFiles.push_back({defaultLogFile_, false, ""});
  // Index 0 is the stored log file if there is one, else the standard error entry, which is why
  // the stored file was inserted in front and the default one appended.
  logFileChoice = 0;
  logFileText = logFiles[0].text;
  UpdateDebugEnabling();
}

void CLogTraceParmsModel::UpdateDebugEnabling() {
  bool noneChosen = filterChoice >= 0 && filters[filterChoice].marked;
  bool standardError = logFileChoice >= 0 && logFiles[logFileChoice].marked;
  // Off in one case: no filter together with a log file. No filter with standard error, or a
  // filter with either, leaves debugging on.
  debugEnabled = !(noneChosen && !standardError);
}

// Goes by the texts and not the indices, as typing can leave an index at -1, which
// UpdateDebugEnabling would read as "not marked".
void CLogTraceParmsModel::EnableByText() {
  int filter = FindNoCase(filters, filterText);
  int log = FindNoCase(logFiles, logFileText);
  bool noneChosen = filter >= 0 && filters[filter].marked;
  bool standardError = log >= 0 && logFiles[log].marked;
  debugEnabled = !(noneChosen && !standardError);
}

void CLogTraceParmsModel::TypeFilter(const std::string& text) {
  filterText = text;
  int at = Find(filters, text);
  filterChoice = at;
  description = at >= 0 ? filters[at].description : std::string();
  EnableByText();
}

void CLogTraceParmsModel::ChooseLogFile(int index) {
  if (index < 0 || index >= static_cast<int>(logFiles.size())) return;
  logFileChoice = index;
  logFileText = logFiles[index].text;
  UpdateDebugEnabling();
}

void CLogTraceParmsModel::TypeLogFile(const std::string& text) {
  logFileText = text;
  logFileChoice = Find(logFiles, text);
  EnableByText();
}

std::optional<std::string> CLogTraceParmsModel::Ok() {
  Answers answers = Common(ProgramText(6344, "-none-"));
  std::string logFile = logFileText;
  int at = Find(logFiles, logFile);
  if (at >= 0 && logFiles[at].marked) logFile.clear();
  if (!logFile.empty()) {
    // Just the part after the first backslash is tested, trimmed, so blanks at its ends pass.
    // Without a backslash the whole path is tested. A blank inside returns the message before
    // anything is stored.
    size_t backslash = logFile.find('\\');
    std::string checked =
        TrimLine(backslash == std::string::npos ? logFile : logFile.substr(backslash + 1));
    if (checked.find(' ') != std::string::npos)
      return std::string("QMXCF5102E Invalid Log File Name, embedded blanks not allowed!");
  }
  svcbase::LogWrite("CLogTraceParmsDlg OK: filter " + answers.filter + ", log " + logFile +
                    ", debug " + answers.debug + (answers.remove ? ", delete" : "") +
                    (answers.keepPrevious ? ", keep previous\n" : "\n"));
  component_.SetTraceParms(answers.remove, logFile, answers.filter, answers.debug,
                           answers.keepPrevious);
  return std::nullopt;
}

bool CRollingTraceParmsModel::ReadTraceParms() {
  listedTwice = false;
  return component_.GetRollingTraceParms(&setting_, &choices_);
}

std::string CRollingTraceParmsModel::Title() const {
  return FillIn(ProgramText(6374, "{0} : Trace Parameters"), component_.GetDescription());
}

void CRollingTraceParmsModel::Open() {
  // The rolling read gives no "-none-" position, so the list offers no such entry; a
  // typed "-none-" still means no filter.
  FillFilters(choices_, -1, ProgramText(6337, "-none-"));
  FillDebug(kRollingDebugStrings, choices_.debug);
  if (!filters.empty()) {
    filterChoice = 0;
    filterText = filters[0].text;
    description = filters[0].description;
  }
  sizeLimit = setting_.limit;
  filesPerSession = setting_.count;
  filesTotal = setting_.maxFiles;
  UpdateDebugEnabling();
}

void CRollingTraceParmsModel::UpdateDebugEnabling() {
  debugEnabled = !(filterChoice >= 0 && filters[filterChoice].marked);
}

void CRollingTraceParmsModel::TypeFilter(const std::string& text) {
  filterText = text;
  int at = Find(filters, text);
  description = at >= 0 ? filters[at].description : std::string();
}

bool CRollingTraceParmsModel::Ok() {
  Answers answers = Common(ProgramText(6337, "-none-"));
  // Starts from the setting that was read, so the inventory and preserve values pass through
  // unchanged beside the three edited ones.
  RollingLogSetting setting = setting_;
  setting.limit = sizeLimit;
  setting.maxFiles = filesTotal;
  setting.count = filesPerSession;
  svcbase::LogWrite("CRollingTraceParmsDlg OK: filter " + answers.filter + ", debug " +
                    answers.debug + ", limit " + setting.limit + ", files " + setting.maxFiles +
                    ", per session " + setting.count + "\n");
  return component_.SetRollingTraceParms(answers.remove, setting, answers.filter, answers.debug,
                                         answers.keepPrevious);
}

}  // namespace svccomponents
