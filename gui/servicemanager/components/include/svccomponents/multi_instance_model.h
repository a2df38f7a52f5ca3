// Dialog 183, "Create Multi-instance ...", without widgets: the names a discovery step
// wrote into a text file, an available and a selected list with Add and Remove between
// them, a case-sensitive prefix filter on the available names, and the chosen names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace svccomponents {

inline constexpr int kMultiInstanceDialog = 183;
// The names file is read up to this many names of at most this many characters.
inline constexpr size_t kInstanceNamesCap = 4096;
inline constexpr size_t kInstanceNameCap = 256;

// The names of the file, each line trimmed, empty and "#" lines skipped; names over the
// caps are ignored, logged. A file that cannot be opened (or is no regular file) gives
// none.
std::vector<std::string> ReadInstanceNames(const std::string& path);

class CMultiInstanceModel {
 public:
  explicit CMultiInstanceModel(std::string namesFile) : namesFile_(std::move(namesFile)) {}

  // The dialog's opening: the lists emptied and the names file read.
  void Open();
  // Every change of the filter: the shown names become the available ones that begin
  // with the trimmed text (case matters; all of them for an empty filter).
  void SetFilter(const std::string& text);
  // The picked entries of one list box, in the box's order, taken from the last to the
  // first: Add moves them from the available names to the selected ones, Remove back.
  void Add(const std::vector<std::string>& picked);
  void Remove(const std::vector<std::string>& picked);
  // OK: the selected names, sorted.
  void Ok();

  const std::vector<std::string>& Available() const { return available_; }
  const std::vector<std::string>& Shown() const { return shown_; }
  // Sorted, as the list box keeps them.
  const std::vector<std::string>& Selected() const { return selected_; }
  const std::vector<std::string>& Result() const { return result_; }

 private:
  std::string namesFile_;
  std::string filter_;
  std::vector<std::string> available_;
  std::vector<std::string> shown_;
  std::vector<std::string> selected_;
  std::vector<std::string> result_;
};

}  // namespace svccomponents
