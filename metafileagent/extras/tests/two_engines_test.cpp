// Both engine builds in one process, each loaded by name: libxdpudp.so as a FILE provider
// in common-provider mode and libqavengine.so with an anchor of its own. Each answers from
// its own state: its own anchors, the metafiles loaded into it, its own utility library
// with the settings and the product profile put at run time, its own trace component.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "xdpudp/anchor.h"
#include "xdpudp/model.h"

namespace {

std::string Library(const char* name) {
  const char* dir = std::getenv("QUENDAL_BUILD_LIB");
  return dir != nullptr ? std::string(dir) + "/" + name : name;
}

template <typename Routine>
Routine Bound(void* library, const char* name) {
  return reinterpret_cast<Routine>(dlsym(library, name));
}

TEST(TwoEngines, EachKeepsItsOwnAnchorsAndMetafiles) {
  std::string dir = qtest::FreshDirectory("two_engines");
  ASSERT_FALSE(dir.empty());
  std::string writer = Library("../bin/qavpsf_writer");
  ASSERT_TRUE(qtest::RunProgram({writer, dir + "/QAVPSF"}, "PRODUCT_CODE=vq\n").has_value())
      << "the profile writer did not run";
  setenv("QAV_PRODSPEC_PATH", (dir + "/").c_str(), 1);
  setenv("QAV_WORK_PATH", (dir + "/").c_str(), 1);
  std::string rows = dir + "/rows.log";
  std::ofstream(rows) << "old line\n";
  std::string text = "//APPL TWOENG\n//NAME TWOROWS S 300\n//SOURCE FILE " + rows +
                     "\n//ATTRIBUTES ';'\nLine D 128\n";
  std::string metafile = dir + "/twoeng.mdl";
  std::ofstream(metafile) << text;

  void* newer = dlopen(Library("libxdpudp.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(newer, nullptr) << dlerror();
  void* older = dlopen(Library("libqavengine.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(older, nullptr) << dlerror();

  // Each build's calls are its own: the host's calls in the newer, the extras and the
  // SNMP provider's calls in the older.
  for (const char* name : {"QAVP_StartCommonProvider", "QAVP_LoadMetafile"}) {
    EXPECT_NE(dlsym(newer, name), nullptr) << name;
    EXPECT_EQ(dlsym(older, name), nullptr) << name;
  }
  for (const char* name : {"QAVP_StartupInitialization", "QAVP_GetDPtypeFromMetafile"}) {
    EXPECT_NE(dlsym(older, name), nullptr) << name;
    EXPECT_EQ(dlsym(newer, name), nullptr) << name;
  }

  using Start = int (*)(void**, int);
  using Stop = int (*)(void*);
  using Load = int (*)(void*, const char*, int);
  void* handle = nullptr;
  ASSERT_EQ(Bound<Start>(newer, "QAVP_StartCommonProvider")(&handle, QAVP_DP_FILE), 0);
  DP_Anchor* newerAnchor = *static_cast<DP_Anchor**>(handle);
  ASSERT_EQ(Bound<Load>(newer, "QAVP_LoadMetafile")(handle, text.c_str(),
                                                    static_cast<int>(text.size() + 1)),
            0);
  ASSERT_NE(newerAnchor->pFirstAE, nullptr);
  EXPECT_STREQ(newerAnchor->pFirstAE->ApplName, "TWOENG");

  using StartupInitialization = DP_Anchor* (*)(int);
  using Release = void (*)(DP_Anchor*, int);
  using TypeCall = int (*)(const char*, char*, int16_t);
  using Register = int (*)(const char*, uint8_t**);
  DP_Anchor* olderAnchor = Bound<StartupInitialization>(older, "QAVP_StartupInitialization")(1);
  ASSERT_NE(olderAnchor, nullptr);
  EXPECT_NE(olderAnchor, newerAnchor);
  EXPECT_EQ(olderAnchor->pFirstAE, nullptr) << "the newer engine's metafile is unknown here";
  char type[8] = {};
  EXPECT_EQ(Bound<TypeCall>(older, "QAVP_GetDPtypeFromMetafile")(metafile.c_str(), type, 1), 1);
  EXPECT_STREQ(type, "FILE");
  // The older engine compiles the same application in an anchor of its own: nothing in the
  // newer one stands in its way, and nothing of it stays behind.
  uint8_t* message = nullptr;
  EXPECT_NE(Bound<Register>(older, "QAVP_ConstructDPregisterBuffer")(metafile.c_str(), &message),
            0);
  free(message);
  Bound<Release>(older, "QAVP_ReleaseGlobalResources")(olderAnchor, 1);

  ASSERT_NE(newerAnchor->pFirstAE, nullptr) << "the older engine's release left the newer alone";
  EXPECT_STREQ(newerAnchor->pFirstAE->ApplName, "TWOENG");
  EXPECT_EQ(Bound<Stop>(newer, "QAVP_StopCommonProvider")(handle), 0);
}

bool EndsWith(const char* text, const std::string& tail) {
  std::string whole = text;
  return whole.size() >= tail.size() &&
         whole.compare(whole.size() - tail.size(), tail.size(), tail) == 0;
}

// A product profile entry put at run time through the older build's utility library
// reaches the older engine and not the newer one, and the newer engine's own profile
// leaves the older one's alone: each anchor's start-up configuration file is named by
// the entry INITCNFG_FILE_NAME (23) of its own engine's profile.
TEST(TwoEngines, EachKeepsItsOwnProductProfile) {
  std::string dir = qtest::FreshDirectory("two_engines_profile");
  ASSERT_FALSE(dir.empty());
  setenv("QAV_WORK_PATH", (dir + "/").c_str(), 1);
  void* newer = dlopen(Library("libxdpudp.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(newer, nullptr) << dlerror();
  void* older = dlopen(Library("libqavengine.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(older, nullptr) << dlerror();
  void* olderUtil = dlopen(Library("libqavutil.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(olderUtil, nullptr) << "libqavengine.so brings its utility library: " << dlerror();
  using UpdateSpec = int (*)(int, const char*);
  using QuerySpec = const char* (*)(int);
  auto updateSpec = Bound<UpdateSpec>(olderUtil, "_Z22QAV0_UpdateProductSpeciPKc");
  auto querySpec = Bound<QuerySpec>(olderUtil, "_Z21QAV0_QueryProductSpeci");
  ASSERT_NE(updateSpec, nullptr);
  ASSERT_NE(querySpec, nullptr);
  EXPECT_EQ(dlsym(newer, "_Z22QAV0_UpdateProductSpeciPKc"), nullptr)
      << "the newer engine's own is hidden";
  constexpr int kInitConfigFileEntry = 23;

  using StartupInitialization = DP_Anchor* (*)(int);
  using Release = void (*)(DP_Anchor*, int);
  auto olderStart = Bound<StartupInitialization>(older, "QAVP_StartupInitialization");
  auto olderRelease = Bound<Release>(older, "QAVP_ReleaseGlobalResources");
  ASSERT_NE(olderStart, nullptr);
  ASSERT_NE(olderRelease, nullptr);
  // The older engine's profile, initialised by its first anchor, then changed.
  DP_Anchor* first = olderStart(1);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(EndsWith(first->InitConfigPath, "/QAVPCNFG")) << first->InitConfigPath;
  olderRelease(first, 1);
  ASSERT_EQ(updateSpec(kInitConfigFileEntry, "OLDERCNF"), 1);

  using Start = int (*)(void**, int);
  using Stop = int (*)(void*);
  void* handle = nullptr;
  ASSERT_EQ(Bound<Start>(newer, "QAVP_StartCommonProvider")(&handle, QAVP_DP_FILE), 0);
  DP_Anchor* newerAnchor = *static_cast<DP_Anchor**>(handle);
  EXPECT_TRUE(EndsWith(newerAnchor->InitConfigPath, "/QAVPCNFG"))
      << "the older engine's entry reached the newer one: " << newerAnchor->InitConfigPath;

  DP_Anchor* second = olderStart(1);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(EndsWith(second->InitConfigPath, "/OLDERCNF"))
      << "the newer engine's start reset the older one's profile: " << second->InitConfigPath;
  EXPECT_STREQ(querySpec(kInitConfigFileEntry), "OLDERCNF");
  olderRelease(second, 1);
  EXPECT_EQ(Bound<Stop>(newer, "QAVP_StopCommonProvider")(handle), 0);
}

// A setting put at run time through the older build's utility library (libqavutil.so)
// reaches the older engine and not the newer one: with QAVP_META_MAX_RECORD_SIZE=256 the
// older type detection reads a long comment record as two records, and the newer
// compiler reads a long //SOURCE record whole.
TEST(TwoEngines, EachKeepsTheSettingsPutAtRunTime) {
  std::string dir = qtest::FreshDirectory("two_engines_settings");
  ASSERT_FALSE(dir.empty());
  std::string writer = Library("../bin/qavpsf_writer");
  ASSERT_TRUE(qtest::RunProgram({writer, dir + "/QAVPSF"}, "PRODUCT_CODE=vq\n").has_value())
      << "the profile writer did not run";
  setenv("QAV_PRODSPEC_PATH", (dir + "/").c_str(), 1);
  setenv("QAV_WORK_PATH", (dir + "/").c_str(), 1);
  std::string rows = dir + "/rows.log";
  std::ofstream(rows) << "old line\n";
  // 255 characters of comment, then text that a record of 256 bytes cuts off.
  std::string longComment = "*" + std::string(254, 'x');

  void* newer = dlopen(Library("libxdpudp.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(newer, nullptr) << dlerror();
  void* older = dlopen(Library("libqavengine.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(older, nullptr) << dlerror();
  void* olderUtil = dlopen(Library("libqavutil.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(olderUtil, nullptr) << "libqavengine.so brings its utility library: " << dlerror();
  using PutEnv = void (*)(const char*);
  using GetEnv = const char* (*)(const char*, const char*);
  auto putEnv = Bound<PutEnv>(olderUtil, "_Z11QAV0_PutEnvPKc");
  auto getEnv = Bound<GetEnv>(olderUtil, "_Z11QAV0_GetEnvPKcS0_");
  ASSERT_NE(putEnv, nullptr);
  ASSERT_NE(getEnv, nullptr);
  EXPECT_EQ(dlsym(newer, "_Z11QAV0_PutEnvPKc"), nullptr) << "the newer engine's own is hidden";

  using Start = int (*)(void**, int);
  using Stop = int (*)(void*);
  using Load = int (*)(void*, const char*, int);
  void* handle = nullptr;
  ASSERT_EQ(Bound<Start>(newer, "QAVP_StartCommonProvider")(&handle, QAVP_DP_FILE), 0);
  // (The start's common-provider settings are the process's own, put for both.)
  putEnv("QAVP_META_MAX_RECORD_SIZE=256");
  EXPECT_STREQ(getEnv("QAVP_META_MAX_RECORD_SIZE", nullptr), "256");

  std::string detected = dir + "/detected.mdl";
  std::ofstream(detected) << "//APPL TYPED\n"
                          << longComment << "//SOURCE SOCK\n"
                          << "//NAME T E 0\n//SOURCE FILE " << rows << "\n";
  using TypeCall = int (*)(const char*, char*, int16_t);
  char type[8] = {};
  EXPECT_EQ(Bound<TypeCall>(older, "QAVP_GetDPtypeFromMetafile")(detected.c_str(), type, 1), 1);
  EXPECT_STREQ(type, "SOCK") << "the older engine reads records of the 256 bytes put";

  // A //SOURCE record of more than 256 bytes: a record of 256 would cut its file name.
  std::string deep = dir + "/" + std::string(200, 'd');
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  std::string longRows = deep + "/rows.log";
  std::ofstream(longRows) << "old line\n";
  std::string text = "//APPL TWOSET\n//NAME SETROWS S 300\n//SOURCE FILE " + longRows +
                     "\n//ATTRIBUTES ';'\nLine D 128\n";
  ASSERT_GT(longRows.size(), 256u);
  ASSERT_EQ(Bound<Load>(newer, "QAVP_LoadMetafile")(handle, text.c_str(),
                                                    static_cast<int>(text.size() + 1)),
            0);
  DP_Anchor* newerAnchor = *static_cast<DP_Anchor**>(handle);
  ApplicationEntry* application = newerAnchor->pFirstAE;
  while (application != nullptr && std::string(application->ApplName) != "TWOSET")
    application = application->pNext;
  ASSERT_NE(application, nullptr);
  ASSERT_NE(application->pTE, nullptr);
  ASSERT_NE(application->pTE->pSE, nullptr);
  ASSERT_NE(application->pTE->pSE->pSourceString, nullptr);
  EXPECT_EQ(std::string(application->pTE->pSE->pSourceString), longRows)
      << "the newer engine read the record whole: the setting is not its own";
  EXPECT_EQ(Bound<Stop>(newer, "QAVP_StopCommonProvider")(handle), 0);
}

// Every trace line the process writes while it lives, whichever library wrote it.
class TraceLines {
 public:
  TraceLines() { RAS1_SetWriter(&TraceLines::Write, this); }
  ~TraceLines() { RAS1_SetWriter(nullptr, nullptr); }
  TraceLines(const TraceLines&) = delete;
  TraceLines& operator=(const TraceLines&) = delete;

  // The lines written since the last call.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(lines_, {});
  }

 private:
  static void Write(void* context, const char* line, size_t length) {
    auto* self = static_cast<TraceLines*>(context);
    std::lock_guard<std::mutex> hold(self->lock_);
    if (self->lines_.size() < 100000) self->lines_.emplace_back(line, length);
  }

  std::mutex lock_;
  std::vector<std::string> lines_;
};

// The component a trace line is written for: the third word of the line.
std::string ComponentOf(const std::string& line) {
  size_t first = line.find(' ');
  size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  size_t third = second == std::string::npos ? second : line.find(' ', second + 1);
  if (third == std::string::npos) return "";
  return line.substr(second + 1, third - second - 1);
}

std::vector<std::string> Mentioning(const std::vector<std::string>& lines,
                                    const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) found.push_back(line);
  return found;
}

bool AnyFrom(const std::vector<std::string>& lines, const std::string& function) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(" " + function + " ") != std::string::npos;
  });
}

// The rooms both libraries are made of trace under the component of their library:
// "XDPUDP" in libxdpudp.so, "QAVENGINE" in libqavengine.so, "QAVUTIL" in the older
// build's utility library. A trace switch for one engine's component writes the lines of
// that engine's work only, the metafile reader's among them, and none of the other's.
TEST(TwoEngines, EachTracesUnderItsOwnComponent) {
  std::string dir = qtest::FreshDirectory("two_engines_trace");
  ASSERT_FALSE(dir.empty());
  std::string writer = Library("../bin/qavpsf_writer");
  ASSERT_TRUE(qtest::RunProgram({writer, dir + "/QAVPSF"}, "PRODUCT_CODE=vq\n").has_value())
      << "the profile writer did not run";
  setenv("QAV_PRODSPEC_PATH", (dir + "/").c_str(), 1);
  setenv("QAV_WORK_PATH", (dir + "/").c_str(), 1);
  std::string rows = dir + "/rows.log";
  std::ofstream(rows) << "old line\n";
  auto text = [&](const std::string& application) {
    return "//APPL " + application + "\n//NAME " + application + "T S 300\n//SOURCE FILE " + rows +
           "\n//ATTRIBUTES ';'\nLine D 128\n";
  };
  std::string olderMetafile = dir + "/older.mdl";
  std::ofstream(olderMetafile) << text("OLDTRC");

  void* newer = dlopen(Library("libxdpudp.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(newer, nullptr) << dlerror();
  void* older = dlopen(Library("libqavengine.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(older, nullptr) << dlerror();
  using Start = int (*)(void**, int);
  using Stop = int (*)(void*);
  using Load = int (*)(void*, const char*, int);
  using StartupInitialization = DP_Anchor* (*)(int);
  using Release = void (*)(DP_Anchor*, int);
  using Register = int (*)(const char*, uint8_t**);
  auto load = Bound<Load>(newer, "QAVP_LoadMetafile");
  auto construct = Bound<Register>(older, "QAVP_ConstructDPregisterBuffer");
  ASSERT_NE(load, nullptr);
  ASSERT_NE(construct, nullptr);
  void* handle = nullptr;
  ASSERT_EQ(Bound<Start>(newer, "QAVP_StartCommonProvider")(&handle, QAVP_DP_FILE), 0);
  DP_Anchor* olderAnchor = Bound<StartupInitialization>(older, "QAVP_StartupInitialization")(1);
  ASSERT_NE(olderAnchor, nullptr);

  // Each engine compiles an application of its own under the switch given.
  TraceLines trace;
  auto work = [&](const char* settings, const std::string& newerApplication) {
    EXPECT_EQ(RAS1_Configure(settings), 0) << settings;
    std::string newerText = text(newerApplication);
    EXPECT_EQ(load(handle, newerText.c_str(), static_cast<int>(newerText.size() + 1)), 0);
    uint8_t* message = nullptr;
    EXPECT_NE(construct(olderMetafile.c_str(), &message), 0);
    free(message);
    RAS1_Configure("");
  };

  work("(COMP:XDPUDP ALL)", "NEWONE");
  std::vector<std::string> lines = trace.Take();
  std::vector<std::string> newerLines = Mentioning(lines, "NEWONE");
  EXPECT_TRUE(AnyFrom(newerLines, "metafile_reader")) << "the newer engine's reader traced";
  for (const std::string& line : newerLines) EXPECT_EQ(ComponentOf(line), "XDPUDP") << line;
  EXPECT_EQ(Mentioning(lines, "OLDTRC"), std::vector<std::string>{})
      << "the older engine's work wrote under the newer engine's component";

  work("(COMP:QAVENGINE ALL)", "NEWTWO");
  lines = trace.Take();
  std::vector<std::string> olderLines = Mentioning(lines, "OLDTRC");
  EXPECT_TRUE(AnyFrom(olderLines, "metafile_reader")) << "the older engine's reader traced";
  for (const std::string& line : olderLines) EXPECT_EQ(ComponentOf(line), "QAVENGINE") << line;
  EXPECT_EQ(Mentioning(lines, "NEWTWO"), std::vector<std::string>{})
      << "the newer engine's work wrote under the older engine's component";

  // The older build's utility library: its code-page dump of the application name.
  work("(COMP:QAVUTIL ALL)", "NEWTHREE");
  lines = trace.Take();
  std::vector<std::string> utilityLines = Mentioning(lines, "|OLDTRC|");
  EXPECT_TRUE(AnyFrom(utilityLines, "codepage")) << "the older utility library traced";
  for (const std::string& line : utilityLines) EXPECT_EQ(ComponentOf(line), "QAVUTIL") << line;
  EXPECT_EQ(Mentioning(lines, "NEWTHREE"), std::vector<std::string>{});

  // Each engine's work alone, on this thread, with the other's components switched on:
  // none of its rooms' blocks writes under them (what it writes whatever the levels
  // carries its own component).
  const std::string thread = " " + std::to_string(BSS1_ThreadID()) + " ";
  auto fromThisThreadUnder = [&](const std::vector<std::string>& all,
                                 const std::vector<std::string>& components) {
    std::vector<std::string> found;
    for (const std::string& line : all)
      if (line.find(thread) == line.find(' ') &&
          std::find(components.begin(), components.end(), ComponentOf(line)) != components.end())
        found.push_back(line);
    return found;
  };
  ASSERT_EQ(RAS1_Configure("(COMP:XDPUDP ALL)"), 0);
  trace.Take();
  uint8_t* message = nullptr;
  EXPECT_NE(construct(olderMetafile.c_str(), &message), 0);
  free(message);
  RAS1_Configure("");
  EXPECT_EQ(fromThisThreadUnder(trace.Take(), {"XDPUDP"}), std::vector<std::string>{});
  ASSERT_EQ(RAS1_Configure("(COMP:QAVENGINE ALL) (COMP:QAVUTIL ALL)"), 0);
  std::string newerText = text("NEWFOUR");
  EXPECT_EQ(load(handle, newerText.c_str(), static_cast<int>(newerText.size() + 1)), 0);
  RAS1_Configure("");
  EXPECT_EQ(fromThisThreadUnder(trace.Take(), {"QAVENGINE", "QAVUTIL"}),
            std::vector<std::string>{});

  Bound<Release>(older, "QAVP_ReleaseGlobalResources")(olderAnchor, 1);
  EXPECT_EQ(Bound<Stop>(newer, "QAVP_StopCommonProvider")(handle), 0);
}

}  // namespace
