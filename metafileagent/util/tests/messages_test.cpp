// End to end: a child process with the product profile, instance name and message
// log settings opens the message log, formats validation messages from genrb-built
// bundles in English and French, and closes the log.
#include "xdpudp/messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "msgbase_writer.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "xdpudp/product_profile.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string SelfPath() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

// What the child does; it only runs when the parent starts it.
TEST(MessagesChild, Run) {
  if (std::getenv("XDPUDP_MESSAGES_CHILD") == nullptr) GTEST_SUCCEED() << "runs only as the child";
  if (std::getenv("XDPUDP_MESSAGES_CHILD") == nullptr) return;
  ASSERT_EQ(QAV0_InitializeProductSpec("inst1", 0), 1);
  ASSERT_EQ(QAV0_OpenMSG2(), 0);
  char text[200];
  QAV0_NLS2_Message(QAV_MSG_VALIDATION, text, sizeof text, 12, "app1.mdl", nullptr, "x", nullptr, nullptr);
  printf("en[%s]\n", text);
  ASSERT_EQ(QAV0_UpdateProductSpec(47, "fr"), 1);
  QAV0_NLS2_Message(QAV_MSG_VALIDATION, text, sizeof text, 12, "app1.mdl", "line 7", "x", nullptr, nullptr);
  printf("fr[%s]\n", text);
  char small[30];  // 29 bytes end in the middle of the first "\u00e9"
  QAV0_NLS2_Message(QAV_MSG_VALIDATION, small, sizeof small, 12, "app1.mdl", "line 7", "", "", "");
  printf("cut[%s]\n", small);
  QAV0_NLS2_Message(QAV_MSG_VALIDATION, text, sizeof text, 999, "a", "b", "c", "d", "e");
  printf("missing[%s]\n", text);
  ASSERT_EQ(QAV0_CloseMSG2(), 0);
  fflush(stdout);
}

TEST(Messages, EndToEndInAChild) {
  std::string dir = qtest::FreshDirectory("messages");
  ASSERT_FALSE(dir.empty());
  // Bundles compiled by ICU's genrb.
  std::filesystem::create_directories(dir + "/qavpmsg");
  std::ofstream(dir + "/root.txt") << "root {\n  QAVPV12 { \"Validation of {0} failed at {1}.\" }\n}\n";
  std::ofstream(dir + "/fr.txt")
      << "fr {\n  QAVPV12 { \"La validation de {0} a \\u00e9chou\\u00e9 \\u00e0 {1}.\" }\n}\n";
  ASSERT_TRUE(qtest::RunProgram({"genrb", "-q", "-d", dir + "/qavpmsg", dir + "/root.txt", dir + "/fr.txt"}, "")
                  .has_value())
      << "genrb did not run (is icu-devtools installed?)";
  // The message base of the engine's start and stop messages.
  msg_test::write_base(dir + "/QAVMSTST", {{"QAV0500I", 0, 0, u"Metafile agent engine started.", u"", ""},
                                           {"QAV0501I", 0, 0, u"Metafile agent engine stopped.", u"", ""}});
  // The product profile, made by the writer program.
  std::string writer = std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../bin/qavpsf_writer";
  ASSERT_TRUE(qtest::RunProgram({writer, dir + "/QAVPSF"}, "PRODUCT_CODE=VQ\nAGENT_LOCALE=en\n").has_value());

  qtest::ChildProcess child({SelfPath(), "--gtest_filter=MessagesChild.Run"},
                            {"XDPUDP_MESSAGES_CHILD=1", "QAV_PRODSPEC_PATH=" + dir + "/",
                             "QAVP_RB_PATH=" + dir, "QAVP_MSG_BUNDLE=QAVMSTST",
                             "QBS_MSG2_EVENTLOG=" + dir + "/vq.msg", "QUENDAL_EVENTLOG_DIR=" + dir,
                             "QUENDAL_EVENTLOG_SYSLOG=NONE"});
  ASSERT_TRUE(child.started());
  std::string output;
  ASSERT_TRUE(child.Exchange("", &output, 60));
  EXPECT_EQ(child.Finish(30), 0) << output;
  EXPECT_NE(output.find("en[Validation of app1.mdl failed at ?.]"), std::string::npos) << output;
  EXPECT_NE(output.find("fr[La validation de app1.mdl a \xC3\xA9" "chou\xC3\xA9 \xC3\xA0 line 7.]"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("cut[La validation de app1.mdl a ]"), std::string::npos) << output;
  EXPECT_NE(output.find("missing[]"), std::string::npos) << output;
  std::string log = Slurp(dir + "/vq_inst1.msg");
  EXPECT_NE(log.find("QAV0500I"), std::string::npos) << log;
  EXPECT_NE(log.find("QAV0501I"), std::string::npos) << log;
  EXPECT_EQ(access((dir + "/vq.msg").c_str(), F_OK), -1) << "the instance's own file is used";
}

}  // namespace
