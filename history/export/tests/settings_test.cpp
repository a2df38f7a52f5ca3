// Export settings. They are read once per process: each case sets the environment first.
#include "qys/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "qtest/trace_capture.h"

namespace {

// Drives the settings object with environment texts and checks the numbers, flags and strings its
// getters return. Two routes are used: initGlobalParms() with reads through TheGlobalParms, and
// JQGlobalParameters objects built directly from a program name, which lets one case try many
// texts in a row. On both routes the environment has to be set first, because changing it
// afterwards does not alter an object already built. The last case uses the shared object between
// two threads, to post and await a termination notice.
TEST(QysSettingsTest, ValuesAreClampedToTheirMinimums) {
  setenv("QYS_EXPORTLIMIT", "-5", 1);
  setenv("QYS_STATUSTIMEOUT", "100", 1);
  setenv("QYS_CLEANUP_WAIT", "1000", 1);
  setenv("QYS_RATE_WAIT", "10", 1);
  // The text counts megabytes and the getter kilobytes, so 2 is expected back as 2 * 1024 = 2048.
  setenv("QYS_TOTAL_HIST_MAXSIZE", "2", 1);
  setenv("QYS_VALIDATEODBCDRIVER", "no", 1);
  setenv("QYS_WELLKNOWNPORT", "Y", 1);
  setenv("QYS_EXPORT_DEBUG", "Disk", 1);
  setenv("QYS_QUEUE_LENGTH", "abc", 1);
  setenv("QYS_POP3PASSWORD", "secret", 1);
  // ASSERT, not EXPECT: the next line dereferences TheGlobalParms, which is of use only after a
  // successful set-up.
  ASSERT_EQ(0, initGlobalParms());
  const JQGlobalParameters& p = *TheGlobalParms;
  EXPECT_EQ(1000, p.getExportLimit()) << "no minimum of its own: a negative limit is refused";
  // Numbers that are too small are raised to the floor of their setting: 100 becomes 900, 1000
  // becomes 1800 and 10 becomes 30.
  EXPECT_EQ(900, p.getClientStatusTimeout());
  EXPECT_EQ(1800, p.getCleanupWait());
  EXPECT_EQ(30, p.getRateWait());
  EXPECT_EQ(2048, p.getTotalHistMaxSize());
  EXPECT_EQ(0u, p.getEnvFlags() & QYS_ENV_VALIDATEODBCDRIVER);
  // The same "Y" serves two readers: it switches the flag on, while the port, which needs a
  // number, falls back.
  EXPECT_NE(0u, p.getEnvFlags() & QYS_ENV_WELLKNOWNPORT);
  EXPECT_EQ(34543, p.getWellKnownPort());  // "Y" is no number
  EXPECT_EQ(1000, p.getQueueLength());
  // "Disk" was set and "DISK" is asked for, so case must not matter; another name and a null name
  // both give false.
  EXPECT_TRUE(p.needDumpData("DISK"));
  EXPECT_FALSE(p.needDumpData("CPU"));
  EXPECT_FALSE(p.needDumpData(nullptr));
  EXPECT_STREQ("secret", p.getPop3Password());
}

// One setting at a time, through the constructor: unset or 0 gives the default; a floor
// the operators know raises a number below it; any other text that is no whole number in
// the setting's range is refused with a trace and the default used.
TEST(QysSettingsTest, IntegerTextsOfTheTable) {
  using Getter = int32_t (JQGlobalParameters::*)() const;
  // One row is one text for one setting. The member pointer lets a single loop read different
  // settings. Too low and too high are not treated alike: for QYS_EXPORT_THREADS, -3 is raised to
  // the floor 1, but 100000 is refused and gives the default 10.
  const struct {
    const char* name;
    const char* text;
    Getter get;
    // For QYS_TOTAL_HIST_MAXSIZE this is the text times 1024. 2097151 * 1024 = 2147482624 still
    // fits an int32_t, while 2097152 * 1024 would be 2147483648 and overflow, hence the upper
    // bound in those rows.
    int32_t value;
    const char* trace;  // part of the trace, "" for none
  } cases[] = {
      {"QYS_EXPORTLIMIT", "7", &JQGlobalParameters::getExportLimit, 7, ""},
      {"QYS_EXPORTLIMIT", "0", &JQGlobalParameters::getExportLimit, 1000, ""},
      {"QYS_EXPORTLIMIT", "12x", &JQGlobalParameters::getExportLimit, 1000,
       "setting QYS_EXPORTLIMIT=12x refused"},
      {"QYS_EXPORTLIMIT", "-1", &JQGlobalParameters::getExportLimit, 1000, "refused"},
      {"QYS_WELLKNOWNPORT", "65535", &JQGlobalParameters::getWellKnownPort, 65535, ""},
      {"QYS_WELLKNOWNPORT", "70000", &JQGlobalParameters::getWellKnownPort, 34543,
       "QYS_WELLKNOWNPORT=70000 refused (a number 1..65535)"},
      {"QYS_YOZHOUR", "23", &JQGlobalParameters::getYozHour, 23, ""},
      {"QYS_YOZHOUR", "24", &JQGlobalParameters::getYozHour, 2, "QYS_YOZHOUR=24 refused"},
      {"QYS_STATUSTIMEOUT", "100", &JQGlobalParameters::getClientStatusTimeout, 900,
       "QYS_STATUSTIMEOUT has been set below the minimum, variable has been reset to 900"},
      {"QYS_STATUSTIMEOUT", "1000x", &JQGlobalParameters::getClientStatusTimeout, 900,
       "QYS_STATUSTIMEOUT=1000x refused"},
      {"QYS_EXPORT_THREADS", "1024", &JQGlobalParameters::getExportThreads, 1024, ""},
      {"QYS_EXPORT_THREADS", "-3", &JQGlobalParameters::getExportThreads, 1,
       "QYS_EXPORT_THREADS has been set below the minimum"},
      {"QYS_EXPORT_THREADS", "100000", &JQGlobalParameters::getExportThreads, 10,
       "QYS_EXPORT_THREADS=100000 refused (a number -2147483648..1024)"},
      {"QYS_TOTAL_HIST_MAXSIZE", "2097151", &JQGlobalParameters::getTotalHistMaxSize,
       2097151 * 1024, ""},
      {"QYS_TOTAL_HIST_MAXSIZE", "3000000", &JQGlobalParameters::getTotalHistMaxSize,
       2097151 * 1024, "outside 0..2097151, 2097151 used"},
      {"QYS_TOTAL_HIST_MAXSIZE", "-2", &JQGlobalParameters::getTotalHistMaxSize, 0,
       "outside 0..2097151, 0 used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.text);
    setenv(c.name, c.text, 1);
    // The capture has to exist before the object, since the constructor is what reads the text and
    // writes the trace.
    qtest::TraceCapture trace("ERROR");
    JQGlobalParameters p("qysxprto");
    // Without this, the last QYS_EXPORTLIMIT=-1 would still be refused and traced while the port
    // rows run. It also shows that the object took its value at construction, as the getter is
    // called after the text is gone.
    unsetenv(c.name);
    // The outer parentheses are needed: a call binds tighter than .*, so without them the
    // expression would not compile.
    EXPECT_EQ((p.*c.get)(), c.value);
    // A silent row is checked by the name of its setting, so traces about other settings do not
    // disturb it.
    if (*c.trace == '\0')
      EXPECT_EQ(trace.Count(c.name), 0) << trace.Text();
    else
      EXPECT_TRUE(trace.Has(c.trace)) << trace.Text();
  }
}

// Expects the defaults, so it needs an environment without the first case's values: a leftover
// QYS_VALIDATEODBCDRIVER=no, for example, would clear a flag expected here.
TEST(QysSettingsTest, DefaultsWhenUnset) {
  setenv("QYS_EXPORTLIMIT", "0", 1);
  setenv("QYS_EXPORT_DEBUG", "d", 1);
  ASSERT_EQ(0, initGlobalParms());
  const JQGlobalParameters& p = *TheGlobalParms;
  EXPECT_EQ(1000, p.getExportLimit());
  EXPECT_EQ(600, p.getServerStatusTimeout());
  EXPECT_EQ(24, p.getHistRetention());
  EXPECT_EQ(900, p.getHistSizeEvalInterval());
  EXPECT_EQ(0, p.getTotalHistMaxSize());
  EXPECT_NE(0u, p.getEnvFlags() & QYS_ENV_VALIDATEODBCDRIVER);
  EXPECT_NE(0u, p.getEnvFlags() & QYS_ENV_CNX_WAIT_ENABLE);
  EXPECT_STREQ("MovantaUser", p.getPop3UserId());
  EXPECT_STREQ("Movanta Warehouse", p.getDataSourceName());
  // With the text "d" even a name that does not contain it is accepted, whereas "Disk" in the
  // first case admits some names only.
  EXPECT_TRUE(p.needDumpData("anything"));
  // The variable is unset in both calls, so the second argument alone decides: a text gives 0,
  // null gives 59.
  EXPECT_EQ(0, getEnvFlag("QYS_NOT_SET_ANYWHERE", "yes"));
  EXPECT_EQ(59, getEnvFlag("QYS_NOT_SET_ANYWHERE", nullptr));
}

// The two kinds of row match names differently: a path in front of qysxprtp leaves no flags at
// all, but bin/qysxprtj still gets its full set.
TEST(QysSettingsTest, ProgramNameDecidesTheKind) {
  setenv("QYS_ODBCDATASOURCE", "Other DSN", 1);
  struct {
    const char* program;
    uint32_t flags;
    // Null means the getter itself must return null, even though QYS_ODBCDATASOURCE is set for
    // every row.
    const char* dsn;
  } cases[] = {
      {"QYSXPRTP", QYS_PGM_POP3_CLIENT, "Other DSN"},
      {"qysxprtp", QYS_PGM_POP3_CLIENT, "Other DSN"},
      {"/opt/bin/qysxprtp", 0, "Other DSN"},  // equality of the whole name only
      {"qysxprto", QYS_PGM_EXPORT_SERVER | QYS_PGM_REGWITHGLB | QYS_PGM_AGENT_MODE, "Other DSN"},
      {"bin/qysxprtj", QYS_PGM_USE_JDBC | QYS_PGM_EXPORT_SERVER | QYS_PGM_REGWITHGLB | QYS_PGM_AGENT_MODE, nullptr},
  };
  for (const auto& c : cases) {
    JQGlobalParameters p(c.program);
    EXPECT_EQ(c.flags, p.getProgramFlags()) << c.program;
    if (c.dsn) EXPECT_STREQ(c.dsn, p.getDataSourceName()) << c.program;
    else EXPECT_EQ(nullptr, p.getDataSourceName()) << c.program;  // JDBC without QYS_DBMS stops early
  }
  // Set only after the loop, because the qysxprtj row above depends on this variable being unset.
  setenv("QYS_DBMS", "oracle", 1);
  JQGlobalParameters jdbc("qysxprtj");
  EXPECT_STREQ("oracle.jdbc.driver.OracleDriver", jdbc.getJdbcDriver());
  EXPECT_STREQ("1521", jdbc.getDbPort());
}

TEST(QysSettingsTest, TerminationNoticeIsNotLost) {
  ASSERT_EQ(0, initGlobalParms());
  // A notice posted while nobody waits must be remembered. Were it only a wake-up signal, the wait
  // below would block for good.
  TheGlobalParms->postTerminationNotice(7);  // before anyone waits
  // The result is the status of the wait, not the posted code: 0 is expected although 7 was
  // posted.
  EXPECT_EQ(0, TheGlobalParms->waitForTermination());
  std::thread poster([] { TheGlobalParms->postTerminationNotice(1); });
  // Holds in either order, whether the poster runs before this wait begins or during it.
  EXPECT_EQ(0, TheGlobalParms->waitForTermination());
  // The thread must be joined before it goes out of scope, as destroying a joinable std::thread
  // terminates the program.
  poster.join();
}

}  // namespace
