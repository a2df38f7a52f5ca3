// The SNA address family, its settings and the registration of an SNA pipe
// driver.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pipe.h"
#include "sna.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Drives the address family table from QTRS0_AddressFamily() with text names, then checks the
// 90-byte address it fills and the text it gives back. The settings tests run from pure inputs, in
// make_settings(), to a definition file on disk read through settings(). The last test registers a
// stub driver and follows a peer's names from an identification buffer into an address that
// QTRS1_GetStrings() can take apart. Registration changes state of the whole process, so the order
// of the steps in that test matters.
const QTR1_avt_t* family() { return QTRS0_AddressFamily(); }

// An address together with its storage. `ad` points into `bytes` of the same object, so a copied
// Address would still refer to the bytes of the original; pass it by pointer, as parse() does.
struct Address {
  uint8_t bytes[QTRS_ADDRESS_LENGTH] = {};
  QTR1_ad_t ad{QTRS_ADDRESS_LENGTH, bytes};
};

QTR1_stc_t parse(const std::string& text, Address* out) {
  // Offers the whole buffer again before each parse, because the same field holds the length of
  // the result afterwards: 90 in the layout test.
  out->ad.length = QTRS_ADDRESS_LENGTH;
  return family()->from_name(family(), text.data(), static_cast<uint32_t>(text.size()), &out->ad);
}

TEST(SnaFamily, TextFormsThatParseAndThatDoNot) {
  // Four parts separated by dots are needed. Lower case, the characters $ @ # _ and, in the last
  // part, blanks, slashes and further dots are accepted. The refused texts have three parts, a
  // hyphen in the program, a network name of nine characters, an empty part, and no text at all.
  struct Case {
    const char* text;
    QTR1_stc_t status;
  } cases[] = {
      {"NETA.LU01.ZXVOLMOD.SNASOCKETS", QTR1_STC_OK},
      {"neta.lu01.mode.my prog", QTR1_STC_OK},
      {"N$@#_.L.M.a/b.c", QTR1_STC_OK},
      {"NETA.LU01.MODE", QTR1_STC_INVALIDNAMEFORMAT},
      {"NETA.LU01.MODE.TP-1", QTR1_STC_INVALIDNAMEFORMAT},
      {"NETABCDEF.LU01.MODE.TP", QTR1_STC_INVALIDNAMEFORMAT},
      {"NETA..MODE.TP", QTR1_STC_INVALIDNAMEFORMAT},
      {"", QTR1_STC_INVALIDNAMEFORMAT},
  };
  for (const Case& c : cases) {
    Address a;
    EXPECT_EQ(parse(c.text, &a), c.status) << c.text;
  }
}

TEST(SnaFamily, AddressLayoutAndTextRoundTrip) {
  Address a;
  ASSERT_EQ(parse("NETA.LU01.ZXVOLMOD.SNASOCKETS", &a), 0u);
  EXPECT_EQ(a.ad.length, 90u);
  // Two endpoint bytes and eight network bytes put the LU name at offset 10, so the eleventh byte
  // is 0xD3, an EBCDIC L.
  EXPECT_EQ(Bytes(a.bytes, a.bytes + 11), (Bytes{0x00, 0x00, 0xD5, 0xC5, 0xE3, 0xC1, 0x40, 0x40, 0x40, 0x40, 0xD3}))
      << "endpoint 0, then the network name in EBCDIC padded with EBCDIC blanks";
  EXPECT_EQ(a.bytes[89], 0x40);
  QTRS1_strings_t parts;
  // The lengths leave out the padding, while the character fields keep it: network_length is 4 for
  // NETA although eight characters can be read.
  QTRS1_GetStrings(&a.ad, &parts);
  EXPECT_EQ(std::string(parts.network, parts.network_length), "NETA");
  EXPECT_EQ(std::string(parts.lu, parts.lu_length), "LU01");
  EXPECT_EQ(std::string(parts.mode, parts.mode_length), "ZXVOLMOD");
  EXPECT_EQ(std::string(parts.program, parts.program_length), "SNASOCKETS");
  EXPECT_EQ(std::string(parts.network, 8), "NETA    ") << "blank-padded";

  char text[40];
  // The text is 4+1+4+1+8+1+10 = 29 characters long, so 28 is the largest size that must still be
  // refused.
  uint32_t size = 28;
  EXPECT_EQ(family()->to_name(&a.ad, text, &size), QTR1_STC_BUFTOOSMALL);
  // Filling with x first proves that the 11 zero bytes behind the text (40 - 29) are written by
  // to_name().
  memset(text, 'x', sizeof text);
  size = sizeof text;
  ASSERT_EQ(family()->to_name(&a.ad, text, &size), 0u);
  EXPECT_EQ(size, 29u);
  EXPECT_EQ(std::string(text, 29), "NETA.LU01.ZXVOLMOD.SNASOCKETS");
  EXPECT_EQ(std::string(text + 29, 11), std::string(11, '\0'));

  Address blank;
  // Blanks in the 88 bytes after the endpoint make an address without names, which has no text
  // form.
  memset(blank.bytes + 2, 0x40, 88);
  size = sizeof text;
  EXPECT_EQ(family()->to_name(&blank.ad, text, &size), QTR1_STC_CANTGETLOCALNAME);
}

