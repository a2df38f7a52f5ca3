// Host handles and the dp_offline and dp_data decoders, on a source built field by field
// and requests written byte by byte (big-endian) from the field layout.
#include "xdpudp/host_handles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/host_decoders.h"
#include "xdpudp/host_transport.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Field(uint16_t id, const Bytes& value) {
  uint32_t length = static_cast<uint32_t>(value.size() + 6);
  Bytes bytes = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                 static_cast<uint8_t>(length >> 8),  static_cast<uint8_t>(length),
                 static_cast<uint8_t>(id >> 8),      static_cast<uint8_t>(id)};
  bytes.insert(bytes.end(), value.begin(), value.end());
  return bytes;
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes Handle(uint32_t handle) {
  return {static_cast<uint8_t>(handle >> 24), static_cast<uint8_t>(handle >> 16),
          static_cast<uint8_t>(handle >> 8), static_cast<uint8_t>(handle)};
}
Bytes Message(const std::vector<Bytes>& fields) {
  Bytes message(4);
  for (const Bytes& field : fields) message.insert(message.end(), field.begin(), field.end());
  uint32_t length = static_cast<uint32_t>(message.size());
  for (int i = 0; i < 4; ++i) message[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  return message;
}

struct Row {
  std::string application, table, source, description;
  std::vector<std::pair<std::string, std::string>> pairs;  // slot by slot, "" for empty
  int count;
};
std::vector<Row> rows;
std::vector<int> statuses;

int RecordRow(const char* application, const char* table, const char* source,
              const char* description, const QAVP_AttributePair* pairs, int count) {
  Row row{application, table, source, description, {}, count};
  for (int i = 0; i < 8; ++i)
    row.pairs.emplace_back(pairs[i].name ? pairs[i].name : "",
                           pairs[i].value ? pairs[i].value : "");
  rows.push_back(row);
  return 0;
}
int RecordStatus(const char*, const char*, const char*, int status) {
  statuses.push_back(status);
  return 0;
}

class HostHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    anchor_ = xdpudp::CreateAnchor(QAVP_DP_FILE, 1);
    application_ = static_cast<ApplicationEntry*>(QAV0_GetStorage(sizeof(ApplicationEntry)));
    table_ = static_cast<TableEntry*>(QAV0_GetStorage(sizeof(TableEntry)));
    source_ = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
    strcpy(application_->ApplName, "APPL");
    strcpy(table_->TableName, "T1");
    source_->pSourceNodeName = node_;
    source_->pSourceString = spec_;
    // Count (counter, 4 bytes), Small (2 bytes), Price (scale 2), Big (64-bit text),
    // -Hidden (never accessible), Text (200 characters).
    Add("Count", 'C', 4, 0, true);
    Add("Small", 'C', 2, 0, true);
    Add("Price", 'C', 4, 2, true);
    Add("Big", '+', 24, 0, true);
    Add("-Hidden", 'D', 8, 0, false);
    Add("Text", 'D', 200, 0, true);
    comm_.pDPAB = anchor_;
    comm_.pDataCallbackFunc = RecordRow;
    comm_.pStatusCallbackFunc = RecordStatus;
    rows.clear();
    statuses.clear();
  }
  void TearDown() override {
    QAVP_FreeGNXhandleEntry(anchor_, 0);
    for (AttributeEntry* a = source_->pATR; a != nullptr;) {
      AttributeEntry* next = a->pNext;
      QAV0_FreeStorage(&a);
      a = next;
    }
    QAV0_FreeStorage(&source_);
    QAV0_FreeStorage(&table_);
    QAV0_FreeStorage(&application_);
    xdpudp::DestroyAnchor(anchor_);
  }
  void Add(const char* name, char type, int size, int scale, bool accessible) {
    auto* attribute = static_cast<AttributeEntry*>(
        QAV0_GetStorage(static_cast<int32_t>(sizeof(AttributeEntry) + size)));
    strcpy(attribute->AttrName, name);
    attribute->AttrType = type;
    attribute->MaxAttrValueSize = size;
    attribute->AttrScale = static_cast<int16_t>(scale);
    attribute->AttrAccessible = accessible ? 1 : 0;
    AttributeEntry** tail = &source_->pATR;
    while (*tail != nullptr) tail = &(*tail)->pNext;
    *tail = attribute;
  }
  uint32_t Allocate() {
    return QAVP_AllocateGNXhandleEntry(anchor_, application_, table_, source_);
  }
  int Data(Bytes message) {
    return QAVP_ExtractdpData(&comm_, message.data(), static_cast<int32_t>(message.size()),
                              message.data() + 4);
  }
  int Offline(Bytes message) {
    return QAVP_ExtractdpOffline(&comm_, message.data(), static_cast<int32_t>(message.size()),
                                 message.data() + 4);
  }

  DP_Anchor* anchor_ = nullptr;
  ApplicationEntry* application_ = nullptr;
  TableEntry* table_ = nullptr;
  SourceEntry* source_ = nullptr;
  DCHcomm comm_;
  char node_[8] = "node1";
  char spec_[16] = "/var/log/a.log";
};

