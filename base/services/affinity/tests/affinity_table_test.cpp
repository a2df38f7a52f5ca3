// The process's affinity table: built-in rows, definitions loaded from a
// member library, and the lookups. Each case runs in its own process, so each
// starts from a fresh table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qbscore/aff1.h"
#include "qfn/ras1.h"

namespace fs = std::filesystem;

namespace {

std::string zeros(std::size_t n) { return std::string(n, '0'); }

std::string symbol_string(std::string symbol) {
  symbol.resize(24, ' ');
  return symbol + zeros(19);
}

std::string row_bits(int n) {
  std::string bits = zeros(32);
  const char* alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz*#";
  bits[(n - 1) / 6] = alphabet[32 >> ((n - 1) % 6)];
  return bits;
}

class QbsAffinityTable : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("QUENDAL_TEST_ROOT");
    library = (root ? fs::path(root) : fs::temp_directory_path() / ("qbs_affinity_" + std::to_string(getpid()))) / ::testing::UnitTest::GetInstance()->current_test_info()->name() / "attr";
    fs::remove_all(library);
    fs::create_directories(library);
    setenv("ATTRLIB", library.c_str(), 1);
  }

  void write(const std::string& member, const std::string& text) {
    std::ofstream(library / member) << text;
  }

  std::vector<AFF1_entry_t> entries(int32_t type, const std::string& key, uint32_t* rc) {
    AFF1_entry_array_t* array = nullptr;
    *rc = AFF1_GetEntries(type, key.data(), static_cast<uint32_t>(key.size()), &array);
    std::vector<AFF1_entry_t> out;
    if (array) out.assign(array->entry, array->entry + array->count);
    AFF1_FreeEntryArray(array);
    return out;
  }

  uint32_t part_of(const std::string& a, const std::string& b) {
    AFF1_base_t wa, wb;
    AFF1_FromString(&wa, a.data(), static_cast<uint32_t>(a.size()));
    AFF1_FromString(&wb, b.data(), static_cast<uint32_t>(b.size()));
    return AFF1_IsPartOf(&wa, &wb);
  }

  std::string msl(const std::string& text, uint32_t* rc, uint32_t size = 64) {
    AFF1_base_t base;
    AFF1_FromString(&base, text.data(), static_cast<uint32_t>(text.size()));
    std::vector<char> out(size + 1, 'x');
    *rc = AFF1_GetMSLSymbol(&base, out.data(), size);
    return out.data();
  }

  fs::path library;
};

const char kGroupFile[] =
    "// 2026010100000000\n"
    "entr 1\n"
    "afid &Quendal.Web\n"
    "asym QUENDAL_WEB\n"
    "acod qwb\n"
    "atxt 'Web Tier Group'\n"
    "entr 2\n"
    "afid %Helmora.STATIC100\n"
    "asym WEB_A\n"
    "acls &Quendal.Web\n"
    "atxt \"Web Server A\"\n"
    "entr 3\n"
    "afid %Quendal.Web.Cache\n"
    "acls &Quendal.Web\n"
    "acod QWC\n"
    "atxt Cache Node\n"
    "entr 4\n"
    "afid &Quendal.Web.Inner\n"
    "acls &Quendal.Web\n"
    "acod QWI\n"
    "atxt \"Inner group\"\n"
    "entr 5\n"
    "afid %Helmora.STATIC101\n"
    "asym WEB_B\n"
    "acls &Quendal.Web.Inner\n"
    "acod QWB\n"
    "atxt \"Web Server B\"\n";

