// The grouping dispatcher of automation situations: rows are sorted into groups per
// subnode and/or atomize value, and the command options apply per group.
#include <cstring>
#include <new>

#include "qfn/ras1.h"
#include "qgn/auto_group.h"

AutoGroupDispatch::AutoGroupDispatch(const char* subnodes, const char* atom, const char* options,
                                     vexo* request)
    : AutomationDispatch(options, request) {
  RAS1_DECLARE("QGN");
  if (subnodes != nullptr) {
    flags_ |= kBySubnode;
    RAS1_TRACE(RAS1_STATE, "Setting subnode key flag.");
  }
  if (atom != nullptr) {
    flags_ |= kByAtomize;
    RAS1_TRACE(RAS1_STATE, "Setting atomize key flag.");
  }
}

AutoGroupDispatch::~AutoGroupDispatch() = default;

int AutoGroupDispatch::Dispatch(vexo* request) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Auto options: only first row <%d>, on state change <%d>", FirstRowOnly(),
             StateChangeOnly());
  int status = 0;
  if (origin_.name == nullptr && atom_.name == nullptr) status = FillInColumnInfo(request);
  if (status == 0) {
    status = CheckIndexSize(request);
    if (status == 0) {
      ProcessDataRows(request);
      ExecuteCommands(request);
      ProcessGroupList(&PostProcess, request);
    }
  }
  std::fill(marks_.begin(), marks_.end(), 0);
  request->ClearCount();
  return status;
}

int AutoGroupDispatch::FillInColumnInfo(vexo* request) {
  RAS1_DECLARE("QGN");
  int status = 0;
  if (ByAtomize()) {
    const char* column = AtomizeColumn();
    if (column == nullptr || column[0] == '\0') {
      RAS1_TRACE(RAS1_ERROR, "Expected atomize column name not found.");
      return 1;
    }
    status = request->GetColumnInfoByName(&atom_, column);
    if (status == 4) RAS1_TRACE(RAS1_ERROR, "Column Info not found for column \"%s\".", column);
  }
  if (status == 0 && BySubnode()) {
    status = request->GetColumnInfoByName(&origin_, "ORIGINNODE");
    if (status == 4) RAS1_TRACE(RAS1_ERROR, "Column Info not found for column ORIGINNODE.");
  }
  if (status != 0) origin_ = atom_ = ColumnInfo{};  // looked up again at the next sample
  return status;
}

int AutoGroupDispatch::CheckIndexSize(vexo* request) {
  RAS1_DECLARE("QGN");
  rows_ = request->NumDataItems();
  RAS1_TRACE(RAS1_STATE, "Curr data row count is %u.", rows_);
  if (rows_ <= marks_.size()) return 0;
  try {
    marks_.resize(static_cast<size_t>(rows_) + 10, 0);
  } catch (const std::bad_alloc&) {
    RAS1_TRACE(RAS1_ERROR, "Can't allocate new row index array, size %u.", rows_ + 10);
    rows_ = 0;
    return static_cast<int>(kNoRowIndex);
  }
  RAS1_TRACE(RAS1_DETAIL, "Allocated new row index @%p, size=%u",
             static_cast<const void*>(marks_.data()), static_cast<unsigned>(marks_.size()));
  return 0;
}

namespace {
// A column's value of a row as text, cut at the buffer.
void ValueText(vexo* request, const ColumnInfo& column, const char* row, char* out, size_t size) {
  memset(out, 0, size);
  const int length = request->findDataLength(&column, row);
  if (length <= 0) return;
  vexo::writeTextValue(out, row + column.offset, static_cast<short>(length), column.type,
                       static_cast<int>(size - 1));
}
}  // namespace

void AutoGroupDispatch::ObtainRowValues(vexo* request, int row, char* subnode, size_t subnodeSize,
                                        char* atom, size_t atomSize) {
  RAS1_DECLARE("QGN");
  const char* data = request->Data(row);
  if (BySubnode()) {
    ValueText(request, origin_, data, subnode, subnodeSize);
    RAS1_TRACE(RAS1_DETAIL, "Data row #%d, originode=\"%s\", len=%d.", row, subnode,
               static_cast<int>(strlen(subnode)));
  }
  if (ByAtomize()) {
    ValueText(request, atom_, data, atom, atomSize);
    RAS1_TRACE(RAS1_DETAIL, "Data row #%d, atom col value=\"%s\", len=%d.", row, atom,
               static_cast<int>(strlen(atom)));
  }
}

