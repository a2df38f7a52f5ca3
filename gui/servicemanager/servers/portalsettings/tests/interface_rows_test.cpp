// Dialog 168's rows without widgets: the rows the QPS_INTERFACE variables give, their
// URLs (and the cells that get none), the lines OK writes, the proxy question's rule and
// the scroll bars of a resize.
#include "svcportalsettings/interface_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface_fixture.h"
#include "svcportalsettings/dialog_scrolling.h"

namespace {

using svcagents::EnvVariableMap;
using svcportalsettings::InterfaceRow;
using svcportalsettings_testing::Row;

// Reduces rows to their names, so that a case can state the expected order without spelling out
// the cells.
std::vector<std::string> Names(const std::vector<InterfaceRow>& rows) {
  std::vector<std::string> names;
  for (const InterfaceRow& row : rows) names.push_back(row.name);
  return names;
}

// Compares both results of the read: the names listed, in order, and the names left out. The cells
// are compared separately below the table.
TEST(InterfaceRowsTest, RowsFromTheVariables) {
  struct Case {
    const char* what;
    EnvVariableMap variables;
    std::vector<std::string> names;
    std::vector<std::string> leftOut;
  };
  // The variables of interface "a" alone list nothing, because QPS_INTERFACES decides which rows
  // exist. In the case of unwritable names, the tab stays inside "ok<tab>tab" as it does not
  // separate names. The last case shows the default row appearing although a name was given.
  const Case cases[] = {
      {"no QPS_INTERFACES", {{"QPS_INTERFACE_a_HOST", "h"}}, {"cindrax"}, {}},
      {"an empty list", {{"QPS_INTERFACES", " , ,,"}}, {"cindrax"}, {}},
      {"cindrax first, the others in their order",
       {{"QPS_INTERFACES", "a,cindrax b"}},
       {"cindrax", "a", "b"},
       {}},
      {"case kept; only the exact name is the default",
       {{"QPS_INTERFACES", "Cindrax,x"}},
       {"Cindrax", "x"},
       {}},
      {"names the file cannot carry back",
       {{"QPS_INTERFACES", "ok\ttab a=b cindrax \x1b[2J"}},
       {"cindrax"},
       {"ok\ttab", "a=b", "\x1b[2J"}},
      {"only unwritable names", {{"QPS_INTERFACES", "a=b"}}, {"cindrax"}, {"a=b"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> leftOut;
    std::vector<InterfaceRow> rows = svcportalsettings::RowsFromVariables(c.variables, &leftOut);
    EXPECT_EQ(Names(rows), c.names) << c.what;
    EXPECT_EQ(leftOut, c.leftOut) << c.what;
  }
  // The default row, and the cells of the variables.
  EXPECT_EQ(svcportalsettings::RowsFromVariables({}),
            std::vector<InterfaceRow>{Row("cindrax", "", "15001", "", "", "No")});
  // Only the exact "Y" reads as Yes; "YES" and "y" read as No. Rows y and z have no port variable
  // and keep an empty port: 15001 belongs to the row made up for an empty list.
  const EnvVariableMap variables = {{"QPS_INTERFACES", "x y z"},
                                    {"QPS_INTERFACE_x_HOST", "h"},
                                    {"QPS_INTERFACE_x_PORT", "15010"},
                                    {"QPS_INTERFACE_x_PROXY_HOST", "p"},
                                    {"QPS_INTERFACE_x_PROXY_PORT", "8080"},
                                    {"QPS_INTERFACE_x_SSL", "Y"},
                                    {"QPS_INTERFACE_y_SSL", "YES"},
                                    {"QPS_INTERFACE_z_SSL", "y"}};
  EXPECT_EQ(
      svcportalsettings::RowsFromVariables(variables),
      (std::vector<InterfaceRow>{Row("x", "h", "15010", "p", "8080", "Yes"),
                                 Row("y", "", "", "", "", "No"), Row("z", "", "", "", "", "No")}));
}

// Covers the machine name standing in for an empty host, the proxy host replacing the host in the
// second URL, and cells that leave a row without URLs.
TEST(InterfaceRowsTest, UrlsAndTheCellsThatGetNone) {
  struct Case {
    InterfaceRow row;
    bool defaultRow;
    const char* machine;
    const char* url1;
    const char* url2;
  };
  // In the third case the port cell is 1, yet the first URL keeps 1920, and the blanks after "h"
  // and "p" are trimmed. In the query case "&" becomes %26, "#" %23, "?" %3F, "/" %2F and "%" %25.
  // The last case has neither a host nor a machine name, so there is nothing to build from.
  const Case cases[] = {
      {Row("cindrax", "", "15001", "", "", "No"), true, "PORTALHOST",
       "http://PORTALHOST:1920///cindral/client", "http://PORTALHOST"},
      {Row("x", "h", "15010", "p", "", "No"), false, "M", "", "http://p/?ior=x.ior"},
      {Row("cindrax", "h  ", "1", "p\t", "", "No"), true, "M", "http://h:1920///cindral/client",
       "http://p"},
      {Row("web", "10.0.0.7", "", "", "", "Yes"), false, "M", "", "http://10.0.0.7/?ior=web.ior"},
      {Row("v6", "[fe80::1]", "", "", "", "No"), false, "M", "", "http://[fe80::1]/?ior=v6.ior"},
      {Row("v6", "fe80::1", "", "", "", "No"), true, "M", "http://fe80::1:1920///cindral/client",
       "http://fe80::1"},
      // The name is one value of the query.
      {Row("a&b#c?d/e%", "h", "", "", "", "No"), false, "M", "",
       "http://h/?ior=a%26b%23c%3Fd%2Fe%25.ior"},
      // Cells that are no host name or address: no URL at all.
      {Row("x", "evil.example/x", "", "", "", "No"), true, "M", "", ""},
      {Row("x", "user@evil.example", "", "", "", "No"), false, "M", "", ""},
      {Row("x", "a b", "", "", "", "No"), false, "M", "", ""},
      {Row("x", "h", "", "p/?ior=y", "", "No"), false, "M", "", ""},
      {Row("x", "h", "", "p@q", "", "No"), false, "M", "", ""},
      {Row("x", "[zz::1]", "", "", "", "No"), false, "M", "", ""},
      {Row("x", "[]", "", "", "", "No"), false, "M", "", ""},
      {Row("x", "h\r\nX: 1", "", "", "", "No"), false, "M", "", ""},
      {Row("cindrax", "", "", "", "", "No"), true, "", "", ""},
  };
  for (const Case& c : cases) {
    InterfaceRow row = c.row;
    // Old texts are planted in both URL cells, so that a refused row passes only if the function
    // really clears them.
    row.url1 = "stale";
    row.url2 = "stale";
    const bool built = svcportalsettings::BuildInterfaceUrls(row, c.defaultRow, c.machine);
    // The expected return value is read from the second URL, which every built row in the table
    // has. The first URL would not serve, as it is also empty for a built row that is not the
    // default.
    EXPECT_EQ(built, *c.url2 != '\0') << c.row.host << " / " << c.row.proxyHost;
    EXPECT_EQ(row.url1, c.url1) << c.row.host << " / " << c.row.proxyHost;
    EXPECT_EQ(row.url2, c.url2) << c.row.host << " / " << c.row.proxyHost;
  }
}

// Checks the exact lines and their order first, then that one bad cell anywhere refuses the whole
// list.
TEST(InterfaceRowsTest, OkLinesAndTheirRefusals) {
  // The blanks after "portal" and "15010" are trimmed. The blank proxy port of x gives no line,
  // and "yes" in lower case is written as N.
  const std::vector<InterfaceRow> rows = {Row("cindrax", "portal ", "15001", "", "", "No"),
                                          Row("x", "h", "15010 ", "p", " ", "Yes"),
                                          Row("y", "", "", "", "9090", "yes")};
  EXPECT_EQ(
      svcportalsettings::InterfaceLines(rows),
      (std::vector<std::string>{"QPS_INTERFACES=cindrax x y", "QPS_INTERFACE_cindrax_HOST=portal",
                                "QPS_INTERFACE_cindrax_PORT=15001", "QPS_INTERFACE_cindrax_SSL=N",
                                "QPS_INTERFACE_x_HOST=h", "QPS_INTERFACE_x_PORT=15010",
                                "QPS_INTERFACE_x_PROXY_HOST=p", "QPS_INTERFACE_x_SSL=Y",
                                "QPS_INTERFACE_y_PROXY_PORT=9090", "QPS_INTERFACE_y_SSL=N"}));
  struct Refusal {
    InterfaceRow row;
    const char* what;
  };
  // Each row has one offending cell, so together they cover the name and the five cells that are
  // written. "1<CR>" and "Yes<LF>" end in characters that trimming would remove, so they show that
  // the check runs on the untrimmed text. The explicit length 2 keeps the NUL in the string.
  const Refusal refusals[] = {
      {Row("z", "h\nQPS_INTERFACE_evil_HOST=e", "", "", "", "No"), "LF in the host"},
      {Row("z", "h", "1\r", "", "", "No"), "CR in the port"},
      {Row("z", "h", "", "p\tq", "", "No"), "a tab in the proxy host"},
      {Row("z", "h", "", "", std::string("8\0", 2), "No"), "NUL in the proxy port"},
      {Row("z\x7f", "h", "", "", "", "No"), "DEL in the name"},
      {Row("a=b", "h", "", "", "", "No"), "\"=\" in the name"},
      {Row("z", "h", "", "", "", "Yes\n"), "LF in the SSL cell"},
  };
  for (const Refusal& refusal : refusals) {
    std::vector<InterfaceRow> withRefused = rows;
    // The bad row goes between good ones, so the refusal must come from a search past row 0, and
    // the good rows must not produce lines of their own.
    withRefused.insert(withRefused.begin() + 1, refusal.row);
    // 99 is no index of these four rows, so the later check shows that the function set the value.
    size_t refusedRow = 99;
    EXPECT_EQ(svcportalsettings::InterfaceLines(withRefused, &refusedRow), std::nullopt)
        << refusal.what;
    EXPECT_EQ(refusedRow, 1u) << refusal.what;
  }
}

TEST(InterfaceRowsTest, EveryRowProxiedAndTheAddresses) {
  struct Case {
    std::vector<InterfaceRow> rows;
    bool allProxied;
  };
  // One row without a proxy is enough for false. A proxy port alone, as in the second case, counts
  // as a proxy, while a blank and a tab count as empty.
  const Case cases[] = {
      {{Row("cindrax", "", "", "", "", "No"), Row("x", "", "", "p", "", "No")}, false},
      {{Row("cindrax", "", "", "", "8080", "No"), Row("x", "", "", "p", "", "No")}, true},
      {{Row("cindrax", "", "", " ", "\t", "No")}, false},
      {{Row("cindrax", "", "", "p", "1", "No")}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(svcportalsettings::AllInterfacesProxied(c.rows), c.allProxied) << c.rows.size();
  // The key is trimmed and upper-cased: "portal " with 15001 gives "PORTAL:15001". A row with
  // neither host nor port still gets a key, the bare ":".
  EXPECT_EQ(svcportalsettings::InterfaceAddresses(
                {Row("cindrax", "portal ", "15001", "", "", "No"), Row("x", "", "", "", "", "No")}),
            (svcsrvdialogs::InterfaceAddressMap{{"PORTAL:15001", "cindrax"}, {":", "x"}}));
}

TEST(DialogScrollingTest, TheListAndTheScrollBarsFollowTheClientSize) {
  // A window of 700 by 500 with a list 620 wide.
  const svcportalsettings::OpeningSizes opening{700, 500, 620};
  struct Case {
    int width, height;
    svcportalsettings::ResizedLayout layout;
  };
  // At width 700 the list keeps 620; at 701 it follows the window, 701 - 25 = 676, and at 1000 it
  // is 975. At 500 by 400, 200 and 100 are missing, giving {200, 20, 2} and {100, 10, 1}. One
  // missing unit, at 699, gives {1, 0, 0} because the divisions round down. A height above the
  // opening one leaves nothing to scroll.
  const Case cases[] = {
      {700, 500, {620, {0, 0, 0}, {0, 0, 0}}},  {500, 400, {620, {200, 20, 2}, {100, 10, 1}}},
      {699, 501, {620, {1, 0, 0}, {0, 0, 0}}},  {701, 300, {676, {0, 0, 0}, {200, 20, 2}}},
      {1000, 500, {975, {0, 0, 0}, {0, 0, 0}}}, {0, 0, {620, {700, 70, 7}, {500, 50, 5}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(svcportalsettings::LayoutForClientSize(opening, c.width, c.height), c.layout)
        << c.width << "x" << c.height;
}

}  // namespace
