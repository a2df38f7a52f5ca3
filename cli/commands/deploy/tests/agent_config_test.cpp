// The agent configuration commands' shared code as tables: property words split and
// turned into streams that read back to the same entries, the scrambled password form
// that the agent's translator reads, metafile fields, the stream's hub literal, the
// masked argument trace and the configuration text that showprobe shows.
#include "qplcli/agent_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qbscore/cry.h"
#include "qfn/ras1.h"
#include "qpl/string.h"
#include "qplprobe/config_files.h"
#include "qplprobe/config_model.h"

namespace {

std::string Narrow(const QPL::String& text) { return static_cast<const char*>(text.c_str()); }

// QPL_DEPLOY_KEY for one test; removed again after it.
class DeployKey {
 public:
  explicit DeployKey(const char* key) {
    if (key != nullptr)
      setenv("QPL_DEPLOY_KEY", key, 1);
    else
      unsetenv("QPL_DEPLOY_KEY");
  }
  ~DeployKey() { unsetenv("QPL_DEPLOY_KEY"); }
};

TEST(AgentConfig, PropertyWordsSplitAtTheFirstTwoEquals) {
  struct Case {
    const char* word;
    const char* name;
    const char* value;
    bool hasValue;
  } cases[] = {
      {"db.port=5", "db.port", "5", true},
      {"db.port=5=6", "db.port", "5", true},  // a value ends at a second "="
      {"==db.port=5", "db.port", "5", true},  // leading "=" skipped
      {"db.port=", "db.port", "", false},
      {"db.port", "db.port", "", false},
      {"db.port==6", "db.port", "", false},
      {"===", "", "", false},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    const qplcli::PropertyWord word = qplcli::SplitPropertyWord(c.word);
    EXPECT_EQ(c.name, word.name) << c.word;
    EXPECT_EQ(c.value, word.value) << c.word;
    EXPECT_EQ(c.hasValue, word.hasValue) << c.word;
  }
}

TEST(AgentConfig, PasswordEntries) {
  struct Case {
    const char* product;
    const char* entry;
    bool password;
  } cases[] = {
      {"xy", "password", true},        {"xy", "DB_PassWord_2", true},
      {"xy", "snmp_community", false}, {"dq", "SNMP_Community", true},
      {"DQ", "snmp_community", true},  {"dq", "snmp_community2", false},
      {"xy", "passwd", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.password, qplcli::IsPasswordEntry(c.product, c.entry)) << c.product << c.entry;
}

// Every entry of the stream as "instance/section.entry=value", in stream order.
std::vector<std::string> Entries(const std::string& stream) {
  QPL::AgentConfig configuration;
  EXPECT_TRUE(QPL::ConfigParser::parseConfigFromStream(QPL::String(stream.c_str()), &configuration))
      << stream;
  std::vector<std::string> entries;
  const auto instances = configuration.getInstanceNames();
  for (unsigned int i = 0; i < instances.getSize(); ++i) {
    const QPL::InstanceConfig* instance = configuration.getInstance(instances[i]);
    for (unsigned int s = 0; s < instance->getNumSections(); ++s) {
      const QPL::ConfigSection* section = instance->getSection(s);
      const auto names = section->getEntryNames();
      for (unsigned int e = 0; e < names.getSize(); ++e) {
        QPL::String value;
        section->getEntryValue(names[e], value);
        entries.push_back(Narrow(instances[i]) + "/" + Narrow(section->getName()) + "." +
                          Narrow(names[e]) + "=" + Narrow(value));
      }
    }
  }
  return entries;
}

TEST(AgentConfig, StreamsReadBackOneSectionPerEntry) {
  DeployKey key("dk8chars");
  std::string stream;
  const std::vector<const char*> words = {"instance=i1", "db.port=5", "db.port=6",
                                          "..web..url=a{b}[c]\\d", "web.empty="};
  const qplcli::ConfigOutcome outcome = qplcli::BuildConfigStream(words, "xy", &stream);
  ASSERT_EQ(0, outcome.result) << outcome.message;
  EXPECT_EQ((std::vector<std::string>{"i1/db.port=5", "i1/db.port=6", "i1/web.url=a{b}[c]\\d",
                                      "i1/web.empty="}),
            Entries(stream));
  EXPECT_TRUE(qplcli::BuildConfigStream({}, "xy", &stream).result == 0 && stream.empty());
}

TEST(AgentConfig, PasswordsGoScrambledUnderTheDeployKey) {
  DeployKey key("dk8chars");
  std::string stream;
  ASSERT_EQ(
      0, qplcli::BuildConfigStream({"db.Password=s3cr3t", "snmp.snmp_community=pub"}, "dq", &stream)
             .result);
  EXPECT_EQ(std::string::npos, stream.find("s3cr3t")) << stream;
  EXPECT_EQ(std::string::npos, stream.find("pub")) << stream;
  const std::vector<std::string> entries = Entries(stream);
  ASSERT_EQ(2u, entries.size());
  const std::string tag = entries[0].substr(entries[0].find('=') + 1);
  ASSERT_EQ(0u, tag.rfind("{DES:none:a}", 0)) << tag;
  // The translator's way back: the same key deciphers it.
  unsigned char* clear = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(CRY_OK, CRY_Decrypt2(tag.c_str(), static_cast<uint32_t>(tag.size()), &clear, &length,
                                 reinterpret_cast<const unsigned char*>("dk8chars"), 8));
  EXPECT_EQ("s3cr3t", std::string(reinterpret_cast<char*>(clear), length));
  CRY_Free(clear);
}

TEST(AgentConfig, RefusedPropertiesAndStreams) {
  struct Case {
    const char* key;
    std::vector<const char*> words;
    int result;
    const char* message;
  } cases[] = {
      {"dk8chars", {"a.b=1", "==="}, 6, "018E@S@1@==="},
      {"dk8chars", {"a.b=1", ""}, 6, "018E@S@1@"},
      {"dk8chars", {"INSTANCE="}, 6, "019E@S"},
      {"dk8chars", {"dbport=5"}, 6, "015E@S@1@dbport"},
      {"dk8chars", {"db.=5"}, 6, "015E@S@1@db."},
      {"dk8chars", {".db=5"}, 6, "015E@S@1@.db"},
      {"dk8chars", {"db. =5"}, 6, "015E@S@1@db. "},
      {nullptr, {"db.password=s3cr3t"}, 8, "099E@S"},
      {"short", {"db.password=s3cr3t"}, 8, "099E@S"},
  };
  for (const Case& c : cases) {
    DeployKey key(c.key);
    std::string stream = "untouched";
    const qplcli::ConfigOutcome outcome = qplcli::BuildConfigStream(c.words, "xy", &stream);
    EXPECT_EQ(c.result, outcome.result) << c.message;
    EXPECT_EQ(c.message, outcome.message);
  }
}

TEST(AgentConfig, StreamsOverTheContextAreRefusedNotCut) {
  std::string stream;
  // Find the longest value that fits, then one more character must be refused.
  std::string value(3000, 'v');
  while (true) {
    const std::string word = "a.b=" + value;
    const qplcli::ConfigOutcome outcome = qplcli::BuildConfigStream({word.c_str()}, "xy", &stream);
    if (outcome.result != 0) {
      EXPECT_EQ(6, outcome.result);
      EXPECT_EQ("099E@S", outcome.message);
      EXPECT_TRUE(stream.empty());
      break;
    }
    ASSERT_LE(stream.size(), qplcli::kContextLimit);
    value += 'v';
  }
  EXPECT_GT(value.size(), 3000u);
}

TEST(AgentConfig, MetafileFields) {
  struct Case {
    std::vector<const char*> words;
    const char* message;  // empty: accepted
    const char* conditions;
  } cases[] = {
      {{"ZJ.CONFIG=a.cfg"}, "", " AND ZJCONFIG = 'a.cfg' AND CONTEXT = 'RESTART=N'"},
      {{"ZJ.SCRIPT=s'h", "ZJ.CONFIG=a.cfg", "ZJ.RESTART=Y"},
       "",
       " AND ZJCONFIG = 'a.cfg' AND ZJSCRIPT = 's''h' AND CONTEXT = 'RESTART=Y'"},
      {{}, "011E@S", ""},
      {{"ZJ.SCRIPT=s.sh"}, "011E@S", ""},
      {{"ZJ.CONFIG=a.cfg", "ZJ.RESTART=yes"}, "012E@S", ""},
      {{"zj.config=a.cfg"}, "013E@S@1@zj.config", ""},
      {{"ZJ.OTHER=1", "ZJ.CONFIG=a", "ZJ.SCRIPT"}, "013E@S@1@ZJ.SCRIPT", ""},  // the last one
  };
  for (const Case& c : cases) {
    std::string conditions;
    const qplcli::ConfigOutcome outcome =
        qplcli::MetafileConditions(c.words, std::string("N"), &conditions);
    EXPECT_EQ(c.message, outcome.message);
    EXPECT_EQ(std::string(c.message).empty() ? 0 : 6, outcome.result) << c.message;
    EXPECT_EQ(c.conditions, conditions) << c.message;
  }
}

TEST(AgentConfig, ContextLiteralKeepsTheStreamLayoutOnly) {
  EXPECT_EQ("'A=it''s [\n\t&lt;x&gt; &amp; ]\n'", qplcli::ContextLiteral("A=it's [\n\t<x> & ]\n"));
  EXPECT_FALSE(qplcli::ContextLiteral("a\rb"));
  EXPECT_FALSE(qplcli::ContextLiteral(std::string("a\0b", 3)));
}

std::vector<std::string>* traced = nullptr;
void Collect(void*, const char* line, size_t length) { traced->emplace_back(line, length); }

TEST(AgentConfig, TracedArgumentsHideSecretWords) {
  std::vector<std::string> lines;
  traced = &lines;
  RAS1_SetWriter(&Collect, nullptr);
  const char* words[] = {"opsctl",           "puthost",       "-p",
                         "db.PASSWORD=pw1",  "web.token=tk2", "snmp.community=cm3",
                         "x=see-PassWord-4", "db.port=5"};
  qplcli::TraceArguments(8, const_cast<char**>(words));
  RAS1_SetWriter(nullptr, nullptr);
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  for (const char* secret : {"pw1", "tk2", "cm3", "PassWord-4"})
    EXPECT_EQ(std::string::npos, all.find(secret)) << all;
  EXPECT_NE(std::string::npos, all.find("   arg = [db.port=5]")) << all;
  EXPECT_NE(std::string::npos, all.find("   arg = [***password property obscured***]")) << all;
}

TEST(AgentConfig, ShownConfigurations) {
  std::string text;
  ASSERT_TRUE(qplcli::ConfigurationText(
      "INSTANCE=only [ SECTION=basic [ { home=/opt } ] SECTION=db [ { password=pw-one } "
      "{ port=5 } { dsn=\\{AES256:keyfile:a\\}QUJD } ] ]",
      &text));
  EXPECT_EQ("\n  INSTANCE=only\n  db.dsn=********\n  db.password=********\n  db.port=5", text);
  struct Refused {
    const char* context;
  } refused[] = {{"no stream"}, {""}, {"INSTANCE=a [ ]"}, {"INSTANCE=a [ SECTION=s [ { e=1 } ]"}};
  for (const Refused& c : refused)
    EXPECT_FALSE(qplcli::ConfigurationText(c.context, &text)) << c.context;
}

TEST(AgentConfig, ShownConfigurationsGrowWithTheirEntries) {
  std::string stream = "INSTANCE=big [ SECTION=s [";
  for (int i = 0; i < 2000; ++i) stream += " { e" + std::to_string(i) + "=value }";
  stream += " ] ]";
  std::string text;
  ASSERT_TRUE(qplcli::ConfigurationText(stream, &text));
  EXPECT_GT(text.size(), 3072u * 4);
  EXPECT_NE(std::string::npos, text.find("\n  s.e1999=value"));
}

}  // namespace
