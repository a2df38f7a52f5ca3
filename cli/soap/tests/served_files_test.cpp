// Served files and engine files in an engine directory of the test's own ("HTML" below
// the case's fresh working directory, the setting's default).
#include "qsoap/served_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qclcore/text_buffer.h"
#include "qsoap/engine_file.h"
#include "qsoap/hub.h"
#include "qtest/test_directory.h"
#include "recording_request.h"

namespace {

using soaptest::RecordingRequest;

// Replaces what the file held. The stream closes when the function returns, so the content is
// complete on disk before the code under test opens the file.
void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A file that cannot be opened reads as an empty string, which the access test below uses for
// files that do not exist yet.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives every test a new directory named after it, holding files to serve and several traps: a
// hidden file, a link to a file outside and a FIFO.
class EngineDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::FreshDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The engine directory is a relative path by default, so the working directory of the whole
    // process has to change before any file is looked up.
    ASSERT_EQ(chdir(root_.c_str()), 0);
    home_ = root_ + "/HTML";
    mkdir(home_.c_str(), 0755);
    mkdir((home_ + "/sub").c_str(), 0755);
    Write(home_ + "/default.htm", "<p>default</p>");
    Write(home_ + "/qophsoap.htm", "<p>soap default</p>");
    Write(home_ + "/qopxhubs.xml", "<hubs/>");
    Write(home_ + "/style.css", "p{}");
    Write(home_ + "/sub/page.htm", "<p>page</p>");
    Write(home_ + "/.profile", "hidden");
    // Lies beside the engine directory, not in it. Its content "outside" must not turn up in any
    // answer, whether reached by name or through the link out.htm.
    Write(root_ + "/secret.txt", "outside");
    symlink((root_ + "/secret.txt").c_str(), (home_ + "/out.htm").c_str());
    // Nothing writes to this FIFO, so an ordinary blocking open for reading would hang the test.
    mkfifo((home_ + "/pipe.htm").c_str(), 0600);
  }
  std::string root_, home_;
};

TEST(SoapMedia, TypeByExtension) {
  // The extension is compared without regard to case. A name without one counts as plain text,
  // while an unknown one is sent as an octet stream.
  const std::pair<const char*, uint32_t> cases[] = {
      {"a.htm", QWB1_MEDIA_TEXT_HTML},       {"a.HTML", QWB1_MEDIA_TEXT_HTML},
      {"a.txt", QWB1_MEDIA_TEXT_PLAIN},      {"a.kpl", QWB1_MEDIA_TEXT_PLAIN},
      {"a.xml", QWB1_MEDIA_TEXT_XML},        {"a.Xsl", QWB1_MEDIA_TEXT_XML},
      {"a.xul", QWB1_MEDIA_TEXT_XML},        {"a.wsdl", QWB1_MEDIA_TEXT_XML},
      {"a.css", QWB1_MEDIA_TEXT_CSS},        {"a.pdf", QWB1_MEDIA_PDF},
      {"a.png", QWB1_MEDIA_OCTET_STREAM},    {"noextension", QWB1_MEDIA_TEXT_PLAIN},
      {"a.tar.gz", QWB1_MEDIA_OCTET_STREAM},  // after the first "."
  };
  for (const auto& [name, media] : cases) EXPECT_EQ(WSQL_getMediaType(name), media) << name;
}

// The name is cut to eight characters, and so is the extension, not to three: "extension9" becomes
// EXTENSIO. An extension already in the name is replaced, so "snapshot.data" with "xml" gives
// SNAPSHOT.XML. The longest result is 17 characters and fits the target with its terminator.
TEST(SoapMedia, EightThreeNames) {
  char target[32];
  convertFilename("xml", "snapshot.data", target);
  EXPECT_STREQ(target, "SNAPSHOT.XML");
  convertFilename("header", "averyverylongname", target);
  EXPECT_STREQ(target, "AVERYVER.HEADER");
  convertFilename("extension9", "q", target);
  EXPECT_STREQ(target, "Q.EXTENSIO");
}

