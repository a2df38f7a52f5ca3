// Agent instances over templates of each case's own: the new descriptor's line rules, the
// edit files, ENV file, program copy and product files, the refused names and paths, and
// the removal, which deletes exactly what the creation made.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agents_fixture.h"
#include "svcagents/agent_object.h"

namespace {

namespace fs = std::filesystem;

// Reads without the fixture, so that Snapshot can stay a free function. A file that cannot be
// opened gives an empty string.
std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file below the directory with its bytes (links by their target).
std::map<std::string, std::string> Snapshot(const fs::path& directory) {
  std::map<std::string, std::string> files;
  // The iterator does not descend into linked directories, so a link to a place outside is
  // recorded as a link and its contents stay out of the snapshot.
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = fs::relative(entry.path(), directory).string();
    // Links are tested first because is_regular_file follows them: a link to a file would
    // otherwise be recorded with its target's bytes. Directories get no entry, so snapshots
    // compare files and links only.
    if (entry.is_symlink())
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      files[name] = Bytes(entry.path());
  }
  return files;
}

// Keeps template, programs and instance files together in agents_, so that a snapshot of that one
// directory shows what a creation or removal changed.
class InstancesCase : public svcagents_testing::AgentsCase {
 protected:
  void SetUp() override {
    AgentsCase::SetUp();
    agents_ = root_ / "agents";
    fs::create_directories(agents_);
  }

