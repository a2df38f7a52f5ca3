/*
 * Gives commands their common steps: reading the id and force options, parsing property words,
 * checking the servers marked as default, and asking for confirmation. A step that refuses records
 * a code and often a value, from which FinalMessage later builds the text.
 */
#include "qclsink/sink_run.h"

#include "qclcore/prompts.h"

namespace qcl::sink {

std::string SinkRun::FinalMessage() const {
  return task::MessageFor(code_, messages_, {idText_, name_, "HP", value_, other_});
}

// The value is stored first because FinalMessage puts it in the fourth parameter slot.
int SinkRun::Refuse(int code, int result, const std::string& value) {
  value_ = value;
  return Fail(code, result);
}

// Tells whether the id option was given, not whether it is usable: "--id abc" returns true with
// id_ 0.
bool SinkRun::ReadIdAndForce() {
  force_ = HasOption(argc_, argv_, {"-f", "--force"});
  const bool given = LastOptionValue(argc_, argv_, {"-i", "--id", "--serverId"}, &idText_);
  id_ = ReadId(idText_);
  return given;
}

int SinkRun::SplitProperties(const std::vector<std::string>& words) {
  std::string offending;
  switch (ParseProperties(words, &properties_, &offending)) {
    case Split::kMalformed:
      return Refuse(11, 6, offending);
    case Split::kUnknown:
      return Refuse(13, 6, offending);
    case Split::kDone:
      break;
  }
  return 0;
}

int SinkRun::CheckDefaults() {
  const task::Answer answer =
      hub_.Query("SELECT ID FROM " + std::string(kTable) + " WHERE DFLTSRVR = 'Y'", 1);
  if (Failed(answer.reply)) return Fail(kHubFailure, 8);
  // Fewer than kMostDefaults rows pass, as does a reply that is neither a failure nor rows.
  if (answer.reply != task::Reply::kRows || answer.rows.size() < kMostDefaults) return 0;
  std::vector<std::string> ids;
  for (const auto& row : answer.rows) ids.push_back(row[0]);
  return Refuse(16, 6, Join(ids, ", "));
}

bool SinkRun::Confirmed() {
  ShowMessage("004I", catalogue_, {name_, idText_}, false);
  return confirmCommandExecution("006E", catalogue_);
}

}  // namespace qcl::sink
