// Dialog 180, a yes/no question with a wide text: its width follows the text, never
// narrower than the template and never beyond 1,000 pixels.
#pragma once

#include <string>

namespace svcagents {

inline constexpr int kYesNoDialog = 180;
inline constexpr int kYesNoText = 1466;
inline constexpr int kYesAnswer = 6;
inline constexpr int kNoAnswer = 7;
inline constexpr int kWidestYesNo = 1000;

class CYesNoModel {
 public:
  CYesNoModel(std::string title, std::string question)
      : title(std::move(title)), question(std::move(question)) {}

  // The width of the text control (and the dialog's, by the same growth) once the text
  // needs textWidth pixels: widened, never narrowed, and never beyond 1,000 pixels.
  static int WidenedWidth(int current, int textWidth);

  std::string title;
  std::string question;
};

}  // namespace svcagents