  void Write(const std::string& name, const std::string& text) const {
    // A name may hold a subdirectory, as "work/qavpcnfg" does.
    fs::create_directories((agents_ / name).parent_path());
    std::ofstream(agents_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const { return FileText(agents_ / name); }
  bool Exists(const std::string& name) const {
    // symlink_status looks at the link itself, so a link with a missing target still counts as
    // existing.
    return fs::exists(fs::symlink_status(agents_ / name));
  }
  std::string Path(const std::string& name) const { return (agents_ / name).string(); }

  // A template of product pc with the given sections after its identity.
  void WriteTemplate(const std::string& name, const std::string& pc, const std::string& rest,
                     const std::string& version = "V620") const {
    // The given text directly follows the [Instance] line: "Service=..." without a header of its
    // own lands in that section. The size of 10 is the limit that the refused-names test runs
    // against.
    Write(name, "[Identity]\nZelProd=" + pc + "\nZelTask=Primary\nQvrVers=" + version +
                    "\nZelVers=Ver620\n[Template]\nMaxTemplateNameSize=10\n"
                    "TemplateSystemTitle=Instances of " +
                    pc + "\n[Instance]\n" + rest);
  }

  std::unique_ptr<svcagents::CAgentObject> Create(const std::string& from,
                                                  const std::string& instance,
                                                  const std::string& extra = "") const {
    // The template's object is gone when this returns, so the new instance, which the caller owns,
    // has to work without it.
    svcagents::CAgentObject agent(Path(from));
    return agent.CreateInstance(instance, extra);
  }

  fs::path agents_;
};

TEST_F(InstancesCase, TheNewDescriptorFollowsTheLineRules) {
  WriteTemplate("abcrzd.ini", "ABC",
                "[Agent]\nService=abcrzd.exe\n[REG:QFN_ENVPATH]\n; the ENV file\n"
                "abcrzd.exe=ABCENV\nVEXO_HIST_DIR=C:\\hist\nStartUpParms=x\n");
  // A program over the text files' cap of 16 MiB is copied whole too.
  Write("ABCRZD.EXE", "#!/bin/sh\nexit 0\n" + std::string(17 << 20, '#'));
  // An uncommon mode, so that a default mode on the copy could not pass for the base's. The file
  // is 17 << 20 filler bytes plus the script, over the 16 MiB cap, and its upper-case name differs
  // from the service line's.
  chmod(Path("ABCRZD.EXE").c_str(), 0751);
  // Two trace lines, one whose log has a directory and one whose log has none, and a line that is
  // no trace line and must stay.
  Write("ABCENV", "QFN_RAS1=ERROR >C:\\logs\\abc.log\nQFN_RAS1=ERROR >abc.log\nX=1\n");
  std::unique_ptr<svcagents::CAgentObject> made = Create("abcrzd.ini", "sales");
  ASSERT_NE(made, nullptr) << LogText();
  EXPECT_EQ(made->GetINIFile(), Path("abcrzd_sales.ini"));
  EXPECT_EQ(made->GetTask(), "sales");
  // The [Template] line and MaxTemplateNameSize are dropped, but TemplateSystemTitle is kept and
  // so ends up under [Identity]. In the ENV section abcrzd.exe=ABCENV becomes
  // ABCRZD_sales=ABCENV_sales, and the history directory gains a subpath whose @...@ placeholders
  // are written literally, not filled in.
  EXPECT_EQ(Read("abcrzd_sales.ini"),
            "[Identity]\nZelProd=ABC\nZelTask=sales\nQvrVers=V620\nZelVers=Ver620\n"
            "TemplateSystemTitle=Instances of ABC\n[Instance]\n[Agent]\nService=abcrzd_sales.exe\n"
            "[REG:QFN_ENVPATH]\n; the ENV file\nABCRZD_sales=ABCENV_sales\n"
            "VEXO_HIST_DIR=C:\\hist\\History\\@ZelProd@\\@ZelTask@\nStartUpParms=x\n");
  // The program copy takes the rewritten service line's name and the base's mode.
  EXPECT_TRUE(Read("abcrzd_sales.exe") == Read("ABCRZD.EXE"));
  struct stat status {};
  ASSERT_EQ(stat(Path("abcrzd_sales.exe").c_str(), &status), 0);
  // Unlike 0777, this mask also covers the set-user-ID, set-group-ID and sticky bits, which must
  // not appear on the copy.
  EXPECT_EQ(status.st_mode & 07777, 0751u);
  // The trace log renamed; a log without a directory gets no directory of its own.
  EXPECT_EQ(
      Read("ABCENV_sales"),
      "QFN_RAS1=ERROR >C:\\logs\\ABCRAS1_sales.log\nQFN_RAS1=ERROR >ABCRAS1_sales.log\nX=1\n");
  // The template's own ENV file keeps its log names; only the copy is edited.
  EXPECT_EQ(Read("ABCENV"), "QFN_RAS1=ERROR >C:\\logs\\abc.log\nQFN_RAS1=ERROR >abc.log\nX=1\n");
  // Preset so that a write to the title would be noticed.
  std::string title = "unchanged";
  EXPECT_EQ(made->GetMaxTemplateNameSize(&title), 20);  // the instance has no [Template]
  EXPECT_EQ(title, "unchanged");
}

TEST_F(InstancesCase, ServiceLinesEditFilesAndTheTemplateOfAnInstance) {
  // The base program follows from the service line. For "abc_agent.exe" the part before "_" gives
  // the base abc.exe, found here as ABC.EXE, and the copy abc_east.exe. For
  // "abcagent_@ZelTask@.exe" the line already names the instance through its placeholder and
  // stays, while abcagent.exe is copied to abcagent_west.exe.
  struct Case {
    const char* what;
    const char* from;     // the object CreateInstance is called on
    const char* service;  // the template's service line
    const char* instance;
    const char* descriptor;  // the new descriptor
    const char* serviceLine;
    const char* program;  // the base program and its copy
    const char* copy;
  } cases[] = {
      {"a plain service line", "abcrzd.ini", "Service=abcrzd.exe", "sales", "abcrzd_sales.ini",
       "Service=abcrzd_sales.exe", "abcrzd.exe", "abcrzd_sales.exe"},
      {"an instance's descriptor reads its template", "abcrzd_sales.ini", "Service=abcrzd.exe",
       "north", "abcrzd_north.ini", "Service=abcrzd_north.exe", "abcrzd.exe", "abcrzd_north.exe"},
      {"a line with \"_\" keeps up to it", "abcrzd.ini", "Service=abc_agent.exe", "east",
       "abcrzd_east.ini", "Service=abc_east.exe", "ABC.EXE", "abc_east.exe"},
      {"\"@\" leaves the line; the program is still copied", "abcrzd.ini",
       "Service=abcagent_@ZelTask@.exe", "west", "abcrzd_west.ini",
       "Service=abcagent_@ZelTask@.exe", "abcagent.exe", "abcagent_west.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(agents_);
    // The blanks around abc.cfg check that entries are trimmed. The [Later] section names the same
    // files again, because the renaming has to reach text outside [EditFiles] too.
    WriteTemplate("abcrzd.ini", "ABC",
                  std::string("[Agent]\n") + c.service +
                      "\n[EditFiles]\n  abc.cfg  \nabc_x.cfg\n; a comment\nQFNENV.cfg\nnotes\n"
                      "[Later]\nuses abc.cfg and notes\n");
    Write(c.program, "program");
    Write("abc.cfg", "cfg");
    Write("abc_x.cfg", "x");
    Write("notes", "bare");
    Write("QFNENV.cfg", "env");
    // The instance's descriptor has neither service line nor edit files, so whatever the new
    // descriptor holds of them must have been read from abcrzd.ini.
    if (std::string(c.from) != "abcrzd.ini")
      Write(c.from, "[Identity]\nZelProd=ABC\nZelTask=sales\n[Instance]\n");
    std::unique_ptr<svcagents::CAgentObject> made = Create(c.from, c.instance);
    ASSERT_NE(made, nullptr) << LogText();
    const std::string i = c.instance;
    std::string text = Read(c.descriptor);
    // The line breaks on both sides make this match a whole line and not a part of a longer one.
    EXPECT_NE(text.find("\nZelTask=" + i + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + std::string(c.serviceLine) + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("[Template]"), std::string::npos) << text;
    EXPECT_EQ(text.find("MaxTemplateNameSize"), std::string::npos) << text;
    // abc.cfg and abc_x.cfg both become abc_<i>.cfg, notes becomes notes_<i>; the rest stays.
    EXPECT_NE(text.find("[EditFiles]\nabc_" + i + ".cfg\nabc_" + i +
                        ".cfg\n; a comment\n"
                        "QFNENV.cfg\nnotes_" +
                        i + "\n[Later]\nuses abc_" + i + ".cfg and notes_" + i + "\n"),
              std::string::npos)
        << text;
    // abc.cfg and abc_x.cfg lead to the same target name; "cfg" and not "x" shows that the second
    // one did not overwrite the first.
    EXPECT_EQ(Read("abc_" + i + ".cfg"), "cfg");  // the first edit file's copy; not replaced
    EXPECT_EQ(Read("notes_" + i), "bare");
    // QFNENV.cfg keeps its name in the descriptor, so no copy may be made for it either.
    EXPECT_FALSE(Exists("QFNENV_" + i + ".cfg"));
    EXPECT_EQ(Read(c.copy), "program");
  }
}

TEST_F(InstancesCase, RefusedNamesAndExistingInstancesMakeNothing) {
  WriteTemplate("abcrzd.ini", "ABC", "Service=abcrzd.exe\n");
  Write("abcrzd.exe", "program");
  Write("abcrzd_taken.ini", "[Identity]\nZelTask=taken\n");
  Write("plain.ini", "[Identity]\nZelProd=ABC\nService=plain.exe\n");
  // Taken once before the loop: since no row may change anything, the same snapshot serves for
  // each of them.
  const std::map<std::string, std::string> before = Snapshot(agents_);
  struct Case {
    const char* from;
    std::string instance;
  } cases[] = {
      {"abcrzd.ini", "taken"},        // the descriptor exists
      {"abcrzd.ini", ""},             // empty
      {"abcrzd.ini", "../up"},        // outside the instance-name rule
      {"abcrzd.ini", "a b"},          //
      {"abcrzd.ini", "a/b"},          //
      {"abcrzd.ini", "elevenchars"},  // over the template's MaxTemplateNameSize of 10
      {"plain.ini", "sales"},         // no template or instance
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Create(c.from, c.instance), nullptr) << c.instance;
    // The whole directory is compared, so a refusal that comes too late, after a program or
    // descriptor was already written, fails here.
    EXPECT_EQ(Snapshot(agents_), before) << c.instance;
  }
  EXPECT_NE(LogText().find("instance name refused"), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("abcrzd_taken.ini exists"), std::string::npos) << LogText();
  // Exactly ten characters, the largest length the template allows, against the eleven refused
  // above.
  EXPECT_NE(Create("abcrzd.ini", "tenchars10"), nullptr);
}

TEST_F(InstancesCase, TheLongestNameAndTitleComeFromTheTemplateSection) {
  // The section name is matched without regard to case, an empty line does not end the section and
  // another header does, so the 5 under [Other] is not used. The title is what follows the first
  // "=", which keeps the second one in "Title=A". Without a usable size the result is 20.
  struct Case {
    const char* text;
    int size;
    const char* title;
  } cases[] = {
      {"[Identity]\nZelProd=ABC\n", 20, "unchanged"},
      {"[template]\n\nMaxTemplateNameSize=8\nTemplateSystemTitle=Title=A\n", 8, "Title=A"},
      {"[Template]\nTemplateSystemTitle=T\n[Other]\nMaxTemplateNameSize=5\n", 20, "T"},
      {" [Template]\nMaxTemplateNameSize=5\n", 20, "unchanged"},  // untrimmed line only
  };
  for (const Case& c : cases) {
    // The stream truncates the file, so each row's text replaces the last one.
    Write("t.ini", c.text);
    svcagents::CAgentObject agent(Path("t.ini"));
    std::string title = "unchanged";
    EXPECT_EQ(agent.GetMaxTemplateNameSize(&title), c.size) << c.text;
    EXPECT_EQ(title, c.title) << c.text;
  }
  svcagents::CAgentObject missing(Path("missing.ini"));
  // A caller that wants only the size may pass null for the title, and a file that does not exist
  // gives the same 20.
  EXPECT_EQ(missing.GetMaxTemplateNameSize(nullptr), 20);
}

TEST_F(InstancesCase, PathsOutsideTheTemplatesDirectoryAreNotUsed) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "secret.cfg") << "outside";
  // Two ways out of the directory are tried by the edit files: "..", and a linked directory whose
  // path looks as if it lay inside.
  fs::create_symlink(outside, agents_ / "linked");
  WriteTemplate("abcrzd.ini", "XRY",
                "Service=abcrzd.exe\n[EditFiles]\n../outside/secret.cfg\nlinked/secret.cfg\n");
  Write("abcrzd.exe", "program");
  // For product XRY, xrylocal.exe is copied for an instance, as the product files test shows. Here
  // it is a link whose target lies outside.
  fs::create_symlink(outside / "secret.cfg", agents_ / "xrylocal.exe");
  // Such a path is skipped and logged; it does not make the creation fail.
  ASSERT_NE(Create("abcrzd.ini", "sales"), nullptr) << LogText();
  // Nothing was written beside secret.cfg and its text is unchanged, so neither entry made a copy
  // through the link or the "..".
  EXPECT_EQ(Snapshot(outside), (std::map<std::string, std::string>{{"secret.cfg", "outside"}}));
  EXPECT_FALSE(Exists("xrylocal_sales.exe"));
  EXPECT_NE(LogText().find("skipped: it does not lie inside"), std::string::npos) << LogText();
}

TEST_F(InstancesCase, ProductFilesAreMadeAndRemoved) {
  // The files depend on product and version: qhg.xml is copied for V120 but not for V620. In that
  // copy AgentID takes the instance name and JVMProfilingPort the extra value 5005.
  struct Case {
    const char* pc;
    const char* version;
    std::vector<std::pair<std::string, std::string>> files;  // laid before
    std::vector<std::pair<std::string, std::string>> made;   // made for instance "sales"
  } cases[] = {
      {"QAV", "V620", {{"work/qavpcnfg", "work file"}}, {{"work/qavpcnfg_sales", "work file"}}},
      {"XRY",
       "V620",
       {{"xrylocal.exe", "local"}, {"xryremote.exe", "remote"}},
       {{"xrylocal_sales.exe", "local"}, {"xryremote_sales.exe", "remote"}}},
      {"QHG",
       "V120",
       {{"qhg.xml",
         "<a>\n <agent AgentID=\"x\" other=\"1\"/>\n <jvm JVMProfilingPort=\"1\"/>\n</a>\n"}},
       {{"qhg_sales.xml",
         "<a>\n <agent AgentID=\"sales\"\n <jvm JVMProfilingPort=\"5005\"\n</a>\n"}}},
      {"QHG", "V620", {{"qhg.xml", "<a/>\n"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pc) + " " + c.version);
    fs::remove_all(agents_);
    WriteTemplate("abcrzd.ini", c.pc, "Service=abcrzd.exe\n", c.version);
    Write("abcrzd.exe", "program");
    for (const auto& [name, text] : c.files) Write(name, text);
    const std::map<std::string, std::string> before = Snapshot(agents_);
    // The extra value is passed in each row, though only the qhg.xml result shows it.
    std::unique_ptr<svcagents::CAgentObject> made = Create("abcrzd.ini", "sales", "5005");
    ASSERT_NE(made, nullptr) << LogText();
    for (const auto& [name, text] : c.made) EXPECT_EQ(Read(name), text) << name;
    // A row without made files has nothing to read back, so the absence of the copy is checked
    // instead.
    if (c.made.empty()) {
      EXPECT_FALSE(Exists("qhg_sales.xml"));
    }
    // Ownership passes to the removal; made is empty afterwards and must not be used again.
    svcagents::DeleteInstanceFiles(std::move(made));
    // The snapshot dates from before the creation, so this checks both that the instance's files
    // are gone and that the template's files survived.
    EXPECT_EQ(Snapshot(agents_), before);
  }
}

TEST_F(InstancesCase, RemovalDeletesWhatTheCreationMadeAndNothingElse) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";
  struct Case {
    const char* what;
    const char* pc;
    const char* flags;  // the template's markers
  } cases[] = {
      {"an agent with instances", "ABC", "[Template]\n[Instance]\n"},
      // Without [Instance] the edit files keep their names: the template's stay on removal.
      {"a template without [Instance]", "ABC", "[Template]\n"},
      // A database agent's instances share the template's ENV file, which stays whole.
      {"a database agent", "QBV", "[Instance]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(agents_);
    // The markers decide which files an instance gets of its own, and the removal has to come to
    // the same decision, or it would delete files that belong to the template.
    Write("abcrzd.ini", std::string("[Identity]\nZelProd=") + c.pc + "\nZelTask=Primary\n" +
                            c.flags + "Service=abcrzd.exe\n[EditFiles]\nabc.cfg\n");
    Write("abcrzd.exe", "program");
    Write("abc.cfg", "cfg");
    Write(std::string(c.pc) + "ENV", "QFN_RAS1=ERROR >/logs/x.log\n");
    const std::map<std::string, std::string> before = Snapshot(agents_);
    std::unique_ptr<svcagents::CAgentObject> made = Create("abcrzd.ini", "sales");
    ASSERT_NE(made, nullptr) << LogText();
    EXPECT_TRUE(Exists("abcrzd_sales.ini"));
    EXPECT_TRUE(Exists("abcrzd_sales.exe"));
    // Only a template with [Instance] gets its edit files copied under the instance's name;
    // otherwise abc.cfg itself is shared.
    EXPECT_EQ(Exists("abc_sales.cfg"),
              std::string(c.flags).find("[Instance]") != std::string::npos);
    // QBV instances have no ENV file of their own, so the removal must leave QBVENV in place.
    EXPECT_EQ(Exists(std::string(c.pc) + "ENV_sales"), std::string(c.pc) != "QBV");
    EXPECT_EQ(Read(std::string(c.pc) + "ENV"), "QFN_RAS1=ERROR >/logs/x.log\n");
    // The site list the configuration would write, and a link planted as an instance file.
    std::ofstream(made->GetGlobalSitePath()) << "site";
    svcagents::DeleteInstanceFiles(std::move(made));
    // The site list written above was not there before either, so it has to go with the rest.
    EXPECT_EQ(Snapshot(agents_), before);
  }
  // A planted link named as the instance's ENV file is not followed.
  fs::remove_all(agents_);
  Write("abcrzd.ini", "[Identity]\nZelProd=ABC\nZelTask=Primary\n[Instance]\nService=abcrzd.exe\n");
  // Neither program nor ENV file is laid for this part, and the creation still succeeds without
  // them.
  std::unique_ptr<svcagents::CAgentObject> made = Create("abcrzd.ini", "sales");
  ASSERT_NE(made, nullptr);
  // Removing a path that does not exist is no error for fs::remove, so the name is free for the
  // link whether or not an ENV file was made.
  fs::remove(agents_ / "ABCENV_sales");
  fs::create_symlink(outside / "keep.txt", agents_ / "ABCENV_sales");
  svcagents::DeleteInstanceFiles(std::move(made));
  // The target's text shows that the removal neither emptied nor deleted the file behind the link.
  EXPECT_EQ(FileText(outside / "keep.txt"), "keep");
  EXPECT_FALSE(Exists("abcrzd_sales.ini"));
}

TEST_F(InstancesCase, TheHookMakesTheInstanceOfTheListedComponent) {
  WriteTemplate("abcrzd.ini", "ABC", "Service=abcrzd.exe\n");
  Write("abcrzd.exe", "program");
  svcbase::ComponentHooks hooks;
  svcagents::FillInstanceHook(&hooks);
  svcbase::ComponentView view;
  // The descriptor's path is the only field of the view that is filled in, and it is enough for
  // the hook to find the template.
  view.iniFile = Path("abcrzd.ini");
  EXPECT_TRUE(hooks.createInstance(view, "inst1"));
  EXPECT_TRUE(Exists("abcrzd_inst1.ini"));
  // The hook reports a refused creation as false, where CreateInstance gives a null pointer.
  EXPECT_FALSE(hooks.createInstance(view, "inst1"));  // it exists
}

}  // namespace