TEST_F(EngineDirectory, ServesFilesBelowTheServicePath) {
  struct Case {
    const char* path;
    const char* body;
    uint32_t media;
  };
  // The slash at the end matters: "/soap/" serves default.htm, while "/soap" alone serves
  // qophsoap.htm.
  const Case cases[] = {
      {"/soap/", "<p>default</p>", QWB1_MEDIA_TEXT_HTML},
      {"/soap", "<p>soap default</p>", QWB1_MEDIA_TEXT_HTML},       // the default file
      {"/SOAP/SUB/PAGE.HTM", "<p>page</p>", QWB1_MEDIA_TEXT_HTML},  // lower-cased first
      {"/soap/style.css", "p{}", QWB1_MEDIA_TEXT_CSS},
      {"/soap/qopxhubs.xml", "<hubs/>", QWB1_MEDIA_TEXT_XML},
  };
  for (const Case& c : cases) {
    // The service name is given in capitals and the paths mostly in small letters, so it has to
    // match without regard to case.
    WSQL_Hub hub("HUB", "SOAP", "a", nullptr);
    RecordingRequest request("GET", c.path);
    EXPECT_EQ(serveFile(&request, &hub), 0);
    EXPECT_EQ(request.status, QWB1_STC_OK) << c.path;
    EXPECT_EQ(request.media, c.media) << c.path;
    EXPECT_EQ(request.body, c.body) << c.path;
    // The announced length must equal the body, as a client relies on it to know where the file
    // ends.
    EXPECT_EQ(request.length, std::string(c.body).size()) << c.path;
    ASSERT_EQ(request.headers.size(), 1u);
    EXPECT_EQ(request.headers[0].first, QWB1_HDR_LASTMODIFIED);
    // The time depends on when the test wrote the file, so only the zone at the end of the header
    // is compared.
    EXPECT_EQ(request.headers[0].second.substr(request.headers[0].second.size() - 4), " GMT");
  }
}

TEST_F(EngineDirectory, RefusesNamesThatLeadOutOrHide) {
  // The check goes by the characters of the name and not by where it leads: "a..b" would stay
  // inside the directory and is refused all the same.
  for (const char* path : {"/soap/../x", "/soap/.profile", "/soap/sub/..", "/soap/a..b"}) {
    WSQL_Hub hub("HUB", "soap", "a", nullptr);
    RecordingRequest request("GET", path);
    serveFile(&request, &hub);
    // Such a name is answered with an error page carrying code 22, unlike the link and the FIFO
    // below, which look like files that do not exist.
    EXPECT_NE(request.body.find("<TD>22</TD><TD>0</TD><TD>Illegal filename specified</TD>"),
              std::string::npos)
        << path << ": " << request.body;
    EXPECT_EQ(request.body.find("hidden"), std::string::npos);
  }
  // A link out of the directory and a FIFO are not served (and not waited on).
  for (const char* path : {"/soap/out.htm", "/soap/pipe.htm"}) {
    WSQL_Hub hub("HUB", "soap", "a", nullptr);
    RecordingRequest request("GET", path);
    serveFile(&request, &hub);
    EXPECT_EQ(request.status, QWB1_STC_NOTFOUND) << path;
    EXPECT_EQ(request.body.find("outside"), std::string::npos) << path;
  }
}

TEST_F(EngineDirectory, MissingFileAnswersAnEscapedNotFound) {
  WSQL_Hub hub("HUB", "soap", "a", nullptr);
  // The name comes from the client and is repeated in the page, so its angle brackets must be
  // escaped or they would become markup.
  RecordingRequest html("GET", "/soap/<b>x.htm");
  serveFile(&html, &hub);
  EXPECT_EQ(html.status, QWB1_STC_NOTFOUND);
  EXPECT_EQ(html.media, QWB1_MEDIA_TEXT_HTML);
  EXPECT_EQ(html.body,
            "<HTML><HEAD><TITLE>File &lt;b&gt;x.htm not found</TITLE></HEAD><BODY><H3>File "
            "<EM>&lt;b&gt;x.htm</EM> not found</H3> </BODY></HTML>");

  // With an xsl argument the answer changes from HTML to XML that names the stylesheet. The
  // argument is decoded first and then escaped: %22 becomes a quote and goes out as &quot;, and
  // %3E goes out as &gt;.
  RecordingRequest xml("GET", "/soap/none.htm", "xsl=%22a.xsl%22%3E");
  serveFile(&xml, &hub);
  EXPECT_EQ(xml.status, QWB1_STC_NOTFOUND);
  EXPECT_EQ(xml.media, QWB1_MEDIA_TEXT_XML);
  EXPECT_EQ(xml.body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xml-stylesheet type=\"text/xsl\" "
            "href=\"&quot;a.xsl&quot;&gt;\" ?>\n<REQUEST>\n<PARMS>\n<error>Not found</error>\n"
            "</PARMS>\n</REQUEST>");
}