TEST(SnaFamily, EndpointsSelectionsAndHash) {
  Address a, b;
  ASSERT_EQ(parse("NETA.LU01.MODE.TP", &a), 0u);
  ASSERT_EQ(parse("NETA.LU01.OTHER.TP2", &b), 0u);
  ASSERT_EQ(family()->set_endpoint(&a.ad, 0x1234), 0u);
  uint32_t endpoint = 0;
  ASSERT_EQ(family()->inq_endpoint(&a.ad, &endpoint), 0u);
  EXPECT_EQ(endpoint, 0x1234u);
  EXPECT_EQ(Bytes(a.bytes, a.bytes + 2), (Bytes{0x12, 0x34})) << "big-endian";
  // The selection is a set of bits: 1 compares the endpoints, 2 the names. Bit 4 finds these two
  // addresses equal, and 5 fails because its bit 1 still sees 0x1234 against 0.
  struct Case {
    uint32_t selection;
    QTR1_stc_t status;
  } cases[] = {{1, QTR1_STC_NOTEQUAL}, {2, QTR1_STC_NOTEQUAL}, {4, QTR1_STC_OK}, {5, QTR1_STC_NOTEQUAL}};
  for (const Case& c : cases) EXPECT_EQ(family()->compare(&a.ad, &b.ad, c.selection), c.status) << c.selection;
  // Copying takes the same bits. After bit 1 the endpoints agree and the names still differ; after
  // bit 2 as well, selection 3 (1 and 2 together) finds no difference.
  ASSERT_EQ(family()->copy(&b.ad, &a.ad, 1), 0u);
  EXPECT_EQ(family()->compare(&a.ad, &b.ad, 1), 0u);
  EXPECT_EQ(family()->compare(&a.ad, &b.ad, 2), QTR1_STC_NOTEQUAL) << "the names were not copied";
  ASSERT_EQ(family()->copy(&b.ad, &a.ad, 2), 0u);
  EXPECT_EQ(family()->compare(&a.ad, &b.ad, 3), 0u);

  uint16_t hash = 0, expected = 0;
  // The hash is the exclusive or of the 45 two-byte words of the address. memcpy reads them in the
  // byte order of the machine, so the expected value is computed here and not written as a
  // constant.
  for (int i = 0; i < 90; i += 2) {
    uint16_t word;
    memcpy(&word, a.bytes + i, 2);
    expected ^= word;
  }
  EXPECT_EQ(family()->address_options(&a.ad, QTR1_AVT_OPTION_HASH, &hash), 0u);
  EXPECT_EQ(hash, expected);
  // The query succeeds without writing its result, so a caller has to preset the variable; 77
  // would show a write of either 0 or 1.
  uint32_t untouched = 77;
  EXPECT_EQ(family()->address_options(&a.ad, QTR1_AVT_OPTION_ISVIRTUAL, &untouched), 0u)
      << "an SNA address is never ephemeral";
  EXPECT_EQ(untouched, 77u);
}