TEST_F(QbsAffinityTable, BuiltInRowsAnswerByEveryKey) {
  AFF1_entry_t entry;
  const std::string hub = row_bits(1) + "00" + zeros(9);
  ASSERT_EQ(AFF1_GetEntry(AFF1_KEY_AFFINITY, hub.data(), 43, &entry), 0u);
  EXPECT_STREQ(entry.symbol, "QUENDAL_HUB");
  EXPECT_STREQ(entry.symbol_id, "%Helmora.STATIC001");
  EXPECT_STREQ(entry.product, "QHB");
  EXPECT_STREQ(entry.text, "Quendal Hub Server");

  ASSERT_EQ(AFF1_GetEntry(AFF1_KEY_PRODUCT, "qhb", 3, &entry), 0u);  // any case
  EXPECT_EQ(std::string(entry.affinity), row_bits(1));
  const std::string long_text = "Distributed Transaction Performance Monitor Agent";
  ASSERT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, long_text.data(), static_cast<uint32_t>(long_text.size()), &entry), 0u);
  EXPECT_STREQ(entry.product, "QTX");

  // A bit set that is not a static row has no symbol id.
  const std::string universal = zeros(30) + "11";
  ASSERT_EQ(AFF1_GetEntry(AFF1_KEY_AFFINITY, universal.data(), 32, &entry), 0u);
  EXPECT_STREQ(entry.symbol_id, "");
  EXPECT_EQ(std::string(entry.affinity), universal);

  const std::string too_long(257, 'a');
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, too_long.data(), 257, &entry), 5u);
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "x", 0, &entry), 5u);
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, nullptr, 3, &entry), 1u);
  EXPECT_EQ(AFF1_GetEntry(2, "x", 1, &entry), 1u);
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Reserved Slot", 13, &entry), 5u);  // all-zero row skipped
}

TEST_F(QbsAffinityTable, ResolveIdFindsStaticRowAndEntry) {
  const struct { std::string text; int sdidx; bool entry; } cases[] = {
      {row_bits(1) + zeros(11), 1, true},
      {symbol_string("%Helmora.STATIC001"), 1, false},  // stored under its bit field, not the symbol
      {std::string(32, '#') + zeros(11), 0, false},
      {zeros(30) + "11" + zeros(11), -1, true},
      {symbol_string("%Quendal.None"), -1, false},
  };
  for (const auto& c : cases) {
    AFF1_base_t base;
    AFF1_FromString(&base, c.text.data(), 43);
    ASSERT_EQ(AFF1_ResolveID(&base), 0u);
    EXPECT_EQ(base.sdidx, c.sdidx) << c.text;
    EXPECT_EQ(base.entry != nullptr, c.entry) << c.text;
  }
}

TEST_F(QbsAffinityTable, EntriesByProductAndByBitSet) {
  uint32_t rc = 0;
  auto by_code = entries(AFF1_KEY_PRODUCT, "Qux", &rc);
  ASSERT_EQ(rc, 0u);
  ASSERT_EQ(by_code.size(), 2u);
  EXPECT_STREQ(by_code[0].text, "BSD OS");  // ascending ids
  EXPECT_STREQ(by_code[1].text, "UNIX OS");

  // No entry for the key itself: every entry whose bits lie inside it.
  std::string several = row_bits(1);
  several[0] = 'm';  // rows 1 and 2
  auto inside = entries(AFF1_KEY_AFFINITY, several, &rc);
  ASSERT_EQ(rc, 0u);
  EXPECT_EQ(inside.size(), 2u);

  auto all = entries(AFF1_KEY_AFFINITY, symbol_string("&Helmora.STATIC000"), &rc);
  ASSERT_EQ(rc, 0u);
  EXPECT_EQ(all.size(), 13u);
  EXPECT_EQ(entries(AFF1_KEY_AFFINITY, zeros(31), &rc).size(), 0u);
  EXPECT_EQ(rc, 5u);
  entries(AFF1_KEY_AFFINITY, symbol_string("%Quendal.None"), &rc);
  EXPECT_EQ(rc, 5u);
  AFF1_entry_array_t* untouched = reinterpret_cast<AFF1_entry_array_t*>(this);
  EXPECT_EQ(AFF1_GetEntries(7, "x", 1, &untouched), 1u);
  EXPECT_EQ(AFF1_GetEntries(AFF1_KEY_TEXT, "x", 1, nullptr), 1u);
}

