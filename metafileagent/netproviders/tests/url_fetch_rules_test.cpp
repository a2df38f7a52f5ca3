// The rules of URL monitoring's fetches without a server: where a Location leads, the
// "#" clean-up, the origin that credentials are bound to, what a page's text yields
// (title, META charset, objects), the object threshold, the client task count and the
// names of the output files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xdpudp/url_fetch.h"
#include "xdpudp/url_manager.h"
#include "xdpudp/url_output_files.h"
#include "xdpudp/url_page_text.h"

namespace {

struct RedirectCase {
  const char* dispatched;
  const char* builtSoFar;
  std::string location;
  std::string expected;
};

TEST(URLfetchRules, LocationLeadsWhereTheRulesSay) {
  const std::string longPath = "/" + std::string(1100, 'p');
  const RedirectCase cases[] = {
      {"http://h/a/b.html", "", "/x", "http://h/a/x"},
      {"http://h/", "", "/x", "http://h/x"},
      {"http://h/a/b.html", "", "http://o/z", "http://o/z"},
      {"http://h/a/b.html", "", "https://o/z", "https://o/z"},
      {"http://h/a/b.html", "", "c.html", "http://h/a/c.html"},
      {"http://h", "", "c.html", "http://h/c.html"},
      {"http://h/a/b.html", "http://h/d/e", "f", "http://h/d/f"},
      // A parameter that holds "/" is cut away as a whole.
      {"http://h/p?u=/y", "", "/x", "http://h/x"},
      {"http://h/a", "", longPath, ""},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(std::string(c.dispatched) + " + " + c.location.substr(0, 40));
    EXPECT_EQ(xdpudp::RedirectTarget(c.dispatched, c.builtSoFar, c.location), c.expected);
  }
}

TEST(URLfetchRules, TrailingFragmentsAreCleanedUp) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h/p##/", "http://h/p"},  {"http://h/p#", "http://h/p"},
      {"http://h/p#a", "http://h/p#a"}, {"http://h/p/", "http://h/p/"},
      {"http://h/", "http://h/"},
  };
  for (const auto& [url, expected] : cases)
    EXPECT_EQ(xdpudp::URLwithoutTrailingFragment(url), expected) << url;
}

TEST(URLfetchRules, CredentialsAreBoundToTheConfiguredOrigin) {
  EXPECT_EQ(xdpudp::URLorigin("http://H:80/a"), xdpudp::URLorigin("http://h/b"));
  EXPECT_EQ(xdpudp::URLorigin("https://h/a"), "https://h:443");
  EXPECT_NE(xdpudp::URLorigin("http://h:8080/"), xdpudp::URLorigin("http://h/"));
  EXPECT_NE(xdpudp::URLorigin("http://h.other/"), xdpudp::URLorigin("http://h/"));
  // A user part does not make another host look like the configured one.
  EXPECT_EQ(xdpudp::URLorigin("http://h@evil/"), "http://evil:80");
}

TEST(URLfetchRules, PageTitles) {
  const std::pair<std::string, std::string> cases[] = {
      {"<html><title>\n  My Page\n</title>", "My Page"},
      {"<TITLE>A\tB</TITLE>", "A"},
      {"<Title>Two\r\nlines</Title>", "Two"},
      {"<title>  </title>", kNoPageTitle},
      {"<title>open only", kNoPageTitle},
      {"no title at all", kNoPageTitle},
      {"<title>" + std::string(300, 't') + "</title>", std::string(255, 't')},
  };
  for (const auto& [page, title] : cases)
    EXPECT_EQ(xdpudp::PageTitle(page.data(), page.size()), title) << page.substr(0, 40);
  EXPECT_EQ(xdpudp::PageTitle(nullptr, 0), kNoPageTitle);
}