TEST_F(EngineDirectory, FileOfWholePiecesHasNoEmptyLastWrite) {
  // Serves only to ask for the capacity of the text buffer, which is the size of the pieces a file
  // is sent in, so the test does not depend on a fixed number.
  RecordingRequest probe;
  const uint32_t piece = probe.textBuffer()->capacity();
  std::string content;
  for (uint32_t i = 0; i < 3 * piece; ++i) content.push_back(static_cast<char>('a' + i % 26));
  Write(home_ + "/exact.bin", content);
  Write(home_ + "/short.bin", content.substr(0, piece + 5));
  WSQL_Hub hub("HUB", "soap", "a", nullptr);
  RecordingRequest exact("GET", "/soap/exact.bin");
  serveFile(&exact, &hub);
  EXPECT_EQ(exact.body, content);
  // Three times the piece size must give three full writes. A loop that only notices the end on an
  // empty read would add a fourth.
  ASSERT_EQ(exact.writes.size(), 3u);
  for (const std::string& write : exact.writes) EXPECT_EQ(write.size(), piece);
  RecordingRequest rest("GET", "/soap/short.bin");
  serveFile(&rest, &hub);
  // One piece and 5 bytes give a full write and a short one.
  ASSERT_EQ(rest.writes.size(), 2u);
  EXPECT_EQ(rest.writes[1].size(), 5u);
  // The request's buffer is empty again afterwards, so nothing of the file can slip into what the
  // request writes next.
  EXPECT_EQ(rest.textBuffer()->length(), 0u);
}

TEST_F(EngineDirectory, EngineFileReadsAndWritesBelowTheDirectoryOnly) {
  {
    WSQL_File file("export.xml", WSQL_FILE_WRITE);
    RecordingRequest request;
    ASSERT_EQ(file.open(&request), 0);
    EXPECT_EQ(file.write("<a/>", 4, &request), 0);
    EXPECT_EQ(file.write("<b/>", 4, &request), 0);
    EXPECT_EQ(file.bytesWritten(), 8u);
    EXPECT_NE(access((home_ + "/export.xml").c_str(), F_OK), 0);  // not there until closed
    file.close();
  }
  struct stat status {};
  ASSERT_EQ(stat((home_ + "/export.xml").c_str(), &status), 0);
  // Only the owner may read and write the new file.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(Read(home_ + "/export.xml"), "<a/><b/>");

  WSQL_File reader("export.xml", WSQL_FILE_READ);
  RecordingRequest request;
  // This is one more than the 8 bytes written, whereas a file that does not exist gives 0.
  EXPECT_EQ(reader.getFileSize(), 9u);
  ASSERT_EQ(reader.open(&request), 0);
  QOP_TextBuffer* text = nullptr;
  // The status 5 means here that the end of the file was reached, and the text is delivered all
  // the same, so a caller cannot treat it as a plain failure.
  EXPECT_EQ(reader.read(&text, &request), 5);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->data(), "<a/><b/>");
  // The buffer made by the read belongs to the caller.
  delete text;
  reader.close();

  for (const char* name :
       {"C:\\temp\\x.xml", "sub\\x.xml", "../secret.txt", "out.htm", "/etc/passwd", "bad"}) {
    // The name "bad" goes with the mode 9, which is neither read nor write. It gives 6 where a
    // refused name gives 5, and the loop skips the fault checks for it.
    WSQL_File file(name, std::string(name) == "bad" ? 9 : WSQL_FILE_READ);
    RecordingRequest failed;
    const int status = file.open(&failed);
    if (std::string(name) == "bad") {
      EXPECT_EQ(status, 6);
      continue;
    }
    EXPECT_EQ(status, 5) << name;
    EXPECT_STREQ(failed.faultString(), "Unable to open file.") << name;
    // The detail repeats the name as the client gave it and not the full path on the server.
    EXPECT_STREQ(failed.faultDetail(), name);
    EXPECT_EQ(failed.errorWord(), WSQL_CLIENT_FAULT);
  }
  Write(home_ + "/lines.txt", "first line\nsecond\n");
  WSQL_File lines("lines.txt", WSQL_FILE_READ);
  ASSERT_EQ(lines.open(nullptr), 0);
  char line[8];
  EXPECT_EQ(lines.readRecord(line, sizeof line), 0);
  EXPECT_STREQ(line, "first l");  // at most size - 1 characters
  char piece[32];
  uint32_t length = sizeof piece;
  // Reading goes on where the record stopped, so the rest is "ine", a line feed and "second" with
  // its own. The length goes in as the room available and comes back as the 11 bytes read.
  EXPECT_EQ(lines.read(piece, &length, nullptr), 0);
  EXPECT_EQ(std::string(piece, length), "ine\nsecond\n");
  EXPECT_EQ(lines.readRecord(line, sizeof line), 5);
  // The previous call left the number of bytes read in here, so the room has to be set again
  // before the next one.
  length = sizeof piece;
  EXPECT_EQ(lines.read(piece, &length, nullptr), 5);
  lines.close();

  WSQL_File missing("missing.xml", WSQL_FILE_READ);
  EXPECT_EQ(missing.getFileSize(), 0u);
  // Opening works without a request to put the fault in; the status alone then tells of the
  // failure.
  EXPECT_EQ(missing.open(nullptr), 5);
}