TEST_F(HostHandles, SlotsForVisibleAttributesWithoutGaps) {
  uint32_t handle = Allocate();
  ASSERT_NE(handle, 0u);
  GNXhandleEntry* entry = QAVP_FindGNXhandleEntry(&comm_, handle);
  ASSERT_NE(entry, nullptr);
  const char* names[] = {"Count", "Small", "Price", "Big", "Text"};
  const int sizes[] = {65, 65, 65, 65, 201};
  for (int slot = 0; slot < 5; ++slot) {
    EXPECT_STREQ(entry->attrNameArray[slot], names[slot]);
    EXPECT_EQ(entry->attrValueSize[slot], sizes[slot]) << names[slot];
    EXPECT_EQ(QAVP_LocateAttributeArrayIndex(entry, names[slot]), slot);
  }
  EXPECT_EQ(entry->attrNameArray[5], nullptr);
  EXPECT_EQ(QAVP_LocateAttributeArrayIndex(entry, "-Hidden"), -1);
  EXPECT_NE(QAVP_LocateAttributeByHandleEntry(entry, "-Hidden"), nullptr);
  EXPECT_EQ(QAVP_LocateAttributeByHandleEntry(entry, "count"), nullptr) << "exact names";
  EXPECT_EQ(QAVP_FindGNXhandleEntry(&comm_, 0), nullptr);
  EXPECT_EQ(QAVP_AllocateGNXhandleEntry(anchor_, application_, table_, nullptr), 0u);
}

TEST_F(HostHandles, FreeOneOrAll) {
  uint32_t first = Allocate(), second = Allocate();
  EXPECT_NE(first, second);
  QAVP_FreeGNXhandleEntry(anchor_, 0x7fff0000u);  // carried by none: nothing changes
  EXPECT_NE(QAVP_FindGNXhandleEntry(&comm_, first), nullptr);
  QAVP_FreeGNXhandleEntry(anchor_, first);
  EXPECT_EQ(QAVP_FindGNXhandleEntry(&comm_, first), nullptr);
  EXPECT_NE(QAVP_FindGNXhandleEntry(&comm_, second), nullptr);
  QAVP_FreeGNXhandleEntry(anchor_, 0);
  EXPECT_EQ(anchor_->pFirstGNXhandle, nullptr);
}

TEST_F(HostHandles, DataRowReachesTheHostAsTextAtItsSlots) {
  uint32_t handle = Allocate();
  Bytes message = Message(
      {Field(128, Handle(handle)), Field(112, {0x00, 0x11}), Field(80, Text("Count")),
       Field(81, {0x01, 0x02, 0x03, 0x04}), Field(80, Text("Small")), Field(81, {0xff, 0xfe}),
       Field(80, Text("Price")), Field(81, {0x00, 0x00, 0x30, 0x39}), Field(80, Text("Big")),
       Field(81, Text("-9000000000")), Field(80, Text("-Hidden")), Field(81, Text("secret")),
       Field(80, Text("Text")), Field(81, Text("hello"))});
  EXPECT_EQ(Data(message), 0);
  ASSERT_EQ(rows.size(), 1u);
  const Row& row = rows[0];
  EXPECT_EQ(row.application, "APPL");
  EXPECT_EQ(row.table, "T1");
  EXPECT_EQ(row.source, "node1");
  EXPECT_EQ(row.description, "/var/log/a.log");
  EXPECT_EQ(row.count, 5) << "six names sent, one not accessible";
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(row.pairs[0], P("Count", "16909060"));
  EXPECT_EQ(row.pairs[1], P("Small", "-2"));
  EXPECT_EQ(row.pairs[2], P("Price", "123.45"));
  EXPECT_EQ(row.pairs[3], P("Big", "-9000000000"));
  EXPECT_EQ(row.pairs[4], P("Text", "hello"));
  EXPECT_EQ(row.pairs[5], P("", ""));
}

