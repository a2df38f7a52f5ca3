// dropsink: deletes one event destination, a row of the hub's EVNTSERVER, and removes its
// id from the TDST list of every situation that names it. Single call: it looks the
// destination up, asks unless forced, deletes the row and rewrites the situations.
#include <memory>
#include <string>
#include <vector>

#include "qclcore/soap_request.h"
#include "qclsink/sink_run.h"
#include "qclsink/sink_util.h"
#include "qclsink/sitinfo.h"
#include "qcltask/hub.h"
#include "qcltask/run_end.h"

namespace {

namespace sink = qcl::sink;
namespace task = qcl::task;
using task::Reply;

constexpr const char* kCatalogue = "qcldropsinkErr.xml";
constexpr const char* kSituationTable = "Y7SRV.TSITDESC";

const std::vector<task::MessageEntry> kMessages = {
    {0, nullptr, 'S', {}},
    {1, "001E", 'S', {}},
    {2, "002E", 'S', {sink::kIdText, sink::kHubText}},
    {3, "003E", 'S', {}},
    {5, "005E", 'S', {sink::kIdText}},
    {7, "007I", 'S', {sink::kNameText, sink::kIdText, sink::kHubText}},
};

class Run : public sink::SinkRun {
 public:
  Run(int argc, char** argv, const QCL_Connection& connection, char** request)
      : SinkRun(argc, argv, connection, request, kCatalogue, kMessages),
        buffer_(new char[QCL_REQUEST_LIMIT]()),
        bufferAddress_(buffer_.get()),
        situations_(connection, &bufferAddress_) {}

  int Go() {
    int result = task::LoggedOn() ? 0 : Fail(1, 2);
    if (result == 0) result = CheckId();
    if (result == 0) result = LookUp();
    // Declined: nothing is changed, no message, 0.
    if (result == 0 && !force_ && !Confirmed()) return Fail(task::kNoMessage, 0);
    if (result == 0) result = Delete();
    return result;
  }

 private:
  int CheckId() {
    // No -i, or -i as the last word: the empty text, id 0.
    ReadIdAndForce();
    if (id_ > sink::kHighestId) return Fail(5, 6);
    return id_ == 0 ? Fail(3, 6) : 0;
  }

  int LookUp() {
    const task::Answer answer = hub_.Query(
        "SELECT SRVRNAME FROM " + std::string(sink::kTable) + " WHERE ID = " + std::to_string(id_),
        1);
    if (sink::Failed(answer.reply) || (answer.reply == Reply::kRows && !answer.parsed))
      return Fail(sink::kHubFailure, 8);
    if (answer.reply != Reply::kRows || answer.rows.empty()) return Fail(2, 6);
    if (answer.rows.size() > 1) return Fail(sink::kHubFailure, 8);
    name_ = answer.rows.front()[0];
    return 0;
  }

  int Delete() {
    const Reply reply = hub_.Change("DELETE FROM " + std::string(sink::kTable) +
                                    " WHERE ID = " + std::to_string(id_));
    if (sink::Failed(reply)) return Fail(sink::kHubFailure, 8);
    // The deletion stands whatever the clean-up of the situations gives: 007I stays.
    code_ = 7;
    return CleanSituations();
  }

  // The situations whose TDST list names the id get it removed: 0, or 8 when a statement
  // failed (the others are still sent).
  int CleanSituations() {
    const std::string id = std::to_string(id_);
    const task::Answer answer =
        situations_.Query("SELECT SITNAME, SITINFO FROM " + std::string(kSituationTable) +
                              " WHERE SITINFO LIKE '*TDST=*" + id + "*'",
                          2);
    if (sink::Failed(answer.reply) || (answer.reply == Reply::kRows && !answer.parsed)) return 8;
    int result = 0;
    for (const auto& row : answer.rows) {
      const auto sitinfo = sink::WithoutDestination(row[1], id);
      if (!sitinfo) continue;
      const auto text = task::Quoted(*sitinfo);
      const auto name = task::Quoted(row[0]);
      if (!text || !name ||
          sink::Failed(situations_.Change("UPDATE " + std::string(kSituationTable) +
                                          " SET SITINFO = " + *text + " WHERE SITNAME = " + *name)))
        result = 8;
    }
    return result;
  }

  std::unique_ptr<char[]> buffer_;  // the situation statements' own request buffer
  char* bufferAddress_;
  task::Hub situations_;
};

}  // namespace

QCL_TASK_COMMAND(dropsink, Run)