TEST_F(QbsAffinityTable, LoadedGroupsAnswerMembershipAndListings) {
  write("web.atr", kGroupFile);
  write("notes.txt", "entr 1\nafid %Quendal.Ignored\natxt Ignored\n");
  write("patron.cfg", "entr 1\nafid %Quendal.Patron\natxt Patron\n");  // "ATR" inside the name
  ASSERT_EQ(AFF1_Load(), 0u);

  const std::string web = symbol_string("&Quendal.Web");
  EXPECT_EQ(part_of(web, row_bits(100) + zeros(11)), 1u);
  EXPECT_EQ(part_of(web, row_bits(101) + zeros(11)), 1u);  // through the inner group
  EXPECT_EQ(part_of(web, row_bits(1) + zeros(11)), 0u);
  EXPECT_EQ(part_of(web, symbol_string("%Quendal.Web.Cache")), 1u);
  EXPECT_EQ(part_of(web, symbol_string("&Quendal.Web.Inner")), 1u);
  EXPECT_EQ(part_of(symbol_string("&Quendal.Web.Inner"), symbol_string("%Quendal.Web.Cache")), 0u);
  EXPECT_EQ(part_of(symbol_string("&Quendal.Other"), symbol_string("%Quendal.Web.Cache")), 0u);
  EXPECT_EQ(part_of(symbol_string("&Helmora.STATIC000"), symbol_string("%Quendal.Web.Cache")), 1u);
  EXPECT_EQ(part_of(std::string(32, '#') + zeros(11), row_bits(7) + zeros(11)), 1u);
  EXPECT_EQ(part_of(row_bits(7) + zeros(11), zeros(43)), 0u);

  uint32_t rc = 0;
  auto members = entries(AFF1_KEY_AFFINITY, web, &rc);
  ASSERT_EQ(rc, 0u);
  ASSERT_EQ(members.size(), 5u);
  EXPECT_STREQ(members[0].symbol_id, "&Quendal.Web");  // the group, then its tree depth first
  EXPECT_STREQ(members[0].product, "QWB");
  AFF1_entry_t entry;
  ASSERT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Web Tier Group", 14, &entry), 0u);  // quoted words kept whole
  ASSERT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Cache", 5, &entry), 0u);            // unquoted: first word
  EXPECT_STREQ(entry.symbol, "Quendal_Web_Cache");
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Ignored", 7, &entry), 5u);  // member without ATR
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Patron", 6, &entry), 0u);

  EXPECT_EQ(msl(web, &rc), "*QUENDAL_WEB");
  EXPECT_EQ(rc, 0u);
  EXPECT_EQ(msl(symbol_string("%Quendal.Web.Cache"), &rc), "*Quendal_Web_Cache");
  EXPECT_EQ(msl(symbol_string("%Helmora.STATIC100"), &rc), "*WEB_A");
  EXPECT_EQ(msl(row_bits(150) + zeros(11), &rc), "");
  EXPECT_EQ(rc, 5u);
  EXPECT_EQ(msl(symbol_string("%No.Such.Thing"), &rc), "*No_Such_Thing");
  EXPECT_EQ(rc, 0u);
  EXPECT_EQ(msl(symbol_string("%"), &rc), "");
  EXPECT_EQ(rc, 5u);
  EXPECT_EQ(msl(symbol_string("%No.Such.Thing"), &rc, 6), "*No_S");  // bounded by the buffer
}

TEST_F(QbsAffinityTable, StampsDecideWhetherAFileIsReadAgain) {
  write("a.ATR", "// 2026010100000000\nentr 1\nafid %Quendal.Stamped\natxt 'First text'\n");
  write("b.atr", "entr 1\nafid %Quendal.Unstamped\natxt 'Unstamped one'\n");
  ASSERT_EQ(AFF1_Load(), 0u);
  AFF1_entry_t entry;
  ASSERT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "First text", 10, &entry), 0u);

  // Same stamp: the file is passed over although its text changed.
  write("a.ATR", "// 2026010100000000\nentr 1\nafid %Quendal.Stamped\natxt 'Second text'\n");
  write("b.atr", "entr 1\nafid %Quendal.Unstamped\natxt 'Unstamped two'\n");
  ASSERT_EQ(AFF1_Load(), 0u);
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Second text", 11, &entry), 5u);
  // No stamp: read at every load, but a definition never replaces one from a file
  // with a stamp that is not older.
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Unstamped one", 13, &entry), 0u);

  // A greater stamp: read again, and the newer definition replaces the old one.
  write("a.ATR", "// 2026020100000000\nentr 1\nafid %Quendal.Stamped\natxt 'Second text'\n");
  ASSERT_EQ(AFF1_Load(), 0u);
  ASSERT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Second text", 11, &entry), 0u);
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "First text", 10, &entry), 5u);
}

