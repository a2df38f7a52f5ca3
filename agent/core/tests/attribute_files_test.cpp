// The attribute files shipped for the built-in tables describe the rows the agent sends:
// every column, in row order, at its offset, width and type, as the agent's own column
// descriptors give them (read through the console command). Both the export framework's
// loader and the monitoring-server double's reader read the shipped files.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent_test.h"
#include "attribute_catalog.h"
#include "qfn/crf1.h"
#include "qys/attributes.h"

namespace agenttest {
namespace {

struct Descriptor {
  std::string name;
  unsigned offset = 0, length = 0, type = 0;
};

// The columns the console shows for a table.
std::vector<Descriptor> ConsoleColumns(const std::string& table) {
  CRF1_Session* session = nullptr;
  CRF1_New(&session);
  CRF1_Execute(session, ("qgn table " + table).c_str());
  std::vector<Descriptor> columns;
  char line[CRF1_LINE_MAX];
  while (CRF1_Fetch(session, line, sizeof(line)) == 0) {
    char name[64] = {};
    Descriptor d;
    if (sscanf(line, " Column: %63s Offset: %u Length: %u Type: %u", name, &d.offset, &d.length, &d.type) == 4) {
      d.name = name;
      columns.push_back(d);
    }
  }
  CRF1_Delete(session);
  return columns;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

unsigned TypeCode(monitor::ColumnKind kind) {
  switch (kind) {
    case monitor::ColumnKind::kUnsigned:
      return 4;
    case monitor::ColumnKind::kSigned:
      return 3;
    default:
      return 9;  // text, and time stamps in text
  }
}

class ShippedAttributeFiles : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    Novem_RegisterConsoleCommand();
  }
};

TEST_F(ShippedAttributeFiles, DescribeEveryBuiltInTableAsTheAgentLaysItOut) {
  const struct {
    const char* name;
    uint32_t (*registration)();
    uint32_t row_size;
  } tables[] = {{"QRM.RNODESTS", Register_RNODESTS, 220}, {"QRM.CLACTRMT", Register_CLACTRMT, 564},
                {"QRM.LOCALTIME", Register_LOCALTIME, 112}, {"QRM.UTCTIME", Register_UTCTIME, 112},
                {"QRM.OPLOG", Register_OPLOG, 604},         {"QRM.QGNMESG", Register_QGNMESG, 388},
                {"QRM.RMTFILE", Register_RMTFILE, 576},     {"Y7SRV.QGNSITD", Register_QGNSITD, 1120}};
  // The agent's own files; the directory also holds those of other programs.
  monitor::AttributeCatalog catalog;
  for (const char* file : {"qrm.atr", "y7srv.atr"}) {
    std::ifstream in(std::string(QUENDAL_ATTRLIB) + "/" + file);
    ASSERT_TRUE(in.is_open()) << file;
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    ASSERT_TRUE(catalog.AddFile(text.str(), &error)) << file << ": " << error;
  }
  EXPECT_EQ(catalog.size(), std::size(tables));
  ASSERT_EQ(0, QYS_AttrInitialize());

  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(t.registration(), 0u);
    std::string application(t.name, strchr(t.name, '.'));
    std::string name = strchr(t.name, '.') + 1;
    const monitor::TableLayout* layout = catalog.Find(name);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->application, application);
    EXPECT_LE(layout->size, t.row_size);
    EXPECT_GE(layout->size + 2, t.row_size) << "at most two bytes of padding";

    std::vector<Descriptor> agent = ConsoleColumns(t.name);
    ASSERT_EQ(agent.size(), layout->columns.size());
    for (size_t i = 0; i < agent.size(); ++i) {
      const monitor::ColumnLayout& file = layout->columns[i];
      SCOPED_TRACE(file.column);
      EXPECT_EQ(Upper(agent[i].name), file.column);
      EXPECT_EQ(agent[i].offset, file.offset);
      EXPECT_EQ(agent[i].length, file.length);
      EXPECT_EQ(agent[i].type, TypeCode(file.kind));

      // The export framework's loader maps the same column to the same attribute.
      char attribute[65] = {};
      int16_t scale = -1, precision = -1;
      EXPECT_EQ(1, ATTR1_GetAttributeName((name + "." + file.column).c_str(), attribute, &scale, &precision));
      EXPECT_EQ(std::string(attribute), file.attribute);
      char table[11] = {}, column[11] = {};
      EXPECT_EQ(1, ATTR1_GetTableColumn((layout->group + "." + file.attribute).c_str(), table, column));
      EXPECT_EQ(std::string(table), name);
      EXPECT_EQ(std::string(column), file.column);
    }
  }
}

}  // namespace
}  // namespace agenttest
