// Message boxes with an OK button, free of the window system. The program's window layer
// installs the presenter that shows them (qgui::InstallWindowSystem); without one (a batch
// run, a test of the core) the caption and text go to stderr and the batch log.
#pragma once

#include <functional>
#include <string>

namespace qguicore {

enum class MessageIcon { kInformation, kWarning, kError };

using MessagePresenter =
    std::function<void(const std::string& caption, const std::string& text, MessageIcon icon)>;

// The presenter every later box goes to; an empty one restores the batch path. The
// previous one is returned, so that a test can put it back.
MessagePresenter SetMessagePresenter(MessagePresenter presenter);

// Through the presenter, from any thread; it returns once the box was answered.
void ShowMessage(const std::string& caption, const std::string& text,
                 MessageIcon icon = MessageIcon::kInformation);

// Where the batch path logs its lines ("caption: text\n") besides stderr.
using BatchLog = std::function<void(const std::string& line)>;
void SetBatchLog(BatchLog log);
// The batch path itself: the line to stderr and the batch log.
void WriteBatchMessage(const std::string& caption, const std::string& text);

}  // namespace qguicore
