// qvrlogin: logs an account on (or takes the running one) and shows its identity, with an
// inventory of the machine that can be saved beside the program.
#include "qfn/program_usage.h"
#include "qgui/batch_dialog.h"
#include "qvrlogin/qvrlogin_app.h"

namespace {

constexpr const char* kUsage =
    "usage: qvrlogin    log an account on and show its identity and the machine's inventory\n"
    "It shows a dialog: it needs a display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).";

}  // namespace

int main(int argc, char** argv) {
  // The command line is answered before the display is looked for: it takes no argument.
  if (int answer = qfn::AnswerNoArguments("qvrlogin", argc, argv, kUsage); answer >= 0)
    return answer;
  return qgui::RunDialogOption("qvrlogin", argc, argv,
                               [] { return qvrlogin::CQvrloginApp().InitInstance(); });
}
