// Path texts read into their transport, data-server and SNA peer values.
#include "qlbcore/path_spec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qtest/trace_capture.h"

namespace {

// Fields as callers pass them: filled with blanks; a value came when the first byte is not
// a blank.
struct Fields {
  char socket[QLBPA_SOCKET_WIDTH + 1];
  char user[QLBPA_USERID_WIDTH];
  char password[QLBPA_PASSWORD_WIDTH];
  char server[QLBPA_SERVER_WIDTH];
  char resource[QLBPA_RESOURCE_WIDTH];
  char termPath[QLBPA_TERMPATH_WIDTH];
  char timeout[QLBPA_PATHTIMEOUT_WIDTH];
  // Overwriting the whole object is allowed only because each member is a plain char array. A
  // member such as std::string would be destroyed by this.
  Fields() { std::memset(this, ' ', sizeof *this); }
};

// A blank first byte means that no value came. Otherwise the trailing blanks are dropped, so "S2"
// followed by blanks gives "S2". The width is passed because a full field has no terminator to
// stop at.
std::string Value(const char* field, size_t width) {
  if (field[0] == ' ') return "";
  std::string text(field, width);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct Reading {
  int32_t transport;
  int32_t dataServer;
  std::string socket, user, password, server, message;
};

// Runs both readers over the same text, the transport one first, and gathers what they left in
// fields, statuses and message. Both write to one message area, so the first message is copied out
// before the second call, and a message from the second call replaces it.
Reading Read(const std::string& text) {
  Fields f;
  char area[88];
  QLBPA_Message message{area, sizeof area, 0};
  Reading r;
  r.transport = qlbpappn(text.data(), static_cast<uint32_t>(text.size()), f.socket, &message);
  r.message = std::string(area, message.length);
  // Zeroed so that a length found after qlbpappc can come only from that call.
  message.length = 0;
  r.dataServer = qlbpappc(text.data(), static_cast<uint32_t>(text.size()), f.user, f.password,
                          f.server, f.resource, f.termPath, f.timeout, &message);
  if (message.length > 0) r.message = std::string(area, message.length);
  r.socket = Value(f.socket, QLBPA_SOCKET_WIDTH);
  r.user = Value(f.user, sizeof f.user);
  r.password = Value(f.password, sizeof f.password);
  r.server = Value(f.server, sizeof f.server);
  return r;
}

TEST(PathTexts, GroupsKeywordsAndRefusals) {
  struct Case {
    const char* text;
    // 0 means the text was read. 5 comes, among other cases, when the text has no group for this
    // reader, 104 when its form or a keyword is not accepted, and 105 when it holds more entries
    // than the reader has room for.
    int32_t transport;
    int32_t dataServer;
    const char* socket;
    const char* user;
    const char* password;
    const char* server;
    const char* message;  // the last message written ("" when none)
  };
  // The groups may come in either order, and a text without any group is read as a bare server
  // name. Keywords may be shortened down to a minimum: USER, PASS and PATHTIMEO are taken, US and
  // PATHTIME are not. An entry is split at its first "=", so PASSWORD=A=B gives "A=B". A value
  // longer than its field is cut without an error, as with the 20-character password of which 16
  // remain.
  const Case cases[] = {
      {"RPX:{SOCKET=ip:10.1.1.1[1918]} JQ/DS:{SERVER=SRVR01 USER=X}", 0, 0, "ip:10.1.1.1[1918]",
       "X", "", "SRVR01", ""},
      {"JQ/DS:{SERVER=SRVR01 USER=X} RPX:{SOCKET=ip:10.1.1.1[1918]}", 0, 0, "ip:10.1.1.1[1918]",
       "X", "", "SRVR01", ""},
      {"  RPX: {  SOCKET=ip:h[1]  }  VDM1A:{SERV=S2}", 0, 0, "ip:h[1]", "", "", "S2", ""},
      {"SRVR01", 0, 0, "", "", "", "SRVR01", "No keywords specified in RPX data"},
      {"JQ/DS:{US=X}", 5, 104, "", "", "", "", "Invalid keyword in JQ/DS data: US"},
      {"JQ/DS:{PATHTIME=5}", 5, 104, "", "", "", "", "Invalid keyword in JQ/DS data: PATHTIME"},
      {"JQ/DS:{PATHTIMEO=5 SERVERX=1}", 5, 104, "", "", "", "",
       "Invalid keyword in JQ/DS data: SERVERX"},
      {"JQ/DS:{USER=A PASS=B RES=C SERV=D TERM=E PATHTIMEOUT=F OWNER=G USERID=H}", 5, 5, "", "", "",
       "", "Invalid or missing JQ/DS process name"},
      {"RPX:{SOCKET=X} garbage", 0, 104, "X", "", "", "",
       "JQ/DS data not in format JQ/DS:{...} or VDM1A:{...}"},
      {"SERVER=S USER=X", 104, 0, "", "X", "", "S", "Invalid keyword in RPX data: USER"},
      {"JQ/DS:{PASSWORD=A=B}", 5, 0, "", "", "A=B", "", "Invalid or missing RPX process name"},
      {"JQ/DS:{PASSWORD=12345678901234567890}", 5, 0, "", "", "1234567890123456", "", ""},
      {"RPX:{NODE=*ABC}", 104, 5, "", "", "", "", "Invalid or missing JQ/DS process name"},
      {"RPX:{SOCKET=ip:a[1]", 104, 104, "", "", "", "", ""},
      {"RPX:SOCKET=ip:a[1]}", 104, 104, "", "", "", "", ""},
      {"RPX:{A=1 B=2 C=3 D=4 E=5 F=6}", 105, 5, "", "", "", "", ""},
      // A bare value is not read on into a later group's "=".
      {"JQ/DS:{SRVR02} RPX:{SOCKET=ip:b[2]}", 0, 0, "ip:b[2]", "", "", "SRVR02", ""},
  };
  for (const Case& c : cases) {
    const Reading r = Read(c.text);
    EXPECT_EQ(r.transport, c.transport) << c.text;
    EXPECT_EQ(r.dataServer, c.dataServer) << c.text;
    EXPECT_EQ(r.socket, c.socket) << c.text;
    EXPECT_EQ(r.user, c.user) << c.text;
    EXPECT_EQ(r.password, c.password) << c.text;
    EXPECT_EQ(r.server, c.server) << c.text;
    // An empty expected message is not compared, so such a case makes no statement about what was
    // written.
    if (c.message[0] != '\0') EXPECT_EQ(r.message, c.message) << c.text;
  }
}

TEST(PathTexts, GenericReaderEntries) {
  struct Case {
    const char* text;
    int32_t maxEntries;
    int32_t status;
    int32_t count;
    const char* first;  // keyword=value of the first entry
  };
  // The group is looked for by name, so a group X before it is passed over. If G is missing, the
  // status is 5 when only blanks follow the last group and 104 when other text does. A bare value
  // becomes an entry with an empty keyword. With room for one entry, K=V is stored before L=W
  // gives 105.
  const Case cases[] = {
      {"G:{K=V}", 5, 0, 1, "K=V"}, {"X:{A=1} G:{ K=V  L=W }", 5, 0, 2, "K=V"},
      {"X:{A=1}", 5, 5, 0, ""},    {"X:{A=1} rest", 5, 104, 0, ""},
      {"X:{A=1}   ", 5, 5, 0, ""}, {"G:{K=V L=W}", 1, 105, -1, "K=V"},
      {"G:{K=V}", 0, 0, -1, ""},   {"K=V", 0, 105, -1, ""},
      {"bare", 3, 0, 1, "=bare"},  {"", 3, 0, 0, ""},
  };
  for (const Case& c : cases) {
    QLBPA_Descriptor keywords[8], values[8];
    // Stays -1 where the reader returns without setting a count, as with 105.
    int32_t count = -1;
    const int32_t status = qlbpapar(c.text, static_cast<uint32_t>(std::strlen(c.text)),
                                    c.maxEntries, "G", 1, &count, keywords, values);
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
    // With 5 or 104 no entry was stored, and the descriptors, which have no initial value, must
    // not be read.
    if (c.first[0] != '\0' && status != 5 && status != 104)
      EXPECT_EQ(std::string(keywords[0].text, keywords[0].length2) + "=" +
                    std::string(values[0].text, values[0].length2),
                c.first)
          << c.text;
  }
}

TEST(PathTexts, MessagesAreCutToTheirAreas) {
  // The full message would be 31 characters of text and 120 of keyword, 151 in all. The 200-byte
  // area would hold that, so the cut to 87 comes from the reader's own limit and not from the
  // caller's.
  const std::string keyword(120, 'K');
  const std::string text = "JQ/DS:{" + keyword + "=1}";
  char area[200];
  QLBPA_Message message{area, sizeof area, 0};
  EXPECT_EQ(qlbpappc(text.data(), static_cast<uint32_t>(text.size()), nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, &message),
            104);
  const std::string shown(area, message.length);
  EXPECT_EQ(shown.size(), 87u);  // the 88-byte area holds it with its terminator
  EXPECT_EQ(shown.rfind("Invalid keyword in JQ/DS data: KKK", 0), 0u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "...");
  // Here the caller's area is the smaller limit: all 10 bytes carry text, with no dots and no
  // terminator, so the length must be used to read it.
  char small[10];
  QLBPA_Message cut{small, sizeof small, 0};
  qlbpappc(text.data(), static_cast<uint32_t>(text.size()), nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, &cut);
  EXPECT_EQ(std::string(small, cut.length), "Invalid ke");
}

TEST(PathTexts, WholeTextTraceMasksThePassword) {
  // One password fits the 16-byte field and one is longer than it. The part cut from the field
  // must not reach the trace either.
  for (const char* password : {"secret", "abcdefghijklmnopqrst"}) {
    // The short form PASS is used here, so masking has to recognise shortened keywords as the
    // reader does.
    const std::string text =
        std::string("RPX:{SOCKET=ip:a[1]} JQ/DS:{USERID=U PASS=") + password + " SERVER=SRVR01}";
    Fields f;
    // The capture has to exist before the call, because the line looked for is written while the
    // text is read.
    qtest::TraceCapture trace("DETAIL");
    EXPECT_EQ(qlbpappd(text.c_str(), f.socket, f.user, f.server, f.termPath, f.timeout), 0);
    const std::string line = trace.Find("Pathname: ");
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find(password), std::string::npos);
    EXPECT_EQ(Value(f.server, sizeof f.server), "SRVR01");
    EXPECT_EQ(Value(f.socket, QLBPA_SOCKET_WIDTH), "ip:a[1]");
  }
  // Passwords of 8 and 20 characters show the same mask.
  EXPECT_EQ(qlbcore::MaskPathText("JQ/DS:{PASSWORD=12345678}"),
            qlbcore::MaskPathText("JQ/DS:{PASSWORD=12345678901234567890}"));
  // A text without a password comes back unchanged.
  EXPECT_EQ(qlbcore::MaskPathText("JQ/DS:{USERID=U SERVER=S}"), "JQ/DS:{USERID=U SERVER=S}");
}

}  // namespace
