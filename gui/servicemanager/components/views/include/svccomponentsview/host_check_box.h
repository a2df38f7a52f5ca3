// The window's answer to the host self-reference check: its warning box without an owner,
// OK and Cancel, Cancel the default. A check asked for on another thread shows its box
// on the GUI thread, which the caller waits for.
#pragma once

#include <string>

namespace svccomponentsview {

// True for OK. Without a window (a batch run) the text goes to the log and standard
// error and the answer is Cancel.
bool ConfirmHostCheck(const std::string& caption, const std::string& text);

}  // namespace svccomponentsview
