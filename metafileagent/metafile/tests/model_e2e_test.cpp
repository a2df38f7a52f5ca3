// A three-table application built through the model's constructors alone on an ASFS
// anchor, dumped and compared with a golden file, then released with its unregistration.
// It runs in a network namespace whose /etc/hosts (bind-mounted in a mount namespace of
// the child) names the host QAV_DP_HOSTNAME gives, so that every host resolves the same
// way on every machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qtest/case_directory.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "tree_dump.h"
#include "xdpudp/attribute_order.h"
#include "xdpudp/combined_appl.h"
#include "xdpudp/compiler.h"
#include "xdpudp/copies.h"
#include "xdpudp/entries.h"
#include "xdpudp/lookups.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/source_parameters.h"
#include "xdpudp/storage.h"

namespace xdpudp::testing {
namespace {

// Each QTEST_CHILD case runs in a process of its own: a TEST at the end calls RunInNamespace,
// which prepares a directory, the hosts file and the environment, then starts this same program
// again with the case's name. Two of the cases build the tree with BuildOrders, dump it and
// compare the text with a golden file before they take the tree down. The third feeds //SOURCE
// statements to the parameter parser and then to the compiler. The cases read the work path and
// the dump path from variables the parent sets, so they depend on being started through it.
constexpr const char* kHosts =
    "127.0.0.1 localhost\n"
    "10.20.30.40 mfhost.example.com mfhost\n"
    "10.20.30.41 sockpeer.example.com sockpeer\n"
    "10.1.2.3 probe1.example.com probe1\n"
    "2001:db8::1 v6host.example.com v6host\n";

// Without QUENDAL_SOURCE_DIR the golden files are looked up relative to the current directory, so
// the run must then start at the root of the source tree.
std::string SourceDir() {
  const char* root = std::getenv("QUENDAL_SOURCE_DIR");
  return root != nullptr ? root : ".";
}

// "" when equal, else the first line that differs on each side.
std::string FirstDifference(const std::string& actual, const std::string& expected) {
  std::istringstream a(actual), e(expected);
  std::string left, right;
  for (int line = 1;; ++line) {
    bool more = static_cast<bool>(std::getline(a, left));
    bool moreExpected = static_cast<bool>(std::getline(e, right));
    if (!more && !moreExpected) return "";
    if (!more || !moreExpected || left != right)
      return "line " + std::to_string(line) + ": dump <" + (more ? left : "(end)") + "> golden <" +
             (moreExpected ? right : "(end)") + ">";
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The constructor takes the type as a writable char*, so the literal is first copied into a local
// string. ASSERT_NE leaves this helper alone and not its caller, which is why the child cases
// check HasFailure after building.
void Attribute(DP_Anchor* anchor, SourceEntry* source, const char* name, const char* type,
               const char* size, const char* help = nullptr) {
  std::string spec = type;
  ASSERT_NE(QAVP_InitializeAttrEntry(anchor, source, name, spec.data(), size, 0, 0, help, nullptr),
            nullptr)
      << name;
}

// The application of the golden file: FILE, SCRIPT and SOCK sources with attributes of
// every type.
ApplicationEntry* BuildOrders(DP_Anchor* anchor) {
  ApplicationEntry* application =
      QAVP_InitializeApplicationEntry(anchor, "ORDERS", 0, "Order processing");
  // Null is returned for a failed application alone. When a source fails below, the tree built so
  // far is returned instead.
  if (application == nullptr) return nullptr;

  TableEntry* log = QAVP_InitializeTableEntry(application, "OrderLog", "P", "300",
                                              "Order log lines", anchor->DPtype);
  int fileUsed = 0;
  // RunInNamespace sets MF_LOGDIR to "app", so the variable inside this path has the same value on
  // every run.
  SourceEntry* file = QAVP_InitializeSourceEntry(
      anchor, log, "FILE", "/var/log/|$MF_LOGDIR|/orders.log", nullptr, &fileUsed);
  if (file == nullptr) return application;
  Attribute(anchor, file, "Message", "D", "64", "The message; as written");
  Attribute(anchor, file, "Tail", "DL", "20");
  Attribute(anchor, file, "Raw", "R", "10");
  Attribute(anchor, file, "Number", "N", "12");
  Attribute(anchor, file, "Last", "Z", "8");
  Attribute(anchor, file, "Text", "U", "16");
  Attribute(anchor, file, "Skip", "K", "3");
  Attribute(anchor, file, "Stamp", "T", nullptr);

  TableEntry* checks =
      QAVP_InitializeTableEntry(application, "Checks", "SAMPLE", "60", nullptr, anchor->DPtype);
  // The script name matches the scripts/check.cmd that RunInNamespace writes, and probe1 is one of
  // the hosts in kHosts.
  SourceEntry* script =
      QAVP_InitializeSourceEntry(anchor, checks, "SCRIPT", "check", "probe1", nullptr);
  if (script == nullptr) return application;
  Attribute(anchor, script, "Average", "A", nullptr);
  // 5000000000 is above 4294967295, so this size does not fit in 32 bits.
  Attribute(anchor, script, "Counter", "C", "5000000000");
  Attribute(anchor, script, "Gauge", "G", "100");
  Attribute(anchor, script, "Short", "I", "9");
  Attribute(anchor, script, "Long", "L", "5");
  Attribute(anchor, script, "Switch", "S", nullptr);
  Attribute(anchor, script, "-Hidden", "D", "8");

  TableEntry* feed =
      QAVP_InitializeTableEntry(application, "Feed", "K", "120", "Feed rates", anchor->DPtype);
  SourceEntry* local =
      QAVP_InitializeSourceEntry(anchor, feed, "SOCK", "localhost[7000]", nullptr, nullptr);
  // The second source of the same table is given no attributes here. ModelCopyOrderFindAndDelete
  // later hands the table and its first source to QAVP_CheckCopySourceAttributes.
  SourceEntry* peer =
      QAVP_InitializeSourceEntry(anchor, feed, "SOCK", "sockpeer[6000]", "peer1", nullptr);
  if (local == nullptr || peer == nullptr) return application;
  Attribute(anchor, local, "Change", "?", nullptr);
  Attribute(anchor, local, "Delta", "#", nullptr);
  Attribute(anchor, local, "Percent", "%", nullptr);
  Attribute(anchor, local, "Average64", "A64", nullptr);
  Attribute(anchor, local, "Counter64", "C64", "100");
  Attribute(anchor, local, "Gauge64", "G64", nullptr);
  Attribute(anchor, local, "Change64", "?64", nullptr);
  Attribute(anchor, local, "Delta64", "#64", nullptr);
  Attribute(anchor, local, "Percent64", "%64", nullptr);
  Attribute(anchor, local, "Stored64", "&", "77");
  Attribute(anchor, local, "Agent_Name", "#", nullptr);
  return application;
}

// Runs inside the namespaces; the parent case below starts it.
QTEST_CHILD(ModelBuildDumpAndRelease) {
  QAV0_InitializeProductSpec(nullptr, 1);
  // Declared before the anchor and so destroyed after it: the recording is still there while the
  // anchor is torn down.
  RecordingRuntime runtime;
  TestAnchor anchor(QAVP_DP_ASFS);
  ApplicationEntry* application = BuildOrders(anchor.get());
  ASSERT_NE(application, nullptr);
  // Stops the case when one of the Attribute calls failed, since their assertions ended no more
  // than the helper itself.
  ASSERT_FALSE(::testing::Test::HasFailure());

  DumpOptions options;
  // The work path depends on where the test runs. Replacing it with $WORK keeps the dump equal to
  // the golden text on every machine.
  options.replace = {{std::getenv("QAV_WORK_PATH"), "$WORK"}};
  std::string dump = DumpApplication(anchor.get(), application, options);
  std::string goldenPath = SourceDir() + "/metafileagent/metafile/tests/golden/model_asfs.txt";
  std::string golden = ReadFile(goldenPath);
  EXPECT_EQ(FirstDifference(dump, golden), "") << "golden file " << goldenPath;
  // The whole dump is kept when it differs, because the expectation above reports no more than the
  // first differing line. The parent prints the path when the case fails.
  if (dump != golden) std::ofstream(std::string(std::getenv("XDPUDP_DUMP_OUT"))) << dump;
  EXPECT_TRUE(runtime.Validations().empty());

  // Forgets what was recorded while building, so that the count below covers the release alone.
  runtime.Clear();
  // The last argument 0 lets the release send its unregistration; with 1 none is sent.
  QAVP_ReleaseApplResources(anchor.get(), application, 0);
  EXPECT_EQ(runtime.Count("Unregister"), 1);
  EXPECT_EQ(anchor->pFirstAE, nullptr);
  EXPECT_EQ(anchor->pFirstIO, nullptr);
  // This list head belongs to the process and not to the anchor, so it needs its own check.
  EXPECT_EQ(pFirstCombinedApplInfo, nullptr);
  // Leaks would be reported by LeakSanitizer when this process ends.
}

// The same application copied to its sources and ordered, as the compiler closes its
// tables, then found by a subnode name and deleted.
QTEST_CHILD(ModelCopyOrderFindAndDelete) {
  QAV0_InitializeProductSpec(nullptr, 1);
  RecordingRuntime runtime;
  TestAnchor anchor(QAVP_DP_ASFS);
  ApplicationEntry* application = BuildOrders(anchor.get());
  ASSERT_NE(application, nullptr);
  ASSERT_FALSE(::testing::Test::HasFailure());
  // What the compiler counts as it reads the statements.
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
    for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext)
      ++table->SourceCount;
    // The first source's chain alone is counted, as it is the model for the others. For Feed that
    // means two sources, and the eleven attributes BuildOrders gave to the localhost source.
    for (AttributeEntry* a = table->pSE->pATR; a != nullptr; a = a->pNext) ++table->AttrCount;
    ASSERT_EQ(QAVP_CheckCopySourceAttributes(table, table->pSE), 0) << table->TableName;
  }
  QAVP_ConstructAttributeOrderLinkList(application, nullptr, 1);

  DumpOptions options;
  options.replace = {{std::getenv("QAV_WORK_PATH"), "$WORK"}};
  std::string dump = DumpApplication(anchor.get(), application, options);
  std::string goldenPath =
      SourceDir() + "/metafileagent/metafile/tests/golden/model_asfs_copied.txt";
  std::string golden = ReadFile(goldenPath);
  EXPECT_EQ(FirstDifference(dump, golden), "") << "golden file " << goldenPath;
  if (dump != golden) std::ofstream(std::string(std::getenv("XDPUDP_DUMP_OUT"))) << dump;

  // Tables and sources are chained in the order they were created: OrderLog, Checks, Feed, and
  // within Feed localhost before sockpeer. Reordering BuildOrders would make these steps land on
  // other records.
  TableEntry* feed = application->pTE->pNext->pNext;
  SourceEntry* peer = feed->pSE->pNext;
  // Makes one of the two socket sources Active, which is what the ProcessSockRequestByState count
  // of 1 further down relies on.
  QAVP_UpdateSourceEntryState(peer, QAVP_Active);
  EXPECT_EQ(QAVP_LocateSourceBySubNode(anchor.get(), "peer1:ORDERSFEEDAB"), peer);
  // peer1 is the subnode of a Feed source, while the source of Checks has probe1. The same subnode
  // with the other table's name must find nothing.
  EXPECT_EQ(QAVP_LocateSourceBySubNode(anchor.get(), "peer1:ORDERSCHECKSAB"), nullptr);

  runtime.Clear();
  QAVP_DeleteExistingApplication(anchor.get(), application);
  // One unregistration covers the application, although it has three tables and four sources.
  EXPECT_EQ(runtime.Count("Unregister"), 1);
  EXPECT_EQ(runtime.Count("SendSelectInterrupt"), 2);        // the two socket sources
  EXPECT_EQ(runtime.Count("ProcessSockRequestByState"), 1);  // the Active one
  EXPECT_EQ(runtime.LogMessages(),
            (std::vector<LogMessage>{{10, {"ORDERS", "(null)", "(null)", "(null)"}}}));
  EXPECT_EQ(anchor->pFirstAE, nullptr);
  EXPECT_EQ(anchor->pFirstIO, nullptr);
  EXPECT_EQ(pFirstCombinedApplInfo, nullptr);
}

// Host addresses and managed-system names of //SOURCE statements, resolved through the
// namespace's /etc/hosts.
QTEST_CHILD(ModelSourceParametersResolve) {
  QAV0_InitializeProductSpec(nullptr, 1);
  RecordingRuntime runtime;
  struct Case {
    const char* statement;
    const char* address;  // "(null)": none
    int message;          // 0: none
  };
  // An address gives the same result with or without the leading #, and a blank ends the value, so
  // USER=x is not part of it. The name between the NM tags is the host's full name when an address
  // was given, but the text as written when a name was given. An address without a hosts entry
  // gives message 167 and an unknown name 168; an empty value gives neither an address nor a
  // message.
  const Case cases[] = {
      {"//SOURCE FILE x HOSTADDR=#10.1.2.3", "ip:#10.1.2.3[10000]<NM>probe1.example.com</NM>", 0},
      {"//SOURCE FILE x HOSTADDR=10.1.2.3 USER=x", "ip:#10.1.2.3[10000]<NM>probe1.example.com</NM>",
       0},
      {"//SOURCE FILE x HOSTADDR=probe1", "ip:#10.1.2.3[10000]<NM>probe1</NM>", 0},
      {"//SOURCE FILE x HOSTADDR=10.9.9.9", "(null)", 167},
      {"//SOURCE FILE x HOSTADDR=nosuchhost", "(null)", 168},
      {"//SOURCE FILE x HOSTADDR=", "(null)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    // Without this, the first message of an earlier case would be taken for this one's.
    runtime.Clear();
    char* address = QAVP_GetHostAddrParameter(c.statement);
    EXPECT_EQ(std::string(address != nullptr ? address : "(null)"), c.address);
    // The returned text is in engine storage and belongs to the caller. The cases without an
    // address pass a null pointer through here too.
    QAV0_FreeStorage(&address);
    std::vector<ValidationMessage> validations = runtime.Validations();
    EXPECT_EQ(validations.empty() ? 0 : validations.front().number, c.message);
  }
  struct NameCase {
    const char* given;
    const char* name;
  };
  // An IPv6 address found in the hosts file becomes that host's name. 2001:db8::99 is not listed
  // and becomes mfhost.example.com, the host and domain the parent sets for this machine. The
  // link-local fe80::1 and the plain name node7 stay as given.
  for (const NameCase& c : {NameCase{"2001:db8::1", "v6host.example.com"},
                            NameCase{"2001:db8::99", "mfhost.example.com"},
                            NameCase{"fe80::1", "fe80::1"}, NameCase{"node7", "node7"}}) {
    std::string statement = std::string("//SOURCE FILE x MANAGEDSYSTEMNAME=") + c.given;
    const char *quote, *user, *password, *encrypt, *rows, *database, *server, *dsorg, *unmatch;
    char *name, *interval, *codepage, *locale, *decimal, *thousands;
    QAVP_ParseSOURCEparameters(statement.c_str(), "T.mdl", &quote, &user, &password, &encrypt,
                               &rows, &database, &server, &name, &interval, &codepage, &locale,
                               &dsorg, &decimal, &thousands, &unmatch);
    EXPECT_EQ(std::string(name != nullptr ? name : "(null)"), c.name) << c.given;
    // Of all the outputs, name is the one this statement sets on purpose, and its text is the
    // caller's to free.
    QAV0_FreeStorage(&name);
  }
  // Through the compiler onto the source.
  TestAnchor anchor(QAVP_DP_FILE);
  const char text[] =
      "&HOSTS\n//APPL HOSTS\n//NAME T1 P 60\n//SOURCE FILE /a.log HOSTADDR=probe1 "
      "HOSTINFO=Linux MANAGEDSYSTEMNAME=2001:db8::1\n//ATTRIBUTES\nA D 8\n";
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor.get(), text, -1, 0, nullptr, nullptr, 1);
  ASSERT_NE(application, nullptr);
  SourceEntry* source = application->pTE->pSE;
  EXPECT_STREQ(source->pHostAddr, "ip:#10.1.2.3[10000]<NM>probe1</NM>");
  // The host information is stored with a tilde after the given text.
  EXPECT_STREQ(source->pHostInfo, "Linux~");
  EXPECT_STREQ(source->pSourceNodeName, "v6host.example.com");
}

// Runs the child case in a network namespace whose /etc/hosts names the test's hosts.
void RunInNamespace(const std::string& childCase, const std::string& dumpName) {
  qtest::NetworkNamespace ns("mfmodel");
  ASSERT_TRUE(ns.ok()) << ns.error();
  // Puts mfhost's address on the loopback device, so the name resolves to an address this
  // namespace really has.
  ASSERT_TRUE(ns.Run("ip addr add 10.20.30.40/32 dev lo"));
  std::string dir = qtest::NamedDirectory("e2e", true);
  // The unnamed stream is closed at the end of the statement, so the file is complete before the
  // child mounts it.
  std::ofstream(dir + "/hosts") << kHosts;
  std::filesystem::create_directories(dir + "/work");
  std::filesystem::create_directories(dir + "/scripts");
  std::ofstream(dir + "/scripts/check.cmd") << "echo\n";
  // With sh -c, the first argument after the script becomes $0, here the path of this program,
  // which then needs no quoting inside the script. The && keeps the case from running on the
  // machine's own hosts file when the mount fails, and exec makes the case's exit status the one
  // Finish sees.
  std::string script =
      "mount --bind '" + dir + "/hosts' /etc/hosts && exec \"$0\" --child " + childCase;
  // The separate mount namespace confines the bind mount to this child; the machine's /etc/hosts
  // stays as it is.
  qtest::ChildProcess child(
      ns.Exec({"unshare", "--mount", "--", "sh", "-c", script, qtest::SelfProgram()}),
      {"QAV_DP_HOSTNAME=mfhost", "QAV_TCPIP_DOMAIN_NAME=example.com", "MF_LOGDIR=app",
       "QAV_WORK_PATH=" + dir + "/work", "XDPUDP_DUMP_OUT=" + dir + "/" + dumpName});
  ASSERT_TRUE(child.started()) << "ip netns exec and unshare are needed (iproute2, util-linux)";
  std::string output;
  EXPECT_TRUE(child.Exchange("", &output, 60));
  EXPECT_EQ(child.Finish(30), 0) << output << "\n(the dump is in " << dir << "/" << dumpName << ")";
}

TEST(ModelEndToEnd, GoldenDumpInANetworkNamespace) {
  // The string must be the exact name of the QTEST_CHILD case, since it is passed on the command
  // line.
  RunInNamespace("ModelBuildDumpAndRelease", "dump.txt");
}

TEST(ModelEndToEnd, CopiedOrderedFoundAndDeletedInANetworkNamespace) {
  RunInNamespace("ModelCopyOrderFindAndDelete", "dump_copied.txt");
}

TEST(ModelEndToEnd, SourceParametersResolveInANetworkNamespace) {
  // This case compares no dump, so the file named here is not written.
  RunInNamespace("ModelSourceParametersResolve", "unused.txt");
}

}  // namespace
}  // namespace xdpudp::testing