TEST_F(HostHandles, DataRowsThatDeliverNothing) {
  uint32_t handle = Allocate();
  struct Case {
    const char* what;
    Bytes message;
    int result;
  };
  const Case cases[] = {
      {"last name without value",
       Message({Field(128, Handle(handle)), Field(80, Text("Count")), Field(81, Handle(7)),
                Field(80, Text("Text"))}),
       0},
      {"unknown attribute", Message({Field(128, Handle(handle)), Field(80, Text("Nope"))}), 1},
      {"unknown handle", Message({Field(128, Handle(handle + 100)), Field(80, Text("Count"))}), 1},
      {"no handle", Message({Field(80, Text("Count"))}), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Data(c.message), c.result) << c.what;
    EXPECT_TRUE(rows.empty()) << c.what;
  }
  // Without a control field the first name is the row's first pair.
  EXPECT_EQ(Data(Message({Field(128, Handle(handle)), Field(80, Text("Text")),
                          Field(81, Text(std::string(300, 'x')))})),
            0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].count, 1);
  EXPECT_EQ(rows[0].pairs[4].second, std::string(200, 'x')) << "cut to the attribute's size";
}

TEST_F(HostHandles, OfflineNamesTheHandlesSource) {
  uint32_t handle = Allocate();
  EXPECT_EQ(Offline(Message({Field(128, Handle(handle))})), 0);
  EXPECT_EQ(statuses, std::vector<int>{0});
  EXPECT_EQ(Offline(Message({Field(128, Handle(handle + 100))})), 0);
  EXPECT_EQ(Offline(Message({Field(35, Text("T1"))})), 1);
  EXPECT_EQ(statuses.size(), 1u);
}

// The source's server renames and frees the name under the source's lock while rows and
// offlines of the handle are decoded: each decoder reads a whole name under that lock,
// and on the link thread, which holds the lock of the source it steps, it does not take
// that lock again.
TEST_F(HostHandles, DecodersReadTheSourceNameUnderItsLock) {
  uint32_t handle = Allocate();
  Bytes row = Message(
      {Field(128, Handle(handle)), Field(80, Text("Count")), Field(81, {0x00, 0x00, 0x00, 0x01})});
  Bytes offline = Message({Field(128, Handle(handle))});

  comm_.pSteppedSource = source_;
  BSS1_GetLock(&source_->EntryLock);
  EXPECT_EQ(Data(row), 0);
  EXPECT_EQ(Offline(offline), 0);
  BSS1_ReleaseLock(&source_->EntryLock);
  comm_.pSteppedSource = nullptr;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].source, "node1");
  EXPECT_EQ(statuses.size(), 1u);

  const std::string names[] = {"renamed-source-a", "renamed-source-b"};
  std::atomic<bool> stop{false};
  std::thread renamer([&] {
    for (int i = 0; !stop; ++i) {
      const std::string& name = names[i % 2];
      auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(name.size() + 1)));
      memcpy(copy, name.c_str(), name.size() + 1);
      BSS1_GetLock(&source_->EntryLock);
      char* old = source_->pSourceNodeName;
      source_->pSourceNodeName = copy;
      BSS1_ReleaseLock(&source_->EntryLock);
      if (old != node_) QAV0_FreeStorage(&old);
    }
  });
  rows.clear();
  for (int i = 0; i < 2000; ++i) {
    Data(row);
    Offline(offline);
  }
  stop = true;
  renamer.join();
  if (source_->pSourceNodeName != node_) QAV0_FreeStorage(&source_->pSourceNodeName);
  source_->pSourceNodeName = node_;
  ASSERT_EQ(rows.size(), 2000u);
  for (const Row& r : rows)
    EXPECT_TRUE(r.source == "node1" || r.source == names[0] || r.source == names[1]) << r.source;
}

TEST_F(HostHandles, TransportHandsEachRequestToItsDecoder) {
  uint32_t handle = Allocate();
  auto send = [&](Bytes message) {
    return QAVP_GNX_DCHsend(&comm_, message.data(), static_cast<int32_t>(message.size()));
  };
  Bytes online = Message({Field(16, {0x10, 0x15}), Field(32, Text("APPL")), Field(35, Text("T1")),
                          Field(34, Text("node1"))});
  Bytes data = Message({Field(16, {0x10, 0x30}), Field(128, Handle(handle)),
                        Field(80, Text("Count")), Field(81, {0x00, 0x00, 0x00, 0x2a})});
  Bytes offline = Message({Field(16, {0x10, 0x25}), Field(128, Handle(handle))});
  Bytes unregister = Message({Field(16, {0x10, 0x20}), Field(32, Text("APPL"))});
  Bytes invalid = Message({Field(16, {0x77, 0x77})});
  Bytes noType = Message({Field(32, Text("APPL"))});
  for (Bytes* message : {&online, &data, &offline, &unregister, &invalid, &noType})
    EXPECT_EQ(send(*message), static_cast<int32_t>(message->size())) << "counts as sent";
  EXPECT_EQ(statuses, (std::vector<int>{1, 0}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pairs[0].second, "42");
}

}  // namespace
