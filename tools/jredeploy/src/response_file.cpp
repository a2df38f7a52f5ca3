#include <cerrno>
#include <cstdio>

#include "jredeploy/deploy.h"
#include "jredeploy/directories.h"
#include "qfn/profile.h"
#include "qfn/regular_file.h"

namespace jredeploy {

namespace {

// A first line longer than this is read only this far.
constexpr size_t kMaxFirstLine = 4096;
constexpr size_t kMaxInstallDirectory = 1024;

}  // namespace

std::string SetupGUIDOfLine(const std::string& line, bool* found) {
  const size_t at = line.find("-DlgOrder");
  *found = at != std::string::npos;
  if (!*found || at == 0) return "";
  return line.substr(1, at - 1);
}

std::string GetSetupGUID(const std::string& responseFile) {
  MethodTrace trace("GetSetupGUID");
  trace.Write("Looking at " + responseFile);
  qfn::RegularStream file(qfn::OpenRegularStream(responseFile));
  if (!file) {
    trace.Write("Open " + responseFile + " ERROR: " + ErrorText(errno));
    return "";
  }
  std::string line;
  for (int c; line.size() < kMaxFirstLine && (c = std::fgetc(file.get())) != EOF && c != '\n';)
    line += static_cast<char>(c);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  file.reset();
  bool found = false;
  std::string guid = SetupGUIDOfLine(line, &found);
  if (!found) {
    trace.Writef("Cannot find -DlgOrder in %s", line.c_str());
    return "";
  }
  trace.SetExitValue(guid);
  return guid;
}

std::string ReadInstallDirectory(const std::string& responseFile, const std::string& guid) {
  std::string directory =
      qfn::GetProfileString(responseFile, guid + "-SdAskDestPath-0", "szDir", "NONE");
  return directory.size() > kMaxInstallDirectory ? "NONE" : directory;
}

}  // namespace jredeploy
