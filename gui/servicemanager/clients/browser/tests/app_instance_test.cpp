// The application instance dialog's model over a Java application's directory of each
// case's own.
#include "svcbrowser/app_instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_fixture.h"
#include "svcagents/java_app_object.h"

namespace svcbrowser_testing {
namespace {

using svcbrowser::CAppInstanceDlg;
using Texts = std::vector<std::string>;

class AppInstanceTest : public BrowserCase {
 protected:
  void SetUp() override {
    BrowserCase::SetUp();
    // The instance loads a.jar; the .inf files name a, b, c and d, the directory holds a,
    // b and x.
    Write(client_ / "run.bat", "@set CLASSPATH=%CLASSPATH%;a.jar\nset _CMD=java x\n");
    Write(client_ / "xyzapp.ini",
          "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrDesc=Desktop\nQvrVers=V195\n"
          "[Launch Application]\nrun.bat\n");
    Write(client_ / "one.inf", "a.jar 1.0.0.1\nb.zip 2.0.0.1\n");
    Write(client_ / "two.inf", "c.jar 3\nd.jks 4\n");
    for (const char* file : {"a.jar", "b.zip", "x.jar"}) Write(client_ / file, "jar");
    // Built last, so the descriptor, the batch file and the .inf files are on disk whenever the
    // object reads them.
    application_ = std::make_unique<svcagents::CJavaAppObject>(Path("xyzapp.ini"), false);
  }
  CAppInstanceDlg Dialog(int* level) {
    return CAppInstanceDlg(
        "Configure Application Instance", "east",
        {&definitions_, &defaults_, &descriptions_, &names_, &values_, &load_, &unload_}, level,
        *application_);
  }
  std::unique_ptr<svcagents::CJavaAppObject> application_;
  // The three lists are matched by index: lang has the default en and the description Language. An
  // entry added in the middle shifts the row numbers that EditRow takes.
  Texts definitions_{"ORBagentAddr", "title", "lang", "http.proxyHost", "empty", "extra"};
  Texts defaults_{"", "Sarvik", "en", "", "", "more"};
  Texts descriptions_{"Host", "Title", "Language", "Proxy", "Empty", "Extra"};
  Texts names_, values_, load_, unload_;
};

TEST_F(AppInstanceTest, Below195ThePortAndItsDefault) {
  names_ = {"ORBagentAddr", "title", "empty", "http.proxyHost", "http.proxyPort"};
  values_ = {"oldhost", "Mine", "", "proxy", "0"};
  int level = 194;
  auto dialog = Dialog(&level);
  dialog.OnInitDialog();
  EXPECT_TRUE(dialog.PortShown());
  EXPECT_EQ(dialog.host, "oldhost");
  EXPECT_EQ(dialog.port, 14000);  // no ORBagentPort
  EXPECT_TRUE(dialog.proxy);
  // The stored proxy port 0 is not usable, so the field shows 80.
  EXPECT_EQ(dialog.proxyPort, 80);
  Texts rows;
  for (const auto& row : dialog.params)
    rows.push_back(row.name + (row.inUse ? "*" : "") + "=" + row.value);
  // Rows follow the order of definitions_, without the names that have their own fields. An absent
  // name shows its default unstarred; empty is present but has no text, so it counts as not in
  // use.
  EXPECT_EQ(rows, (Texts{"title*=Mine", "lang=en", "empty=", "extra=more"}));
  // The jars named in an .inf file and present, ticked when the instance loads them.
  ASSERT_EQ(dialog.jars.size(), 2u);
  EXPECT_EQ(dialog.jars[0].name, "a.jar");
  EXPECT_EQ(dialog.jars[0].check, 1);
  EXPECT_EQ(dialog.jars[1].name, "b.zip");
  EXPECT_EQ(dialog.jars[1].version, "2.0.0.1");
  EXPECT_EQ(dialog.jars[1].check, 0);
  dialog.host = "newhost";
  dialog.proxy = false;
  dialog.EditRow(3, true, "more");  // extra: in use with its default, appended
  ASSERT_EQ(dialog.OnOK(), CAppInstanceDlg::OkResult::kClose);
  // The unused row empty is dropped, and clearing proxy removes both proxy entries. The port,
  // still 14000, adds no ORBagentPort.
  EXPECT_EQ(names_, (Texts{"ORBagentAddr", "title", "extra"}));
  EXPECT_EQ(values_, (Texts{"newhost", "Mine", "more"}));
  EXPECT_EQ(load_, (Texts{"a.jar"}));
  EXPECT_EQ(unload_, (Texts{"b.zip"}));
  EXPECT_TRUE(dialog.jars.empty());
}

TEST_F(AppInstanceTest, From195TheHostGoesOnlyWhereItIsDefined) {
  struct Case {
    Texts names;
    Texts values;
    Texts afterNames;
    Texts afterValues;
  };
  // In the second case the URL host is present but blank, so the field falls back to addr and OK
  // fills in the URL host alone. The first case lacks that name, so the edited host is not stored
  // and addr stays.
  const std::vector<Case> cases = {
      {{"ORBagentAddr"}, {"addr"}, {"ORBagentAddr"}, {"addr"}},
      {{"cindral.http.url.host", "ORBagentAddr"},
       {"", "addr"},
       {"cindral.http.url.host", "ORBagentAddr"},
       {"set.example", "addr"}},
  };
  for (const Case& c : cases) {
    names_ = c.names;
    values_ = c.values;
    int level = 195;
    auto dialog = Dialog(&level);
    dialog.OnInitDialog();
    EXPECT_FALSE(dialog.PortShown());
    EXPECT_EQ(dialog.host, "addr");  // the URL host, else the agent address
    dialog.host = "set.example";
    ASSERT_EQ(dialog.OnOK(), CAppInstanceDlg::OkResult::kClose);
    EXPECT_EQ(names_, c.afterNames);
    EXPECT_EQ(values_, c.afterValues);
  }
}

TEST_F(AppInstanceTest, OkChecksTheFieldsInOrder) {
  struct Case {
    std::string host;
    int port;
    bool proxy;
    std::string proxyHost;
    int proxyPort;
    CAppInstanceDlg::OkResult result;
  };
  using R = CAppInstanceDlg::OkResult;
  // Each refused row breaks one field, at the edges of its range: host lengths 0 and 256, ports 0
  // and 65536. The accepted row has to stay last, because the checks after the loop read the lists
  // it leaves.
  const std::vector<Case> cases = {
      {"", 1, false, "", 80, R::kNoHost},
      {std::string(256, 'h'), 1, false, "", 80, R::kNoHost},
      {"h", 0, false, "", 80, R::kBadPort},
      {"h", 65536, false, "", 80, R::kBadPort},
      {"h", 1, true, "", 80, R::kNoProxyHost},
      {"h", 1, true, "p", 0, R::kBadProxyPort},
      {"h", 65535, true, "p", 65535, R::kClose},
  };
  for (const Case& c : cases) {
    names_ = {"ORBagentPort"};
    values_ = {"1"};
    int level = 100;
    auto dialog = Dialog(&level);
    dialog.OnInitDialog();
    dialog.host = c.host;
    dialog.port = c.port;
    dialog.proxy = c.proxy;
    dialog.proxyHost = c.proxyHost;
    dialog.proxyPort = c.proxyPort;
    EXPECT_EQ(dialog.OnOK(), c.result) << c.host.size() << " " << c.port << " " << c.proxyPort;
  }
  // The last one set the port and added both proxy parameters.
  EXPECT_EQ(names_, (Texts{"ORBagentPort", "http.proxyHost", "http.proxyPort"}));
  // No ORBagentAddr was in names_, and the accepted host h adds none.
  EXPECT_EQ(values_, (Texts{"65535", "p", "65535"}));
}

}  // namespace
}  // namespace svcbrowser_testing
