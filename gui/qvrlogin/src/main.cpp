// qvrlogin: logs an account on (or takes the running one) and shows its identity, with an
// inventory of the machine that can be saved beside the program.
#include "qgui/batch_dialog.h"
#include "qvrlogin/qvrlogin_app.h"

int main(int argc, char** argv) {
  return qgui::RunDialogOption("qvrlogin", argc, argv,
                               [] { return qvrlogin::CQvrloginApp().InitInstance(); });
}
