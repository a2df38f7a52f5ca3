// The small dialogs of the agent configuration without widgets: 106 "Service Information"
// (text files shown as one list, saved as a text file), 109 "Create New Agent Instance"
// (a name and its rules), 127 "Add Variable" (a variable chosen from a list) and 144
// "Add Partition" (host names and a partition name).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "svcagents/program_text.h"

namespace svcagents {

// Dialog 106.
class CServiceInfoModel {
 public:
  // noInformation: the text of an empty path (NoInformation as shown).
  CServiceInfoModel(std::vector<std::string> paths, std::string caption, bool wizard,
                    const std::string& noInformation);
  static ProgramText NoInformation();

  // Each path's lines, a line of 32 asterisks before every entry but the first, the
  // no-information text for an empty path; a file that cannot be read adds nothing.
  const std::vector<std::string>& Lines() const { return lines_; }
  const std::string& Caption() const { return caption_; }
  bool Wizard() const { return wizard_; }
  // The lines written, one a line, into a new owner-only file at path (an existing one is
  // replaced whole). False, the file as it was, when it cannot be written.
  bool SaveAs(const std::string& path) const;
  // QMXCF8032E for the path that could not be written.
  static ProgramText SaveFailed(const std::string& path);

 private:
  std::vector<std::string> lines_;
  std::string caption_;
  bool wizard_;
};

// Dialog 109.
class CNewInstanceModel {
 public:
  CNewInstanceModel(std::string caption, std::string label);

  // The descriptor's maximum template name size; an instance name never exceeds 64.
  size_t maxLength = 20;
  std::string forbidden;  // empty: ". "

  const std::string& Caption() const { return caption_; }
  const std::string& Label() const { return label_; }
  // The edit's limit: the maximum length, at most the instance-name rule's 64.
  size_t FieldLimit() const;

  enum class Outcome { kAccepted, kTooLong, kRefused };
  // OK on the typed name: the trimmed name is the result when accepted; a refusal comes
  // with its message (6056 naming the first forbidden character, else 6018).
  Outcome Ok(const std::string& typed, bool silentMode);
  const std::string& Name() const { return name_; }
  const ProgramText& Refusal() const { return refusal_; }

 private:
  std::string caption_, label_, name_;
  ProgramText refusal_;
};

// Dialog 127: entries "name -- description".
class CAddVariableModel {
 public:
  explicit CAddVariableModel(std::vector<std::string> entries);

  const std::vector<std::string>& Items() const { return items_; }
  // The name before " -- " chosen: the list holds every other entry and then the bare
  // name, the edit text is the name and the value is emptied.
  void Choose(size_t index);
  // Dropping the list down or typing in its edit field: every entry again, the edit
  // text emptied.
  void Rebuild();

  std::string editText;  // the variable's name, the result
  std::string value;

 private:
  std::vector<std::string> entries_;
  std::vector<std::string> items_;
};

// Dialog 144.
class CAddPartitionModel {
 public:
  CAddPartitionModel(std::string hosts, std::string partition);

  // "Edit Partition" (6055) when opened on preset host names, else the template's.
  ProgramText Caption() const;

  enum class Outcome { kAccepted, kTooLong, kNoHosts, kNoPartition };
  Outcome Ok(const std::string& hosts, const std::string& partition, bool silentMode);
  static ProgramText Message(Outcome outcome);

  std::string hosts, partition;

 private:
  bool preset_;
};

inline constexpr size_t kPartitionHostsCap = 255;
inline constexpr size_t kInstanceNameCap = 64;

}  // namespace svcagents
