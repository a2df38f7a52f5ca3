// A browser client's component directory on a case's own tree: its descriptor, two
// pages, a parameter definition file and a classes directory with an .inf file and jars.
#pragma once

#include <string>

#include "../../applet/tests/applet_fixture.h"
#include "svcbrowser/browser_object.h"

namespace svcbrowser_testing {

constexpr char kDescriptor[] =
    "[Identity]\nZelTask=Primary\nZelProd=QJN\nQvrDesc=Portal Browser Client\nQvrVers=V195\n"
    "\n[HTML File]\nC:\\other\\dir\\Applet.html\nreadme.txt\nsecond.htm\n"
    "[Java Parameter File]\nD:\\elsewhere\\qjnparm.txt\n"
    "\n[Launch Application]\nlaunch.sh\n";

constexpr char kFirstPage[] =
    "<html>\n"
    "<!-- CONVERTER VERSION 1.3 -->\n"
    "<PARAM NAME = \"ORBagentPort\" VALUE = \"15001\" >\n"
    "<PARAM NAME = \"cindral.http.url.host\" VALUE = \"h\" >\n"
    "<PARAM NAME = \"qvn.trace.file\" VALUE = \"trace.log\" >\n"
    "<PARAM NAME = \"http.proxyHost\" VALUE = \"proxy\" >\n"
    "<PARAM NAME = \"http.proxyPort\" VALUE = \"8080\" >\n"
    "<PARAM NAME = \"title\" VALUE = \"Portal\" >\n"
    "<PARAM NAME = CACHE_ARCHIVE VALUE=\"a.jar, b.jar\" >\n"
    "<PARAM NAME = CACHE_VERSION VALUE=\"1, 2\" >\n"
    "<!--END OF PARAMS-->\n"
    "</html>\n";

constexpr char kSecondPage[] =
    "<!-- CONVERTER VERSION 1.3 -->\n"
    "<PARAM NAME = \"title\" VALUE = \"Second\" >\n"
    "<!--END OF PARAMS-->\n";

constexpr char kDefinitions[] =
    "Name|Type|Default|Description\n"
    "title|text|Sarvik|Window title\n"
    "ORBagentPort|number|14000|Agent port\n"
    "lang|text|en|Language\n"
    "cindral.http.url.host|text||Host\n";

// A golden text with "@DIR@" standing for the case's client directory.
inline std::string ExpandedGolden(std::string text, const std::filesystem::path& directory) {
  for (size_t at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@", at))
    text.replace(at, 5, directory.string());
  return text;
}

class BrowserCase : public svcapplet_testing::AppletCase {
 protected:
  // The descriptor and its files in the client directory; the descriptor's path.
  std::string Component(const std::string& descriptor = kDescriptor) {
    Write(client_ / "Applet.html", kFirstPage);
    Write(client_ / "second.htm", kSecondPage);
    Write(client_ / "qjnparm.txt", kDefinitions);
    Classes("client.inf", "a.jar 1.0.0.1\nb.jar 2.0.0.1\nc.jar 3.0.0.1\n");
    Install("a.jar");
    Install("c.jar");
    return Write(client_ / "qjnapp.ini", descriptor);
  }
  std::string Path(const std::string& name) const { return (client_ / name).string(); }
};

}  // namespace svcbrowser_testing
