// The trap emitter's messages for the tests: a message base of QAV0200E, QAV0201I and
// QAV0202E in the test's directory, opened, with the message log there too.
#pragma once

#include <cstdlib>
#include <string>

#include "msgbase_writer.h"
#include "qbscore/qbsms.h"

namespace snmp_test {

// 0 when the base was written and opened under *token (close it with qbsmscm).
inline int UseTrapMessages(const std::string& directory, qbsms_token_t* token) {
  msg_test::write_base(
      directory + "/QAVTRAP",
      {{"QAV0200E", 0, 4, u"Trap to &1 port &2 for &3 failed: &4.", u"", "%s\t%s\t%s\t%s"},
       {"QAV0201I", 0, 4, u"Trap to &1 port &2 for &3: &4 bytes.", u"", "%s\t%s\t%s\t%s"},
       {"QAV0202E", 0, 2, u"Trap destination &1 for &2 unknown.", u"", "%s\t%s"}});
  setenv("QBS_MSG2_EVENTLOG", (directory + "/messages.log").c_str(), 1);
  setenv("QUENDAL_EVENTLOG_DIR", directory.c_str(), 1);
  setenv("QUENDAL_EVENTLOG_SYSLOG", "NONE", 1);
  return qbsmsom((directory + "/QAVTRAP").c_str(), 0, token);
}

}  // namespace snmp_test
