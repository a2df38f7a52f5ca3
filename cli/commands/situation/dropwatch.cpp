// dropwatch: deletes one situation, its distribution and its membership in object
// collections, after the user confirms (or with the force option). Stepwise: every
// statement goes through the driver.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qclcore/answers.h"
#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qclsituation/answers.h"

namespace {

constexpr const char* kCatalogue = "qcldropwatchErr.xml";
constexpr const char* kRepromptCatalogue = "qclalterwatchErr.xml";
constexpr qcl::OptionName kSituation = {"-s", "--situation"};
constexpr qcl::OptionName kForce = {"-f", "--force"};
constexpr size_t kAnswerLength = 15;

// What one run has learnt and where it stands; one run per load.
struct Progress {
  bool firstCall = true;
  bool hasName = false;
  std::string name;
  std::string literal;  // the name as a hub literal
  bool force = false;
  bool awaitingExistence = false;
  bool linkDeleteLeft = false;
  bool distributionDeleteLeft = false;
};
Progress progress;

using qcl::Finish;

std::string NotFound() { return qcl::MessageRequest("003E", 'S', {progress.name, "HP"}); }

// One word of at most kAnswerLength characters from standard input; empty at its end.
std::string ReadWord(bool* ended) {
  std::string word;
  int c = std::fgetc(stdin);
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = std::fgetc(stdin);
  while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r' &&
         word.size() < kAnswerLength) {
    word += static_cast<char>(c);
    c = std::fgetc(stdin);
  }
  if (c != EOF) std::ungetc(c, stdin);
  *ended = c == EOF && word.empty();
  return word;
}

void DiscardLine() {
  for (int c = std::fgetc(stdin); c != EOF && c != '\n';) c = std::fgetc(stdin);
}

// The confirmation: asked again until the word is exactly Y, y, N or n; no at the end of
// input.
char Confirm() {
  char* parameters[] = {progress.name.data()};
  displayMsg("004I", parameters, kCatalogue, 1, 1, 0);
  std::fflush(stdout);
  for (;;) {
    bool ended = false;
    const std::string word = ReadWord(&ended);
    if (ended) return 'n';
    if (word == "Y" || word == "y" || word == "N" || word == "n") return word[0];
    DiscardLine();
    displayMsg("020I", nullptr, kRepromptCatalogue, 1, 0, 0);
    std::fflush(stdout);
  }
}

int FirstCall(int argc, char** argv, char** request, char* processed, char* send) {
  const bool authorized = getUserAuthorization() != 0;
  for (int at = 2; at < argc; ++at) {
    if (qcl::IsOption(argv[at], kSituation)) {
      const bool hasValue = at + 1 < argc && !qcl::IsOption(argv[at + 1], kForce);
      progress.hasName = hasValue;
      progress.name = hasValue ? argv[at + 1] : "";
      if (hasValue) ++at;
    } else if (qcl::IsOption(argv[at], kForce)) {
      progress.force = true;
    }
  }
  if (!progress.hasName) return Finish(request, processed, "001E@S", 1);
  if (!authorized) return Finish(request, processed, "002E@S", 2);
  const auto literal = qcl::HubLiteral(progress.name, false);
  if (!literal) return Finish(request, processed, "099E@S", 9);
  progress.literal = *literal;
  progress.firstCall = false;
  progress.awaitingExistence = true;
  *send = 'Y';
  return qcl::LeaveStatement(
      request, processed, "SELECT SITNAME FROM Y7SRV.TSITDESC WHERE SITNAME=" + progress.literal);
}

int LinkDelete(char** request, char* processed);

int ExistenceAnswer(const char* response, int* state, char** request, char* processed) {
  progress.awaitingExistence = false;
  *state = 0;
  switch (qcl::situation::ReadExistence(response)) {
    case qcl::situation::Existence::kFailed:
      return Finish(request, processed, "014E@C", 4);
    case qcl::situation::Existence::kPresent:
      break;
    default:
      return Finish(request, processed, NotFound(), 9);
  }
  if (!progress.force && (Confirm() & ~0x20) != 'Y') {
    *processed = 'Y';
    *request = nullptr;  // nothing to display
    return 0;
  }
  return LinkDelete(request, processed);
}

int LinkDelete(char** request, char* processed) {
  progress.linkDeleteLeft = true;
  return qcl::LeaveStatement(request, processed,
                             "DELETE FROM Y7SRV.TOBJCOBJ WHERE OBJNAME = " + progress.literal +
                                 " AND OBJCLASS LIKE '5140'");
}

int DistributionDelete(char** request, char* processed) {
  progress.linkDeleteLeft = false;
  progress.distributionDeleteLeft = true;
  return qcl::LeaveStatement(
      request, processed,
      "DELETE FROM Y7SRV.TOBJACCL WHERE SYSTEM.PARMA('QIBUSER','&QIBUSER',10) AND "
      "SYSTEM.PARMA('QIBCLASSID', '5535', 4) AND OBJCLASS='5140' AND OBJNAME=" +
          progress.literal);
}

int DefinitionDelete(char** request, char* processed, char* send) {
  progress.distributionDeleteLeft = false;
  *send = 'Y';
  return qcl::LeaveStatement(
      request, processed,
      "DELETE FROM Y7SRV.TSITDESC WHERE SYSTEM.PARMA('QIBUSER','&QIBUSER',10) AND "
      "SYSTEM.PARMA('QIBCLASSID', '5140', 4) AND SITNAME=" +
          progress.literal);
}

int DeleteAnswer(const char* response, char** request, char* processed) {
  const bool done = qcl::situation::DeletesDone(response);
  if (!done) {
    const auto fault = qcl::HubFault(response);
    return Finish(request, processed, fault ? qcl::HubFaultMessage(fault->text) : "014E@C", 4);
  }
  return Finish(request, processed, qcl::MessageRequest("005I", 'S', {progress.name, "HP"}), 0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int dropwatch(
    int argc, char** argv, char** request, const char* response, int /*status*/, int* state,
    char* processed, char* send, QCL_Connection* /*connection*/) {
  if (progress.firstCall) return FirstCall(argc, argv, request, processed, send);
  // A refused query is a failure, not an answer without rows. The deletes' answer keeps its
  // own reading: the hub's "Request Failure" with 79 tells that they went through.
  if (progress.awaitingExistence)
    if (const auto fault = qcl::HubFault(response))
      return Finish(request, processed, qcl::HubFaultMessage(fault->text), 4);
  if (progress.awaitingExistence) return ExistenceAnswer(response, state, request, processed);
  if (progress.linkDeleteLeft) return DistributionDelete(request, processed);
  if (progress.distributionDeleteLeft) return DefinitionDelete(request, processed, send);
  return DeleteAnswer(response, request, processed);
}
