// The run that the event destination commands share: the -i and -f options, the property
// split, the default limit, the confirmation and the final message of the command's table.
#pragma once

#include <string>
#include <vector>

#include "qclsink/sink_util.h"
#include "qcltask/run_end.h"

namespace qcl::sink {

class SinkRun : public task::CommandRun {
 public:
  SinkRun(int argc, char** argv, const QCL_Connection& connection, char** request,
          const char* catalogue, const std::vector<task::MessageEntry>& messages)
      : CommandRun(argc, argv, connection, request), catalogue_(catalogue), messages_(messages) {}

  // The message request of the run's code, with the texts of kIdText to kOtherText.
  std::string FinalMessage() const;

 protected:
  // The code and result, with the text of the message's value parameter.
  int Refuse(int code, int result, const std::string& value);

  // The -i value (the last one; the empty text when none follows it) and -f. False when
  // no -i is given.
  bool ReadIdAndForce();
  // The property words into properties_: 0, or 6 with 011E (a word without a name) or 013E
  // (a name that is no property name) and the word or name.
  int SplitProperties(const std::vector<std::string>& words);
  // The ids of the default destinations: 0 when fewer than five; else 016E with the ids
  // joined by ", " and 6; 099E and 8 when the select fails.
  int CheckDefaults();
  // Asks 004I with the name and the -i value, again with 006E after any other answer than
  // Y, y, N or n; the end of input answers no.
  bool Confirmed();

  const char* catalogue_;
  std::string idText_, name_, value_, other_;
  long id_ = 0;
  bool force_ = false;
  std::vector<Property> properties_;

 private:
  const std::vector<task::MessageEntry>& messages_;
};

}  // namespace qcl::sink
