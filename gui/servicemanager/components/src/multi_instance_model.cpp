// The multi-instance dialog's names file and lists.
#include "svccomponents/multi_instance_model.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "qfn/regular_file.h"
#include "svcbase/log.h"
#include "svccomponents/text_file.h"

namespace svccomponents {

namespace {

void EraseLast(std::vector<std::string>* names, const std::string& name) {
  auto found = std::find(names->rbegin(), names->rend(), name);
  if (found != names->rend()) names->erase(std::next(found).base());
}

// Blanks, tabs and the line end's carriage return around a name.
std::string Trimmed(const std::string& line) {
  size_t first = line.find_first_not_of(" \t\r\v\f");
  if (first == std::string::npos) return std::string();
  return line.substr(first, line.find_last_not_of(" \t\r\v\f") - first + 1);
}

bool Passes(const std::string& name, const std::string& filter) {
  return name.compare(0, filter.size(), filter) == 0;
}

}  // namespace

std::vector<std::string> ReadInstanceNames(const std::string& path) {
  std::vector<std::string> names;
  std::unique_ptr<FILE, qfn::StreamCloser> file(qfn::OpenRegularStream(path));
  if (file == nullptr) return names;
  size_t ignored = 0;
  size_t bytes = 0;
  std::string line;
  bool longLine = false;
  for (int c = 0; c != EOF && bytes < kTextFileCap;) {
    c = std::fgetc(file.get());
    ++bytes;
    if (c != '\n' && c != EOF) {
      // A line is kept up to the line cap; what follows it only makes it too long.
      if (line.size() < kTextLineCap)
        line.push_back(static_cast<char>(c));
      else
        longLine = true;
      continue;
    }
    std::string name = Trimmed(line);
    line.clear();
    if (name.empty() || name[0] == '#') continue;
    if (longLine || name.size() > kInstanceNameCap || names.size() == kInstanceNamesCap) {
      ++ignored;
    } else {
      names.push_back(std::move(name));
    }
    longLine = false;
  }
  if (bytes >= kTextFileCap) ++ignored;
  if (ignored > 0)
    svcbase::LogWrite("CMultiInstanceDlg: " + path + ": " + std::to_string(ignored) +
                      " names ignored (over " + std::to_string(kInstanceNamesCap) + " names or " +
                      std::to_string(kInstanceNameCap) + " characters)\n");
  return names;
}

void CMultiInstanceModel::Open() {
  available_.clear();
  shown_.clear();
  selected_.clear();
  result_.clear();
  available_ = ReadInstanceNames(namesFile_);
  shown_ = available_;
}

void CMultiInstanceModel::SetFilter(const std::string& text) {
  filter_ = Trimmed(text);
  shown_.clear();
  for (const std::string& name : available_)
    if (Passes(name, filter_)) shown_.push_back(name);
}

void CMultiInstanceModel::Add(const std::vector<std::string>& picked) {
  for (auto name = picked.rbegin(); name != picked.rend(); ++name) {
    selected_.insert(std::upper_bound(selected_.begin(), selected_.end(), *name), *name);
    EraseLast(&available_, *name);
    EraseLast(&shown_, *name);
  }
}

void CMultiInstanceModel::Remove(const std::vector<std::string>& picked) {
  for (auto name = picked.rbegin(); name != picked.rend(); ++name) {
    auto found = std::find(selected_.begin(), selected_.end(), *name);
    if (found == selected_.end()) continue;
    selected_.erase(found);
    available_.push_back(*name);
    if (Passes(*name, filter_)) shown_.push_back(*name);
  }
}

void CMultiInstanceModel::Ok() { result_ = selected_; }

}  // namespace svccomponents
