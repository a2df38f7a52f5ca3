// The deploy commands' messages: their own catalogue's, and the deploy service's texts for
// the result of a deploy request.
#include <cstdio>
#include <string>
#include <vector>

#include "qclcore/messages.h"
#include "qplcli/deploy_util.h"

namespace qplcli {

namespace {

constexpr size_t kDeploymentParameters = 5;

void Display(std::vector<std::string> parameters, const char* messageId, const char* catalogue,
             bool newline) {
  std::vector<char*> pointers;
  for (std::string& parameter : parameters) pointers.push_back(parameter.data());
  displayMsg(messageId, pointers.data(), catalogue, 1, static_cast<int>(pointers.size()),
             newline ? 1 : 0);
  std::fflush(stdout);
}

}  // namespace

void displayOneParamMessage(std::string_view p1, const char* messageId, const char* catalogue,
                            bool newline) {
  Display({std::string(p1)}, messageId, catalogue, newline);
}

void displayTwoParamMessage(std::string_view p1, std::string_view p2, const char* messageId,
                            const char* catalogue, bool newline) {
  Display({std::string(p1), std::string(p2)}, messageId, catalogue, newline);
}

void displayThreeParamMessage(std::string_view p1, std::string_view p2, std::string_view p3,
                              const char* messageId, const char* catalogue, bool newline) {
  Display({std::string(p1), std::string(p2), std::string(p3)}, messageId, catalogue, newline);
}

std::vector<std::string> DeploymentParameters(std::string_view text) {
  std::vector<std::string> parameters;
  size_t at = 0;
  while (at <= text.size() && parameters.size() < kDeploymentParameters) {
    size_t end = text.find(',', at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at) parameters.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parameters;
}

void displayDeploymentErrorMessage(const char* messageId, std::string_view parameters) {
  std::vector<std::string> values = DeploymentParameters(parameters);
  std::vector<char*> pointers;
  for (std::string& value : values) pointers.push_back(value.data());
  displayCliXmlMsg(messageId, pointers.empty() ? nullptr : pointers.data(), kDeploymentCatalogue,
                   static_cast<int>(pointers.size()));
  std::fflush(stdout);
}

std::string DeploymentField(std::string_view text, size_t number) {
  size_t at = 0;
  for (size_t n = 1; n < number; ++n) {
    at = text.find(',', at);
    if (at == std::string_view::npos) return "";
    ++at;
  }
  return std::string(text.substr(at, text.find(',', at) - at));
}

}  // namespace qplcli