TEST(SnaSettings, ProgramNamesMadeFromTheProgram) {
  // Letters become upper case and the hyphen stays. A blank, a tab and a leading digit each turn
  // into a dot, so the length is kept: 1stprog gives .STPROG.
  struct Case {
    const char* program;
    const char* name;
  } cases[] = {{"agent-1", "AGENT-1"}, {"my prog", "MY.PROG"}, {"1stprog", ".STPROG"}, {"x\ty", "X.Y"}};
  for (const Case& c : cases) EXPECT_EQ(qtrs::program_name_of(c.program), c.name) << c.program;
}

TEST(SnaSettings, FileThenEnvironmentAndLengthChecks) {
  using qtrs::SettingSources;
  // The sources are given by position: alias, program and mode from the file, then the name of the
  // running program, then alias, program and mode from the environment. The running program's name
  // counts only when neither of the others names a program, and SNASOCKETS stands in when it is
  // empty too.
  struct Case {
    const char* name;
    SettingSources sources;
    bool ok;
    const char* alias;
    const char* mode;
    const char* program;
  } cases[] = {
      {"defaults", {nullptr, nullptr, nullptr, "agent-1", nullptr, nullptr, nullptr}, true, "", "ZXVOLMOD", "AGENT-1"},
      {"no program name", {nullptr, nullptr, nullptr, "", nullptr, nullptr, nullptr}, true, "", "ZXVOLMOD", "SNASOCKETS"},
      {"file", {"LUA", "TPFILE", "MODEF", "agent", nullptr, nullptr, nullptr}, true, "LUA", "MODEF", "TPFILE"},
      {"environment wins", {"LUA", "TPFILE", "MODEF", "agent", "LUB", "TPENV", "MODEE"}, true, "LUB", "MODEE", "TPENV"},
      {"mode too long", {nullptr, nullptr, nullptr, "agent", nullptr, nullptr, "NINECHARS"}, false, "", "", ""},
      {"alias too long", {nullptr, nullptr, nullptr, "agent", "ALIAS6789", nullptr, nullptr}, false, "", "", ""},
  };
  for (const Case& c : cases) {
    QTRS_settings_t settings;
    // The 0x55 pattern shows up in any checked field that make_settings() leaves unwritten, also
    // when it refuses the input.
    memset(&settings, 0x55, sizeof settings);
    EXPECT_EQ(qtrs::make_settings(c.sources, &settings), c.ok) << c.name;
    EXPECT_STREQ(settings.alias, c.alias) << c.name;
    EXPECT_EQ(std::string(settings.mode, settings.mode_length), c.mode) << c.name;
    EXPECT_EQ(std::string(settings.program, settings.program_length), c.program) << c.name;
    if (!c.ok) EXPECT_EQ(settings.mode_length + settings.program_length, 0u) << "all empty";
  }
}

TEST(SnaSettings, DefinitionFileComesFromTheConfigurationDirectory) {
  const char* root = getenv("QUENDAL_TEST_ROOT");
  ASSERT_NE(root, nullptr);
  std::string home = std::string(root) + "/sna_home";
  // The results of mkdir are not checked, since the directories may be left from an earlier run;
  // the fopen below fails if one is really absent.
  mkdir(root, 0755);
  mkdir(home.c_str(), 0755);
  mkdir((home + "/config").c_str(), 0755);
  FILE* file = fopen((home + "/config/QTHBSAFP").c_str(), "w");
  ASSERT_NE(file, nullptr);
  fputs("LUALIAS MYTP MYMODE\nIGNORED LINE TOO\n", file);
  // Closing writes out the buffered lines, which has to happen before settings() reads the file.
  fclose(file);
  setenv("QUENDAL_HOME", home.c_str(), 1);
  // Environment values win over the file, so one inherited from the caller would hide what the
  // file says.
  unsetenv("QRPFP_ALIAS");
  unsetenv("QRPFP_TPNAME");
  unsetenv("QRPFP_MODE");
  const QTRS_settings_t* settings = qtrs::settings();
  EXPECT_STREQ(settings->alias, "LUALIAS");
  EXPECT_EQ(std::string(settings->program, settings->program_length), "MYTP");
  EXPECT_EQ(std::string(settings->mode, settings->mode_length), "MYMODE");
}

