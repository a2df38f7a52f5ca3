#include "svccomponents/env_file.h"

#include "qfn/safety.h"
#include "svccomponents/descriptor_file.h"

namespace svccomponents {

std::string MarkerLine(std::string_view prefix) { return std::string(prefix) + kMarkerText; }

std::string StarLine(std::string_view prefix) {
  return std::string(prefix) + std::string(kMarkerTextLength, '*');
}

bool IsOneLineText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool FindEnvValue(const std::vector<std::string>& lines, std::string_view name,
                  std::string* value) {
  bool found = false;
  for (const std::string& line : lines) {
    if (!line.empty() && (line[0] == '#' || line[0] == '*')) continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (!SameText(TrimLine(std::string_view(line).substr(0, equals)), name)) continue;
    *value = TrimLine(std::string_view(line).substr(equals + 1));
    found = true;
  }
  return found;
}

std::vector<std::string> MoveVariablesIntoLines(const std::vector<std::string>& lines,
                                                std::string_view prefix,
                                                const VariableMap& variables, bool dropOdbc,
                                                std::vector<std::string>* skipped) {
  const std::string marker = MarkerLine(prefix);
  const std::string stars = StarLine(prefix);
  std::vector<std::string> result;
  bool markerFound = false;
  for (const std::string& line : lines) {
    if (line == marker) {
      markerFound = true;
      break;
    }
    size_t equals = line.find('=');
    if (equals != std::string::npos && line[0] != '*' &&
        variables.count(line.substr(0, equals)) != 0)
      continue;
    result.push_back(line);
  }
  if (!markerFound) result.insert(result.end(), {"", "", "", stars, stars});
  result.insert(result.end(), {marker, stars, stars});
  for (const auto& [name, value] : variables) {
    std::string line = name + "=" + value;
    if (name.empty() || !IsOneLineText(line)) {
      if (skipped != nullptr) skipped->push_back(name);
      continue;
    }
    if (dropOdbc && StartsWithNoCase(line, "ODBC")) continue;
    result.push_back(std::move(line));
  }
  return result;
}

std::string ReleaseLevelFromVrmf(std::string_view digits) {
  std::string level;
  for (size_t i = 0; i < 8 && i < digits.size(); i += 2) {
    if (i > 0) level += '.';
    if (i + 2 < 8 && i + 2 < digits.size()) {
      level += digits.substr(i, 2);
    } else {
      level += digits.substr(i);
      break;
    }
  }
  return level;
}

bool FindVrmf(const std::vector<std::string>& lines, std::string* digits) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!SameText(TrimLine(lines[i]), "[COMPONENT INFO]")) continue;
    for (size_t j = i + 1; j < lines.size() && (lines[j].empty() || lines[j][0] != '['); ++j) {
      if (lines[j].rfind("VRMF=", 0) != 0) continue;
      *digits = lines[j].substr(5);
      return true;
    }
  }
  return false;
}

std::string LoggedValue(std::string_view name, std::string_view value) {
  if (qfn::IsSecretName(name) || (!value.empty() && value[0] == '{')) return qfn::MaskSecret(value);
  return std::string(value);
}

}  // namespace svccomponents