TEST_F(QbsAffinityTable, IncompleteAndStaticDefinitions) {
  write("defs.atr",
        "// 2026010100000000\n"
        "entr 1\n"
        "afid %Quendal.NoText\n"
        "entr\n"  // no value: does not start a new entry
        "acod QNT\n"
        "entr 2\n"
        "afid %Quendal.BadClass\n"
        "acls %Quendal.NotAGroup\n"
        "atxt 'Bad class'\n"
        "entr 3\n"
        "afid %Quendal.NoClass\n"
        "atxt 'No class'\n"
        "entr 4\n"
        "afid &Helmora.STATIC000\n"
        "asym EVERYTHING\n"
        "acls &Quendal.Group\n"
        "atxt 'Everything'\n"
        "entr 5\n"
        "afid %Helmora.STATIC019\n"
        "asym NINETEEN\n"
        "atxt 'Nineteen'\n"
        "entr 6\n"
        "afid &Quendal.Loop\n"
        "acls &Quendal.Loop\n"
        "atxt 'Loop'\n");
  ASSERT_EQ(AFF1_Load(), 0u);
  AFF1_entry_t entry;
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_PRODUCT, "QNT", 3, &entry), 5u);
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Bad class", 9, &entry), 5u);
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "No class", 8, &entry), 0u);
  EXPECT_STREQ(entry.product, "UNKNOWN");
  ASSERT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Everything", 10, &entry), 0u);
  EXPECT_EQ(std::string(entry.affinity), std::string(32, '#'));
  EXPECT_STREQ(entry.symbol_id, "&Helmora.STATIC000");
  ASSERT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Nineteen", 8, &entry), 0u);
  EXPECT_EQ(std::string(entry.affinity), "000W" + zeros(28));
  // The class that names the entry itself is refused: nothing hangs under it.
  uint32_t rc = 0;
  auto loop = entries(AFF1_KEY_AFFINITY, symbol_string("&Quendal.Loop"), &rc);
  ASSERT_EQ(rc, 0u);
  EXPECT_EQ(loop.size(), 1u);
  EXPECT_EQ(part_of(symbol_string("&Quendal.Group"), symbol_string("&Helmora.STATIC000")), 0u);
}

TEST_F(QbsAffinityTable, NewestDisplayTextDefinitionComesFirst) {
  write("one.atr", "// 2026010100000000\nentr 1\nafid %Quendal.Old\nacod QAA\natxt 'Shared text'\n");
  write("two.atr", "// 2026060100000000\nentr 1\nafid %Quendal.New\nacod QAA\natxt 'Shared text'\n");
  ASSERT_EQ(AFF1_Load(), 0u);
  AFF1_entry_t entry;
  ASSERT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Shared text", 11, &entry), 0u);
  EXPECT_STREQ(entry.symbol_id, "%Quendal.New");
  uint32_t rc = 0;
  auto both = entries(AFF1_KEY_TEXT, "Shared text", &rc);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_STREQ(both[0].symbol_id, "%Quendal.New");
  EXPECT_STREQ(both[1].symbol_id, "%Quendal.Old");
}

TEST_F(QbsAffinityTable, LookupsRunWhileDefinitionsReload) {
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int i = 0; i < 40; ++i) {
      char stamp[17];
      std::snprintf(stamp, sizeof stamp, "2026%012d", i);
      write("moving.atr", std::string("// ") + stamp + "\nentr 1\nafid %Quendal.Moving\nacls &Quendal.Web\n" +
                              "atxt 'Moving " + std::to_string(i) + "'\n" + kGroupFile);
      EXPECT_EQ(AFF1_Load(), 0u);
    }
    done = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&] {
      while (!done) {
        AFF1_entry_t entry;
        EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_PRODUCT, "QLX", 3, &entry), 0u);
        uint32_t rc = 0;
        auto found = entries(AFF1_KEY_AFFINITY, symbol_string("&Quendal.Web"), &rc);
        if (rc == 0) {
          EXPECT_STREQ(found[0].symbol_id, "&Quendal.Web");
        }
        part_of(symbol_string("&Quendal.Web"), symbol_string("%Quendal.Moving"));
      }
    });
  loader.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(part_of(symbol_string("&Quendal.Web"), symbol_string("%Quendal.Moving")), 1u);
  AFF1_entry_t entry;
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Moving 39", 9, &entry), 0u);
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_TEXT, "Moving 38", 9, &entry), 5u);
}

TEST_F(QbsAffinityTable, MissingLibraryStillLoadsNothingAndKeepsBuiltIns) {
  setenv("ATTRLIB", (library / "absent").c_str(), 1);
  EXPECT_EQ(AFF1_Load(), 0u);
  AFF1_entry_t entry;
  EXPECT_EQ(AFF1_GetEntry(AFF1_KEY_PRODUCT, "QLX", 3, &entry), 0u);
}

}  // namespace