// A driver that does nothing: enough to register sna.pipe.
QTR1_stc_t no_open(QTRP_handle_t*, uint16_t, uint32_t, QTR1_ad_t**) { return 0; }
QTR1_stc_t no_status(QTRP_handle_t*, QTRP1_pipe_t*, uint32_t) { return 0; }
// Channel, send and receive report an error, so a test that came to depend on traffic through this
// driver would fail.
QTR1_stc_t no_channel(QTRP_handle_t*, const QTR1_ad_t*, QTR1_epn_t**) { return QTR1_STC_IOERROR; }
QTR1_stc_t no_send(QTRP_handle_t*, uint8_t*, uint32_t, uint32_t) { return QTR1_STC_IOERROR; }
QTR1_stc_t no_receive(QTRP_handle_t*, uint8_t*, uint32_t, uint32_t*, uint32_t) { return QTR1_STC_IOERROR; }
QTR1_stc_t no_delete(QTRP_handle_t*) { return 0; }

const QTRP1_dvt_t kIdleDriver = {0, 8, 0, 24, 0, no_open, no_status, no_channel, no_send, no_receive,
                                 no_delete, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(SnaPipe, RegistersSnaPipeWithItsNameVectors) {
  // Has to be the first registration in the process: the one at the end of this test shows that a
  // later one is refused.
  ASSERT_EQ(QTRS1_RegisterPipe(&kIdleDriver, "com1"), 0u);
  uint16_t code = 0;
  ASSERT_EQ(QTR1_StringToProtseq("sna.pipe", 8, &code), 0u);
  EXPECT_EQ(code & QTR1_PROTSEQ_MASK, 0x2B);
  QTRP_family_t* pipes = qtrp::find_family(0x2B);
  ASSERT_NE(pipes, nullptr);
  EXPECT_EQ(pipes->type, 2);
  ASSERT_NE(pipes->vectors, nullptr);
  EXPECT_EQ(pipes->vectors->count, 4u) << "the SNA names come first";
  // `index` is looked up by tag, and 0 means that the tag has no vector.
  for (uint8_t tag : {0x10, 0x11, 0x13, 0x14}) EXPECT_NE(pipes->vectors->index[tag], 0) << int(tag);

  // A peer's names land in the contact's peer address.
  QTRP_contact_t contact{};
  // parse_xid() writes the names through this pointer, so it needs its storage before the call.
  contact.peer.bytes = contact.address;
  // Each element is a length that counts itself and the tag, then the tag and the value: 06 10 is
  // followed by four bytes, NETA in EBCDIC, and 04 11 by two, LU.
  uint8_t buffer[] = {0x06, 0x10, 0xD5, 0xC5, 0xE3, 0xC1, 0x04, 0x11, 0xD3, 0xE4};
  QTRP_handle_t record{};
  ASSERT_EQ(qtrp::parse_xid(pipes, &record, &contact, buffer, sizeof buffer), 0u);
  EXPECT_EQ(contact.peer.length, 90u);
  QTRS1_strings_t parts;
  QTRS1_GetStrings(&contact.peer, &parts);
  EXPECT_EQ(std::string(parts.network, parts.network_length), "NETA");
  EXPECT_EQ(std::string(parts.lu, parts.lu_length), "LU");
  EXPECT_EQ(parts.mode_length, 0u) << "a field that was not sent stays blank";

  // Once the set-up is bound the registry refuses, and the driver hears it.
  EXPECT_NE(QTRS1_RegisterPipe(&kIdleDriver, "com2"), 0u);
  EXPECT_EQ(qtrp::find_family(0x2B), pipes) << "the refused registration leaves nothing behind";
}

}  // namespace