TEST(URLfetchRules, MetaCharsetAndTitleConversion) {
  const std::pair<std::string, std::string> pages[] = {
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">",
       "iso-8859-1"},
      {"<META name=x><META content=\"text/html;charset=UTF-8\">", "UTF-8"},
      {"<meta charset=\"windows-1252\">", "windows-1252"},
      {"<meta name=\"author\" content=\"me\">", ""},
      {"<meta charset=latin1", ""},
  };
  for (const auto& [page, charset] : pages)
    EXPECT_EQ(xdpudp::CharsetFromPage(page.data(), page.size()), charset) << page;

  std::string title = "Caf\xe9 cr\xe8me";
  ASSERT_TRUE(xdpudp::ConvertTitleToUTF8("iso-8859-1", &title));
  EXPECT_EQ(title, "Caf\xc3\xa9 cr\xc3\xa8me");
  std::string raw = "Caf\xe9";
  EXPECT_FALSE(xdpudp::ConvertTitleToUTF8("", &raw));
  EXPECT_EQ(raw, "Caf\xe9");
}

TEST(URLfetchRules, PageObjectsAreFoundOnceEach) {
  std::string page =
      "<img src=\"img/a.gif\"><img src=\"img/a.gif\"><img src=http://other/b.jpg >"
      "<embed src=/c.swf ><a href=\"<bad>.jar\">";
  std::vector<std::string> found =
      xdpudp::PageObjectReferences(page.data(), page.size(), "http://h/p/q.html");
  EXPECT_EQ(found, (std::vector<std::string>{"http://other/b.jpg", "http://h/img/a.gif",
                                             "http://h/img/a.gif", "http://h/c.swf"}));
  xdpudp::RequestedObjects requested;
  std::vector<std::string> asked;
  for (const std::string& url : found)
    if (requested.Add(url)) asked.push_back(url);
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(xdpudp::ObjectBaseURL("http://h"), "http://h/");
  // Past the 8,000 characters of the list an object is still asked for each time.
  xdpudp::RequestedObjects full;
  std::string big = "http://h/" + std::string(7995, 'x') + ".gif";
  EXPECT_TRUE(full.Add(big));
  EXPECT_TRUE(full.Add(big));
}

TEST(URLfetchRules, ObjectThresholdAndClientTasks) {
  // 50 % cached of 10 objects: the response time waits for the first 5.
  xdpudp::ObjectPlan half = xdpudp::PlanObjects(50, 10, 0);
  EXPECT_EQ(half.threshold, 5);
  EXPECT_EQ(half.confirmCount, 5);
  EXPECT_TRUE(half.scan);
  EXPECT_EQ(half.objGetDelay, 50);
  // A first fetch (delay 1) scans no objects; the second does.
  xdpudp::ObjectPlan first = xdpudp::PlanObjects(0, 0, 1);
  EXPECT_FALSE(first.scan);
  EXPECT_EQ(first.objGetDelay, 0);
  xdpudp::ObjectPlan second = xdpudp::PlanObjects(0, 0, 0);
  EXPECT_TRUE(second.scan);
  EXPECT_EQ(second.threshold, 1);
  EXPECT_EQ(second.confirmCount, 0);

  EXPECT_EQ(xdpudp::ClientTasksNeeded(600, 250), 3);
  EXPECT_EQ(xdpudp::ClientTasksNeeded(249, 250), 1);
  EXPECT_EQ(xdpudp::ClientTasksNeeded(250, 250), 2);
  EXPECT_EQ(xdpudp::ClientTasksNeeded(0, 250), 1);
}

TEST(URLfetchRules, OutputFileNamesStayInsideTheirDirectory) {
  const std::pair<const char*, const char*> pages[] = {
      {"http://h/", "h-.html"},           {"http://h/index.html", "h-index.html"},
      {"http://h/a/b", "h-a-b.html"},     {"http://h/x.asp", "h-x.asp"},
      {"http://h/a?b=c", "h-a_b_c.html"},
  };
  for (const auto& [url, name] : pages) EXPECT_EQ(xdpudp::PageFileName(url), name) << url;
  EXPECT_EQ(xdpudp::ObjectFileName("http://h/img/logo.gif"), "logo.gif");
  EXPECT_EQ(xdpudp::ObjectFileName("http://h/a.b/c"), "a.b-c");
  const std::pair<const char*, const char*> hosts[] = {
      {"http://h/a", "h"}, {"http://h:8080/", "h_8080"}, {"http://../x", ""},
      {"http://./", ""},   {"http://a\\b/", "a_b"},      {"https://s/x", "s"},
  };
  for (const auto& [url, name] : hosts) EXPECT_EQ(xdpudp::HostDirectoryName(url), name) << url;
}

}  // namespace
