// The task record's rows, its copies and message ids, the path utilities, the checks of
// request values and the reader of an install's recorded exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qpl/deploy_service.h"
#include "qpl/msn.h"
#include "service_internal.h"

namespace {

using qpl_service::Narrow;

std::string Blanks(size_t n) { return std::string(n, ' '); }
std::string Padded(const std::string& text, size_t width) {
  return text + Blanks(width - text.size());
}
std::string Int32(int32_t value) {
  std::string bytes(4, '\0');
  memcpy(bytes.data(), &value, 4);
  return bytes;
}

std::string TraceLog() {
  const char* setting = getenv("QFN_RAS1");
  std::string path = setting != nullptr ? setting : "";
  path = path.substr(path.find("^> ") + 3);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TaskQueueElem Record() {
  return TaskQueueElem("NODE:01", "T1", "START", "xx", "ctx", "INSTANCE", "zc", "zs", "06.30",
                       "inst1");
}

TEST(DeployRecord, RequestRowMatchesTheHandWrittenLayout) {
  TaskQueueElem task = Record();
  task.setRetMsgId(QPL::String("QPL1024E"));
  task.ReturnStatus(TASK_PROBE_FAILED);
  char row[kRequestRowSize];
  task.getRequestRow(row);
  const std::string expected = Padded("NODE:01", 64) + Padded("T1", 84) + Padded("START", 16) +
                               Padded("xx", 32) + Padded("ctx", 3072) + Padded("INSTANCE", 32) +
                               Padded("zc", 32) + Padded("zs", 512) + Int32(1024) +
                               Padded("06.30", 12) + Padded("QPL1024E", 16) + Blanks(256) +
                               Padded("inst1", 64);
  ASSERT_EQ(expected.size(), kRequestRowSize);
  EXPECT_EQ(std::string(row, kRequestRowSize), expected);
  EXPECT_EQ(std::string(row + 3844, 4), Int32(1024)) << "RETVAL between ZJSCRIPT and VERSION";
}

TEST(DeployRecord, StatusRowMatchesTheHandWrittenLayout) {
  TaskQueueElem task = Record();
  task.setRetMsgParm(QPL::String("a,b"));
  char row[kStatusRowSize];
  task.BuildStatusRow(row, TASK_SUCCESS);
  const std::string expected = Padded("NODE:01", 64) + Padded("T1", 84) + Padded("START", 16) +
                               Int32(0) + Blanks(16) + Padded("a,b", 256) + Padded("inst1", 64);
  ASSERT_EQ(expected.size(), kStatusRowSize);
  EXPECT_EQ(std::string(row, kStatusRowSize), expected);
  task.BuildStatusRow(row, TASK_INSTALL_FAILED);
  EXPECT_EQ(std::string(row + 164, 4), Int32(1031)) << "RETVAL at 164";
}

TEST(DeployRecord, ValuesAreCutOrPaddedToTheirColumn) {
  struct Case {
    std::string value;
    int width;
    std::string column;
  } cases[] = {{"", 16, Blanks(16)},
               {"QPL1002E", 16, Padded("QPL1002E", 16)},
               {std::string(16, 'x'), 16, std::string(16, 'x')},
               {std::string(84, 't'), 84, std::string(84, 't')},
               {std::string(85, 't'), 84, std::string(84, 't')}};
  for (const Case& c : cases) {
    std::string buffer(c.width + 2, '#');
    SetValueAndPad(buffer.data() + 1, c.width, c.value.c_str());
    EXPECT_EQ(buffer, "#" + c.column + "#") << c.value.size() << " bytes into " << c.width;
  }
}

TEST(DeployRecord, LongMessageParameterIsCutAndItsTraceShowsOnlyTheLength) {
  const std::string secret = "PASSWORD=" + std::string(291, 's');
  TaskQueueElem task = Record();
  task.setRetMsgParm(QPL::String(secret.c_str()));
  task.ReturnStatus(TASK_SUCCESS);
  char row[kRequestRowSize];
  task.getRequestRow(row);
  EXPECT_EQ(std::string(row + 3876, 256), secret.substr(0, 256));
  EXPECT_EQ(std::string(row + 4132, 5), "inst1") << "nothing beyond the column is touched";
  const std::string trace = TraceLog();
  EXPECT_NE(
      trace.find(
          "was truncated to \"(256 characters)\" because it exceeded the maximum size of 256"),
      std::string::npos)
      << trace;
  EXPECT_EQ(trace.find(std::string(40, 's')), std::string::npos)
      << "no part of the value in the trace";
}

TEST(DeployRecord, CopiesAreIndependent) {
  TaskQueueElem original = Record();
  original.ReturnStatus(TASK_NO_TRANSID);
  TaskQueueElem copy(original);
  copy.setRetMsgId(QPL::String("QPL1006E"));
  copy.ReturnStatus(TASK_NOT_SUPPORTED);
  EXPECT_EQ(Narrow(original.getRetMsgId()), "");
  std::vector<char> a(kRequestRowSize), b(kRequestRowSize);
  original.getRequestRow(a.data());
  copy.getRequestRow(b.data());
  EXPECT_EQ(std::string(a.data() + 3844, 4), Int32(1002));
  EXPECT_EQ(std::string(b.data() + 3844, 4), Int32(1006));
  TaskQueueElem assigned;
  assigned = original;
  EXPECT_EQ(Narrow(assigned.getTargetMsn()), "inst1");
}

TEST(DeployRecord, MessageIds) {
  const struct {
    int code;
    const char* id;
  } cases[] = {{0, ""},
               {1000, ""},
               {1001, "QPL1001E"},
               {1024, "QPL1024E"},
               {1034, "QPL1034E"},
               {1035, "QPL1035I"},
               {1036, ""},
               {-1, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(Narrow(getMsgId(static_cast<TASK_RC>(c.code))), c.id) << c.code;
}

TEST(DeployText, PathsWithEitherSeparator) {
  const struct {
    const char* path;
    bool hasDirectory;
    const char* directory;
    const char* file;
  } cases[] = {{"C:\\a\\b.cfg", true, "C:\\a", "b.cfg"},
               {"\\b.cfg", false, "", "\\b.cfg"},
               {"b.cfg", false, "", "b.cfg"},
               {"/depot/a/b.cfg", true, "/depot/a", "b.cfg"},
               {"/b.cfg", false, "", "/b.cfg"},
               {"/depot\\mixed/b.cfg", true, "/depot\\mixed", "b.cfg"}};
  for (const auto& c : cases) {
    QPL::String directory("unchanged");
    EXPECT_EQ(getDirFromPath(QPL::String(c.path), directory), c.hasDirectory) << c.path;
    EXPECT_EQ(Narrow(directory), c.hasDirectory ? c.directory : "unchanged") << c.path;
    EXPECT_EQ(Narrow(getFilenameFromPath(QPL::String(c.path))), c.file) << c.path;
  }
  QPL::String quoted("'value'");
  removeChar(quoted, u'\'');
  EXPECT_EQ(Narrow(quoted), "value");
  QPL::String plain("value");
  removeChar(plain, u'\'');
  EXPECT_EQ(Narrow(plain), "value");
}

TEST(DeployChecks, RequestValuesThatReachPathsAndCommandLines) {
  const struct {
    const char* value;
    bool product, version, msn;
  } cases[] = {{"xx", true, true, true},
               {"AV", true, true, true},
               {"a/", false, false, false},
               {"a", false, true, true},
               {"abc", false, true, true},
               {"06.30.00_1-2", false, true, true},
               {"1234567890123", false, false, true},
               {"a b", false, false, false},
               {"inst1:host:XX", false, false, true},
               {":host", false, false, false},
               {"../x", false, false, false},
               {"$(id)", false, false, false},
               {"", false, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(qpl_service::IsProductCode(c.value), c.product) << c.value;
    EXPECT_EQ(qpl_service::IsVersionText(c.value), c.version) << c.value;
    EXPECT_EQ(QPL::IsSafeMsn(c.value), c.msn) << c.value;
  }
  EXPECT_FALSE(QPL::IsSafeMsn(std::string(256, 'a')));
  EXPECT_TRUE(QPL::IsSafeMsn(std::string(255, 'a')));
}

TEST(DeployChecks, RecordedExitCodeOfAnInstall) {
  const std::string path = "/depot/rc.txt";
  const struct {
    const char* content;  // null: the file could not be read
    int code;
    const char* parameter;
  } cases[] = {{"0 \n", 0, ""},
               {"  0", 0, ""},
               {"1603", 1031, "/depot/rc.txt,1603"},
               {"1603\r\n", 1031, "/depot/rc.txt,1603"},
               {"-1", 1031, "/depot/rc.txt,-1"},
               {nullptr, 1031, "/depot/rc.txt,NOTFOUND"},
               {"abc", 1031, "/depot/rc.txt,abc"},
               {"", 1031, "/depot/rc.txt,"},
               {" \n", 1031, "/depot/rc.txt,"},
               {"12abc", 1031, "/depot/rc.txt,12abc"},
               {"99999999999999999999", 1031, "/depot/rc.txt,99999999999999999999"}};
  for (const auto& c : cases) {
    const qpl_service::InstallResult result = qpl_service::ReadInstallResult(c.content, path);
    EXPECT_EQ(result.code, c.code) << (c.content ? c.content : "(missing)");
    EXPECT_EQ(result.parameter, c.parameter) << (c.content ? c.content : "(missing)");
  }
  const std::string long_text(100, 'z');
  EXPECT_EQ(qpl_service::ReadInstallResult(long_text.c_str(), path).parameter,
            path + "," + std::string(32, 'z'))
      << "the text read is cut to 32 characters";
}

}  // namespace
