// The web-services request without a server: its table from the definition (object names,
// the versioned form, a table of its own), the statement and its kind, the access a
// statement needs, the faults of set-up, and the completion record it registers.
#include "qsoap/web_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "qclcore/text_buffer.h"
#include "qlbcore/notify.h"
#include "qsoap/catalog.h"
#include "qsoap/hub.h"
#include "recording_request.h"

namespace {

struct Fixture {
  WSQL_Hub hub{"HUB_TEST", "soap", "HUB_TEST", nullptr};
  soaptest::RecordingRequest http;
  WSQL_RequestRegistry registry;
  std::unique_ptr<WSQL_Request> request = std::make_unique<WSQL_Request>(&hub, &http, registry);
};

WSQL_RequestDef Definition(const char* table, const char* host = "192.0.2.50") {
  WSQL_RequestDef definition;
  definition.sql.table = table;
  definition.sql.method = WSQL_METHOD_JQGET;
  definition.sql.columns = {"NODE"};
  definition.userId = "sysadmin";
  definition.clientHost = host;
  return definition;
}

TEST(WebRequest, StatementKinds) {
  struct Case {
    const char* sql;
    uint32_t kind;
  };
  for (const Case& c : {Case{"SELECT NODE FROM QRM.RNODESTS", WSQL_FLAG_SELECT},
                        Case{"  insert into T (A) VALUES (1)", WSQL_FLAG_INSERT},
                        Case{"/* x */ UPDATE T SET A = 1", WSQL_FLAG_UPDATE},
                        Case{"delete from T", WSQL_FLAG_DELETE}, Case{"CREATE TABLE T (A INT)", 0u},
                        Case{"", 0u}}) {
    EXPECT_EQ(WSQL_Request::StatementKind(c.sql), c.kind) << c.sql;
  }
}

// The table by name, by object name only with the object-name flag, the APPL.VNAME form
// kept in the statement, and a missing one refused.
TEST(WebRequest, FindsItsTable) {
  {
    Fixture f;
    WSQL_RequestDef d = Definition("QRM.RNODESTS");
    ASSERT_EQ(f.request->InitReq(&d, "start"), 0);
    EXPECT_STREQ(f.request->table()->getName(), "QRM.RNODESTS");
    EXPECT_NE(std::strstr(f.request->statement(), "QRM.RNODESTS"), nullptr)
        << f.request->statement();
    EXPECT_TRUE(f.request->getFlags() & WSQL_FLAG_SELECT);
    ASSERT_NE(f.request->mainRequest(), nullptr);
  }
  {
    Fixture f;
    WSQL_RequestDef d = Definition("Node_Status");
    d.elementFlags = WSQL_ELEMENT_OBJECT_NAME;
    ASSERT_EQ(f.request->InitReq(&d, "start"), 0);
    EXPECT_STREQ(f.request->table()->getName(), "QRM.RNODESTS");
  }
  {
    Fixture f;
    WSQL_RequestDef d = Definition("QRM.VRNODESTS");
    ASSERT_EQ(f.request->InitReq(&d, "start"), 0);
    EXPECT_STREQ(f.request->table()->getName(), "QRM.RNODESTS");
    EXPECT_TRUE(d.sql.versionedName);
    EXPECT_NE(std::strstr(f.request->statement(), "QRM.VRNODESTS"), nullptr)
        << f.request->statement();
  }
  {
    Fixture f;
    WSQL_RequestDef d = Definition("Node_Status");  // an object name without the flag
    d.sql.columns.clear();
    EXPECT_EQ(f.request->InitReq(&d, "start"), 5);
    EXPECT_STREQ(f.http.faultString(), "Invalid object name");
    EXPECT_STREQ(f.http.faultDetail(), "Node_Status");
  }
}

// A table the request makes for columns the catalog does not know stays its own: it joins
// the catalog only after a successful logon.
TEST(WebRequest, AMadeTableStaysItsOwnBeforeLogon) {
  Fixture f;
  WSQL_RequestDef d = Definition("APP.NEWTABLE");
  ASSERT_EQ(f.request->InitReq(&d, "start"), 0);
  EXPECT_STREQ(f.request->table()->getFileName(), WSQL_DYNAMIC_FILE);
  EXPECT_EQ(WSQL_getCatalog()->GetTable("APP.NEWTABLE"), nullptr);
  f.request.reset();
  EXPECT_EQ(WSQL_getCatalog()->GetTable("APP.NEWTABLE"), nullptr);
  // Its name is a name the client gave: written only as a bare identifier.
  Fixture g;
  WSQL_RequestDef bad = Definition("APP.NEW\"TABLE");
  EXPECT_EQ(g.request->InitReq(&bad, "start"), 1);
  EXPECT_STREQ(g.http.faultString(), "Invalid request value.");
}

// A refused value fails the set-up with the builder's fault.
TEST(WebRequest, RefusedValueFailsSetUp) {
  Fixture f;
  WSQL_RequestDef d = Definition("QRM.RNODESTS");
  d.sql.filters.push_back({"NODE", "EQ", std::string("a\x01b"), 0});
  EXPECT_EQ(f.request->InitReq(&d, "start"), 1);
  EXPECT_STREQ(f.http.faultString(), "Invalid request value.");
  EXPECT_EQ(f.request->mainRequest(), nullptr);
}

// Update access for every statement that writes, built or given as text, and for the
// status methods; query access reads.
TEST(WebRequest, WritingNeedsUpdateAccess) {
  struct Case {
    const char* action;
    uint32_t method;
    const char* sql;
    const char* host;
    int expected;
  };
  const Case cases[] = {
      {"start", WSQL_METHOD_JQGET, "", "192.0.2.50", 0},
      {"insert", 0x80000000u, "", "127.0.0.1", 0},
      {"insert", 0x80000000u, "", "192.0.2.50", 6},
      {"delete", WSQL_METHOD_JQGET, "", "192.0.2.50", 6},
      {"start", 0x04000000u, "DELETE FROM QRM.RNODESTS", "192.0.2.50", 6},
      {"start", 0x04000000u, "SELECT NODE FROM QRM.RNODESTS", "192.0.2.50", 0},
      {"start", 0x00200000u, "", "192.0.2.50", 6},  // thresholds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.sql + " " + c.host);
    Fixture f;
    WSQL_RequestDef d = Definition("QRM.RNODESTS", c.host);
    d.sql.method = c.method;
    d.sql.sql = c.sql;
    if (std::strcmp(c.action, "insert") == 0) d.sql.values = {"n1"};
    ASSERT_EQ(f.request->InitReq(&d, c.action), 0) << f.http.faultString();
    EXPECT_EQ(f.request->verifyUser(), c.expected) << f.request->statement();
  }
}

// A persistent request is asynchronous; its completion record names Exit and carries the
// handle, never the request's address.
TEST(WebRequest, PersistentRequestCarriesItsHandle) {
  Fixture f;
  WSQL_RequestDef d = Definition("QRM.RNODESTS");
  d.elementFlags = WSQL_ELEMENT_PERSISTENT;
  d.sql.filters.push_back({"NODE", "EQ", "n1", 0});
  ASSERT_EQ(f.request->InitReq(&d, "start"), 0);
  EXPECT_TRUE(f.request->isPersistent());
  EXPECT_TRUE(f.request->isAsynchronous());
  EXPECT_TRUE(f.request->getFlags() & WSQL_FLAG_INPUT);
  const unsigned char* record = f.request->completionRecord();
  int32_t kind = 0;
  SQL1_ExitRoutine routine = nullptr;
  uintptr_t parameter = 0;
  std::memcpy(&kind, record, sizeof kind);
  std::memcpy(&routine, record + 16, sizeof routine);
  std::memcpy(&parameter, record + 32, sizeof parameter);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(routine, &WSQL_RequestRegistry::Exit);
  EXPECT_EQ(parameter, f.request->handle());
  routine(0, parameter);
  EXPECT_EQ(f.request->waitForCompletion(), 0);
}

// Start without a statement, and Fetch of a request that has none: the TABLE element.
TEST(WebRequest, StartAndFetchWithoutStatement) {
  Fixture f;
  EXPECT_EQ(f.request->Start(), 5);
  EXPECT_EQ(f.request->Fetch("start", 1), 0);
  QOP_TextBuffer* text = f.http.textBuffer();
  std::string written(text->data(), text->length());
  EXPECT_EQ(written, "<TABLE name=\"\">\n<OBJECT></OBJECT>\n\n</TABLE>\n");
}

}  // namespace
