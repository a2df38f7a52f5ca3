// Automation groups: a take-action situation that groups its rows per monitored subnode
// (the row's ORIGINNODE) and/or per value of an atomize column runs its command and its
// only-first-row and on-state-change options per group; a group without rows in a sample
// runs the post command.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qgn/dispatch.h"

class AutoGroupDispatch;

class AutomationGroup {
 public:
  using Groups = std::map<std::string, std::unique_ptr<AutomationGroup>>;

  AutomationGroup(const char* key, AutoGroupDispatch* owner);
  virtual ~AutomationGroup() = default;

  // Counts a row of the sample; 0x2106000c when its command runs, else 0.
  int ProcessRow();
  // End of a sample: the post command when the group had no rows; the state carries on.
  int PostProcess(vexo* request);
  void PrintSelf() const;

  const std::string& Key() const { return key_; }
  Groups& SubGroups() { return subGroups_; }
  uint32_t Rows() const { return rows_; }
  int PreviousState() const { return previousState_; }

 private:
  AutoGroupDispatch* owner_;
  std::string key_;
  Groups subGroups_;  // atomize groups of a subnode group
  uint32_t rows_ = 0;
  int16_t previousState_ = 0;
  int16_t started_ = 0;
};

inline constexpr uint32_t kRunThisRow = 0x2106000c;
inline constexpr uint32_t kNoRowIndex = 0x21020002;

class AutoGroupDispatch : public AutomationDispatch {
 public:
  // subnodes / atom: non-null when the instructions ask for that grouping; options: the
  // text behind "AUTO(".
  AutoGroupDispatch(const char* subnodes, const char* atom, const char* options, vexo* request);
  ~AutoGroupDispatch() override;

  int Dispatch(vexo* request) override;

  bool BySubnode() const { return (flags_ & kBySubnode) != 0; }
  bool ByAtomize() const { return (flags_ & kByAtomize) != 0; }
  const AutomationGroup::Groups& Groups() const { return groups_; }
  size_t IndexCapacity() const { return marks_.size(); }

  int FillInColumnInfo(vexo* request);
  int CheckIndexSize(vexo* request);
  void ObtainRowValues(vexo* request, int row, char* subnode, size_t subnodeSize, char* atom,
                       size_t atomSize);
  int ProcessDataRows(vexo* request);
  AutomationGroup* FindGroupEntry(int* status, const char* subnode, const char* atom);
  int AddGroupObject(const char* subnode, const char* atom);
  void ExecuteCommands(vexo* request);
  int ProcessGroupList(int (*function)(AutomationGroup*, vexo*), vexo* request);

 private:
  static constexpr uint32_t kBySubnode = 0x80000000u;
  static constexpr uint32_t kByAtomize = 0x40000000u;

  AutomationGroup::Groups groups_;
  std::vector<int16_t> marks_;  // 1: the row's command runs in this sample
  uint32_t rows_ = 0;
  uint32_t flags_ = 0;
  ColumnInfo origin_{};
  ColumnInfo atom_{};
};

// Ends a group's sample (the post command, the state for the next sample).
int PostProcess(AutomationGroup* group, vexo* request);
