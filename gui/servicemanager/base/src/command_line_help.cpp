#include "svcbase/command_line_help.h"

#include "qguicore/strings.h"

namespace svcbase {

namespace {

// The heading, then each option with its meaning, in the order the help lists them.
constexpr int kHelpStrings[] = {6262, 6263, 6264, 6391, 6265, 6378, 6266, 6392, 6267, 6379, 6380,
                                6381, 6382, 6268, 6269, 6384, 6383, 6390, 6270, 6385, 6271, 6272,
                                6273, 6389, 6386, 6274, 6275, 6276, 6277, 6278, 6279, 6280, 6281,
                                6282, 6283, 6284, 6285, 6286, 6287, 6288, 6289, 6290, 6387, 6388};
static_assert(sizeof kHelpStrings / sizeof kHelpStrings[0] == 44);

}  // namespace

std::string CommandLineHelpText() {
  std::string text;
  for (int number : kHelpStrings) text += qguicore::LoadText(number);
  return text;
}

std::string CommandLineHelpLines() {
  std::string lines;
  for (char c : CommandLineHelpText())
    if (c != '\r') lines.push_back(c);
  if (!lines.empty() && lines.back() != '\n') lines.push_back('\n');
  return lines;
}

}  // namespace svcbase