// The engine's own files (the hub list and its backup, the global site list, attribute
// files where the engine reads them, also through a link) are written only for a client
// on loopback or in QOP_UPDATE_CLIENTS, as addhub edits the hub list; any other file for
// any client that got this far. Nothing is written for a refused one.
TEST_F(EngineDirectory, EngineOwnFilesAreWrittenForLocalAdministrationOnly) {
  mkdir((home_ + "/attributes").c_str(), 0755);
  Write(home_ + "/attributes/rows.atr", "name ROWS\n");
  // These settings tell the engine where its own files are, so they must be in place before the
  // first file is opened. They hold for the whole process and are removed at the end of the test.
  ASSERT_EQ(setenv("ATTRLIB", (home_ + "/attributes").c_str(), 1), 0);
  ASSERT_EQ(setenv("QRP_GLBSITES", "HTML/glb_site.txt", 1), 0);
  ASSERT_EQ(setenv("QWB_CONFIG", (home_ + "/qwbcfg").c_str(), 1), 0);
  Write(home_ + "/qwbcfg", "publish /soap/ soap\n");
  symlink("qopxhubs.xml", (home_ + "/hubs.xml").c_str());
  // The remote client is the one to be refused. This test does not set QOP_UPDATE_CLIENTS, so the
  // two listed clients, one of them with an IPv6 address, depend on the value in force when it
  // runs.
  const std::string remote = "192.0.2.9:4711", local = "127.0.0.1:4711", listed = "192.0.2.7:80",
                    listed6 = "[2001:db8::5]:80";
  // The same file is reached by several spellings, such as "./qopxhubs.xml" and the link hubs.xml.
  // An attribute file counts as the engine's own only in the ATTRLIB directory, so "sub/rows.atr"
  // does not, while new.ATR does before it even exists.
  const struct {
    const char* name;
    bool own;  // else written for every client
  } files[] = {
      {"qopxhubs.xml", true},
      {"./qopxhubs.xml", true},
      {"hubs.xml", true},
      {"_qopxhubs.xml~", true},
      {"glb_site.txt", true},
      {"attributes/rows.atr", true},
      {"attributes/new.ATR", true},
      {"attributes/notes.txt", false},
      {"export.xml", false},
      {"sub/rows.atr", false},
      {"qwbcfg", true},
  };
  for (const auto& f : files) {
    for (const std::string& client : {remote, local, listed, listed6}) {
      const std::string path = home_ + "/" + f.name;
      const std::string before = Read(path);
      WSQL_File file(f.name, WSQL_FILE_WRITE);
      RecordingRequest request("POST", "/soap/", "", client);
      const bool written = file.open(&request) == 0;
      if (written) {
        EXPECT_EQ(file.write("<w/>", 4, &request), 0);
        file.close();
      }
      // Refusal needs both: one of the engine's own files and the remote client.
      const bool allowed = !f.own || client != remote;
      EXPECT_EQ(allowed, written) << f.name << " for " << client;
      if (allowed) {
        EXPECT_EQ("<w/>", Read(path)) << f.name << " for " << client;
        // Puts the old content back so that the next client starts from the same file. One that
        // did not exist is left behind empty, which reads the same as before.
        Write(path, before);
        continue;
      }
      EXPECT_STREQ(request.faultString(), "Hub User Access List Validation Failed.") << f.name;
      EXPECT_EQ(before, Read(path)) << f.name;
    }
  }
  // Writing through hubs.xml has to change the file it points to. Had the link itself been
  // replaced by a new file, the hub list would have kept its old content.
  EXPECT_EQ("qopxhubs.xml", std::filesystem::read_symlink(home_ + "/hubs.xml").string());
  unsetenv("ATTRLIB");
  unsetenv("QRP_GLBSITES");
  unsetenv("QWB_CONFIG");
}

}  // namespace
