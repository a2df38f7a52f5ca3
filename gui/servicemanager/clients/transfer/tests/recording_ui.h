// A seam for the transfer's tests: the dialogs' English texts, answers given in advance, and
// a record of every status text and box the user would have seen.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "svctransfer/transfer_ui.h"

namespace svctransfer_testing {

// Runs the transfer without a window. A test sets the answers, login and two switches before the
// run and reads the records afterwards; the records grow in call order and are not cleared between
// runs.
class RecordingUi : public svctransfer::TransferUi {
 public:
  std::string Text(int number) override {
    // Two kinds of placeholder occur here: %s in 6075 and ICU message arguments such as {0} in the
    // others that have one.
    static const std::map<int, std::string> texts = {
        {6075, "There are no files in %s to send"},
        {6076, "Establishing an FTP connection with "},
        {6249, "Connection successful."},
        {6077, "Setting host directory to "},
        {6078, "Unable to set directory on host to "},
        {6079, "Checking host for existing files... "},
        {6080, "The following files already exist on the host:\n"},
        {6081, "\n\nThe following files are new:\n"},
        {6082,
         "\n\nFiles should not be replaced unless instructed by the Readme or Helmora "
         "Global Services.\n"},
        {6083,
         "Select Yes to overwrite the files anyway, select No to copy only new files, "
         "Cancel to end copy."},
        {6085, "Would you like to overwrite the files anyway?"},
        {6086, "Sending {0}  {1, number, integer} bytes"},
        {6087, "FTP operation completed successfully."},
        {6306, "Attribute data for {0}"},
        {6307, "Catalog data for {0}"},
    };
    auto found = texts.find(number);
    // An unknown number gives an empty text, not a failure.
    return found == texts.end() ? std::string() : found->second;
  }
  void SetStatusText(const std::string& text) override { statuses.push_back(text); }
  svctransfer::Answer Show(const std::string& text, svctransfer::BoxIcon icon,
                           svctransfer::Buttons buttons) override {
    // Text and icon are stored together, so boxes[i] and icons[i] describe the same box.
    boxes.push_back(text);
    icons.push_back(icon);
    // A box with just an OK button takes nothing from the queue: with kNo queued, an OK box shown
    // first still leaves kNo for the next question. A question with no answer left gets kOk.
    if (buttons == svctransfer::Buttons::kOk || answers.empty()) return svctransfer::Answer::kOk;
    svctransfer::Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool SelectCatalogs(const std::vector<std::string>& attributes,
                      const std::vector<std::string>& catalogs,
                      std::vector<std::string>* chosen) override {
    // The offer is recorded before the switch is looked at, so a cancelled selection can still be
    // examined.
    offeredAttributes = attributes;
    offeredCatalogs = catalogs;
    if (!selectAll) return false;
    *chosen = attributes;
    chosen->insert(chosen->end(), catalogs.begin(), catalogs.end());
    return true;
  }
  bool AskLogin(svctransfer::FtpLogin* value) override {
    *value = login;
    // The login is copied out even when the dialog counts as cancelled, so a caller has to go by
    // the result and not by the filled value.
    return loginGiven;
  }
  void SetWaitCursor(bool on) override { waitCursor.push_back(on); }

  std::deque<svctransfer::Answer> answers;
  bool selectAll = true;
  bool loginGiven = true;
  svctransfer::FtpLogin login;
  std::vector<std::string> statuses;
  std::vector<std::string> boxes;
  std::vector<svctransfer::BoxIcon> icons;
  std::vector<bool> waitCursor;
  std::vector<std::string> offeredAttributes;
  std::vector<std::string> offeredCatalogs;
};

}  // namespace svctransfer_testing
