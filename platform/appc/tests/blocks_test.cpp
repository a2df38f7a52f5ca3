// The stand-in reads verb control blocks written by hand, byte by byte, at the offsets a
// caller uses: 8-byte addresses at 8-aligned offsets.
#include "blocks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "config.h"
#include "convert.h"

namespace wappc {
namespace {

// Multi-byte fields are read low byte first: the 0x2A at offset 20 alone gives conversation 42,
// and the buffer address takes its low bytes 10 32 from offsets 40 and 41 and its top byte 7F from
// offset 47. Setting both the first and the last byte of the address shows that all eight bytes
// are read.
TEST(Blocks, ReceiveAndWaitFixture) {
  uint8_t block[48] = {};
  block[0] = 11;  // verb, machine order
  block[2] = 1;
  memcpy(block + 12, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);  // TP identifier
  block[20] = 0x2A;                                           // conversation 42
  block[26] = 1;
  block[30] = 0xFF;
  block[31] = 0xFF;  // capacity 65535
  block[40] = 0x10;
  block[41] = 0x32;
  block[47] = 0x7F;  // buffer address
  ReceiveRequest r = ReadReceive(block);
  EXPECT_EQ(VerbOf(block), kReceiveAndWait);
  EXPECT_EQ(r.conv_id, 42u);
  EXPECT_EQ(r.capacity, 65535);
  EXPECT_EQ(r.buffer, 0x7F00000000003210ULL);
  EXPECT_EQ(r.tp_id, 0x0807060504030201ULL);
  EXPECT_EQ(BlockSize(kReceiveAndWait), 48u);
}

// The length bytes 00 01 at offset 26 mean 0x0100, so a reader that swapped them would return 1
// instead of 256.
TEST(Blocks, SendDataAndConvertFixtures) {
  uint8_t send[40] = {};
  send[0] = 15;
  send[26] = 0x00;
  send[27] = 0x01;  // length 256
  send[32] = 0x88;
  send[39] = 0x01;
  SendRequest s = ReadSend(send);
  EXPECT_EQ(s.length, 256);
  EXPECT_EQ(s.buffer, 0x0100000000000088ULL);
  EXPECT_EQ(BlockSize(kSendData), 40u);

  // The length at offset 14 and the two addresses at offsets 16 and 24 get different values, so a
  // field read from a neighbour's offset shows up as a wrong number.
  uint8_t convert[32] = {0x1A, 0x00};
  convert[12] = 1;
  convert[13] = 0;
  convert[14] = 17;
  convert[16] = 0x01;
  convert[24] = 0x02;
  ConvertRequest c = ReadConvert(convert);
  EXPECT_EQ(c.direction, 1);
  EXPECT_EQ(c.length, 17);
  EXPECT_EQ(c.source, 1u);
  EXPECT_EQ(c.target, 2u);
}

// Names sit in the block as fixed-width EBCDIC fields padded with 0x40, the EBCDIC space: mode 8
// bytes from 48, program name 64 bytes from 56, partner 17 bytes from 161. The reader keeps the
// padding, which is why the expected texts end in spaces.
TEST(Blocks, AllocateFixture) {
  uint8_t block[212] = {};
  block[0] = 1;
  block[2] = 1;
  block[25] = 1;
  block[28] = 2;
  memcpy(block + 48, "\x7B\xE9\xE7\xD4\xD6\xC4\x40\x40", 8);  // #ZXMOD in EBCDIC
  memcpy(block + 56, "\xE3\xF1", 2);                          // T1
  memset(block + 58, 0x40, 62);
  memcpy(block + 161, "\xD5\xC5\xE3\xC1\x4B\xD3\xE4\xC1", 8);  // NETA.LUA
  memset(block + 169, 0x40, 9);
  AllocateRequest a = ReadAllocate(block);
  EXPECT_EQ(a.sync_level, 1);
  // An alias field left all zero reads as an empty string; the end of the test fills the same
  // eight bytes and reads the block again.
  EXPECT_TRUE(a.alias.empty());
  std::string mode = a.mode, partner = a.partner, tp = a.tp_name;
  // ToAscii converts in place, so copies are converted and the request keeps its EBCDIC bytes.
  // ASSERT stops the test here because the comparisons below mean nothing on unconverted text.
  ASSERT_TRUE(ToAscii(mode, kSetA));
  ASSERT_TRUE(ToAscii(partner));
  ASSERT_TRUE(ToAscii(tp));
  EXPECT_EQ(mode, "#ZXMOD  ");
  EXPECT_EQ(partner, "NETA.LUA         ");
  EXPECT_EQ(tp.substr(0, 3), "T1 ");
  memcpy(block + 40, "ALIASB  ", 8);
  EXPECT_EQ(ReadAllocate(block).alias, "ALIASB  ");
}

TEST(Convert, CharacterSets) {
  struct Case {
    const char* what;
    uint8_t set;
    std::string ascii;
    bool good;
  } cases[] = {
      {"upper case and specials in A", kSetA, "#ZXMOD $@.9", true},
      {"lower case not in A", kSetA, "zxmod", false},
      {"lower case in AE", kSetAE, "Pipe.TP-name_1", true},
      {"control byte in neither", kSetAE, "a\x01", false},
      {"byte above 127 in neither", kSetAE, "\xC4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.ascii;
    // The return value alone says whether every character belongs to the set; the branches below
    // check what became of the text.
    EXPECT_EQ(ToEbcdic(text, c.set), c.good);
    if (c.good) {
      // Without this check, a conversion that returned true but changed nothing would still pass
      // the round trip.
      EXPECT_NE(text, c.ascii);
      EXPECT_TRUE(ToAscii(text, c.set));
      EXPECT_EQ(text, c.ascii);
    } else {
      EXPECT_EQ(text, c.ascii) << "refused text left as it was";
    }
  }
}

}  // namespace
}  // namespace wappc

namespace wappc {
namespace {

// The socket directory must be the caller's alone; a wider one is refused at start-up.
TEST(SocketDirectory, OwnerAndModeChecked) {
  const char* root = getenv("QUENDAL_TEST_ROOT");
  const std::string base = std::string(root != nullptr ? root : "/tmp") + "/dirs";
  // The results of both mkdir calls are ignored because the directories may remain from an earlier
  // run.
  mkdir(root != nullptr ? root : "/tmp", 0755);
  mkdir(base.c_str(), 0755);
  const std::string made = base + "/made";
  // Removes what an earlier run left, so that CheckSocketDirectory has to create the directory
  // itself and its mode can be checked.
  rmdir(made.c_str());
  EXPECT_TRUE(CheckSocketDirectory(made)) << "made with mode 0700";
  struct stat info;
  ASSERT_EQ(stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  chmod(made.c_str(), 0750);
  EXPECT_FALSE(CheckSocketDirectory(made));
  // The mode goes back to 0700 first, so that the next refusal can come only from the changed
  // owner.
  chmod(made.c_str(), 0700);
  ASSERT_EQ(chown(made.c_str(), 65534, 65534), 0) << "needs root to give the directory away";
  EXPECT_FALSE(CheckSocketDirectory(made)) << "another owner";
  // Owner and mode are right again, so the directory behind the link would pass by itself and the
  // refusal below is due to the link.
  ASSERT_EQ(chown(made.c_str(), geteuid(), getegid()), 0);
  const std::string link = base + "/link";
  // symlink fails when the name already exists, so a link from an earlier run has to go first.
  unlink(link.c_str());
  ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
  EXPECT_FALSE(CheckSocketDirectory(link)) << "a planted link";
  EXPECT_FALSE(CheckSocketDirectory(""));
}

}  // namespace
}  // namespace wappc
