// The application object: starts the thread's language support, runs the main dialog
// modally and ends the program when the dialog closes.
#pragma once

namespace qvrlogin {

class CQvrloginApp {
 public:
  // The program's exit code; a failed language start is shown and the program goes on.
  int InitInstance();
};

}  // namespace qvrlogin
