// The launchers of the user administration tool and the history configuration tool: the
// installation's checks, the logon pairs (asked for on the console when not given) and the
// tool's start on the command's own console.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qcladmin/admin.h"
#include "qclcore/prompts.h"
#include "qclcore/step.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qplcli/tool_lines.h"
#include "qplcli/tool_run.h"

namespace qcladmin {

namespace {

constexpr int kAnswerSize = 50;  // at most 49 characters and the terminator
constexpr const char* kSharedJars[] = {"nub_cli.jar", "tessel.jar", "qvnall.jar",
                                       "cindral_orball.jar"};

struct Freed {
  void operator()(char* text) const { std::free(text); }
};

void Wipe(std::string& text) { qfn::WipeSecret(&text); }

// A message request that fits the buffer, or none.
int Leave(char** request, const std::string& message, int code) {
  RAS1_DECLARE("QCL");
  if (!message.empty()) {
    RAS1_TRACE(RAS1_DETAIL, "Setting error message request string to [%s]\n", message.c_str());
    qcl::LeaveText(request, message);
  }
  return code;
}

int Launch(const char* toolJar, const char* className, const std::vector<std::string>& pairs,
           bool userGiven, const std::string& givenPassword, char** request) {
  RAS1_DECLARE("QCL");
  if (*request != nullptr) (*request)[0] = '\0';
  std::string home;
  if (auto failure = qplcli::CheckInstallHome({"092E", "093E", "094E"}, &home)) {
    RAS1_TRACE(RAS1_ERROR, "The install home QUENDAL_HOME is not set or not a directory\n");
    return Leave(request, failure->Request(), failure->result);
  }
  RAS1_TRACE(RAS1_DETAIL, "%s is set to [%s]\n", "QUENDAL_HOME", home.c_str());
  const std::string javaHome = qplcli::JavaHome(home);
  if (javaHome.empty() || qplcli::PathState(javaHome) != 0) {
    RAS1_TRACE(RAS1_ERROR, "JAVA HOME directory [%s] isn't valid\n", javaHome.c_str());
    return Leave(request, "097E@S@0@", 8);
  }
  RAS1_TRACE(RAS1_DETAIL, "JAVA HOME directory [%s] is valid\n", javaHome.c_str());
  const std::string jarDirectory = home + "/BIN/jars", sharedDirectory = home + "/mudarn6";
  for (const std::string* directory : {&jarDirectory, &sharedDirectory}) {
    if (qplcli::PathState(*directory) != 0) {
      RAS1_TRACE(RAS1_ERROR, "Cannot locate the jar directory [%s] needed by this command.\n",
                 directory->c_str());
      return Leave(request, qcl::MessageRequest("095E", 'S', {*directory}), 8);
    }
  }
  RAS1_TRACE(RAS1_DETAIL, "Constructing classpath and verifying JARs\n");
  std::vector<std::string> jars = {jarDirectory + "/" + toolJar};
  for (const char* jar : kSharedJars) jars.push_back(sharedDirectory + "/" + jar);
  for (const std::string& jar : jars) {
    if (!qplcli::IsRegularFile(jar)) {
      RAS1_TRACE(RAS1_ERROR, "Could not locate jar file [%s]\n", jar.c_str());
      return Leave(request, qcl::MessageRequest("096E", 'S', {jar}), 8);
    }
  }
  std::vector<std::string> classPath = {jarDirectory + "/"};
  classPath.insert(classPath.end(), jars.begin(), jars.end());

  qplcli::ToolLine line;
  line.words = {javaHome + "/bin/java", "-Xverify:none", "-cp", qplcli::ClassPath(classPath),
                className};
  line.words.insert(line.words.end(), pairs.begin(), pairs.end());
  line.words.push_back(Pair("-CH", home));
  if (!userGiven) {
    std::unique_ptr<char, Freed> user(getUserName(kAnswerSize, 0));
    if (user == nullptr || user.get()[0] == '\0') {
      RAS1_TRACE(RAS1_ERROR, "The input ended at the user name prompt: no tool is started\n");
      return 8;
    }
    line.words.push_back(Pair("-LU", user.get()));
  }
  std::string password = givenPassword;
  if (password.empty()) {
    std::unique_ptr<char, Freed> typed(getPassword(kAnswerSize));
    const bool ended = typed == nullptr || (typed.get()[0] == '\0' && std::feof(stdin));
    if (typed != nullptr) {
      password = typed.get();
      explicit_bzero(typed.get(), kAnswerSize);
    }
    if (ended) {
      RAS1_TRACE(RAS1_ERROR, "The input ended at the password prompt: no tool is started\n");
      return 8;
    }
  }
  line.secrets.push_back(line.words.size());
  line.words.push_back(Pair("-LP", password));
  Wipe(password);
  RAS1_TRACE(RAS1_DETAIL, "Using the following CLASSPATH: [%s]\n", line.words[3].c_str());
  RAS1_TRACE(RAS1_DETAIL, "Trying to invoke [%s]\n", qplcli::TraceText(line).c_str());
  const int result = qplcli::RunOnConsole(line.words[0], line, std::nullopt, -1);
  for (size_t secret : line.secrets) Wipe(line.words[secret]);
  return result;
}

}  // namespace

const char* UserToolClass(int operation) {
  switch (operation) {
    case 0:
      return "com.helmora.sarvik.movanta.user.newMember";
    case 1:
      return "com.helmora.sarvik.movanta.user.dropMember";
    case 2:
      return "com.helmora.sarvik.movanta.user.listUsers";
    case 3:
      return "com.helmora.sarvik.movanta.user.showMember";
    default:
      return "com.helmora.sarvik.movanta.user.alterMember";
  }
}

const char* HistoryToolClass(int operation) {
  static constexpr const char* kClasses[] = {
      "com.helmora.sarvik.movanta.history.listProducts",
      "com.helmora.sarvik.movanta.history.listAttributeGroups",
      "com.helmora.sarvik.movanta.history.viewAttributeGroup",
      "com.helmora.sarvik.movanta.history.configureGroups",
      "com.helmora.sarvik.movanta.history.unconfigureGroups",
      "com.helmora.sarvik.movanta.history.startCollection"};
  return operation >= 0 && operation < 6 ? kClasses[operation]
                                         : "com.helmora.sarvik.movanta.history.stopCollection";
}

int runUserAndGroupCommand(const std::vector<std::string>& pairs, bool userGiven,
                           const std::string& password, char** request, int operation,
                           const std::string& message) {
  const int result = Launch("UserAdministrationCLI.jar", UserToolClass(operation), pairs, userGiven,
                            password, request);
  return result == 0 ? Leave(request, message, 0) : result;
}

int runHistoryConfigurationCommand(const std::vector<std::string>& pairs, bool userGiven,
                                   const std::string& password, char** request, int operation,
                                   const std::string& message) {
  const int result = Launch("HistoryConfigurationCLI.jar", HistoryToolClass(operation), pairs,
                            userGiven, password, request);
  return result == 0 ? Leave(request, message, 0) : result;
}

int RunCommand(const Scanned& scanned, const std::vector<std::string>& pairs, Launcher launcher,
               int operation, char** request, char* done, char* query) {
  *done = 'Y';
  *query = 'N';
  if (scanned.code != 0) return Leave(request, scanned.message, scanned.code);
  return launcher(pairs, scanned.Given("u"), scanned.Value("w"), request, operation, "");
}

}  // namespace qcladmin