int AutoGroupDispatch::ProcessDataRows(vexo* request) {
  RAS1_DECLARE("QGN");
  int status = 0;
  for (uint32_t row = 0; row < rows_; ++row) {
    char subnode[33];
    char atom[501];
    ObtainRowValues(request, static_cast<int>(row), subnode, sizeof(subnode), atom, sizeof(atom));
    AutomationGroup* group = FindGroupEntry(&status, subnode, atom);
    if (status == 2) {
      status = AddGroupObject(subnode, atom);
      if (status == 0) group = FindGroupEntry(&status, subnode, atom);
    }
    if (group == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Required group_obj is NULL");
      status = 1;
      continue;
    }
    status = group->ProcessRow();
    if (static_cast<uint32_t>(status) == kRunThisRow) {
      marks_[row] = 1;
      RAS1_TRACE(RAS1_STATE, "Row #%u command will be run.", row);
    }
  }
  return status;
}

AutomationGroup* AutoGroupDispatch::FindGroupEntry(int* status, const char* subnode,
                                                   const char* atom) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Find group object for subnode key \"%s\", atomize key\"%s\"",
             subnode != nullptr ? subnode : "NULL", atom != nullptr ? atom : "NULL");
  *status = 0;
  AutomationGroup* group = nullptr;
  if (BySubnode()) {
    if (subnode == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Expected subnode input string is NULL");
      *status = 1;
    } else {
      auto found = groups_.find(subnode);
      if (found == groups_.end())
        *status = 2;
      else
        group = found->second.get();
    }
  }
  if (*status == 0 && ByAtomize()) {
    if (atom == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Expected atomize input string is NULL");
      *status = 1;
    } else {
      AutomationGroup::Groups& within = group != nullptr ? group->SubGroups() : groups_;
      auto found = within.find(atom);
      if (found == within.end())
        *status = 2;
      else
        group = found->second.get();
    }
  }
  if (*status != 0) {
    RAS1_TRACE(RAS1_DETAIL, "Key object not found.");
    return nullptr;
  }
  return group;
}

int AutoGroupDispatch::AddGroupObject(const char* subnode, const char* atom) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Adding group object, subnode key \"%s\", atomize key\"%s\"",
             subnode != nullptr ? subnode : "NULL", atom != nullptr ? atom : "NULL");
  AutomationGroup* subnodeGroup = nullptr;
  if (BySubnode()) {
    if (subnode == nullptr || subnode[0] == '\0') {
      RAS1_TRACE(RAS1_ERROR, "Expected subnode input string is NULL");
      return 1;
    }
    auto found = groups_.find(subnode);
    if (found != groups_.end()) {
      subnodeGroup = found->second.get();
      if (!ByAtomize()) return 3;  // the key is present
    } else {
      auto group = std::make_unique<AutomationGroup>(subnode, this);
      subnodeGroup = group.get();
      groups_.emplace(subnode, std::move(group));
    }
  }
  if (ByAtomize()) {
    if (atom == nullptr || atom[0] == '\0') {
      RAS1_TRACE(RAS1_ERROR, "Expected atomize input string is NULL");
      return 1;
    }
    AutomationGroup::Groups& within = BySubnode() ? subnodeGroup->SubGroups() : groups_;
    if (within.count(atom) != 0) return BySubnode() ? 0 : 3;
    within.emplace(atom, std::make_unique<AutomationGroup>(atom, this));
  }
  return 0;
}

void AutoGroupDispatch::ExecuteCommands(vexo* request) {
  RAS1_DECLARE("QGN");
  bool ran = false;
  std::string user = User();
  for (uint32_t row = 0; row < rows_; ++row) {
    if (marks_[row] != 1) continue;
    RAS1_TRACE(RAS1_DETAIL, "Executing row #%u.", row);
    char command[1024];
    request->SubstituteColumns(Command(), command, sizeof(command), request->Data(row));
    request->ExecuteCommand(user.data(), Priority(), command, static_cast<int>(row));
    ran = true;
  }
  if (ran && request->_get_sampletype() == IntfDemand) request->Sample();
}

int AutoGroupDispatch::ProcessGroupList(int (*function)(AutomationGroup*, vexo*), vexo* request) {
  int result = 0;
  for (auto& [key, group] : groups_) {
    if (result != 0) break;
    if (!group->SubGroups().empty()) {
      for (auto& [subKey, sub] : group->SubGroups()) result = function(sub.get(), request);
    } else {
      result = function(group.get(), request);
    }
  }
  return result;
}
