// qplrunner against a temporary install (QUENDAL_HOME, CMakeLists.txt): the svcpanel
// double in INSTALLMOVANTA, a descriptor, the product's service file, environment file and
// program in MUDARN6, key files, services in a registry of the test's own. Password fields
// are scrambled and read back with the openssl program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qbscore/cry.h"
#include "qfn/safety.h"
#include "qreg/registry.h"
#include "qsvc/service_control.h"
#include "qtest/child_process.h"
#include "qtest/secret_forms.h"

// Runs the real qplrunner program as a child process and judges it by what it leaves behind: exit
// code, output, trace, files, registry keys and services. The Install environment builds a small
// product installation once, before the first test; each test then lays out the files it needs,
// calls Qplrunner and compares. Tests share that installation, its registry and the growing list
// of secrets, so a test that changes shared state puts it back or writes its own starting files
// first. Besides the results a test asks for, each run is checked for leftover temporary files and
// for secrets in its trace and standard error.
extern char** environ;

namespace {

const char kPassword[] = "s3cret pw!";
// Eight characters, because single DES takes a key of eight bytes; ToHex turns them into the 16
// digits the openssl program expects.
const std::string kDeployKey = "dk8chars";  // QPL_DEPLOY_KEY in CMakeLists.txt

// An unset variable reads as an empty string, so callers can join paths without testing for null.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
std::string Home() { return Env("QUENDAL_HOME"); }
std::string Agents() { return Home() + "/MUDARN6/"; }
std::string State() { return Home() + "/svcpanel/"; }
std::string Host() {
  // The buffer starts zeroed and its last byte is not offered to gethostname, so the name is
  // terminated even if it had to be cut.
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}
// An empty instance gives a name ending in _x9_.cfg. That is not the file of the default instance,
// which has no trailing underscore and is spelled out where it is needed.
std::string ConfigFile(const std::string& instance) {
  return Agents() + Host() + "_x9_" + instance + ".cfg";
}

// A missing file reads as an empty string. The comparisons of ciK.record before and after a run
// rely on this when nothing has been recorded yet.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
// A failure leaves this helper only; the calling test goes on.
void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  // The loop variable is unsigned so that bytes from 0x80 up do not become negative indexes. A
  // byte 0x6B gives digits[6] and digits[11], that is "6B".
  for (unsigned char c : bytes) hex += std::string{digits[c >> 4], digits[c & 15]};
  return hex;
}

// The stream format's escapes.
std::string Escape(const std::string& text) {
  // A backslash goes before each of the six special characters, so a=b becomes a\=b. Passwords in
  // stored form need it because of their braces and the padding at the end of base64 text.
  std::string out;
  for (char c : text) {
    if (std::string("[]{}=\\").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}
// The escaped value that follows key= in a stream, unescaped.
std::string ValueAfter(const std::string& stream, const std::string& key) {
  // Finds the first place where key= occurs. The value runs to the first blank that is not
  // escaped, and a backslash is dropped while the character after it is taken as it is:
  // Password=\{x\} followed by a blank gives {x}. A missing key gives an empty string.
  size_t at = stream.find(key + "=");
  if (at == std::string::npos) return "";
  std::string value;
  for (size_t i = at + key.size() + 1; i < stream.size() && stream[i] != ' '; ++i) {
    if (stream[i] == '\\' && i + 1 < stream.size()) ++i;
    value += stream[i];
  }
  return value;
}

std::string Openssl(const std::vector<std::string>& options, const std::string& input) {
  // An independent implementation of the scrambled form, so that an error shared by the program's
  // own two directions cannot hide. Single DES lives in the legacy provider, and naming one
  // provider means the default one has to be named as well. The key is given directly, with no
  // salt or derivation, and -A keeps the base64 on one line.
  std::vector<std::string> words = {Env("QPLRUNNER_OPENSSL"),
                                    "enc",
                                    "-des-ecb",
                                    "-provider",
                                    "legacy",
                                    "-provider",
                                    "default",
                                    "-nosalt",
                                    "-base64",
                                    "-A",
                                    "-K",
                                    ToHex(kDeployKey)};
  // Extra options go in at position 2, behind the program and enc, so that -d is read as an option
  // of enc.
  words.insert(words.begin() + 2, options.begin(), options.end());
  std::optional<std::string> out = qtest::RunProgram(words, input);
  // A text in place of an exception; the test that begins with scrambling compares against it
  // before going on.
  if (!out) return "<openssl failed>";
  while (!out->empty() && out->back() == '\n') out->pop_back();
  return *out;
}

// Texts that must never show in a trace or on standard error.
std::vector<std::string>& Secrets() {
  // One list for the whole test process. Tests add the ciphered texts they make, and from then on
  // later runs, in other tests too, are searched for them.
  static std::vector<std::string> secrets = {kPassword, kDeployKey};
  return secrets;
}

// The code stays -1 for a child that did not exit normally.
struct Result {
  int code = -1;
  std::string out, err, trace;
};

// Names in unset are dropped from the inherited environment before set is appended. To replace a
// variable, list it in both, as the long-locale test does with LANG.
struct RunOptions {
  std::vector<std::string> set;    // NAME=value for the child only
  std::vector<std::string> unset;  // names the child must not have
  std::string program;             // another copy of the program
};

// Runs the program with full trace; afterwards the private temporary directory must be
// empty and neither the trace nor standard error may hold a secret.
Result Qplrunner(const std::vector<std::string>& arguments, const std::string& input = "",
                 const RunOptions& options = {}) {
  // The counter gives each run its own directory, so the input, output, error and trace files of
  // earlier runs stay there to look at until the next start of the tests.
  static int run = 0;
  std::string dir = Env("QUENDAL_TEST_ROOT") + "/runs/" + std::to_string(++run) + "/";
  Shell("mkdir -p " + qfn::ShellQuote(dir));
  // Input and output pass through files, not pipes, so the child meets an end of input and cannot
  // block on a full pipe while this process waits for it.
  Write(dir + "in", input);
  std::vector<std::string> words = {options.program.empty() ? Env("QPLRUNNER_PROGRAM")
                                                            : options.program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The defaults of the program's own apply unless a test sets them.
  std::vector<std::string> removed = {"KEYFILE_DIR", "PXURTE_DIR", "QFN_RAS1", "QFN_TRACE_FILE"};
  removed.insert(removed.end(), options.unset.begin(), options.unset.end());
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Only the part before the equals sign is compared, so removing LANG does not remove LANGUAGE.
    std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const std::string& r : removed) drop = drop || r == name;
    if (!drop) entries.push_back(entry);
  }
  // The inherited trace settings were removed above, so these are the only ones the child sees.
  entries.push_back("QFN_RAS1=ALL");
  entries.push_back("QFN_TRACE_FILE=" + dir + "trace");
  entries.insert(entries.end(), options.set.begin(), options.set.end());
  std::vector<char*> argv, envp;
  // The two arrays point into words and entries, so neither may change from here until the child
  // has started. Both end with the null pointer execve requires.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open((dir + "in").c_str(), O_RDONLY);
    int out = open((dir + "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((dir + "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argv[0], argv.data(), envp.data());
    // Reached only if execve failed. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which would otherwise run or be flushed twice.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result result;
  // A child killed by a signal has no exit code and becomes -1, which the check below reports.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = Read(dir + "out");
  result.err = Read(dir + "err");
  result.trace = Read(dir + "trace");
  std::string what = arguments.empty() ? "" : arguments[0];
  EXPECT_EQ(result.code == -1, false) << what << " did not end by itself";
  // The child inherits TMPDIR. The option -A lists hidden files too, so a leftover whose name
  // starts with a dot is also noticed.
  FILE* ls = popen(("ls -A " + qfn::ShellQuote(Env("TMPDIR"))).c_str(), "r");
  char line[512];
  std::string left;
  while (fgets(line, sizeof line, ls)) left += line;
  pclose(ls);
  EXPECT_EQ(left, "") << what << ": files left in the temporary directory";
  // Code 1 stands for a command line that was refused; such a run is not required to have written
  // a trace.
  if (result.code != 1) {
    EXPECT_FALSE(result.trace.empty()) << what << ": no trace written";
  }
  // Standard output is left out on purpose: a get prints the password fields there in their
  // scrambled form.
  for (const std::string& secret : Secrets()) {
    EXPECT_FALSE(Contains(result.trace, secret)) << what << ": the trace shows " << secret;
    EXPECT_FALSE(Contains(result.err, secret)) << what << ": standard error shows " << secret;
  }
  return result;
}

// Registers a service as the service layer expects to find it. The sizes are in bytes: 4 for the
// number, and 12 for the 11 characters of LocalSystem with their terminator.
void AddService(const std::string& name, uint32_t type) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE,
                           ("SYSTEM\\CurrentControlSet\\Services\\" + name).c_str(), &key),
            0);
  QREG_SetValue(key, "Type", QREG_DWORD, &type, 4);
  QREG_SetValue(key, "ObjectName", QREG_SZ, "LocalSystem", 12);
  QREG_CloseKey(key);
}
void AddKey(const std::string& path) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), &key), 0) << path;
  QREG_CloseKey(key);
}
// The key is opened only to see whether it is there, and closed again at once.
bool KeyExists(const std::string& path) {
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), QREG_KEY_READ, &key) != 0) return false;
  QREG_CloseKey(key);
  return true;
}

// The property A under basic matters to the default-instance test: the panel double reports A and
// OTHER there, and only A, which the descriptor declares, reaches the stream.
const char kDescriptor[] =
    "<agentConfig><id>x9</id><productDescription>Example agent</productDescription>"
    "<section name='basic'><property name='A' type='text'/></section>"
    "<section name='DB'><keyProperty name='db' type='text'/><property name='user' type='text'/>"
    "<repeatable><sectionLabel>Databases</sectionLabel><idLabel>Database</idLabel></repeatable></"
    "section>"
    "</agentConfig>";
// The log name appears twice in capitals and once in small letters. A new instance's copy renames
// the first two and leaves the third, so the text also pins down that the replacement looks at
// letter case.
const char kEnvironmentFile[] =
    "QFN_RAS1=ERROR\r\nQFN_TRACE_FILE=logs\\KX9RAS1.LOG\r\nCOPY=KX9RAS1.LOG kx9ras1.log\r\n";

// Builds the installation the tests share. The old one is wiped first, then directories, product
// files, registry and key file are made in turn; the directories have to exist before anything is
// written into them.
class Install : public testing::Environment {
 public:
  void SetUp() override {
    std::string home = qfn::ShellQuote(Home());
    Shell("mkdir -p " + qfn::ShellQuote(Env("QUENDAL_TEST_ROOT")));
    Shell("rm -rf " + home + " " + qfn::ShellQuote(Env("TMPDIR")) + " " +
          qfn::ShellQuote(Env("QUENDAL_TEST_ROOT") + "/runs") + " && mkdir -p " + home +
          "/MUDARN6 " + home + "/INSTALLMOVANTA " + home + "/keyfiles " + home + "/svcpanel " +
          qfn::ShellQuote(Env("TMPDIR")));
    Shell("cp " + qfn::ShellQuote(Env("QUENDAL_SOURCE_DIR") + "/tests/peers/svcpanel/svcpanel") +
          " " + home + "/INSTALLMOVANTA/svcpanel");
    // From the product's own files only; inst3 gets its files from a put, so its creation can be
    // observed.
    Write(Agents() + "x9_dd_062000000.xml", kDescriptor);
    Write(Agents() + "kx9rzd.ini",
          "[Identity]\r\nZelProd=KX9\r\nZelVers=Ver620\r\nQvrVers=V620\r\n");
    Write(Agents() + "KX9ENV", kEnvironmentFile);
    Write(Agents() + "kx9rzd.exe", "#!/bin/sh\nexit 0\n");
    chmod((Agents() + "kx9rzd.exe").c_str(), 0755);
    // The instance inst1 exists from the start, so the tests that put to it by MSN need no
    // creation step.
    Write(Agents() + "kx9rzd_inst1.ini",
          "[Identity]\nZelTask=inst1\n[Services]\nAdd=A\n[A]\nName=kx9rzd_@ZelTask@\n");
    Write(Env("QSVC_ACCOUNTS"), "");
    // Keys and logon rights of an earlier run would change what the tests find, so both files go
    // before the services are added.
    std::remove(Env("QUENDAL_REGISTRY_DB").c_str());
    std::remove(Env("QSVC_LOGON_RIGHTS").c_str());
    AddService("kx9rzd_inst1", 0x110);
    AddService("kx9rzd_inst3", 0x110);
    // The key file the stored form is enciphered with, as the program will find it.
    setenv("KEYFILE_DIR", (Home() + "/keyfiles").c_str(), 1);
    setenv("PXURTE_DIR", (Home() + "/lib").c_str(), 1);
    std::string key(32, '\0');
    // 32 distinct bytes that all fit: the last is 0x41 + 31 * 5 = 220. The key has to be in place
    // before the first password field is stored.
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(0x41 + i * 5);
    ASSERT_EQ(CRY_SetKey("AES256", reinterpret_cast<const unsigned char*>(key.data()), 32), 0);
  }
};
// Registered during static initialization, so SetUp runs before the first test. The framework
// takes ownership of the object and deletes it.
testing::Environment* const install = testing::AddGlobalTestEnvironment(new Install);

TEST(Qplrunner, CommandLinesMsnsAndExitCodes) {
  const std::string usage = "Usage (where MSN is the Managed System Name):\n";
  // Code 1 means that the command line itself is wrong, code 2 that the MSN in it cannot be used.
  // Accepted names show how an MSN is taken apart: with three or more parts the first is the
  // instance, with two parts there is none and an empty line is printed.
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string out;
    std::string err;  // the beginning of standard error
  } cases[] = {
      {{"-g"}, 1, "", usage},
      {{"-get", "-pc", "x9"}, 1, "", usage},
      {{"-x", "-pc", "x9"}, 1, "", "Unknown switch: -x.\n"},
      {{"-s", "x9"}, 1, "", "Unknown switch: -s.\n"},
      {{"-r", "-pc", "x9"}, 1, "", usage},
      {{"-i", "inst1:host:NT", "x9", "-pc"}, 1, "", usage},
      {{"-g", "a:b:c", "-pc", "x9", "more"}, 1, "", usage},
      {{"-setMalvo", "x9", "x9"}, 1, "", usage},
      {{"-i", "inst1:host:NT", "-pc", "X9"}, 1, "", usage},
      {{"-i", "inst1:host:NT", "-pc", "../"}, 1, "", usage},
      {{"-setMalvo", "x"}, 1, "", usage},
      {{"-i", "inst1:host:NT", "-pc", "x9"}, 0, "inst1\n", ""},
      {{"-i", "host:NT", "-pc", "x9"}, 0, "\n", ""},
      {{"-i", "a:b:c:d", "-pc", "x9"}, 0, "a\n", ""},
      {{"-i", "host", "-pc", "x9"}, 2, "", "Error line("},
      {{"-i", "host:", "-pc", "x9"}, 2, "", "Error line("},
      {{"-i", "../x:host:NT", "-pc", "x9"}, 2, "", "Error line("},
      {{"-i", "in$t:host:NT", "-pc", "x9"}, 2, "", "Error line("},
      {{"-i", "a.b:host:NT", "-pc", "x9"}, 2, "", "Error line("},
      {{"-g", "host", "-pc", "x9"}, 2, "", "Error line("},
      {{"-r", "host:XY", "-pc", "x9"}, 2, "", "Error line("},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.arguments) line += a + " ";
    Result r = Qplrunner(c.arguments);
    EXPECT_EQ(r.code, c.code) << line << r.err;
    EXPECT_EQ(r.out, c.out) << line;
    // Only as many characters as the row gives are compared, so an empty expectation says nothing
    // about standard error.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << line;
    if (c.err == usage) {
      // The prefix alone would accept a text cut short. Changing the usage text means changing
      // this size.
      EXPECT_EQ(r.err.size(), 694u) << line << ": the whole usage text";
    }
  }
  // One bad MSN is reported twice, by two messages with different wording, and both must be there.
  Result bad = Qplrunner({"-i", "host:", "-pc", "x9"});
  EXPECT_TRUE(Contains(bad.err, "): Invalid MSN format: host:\n")) << bad.err;
  EXPECT_TRUE(Contains(bad.err, "): Invalid format for MSN: host:.\n")) << bad.err;
}

// A locale name whose base name is longer than the locale layer takes (131 characters) once
// emptied every text the program converted, so that a valid command line printed the
// usage text; well-formed text no longer needs the locale.
TEST(Qplrunner, ALocaleNameTooLongForTheLocaleLayerLeavesTextsAsTheyAre) {
  RunOptions longLocale;
  // 200 characters are well over the limit of 131. LANG is also in the unset list, so the child
  // gets this value alone, and the other names go because they would take precedence over it.
  longLocale.set = {"LANG=en_US_" + std::string(200, 'X') + ".UTF-8"};
  longLocale.unset = {"LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"};
  Result r = Qplrunner({"-i", "inst1:host:NT", "-pc", "x9"}, "", longLocale);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "inst1\n");
  EXPECT_EQ(r.err, "");
  Result bad = Qplrunner({"-i", "host:", "-pc", "x9"}, "", longLocale);
  EXPECT_EQ(bad.code, 2);
  EXPECT_TRUE(Contains(bad.err, "): Invalid MSN format: host:\n")) << bad.err;
}

// The road of one instance: created by a put with a scrambled password, read back by a
// get, removed twice.
// What the dynamic loader maps before main: the configuration classes and the services
// they use, not the agent framework, transport, RPC, the cipher, TLS and PAM libraries,
// SQLite or ICU; those come, if at all, with the request that needs them (the first
// password field, the first logon, the first registry value, the first text that is not
// well-formed UTF-8).
TEST(Qplrunner, StartsWithoutTheFrameworkOrTheCipherLibraries) {
  // With this variable set, the dynamic loader prints the libraries it maps and ends without
  // running main. It is set in this process because the child takes it from here.
  setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
  std::optional<std::string> loaded = qtest::RunProgram({Env("QPLRUNNER_PROGRAM")}, "");
  // Taken back before the first assertion, which could leave the test early; otherwise each later
  // child would list its libraries instead of running.
  unsetenv("LD_TRACE_LOADED_OBJECTS");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(Contains(*loaded, "libqplprobe.so")) << *loaded;
  EXPECT_TRUE(Contains(*loaded, "libqplclass.so")) << *loaded;
  // The entry libicu has no ending, so it matches any of the ICU libraries. The searches above
  // include the ending .so, which keeps libqplclassicu.so from passing for libqplclass.so.
  for (const char* library : {"libQPL.so", "libQGN.so", "libQBSCORE.so", "libQRP.so", "libQTR.so",
                              "libssl.so", "libcrypto.so", "libpam.so", "libsqlite3.so", "libicu",
                              "libQLCTEXT.so", "libqregstore.so", "libqplclassicu.so"})
    EXPECT_FALSE(Contains(*loaded, library)) << library << " in\n" << *loaded;
}

TEST(Qplrunner, AnInstanceIsCreatedReadAndRemoved) {
  ASSERT_EQ(access(Env("QPLRUNNER_OPENSSL").c_str(), X_OK), 0) << "the openssl program is missing";
  const std::string scrambled_text = Openssl({}, kPassword);
  ASSERT_NE(scrambled_text, "<openssl failed>");
  const std::string scrambled = "{DES:none:a}" + scrambled_text;
  // The text is listed without its prefix, since only the ciphered part is secret.
  Secrets().push_back(scrambled_text);
  // The instance's key gets a branch three levels deep and one beside it, to show that removal
  // takes the whole tree. The key named other must outlive it.
  AddKey("SOFTWARE\\Quendal\\Kx9\\Ver620\\inst3\\a\\b\\c");
  AddKey("SOFTWARE\\Quendal\\Kx9\\Ver620\\inst3\\d");
  AddKey("SOFTWARE\\Quendal\\Kx9\\Ver620\\other");
  // Two password fields, one in an ordinary section and one for the service's logon. The braces
  // and equals signs of the scrambled text have to be escaped, or they would end the entry early.
  const std::string stream =
      "INSTANCE=inst3 [\n\tSECTION=DB:db1 [ { user=dbuser }  { Password=" + Escape(scrambled) +
      " }  ]\n\tSECTION=_WIN32_STARTUP_ [ { Username=root }  { Password=" + Escape(scrambled) +
      " }  ]\n]\n";

  // A put without an MSN takes the instance from the stream and creates it; the files, record and
  // service checked below are the result.
  Result put = Qplrunner({"-p", "-pc", "x9"}, stream);
  ASSERT_EQ(put.code, 0) << put.err;
  std::string stored_file = Read(ConfigFile("inst3"));
  // The first Password in the file is the one of section DB, as start-up sections are not stored.
  std::string stored = ValueAfter(stored_file, "Password");
  // Searching backwards from position 0 can only match at the very start, so this asks whether the
  // text begins with the prefix.
  ASSERT_EQ(stored.rfind("{AES256:keyfile:a}", 0), 0u) << stored_file;
  // From here on the stored form must not show in a trace either.
  Secrets().push_back(stored.substr(stored.find('}') + 1));
  EXPECT_FALSE(Contains(stored_file, "DES")) << stored_file;
  EXPECT_FALSE(Contains(stored_file, "_WIN32_STARTUP_")) << "the file keeps no start-up section";
  unsigned char* clear = nullptr;
  uint32_t clear_length = 0;
  // The password was scrambled with DES on the way in and must be readable with the key file now,
  // so the program has changed its form, not only the label in front.
  ASSERT_EQ(CRY_Decrypt(stored.data(), static_cast<uint32_t>(stored.size()), &clear, &clear_length),
            0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(clear), clear_length), kPassword);
  CRY_Free(clear);

  EXPECT_EQ(Read(Agents() + "kx9rzd_inst3.ini"),
            Read(Env("QUENDAL_SOURCE_DIR") + "/deploy/config/tests/fixtures/kx9rzd_inst3.ini"));
  EXPECT_EQ(Read(Agents() + "KX9ENV_inst3"),
            "QFN_RAS1=ERROR\r\nQFN_TRACE_FILE=logs\\KX9RAS1_inst3.log\r\nCOPY=KX9RAS1_inst3.log "
            "kx9ras1.log\r\n");
  EXPECT_EQ(Read(Agents() + "kx9rzd_inst3.exe"), "#!/bin/sh\nexit 0\n");
  // The double records its arguments: product, service file and instance in one word joined by
  // tildes, then the second switch.
  EXPECT_EQ(Read(State() + "ciK.record"),
            "-ciKx9~" + Agents() + "kx9rzd_inst3.ini~inst3\n-nc:\\nofile.txt\n");
  // The product's service file written by Install has no such property. The message is expected,
  // and the put succeeds all the same.
  EXPECT_TRUE(Contains(put.err, "unable to find property: QvrVRML")) << put.err;
  std::optional<qsvc::ServiceInfo> service = qsvc::Lookup("kx9rzd_inst3");
  ASSERT_TRUE(service.has_value());
  // The stream said only root; the program puts the local host's prefix in front before storing
  // the account.
  EXPECT_EQ(service->account, ".\\root") << "the local-host form";
  EXPECT_EQ(service->type & qsvc::kInteractive, 0u) << "the interactive bit is cleared";

  Result get = Qplrunner({"-g", "inst3:host:NT", "-pc", "x9"});
  ASSERT_EQ(get.code, 0) << get.err;
  EXPECT_EQ(get.out.rfind("INSTANCE=inst3 [", 0), 0u) << get.out;
  // The literal stands for two backslashes in the stream, which is the escaped form of the single
  // one in the account.
  EXPECT_TRUE(Contains(get.out, "Username=.\\\\root")) << get.out;
  std::string back = ValueAfter(get.out, "Password");
  ASSERT_EQ(back.rfind("{DES:none:a}", 0), 0u) << get.out;
  // The prefix {DES:none:a} is 12 characters long, so the ciphered text starts at 12. Reading it
  // with the openssl program closes the circle: scrambled, stored under the key file, scrambled
  // again.
  EXPECT_EQ(Openssl({"-d"}, back.substr(12) + "\n"), kPassword);
  EXPECT_TRUE(Contains(get.out, "user=dbuser")) << "other values pass unchanged";

  // A file for the empty instance name is laid out as bait: a removal whose MSN names no instance
  // must stop with code 2 before it touches files or keys.
  Write(ConfigFile(""), "INSTANCE= [\n]\n");
  Result no_instance = Qplrunner({"-r", "host:XY", "-pc", "x9"});
  EXPECT_EQ(no_instance.code, 2);
  EXPECT_TRUE(KeyExists("SOFTWARE\\Quendal\\Kx9\\Ver620\\other")) << "nothing removed";
  EXPECT_TRUE(KeyExists("SOFTWARE\\Quendal\\Kx9\\Ver620\\inst3"));
  EXPECT_TRUE(Exists(ConfigFile("")));

  Result remove = Qplrunner({"-r", "inst3:host:NT", "-pc", "x9"});
  EXPECT_EQ(remove.code, 0) << remove.err;
  for (const char* gone : {"kx9rzd_inst3.ini", "KX9ENV_inst3", "kx9rzd_inst3.exe"})
    EXPECT_FALSE(Exists(Agents() + gone)) << gone;
  EXPECT_FALSE(Exists(ConfigFile("inst3")));
  EXPECT_FALSE(KeyExists("SOFTWARE\\Quendal\\Kx9\\Ver620\\inst3")) << "the key with its subkeys";
  EXPECT_TRUE(KeyExists("SOFTWARE\\Quendal\\Kx9\\Ver620\\other"));
  EXPECT_FALSE(qsvc::Lookup("kx9rzd_inst3").has_value());

  Result again = Qplrunner({"-r", "inst3:host:NT", "-pc", "x9"});
  // A second removal finds nothing left. It does not stop at the first missing piece: the three
  // files, the registry key and the configuration file each get their message in the same run.
  EXPECT_EQ(again.code, 3);
  for (const std::string& missing :
       {"): Unable to delete file: " + Agents() + "kx9rzd_inst3.ini\n",
        "): Unable to delete file: " + Agents() + "KX9ENV_inst3\n",
        "): Unable to delete file: " + Agents() + "kx9rzd_inst3.exe\n",
        std::string("): Unable to delete registry key: SOFTWARE\\Quendal\\Kx9\\Ver620\\inst3\n"),
        "Instance, inst3, not found for product x9.\nThe file, " + ConfigFile("inst3") +
            ", does not exist.\n"})
    EXPECT_TRUE(Contains(again.err, missing)) << missing << "\nin\n" << again.err;
}

TEST(Qplrunner, APutMergesIntoTheInstanceTheMsnNames) {
  Write(ConfigFile("inst1"), "INSTANCE=inst1 [\n\tSECTION=S [ { a=1 }  ]\n]\n");
  // The record is kept to show later that no call for creating an instance was added to it.
  std::string calls_before = Read(State() + "ciK.record");

  // The stream says inst2 but the MSN says inst1, and the MSN decides: section T lands beside S in
  // inst1's file, and no file for inst2 appears.
  Result renamed = Qplrunner({"-p", "inst1:host:NT", "-pc", "x9"},
                             "INSTANCE=inst2 [\n\tSECTION=T [ { b=2 }  ]\n]\n");
  EXPECT_EQ(renamed.code, 0) << renamed.err;
  EXPECT_EQ(Read(ConfigFile("inst1")),
            "INSTANCE=inst1 [\n\tSECTION=S [ { a=1 }  ]\n\tSECTION=T [ { b=2 }  ]\n]\n");
  EXPECT_FALSE(Exists(ConfigFile("inst2")));
  EXPECT_EQ(Read(State() + "ciK.record"), calls_before) << "with an MSN no instance is created";
  // This stream has no start-up section. The interactive bit is set afterwards, whereas the put
  // that named the account root cleared it.
  EXPECT_EQ(qsvc::Lookup("kx9rzd_inst1")->type & qsvc::kInteractive, qsvc::kInteractive)
      << "the account read back is applied unchanged";

  // FULL_CONFIG as the first line turns the merge into a replacement, so S and T are gone and only
  // U is left.
  Result full = Qplrunner({"-p", "inst1:host:NT", "-pc", "x9"},
                          "FULL_CONFIG\nINSTANCE=inst1 [\n\tSECTION=U [ { c=3 }  ]\n]\n");
  EXPECT_EQ(full.code, 0) << full.err;
  EXPECT_EQ(Read(ConfigFile("inst1")), "INSTANCE=inst1 [\n\tSECTION=U [ { c=3 }  ]\n]\n")
      << "nothing merged";

  // The same word as a value must not have that effect: U stays and V is added.
  Result partial = Qplrunner({"-p", "inst1:host:NT", "-pc", "x9"},
                             "INSTANCE=inst1 [\n\tSECTION=V [ { d=FULL_CONFIG }  ]\n]\n");
  EXPECT_EQ(partial.code, 0) << partial.err;
  EXPECT_EQ(Read(ConfigFile("inst1")),
            "INSTANCE=inst1 [\n\tSECTION=U [ { c=3 }  ]\n\tSECTION=V [ { d=FULL_CONFIG }  ]\n]\n");

  // There is neither a configuration file nor a service file for inst9, yet the get builds an
  // instance by that name and adds the start-up section.
  Result missing = Qplrunner({"-g", "inst9:host:NT", "-pc", "x9"});
  EXPECT_EQ(missing.code, 0) << "a get without a configuration file still gives a stream";
  EXPECT_EQ(missing.out.rfind("INSTANCE=inst9 [", 0), 0u) << missing.out;
  EXPECT_TRUE(Contains(missing.out, "SECTION=_WIN32_STARTUP_")) << missing.out;

  // An account without a password is refused with its own code, 10, and the service keeps
  // LocalSystem, as AddService had set it.
  Result no_password = Qplrunner(
      {"-p", "inst1:host:NT", "-pc", "x9"},
      "FULL_CONFIG\nINSTANCE=inst1 [\n\tSECTION=_WIN32_STARTUP_ [ { Username=root }  ]\n]\n");
  EXPECT_EQ(no_password.code, 10);
  EXPECT_TRUE(Contains(no_password.err, "): No password specified\n")) << no_password.err;
  EXPECT_EQ(qsvc::Lookup("kx9rzd_inst1")->account, "LocalSystem")
      << "the account is left as it was";
}

// An agent without instances: its basic settings come from and go to the configuration
// program, beside the configuration file of the default instance.
TEST(Qplrunner, TheDefaultInstanceCarriesTheBasicSettings) {
  // The default instance's file has no instance part, so its name is put together here and not by
  // ConfigFile.
  Write(Agents() + Host() + "_x9.cfg", "INSTANCE= [\n\tSECTION=S [ { a=1 }  ]\n]\n");
  // What the double will report for x9. OTHER is not declared in the descriptor.
  Write(State() + "z_x9.txt", "[Prompts]\r\nA=7\r\nOTHER=9\r\n");
  // Removed so that the record read after the put can only come from that put.
  std::remove((State() + "c_x9.record").c_str());

  Result get = Qplrunner({"-g", "-pc", "x9"});
  EXPECT_EQ(get.code, 0) << get.err;
  EXPECT_EQ(
      get.out.rfind("INSTANCE= [\n\tSECTION=S [ { a=1 }  ]\n\tSECTION=basic [ { A=7 }  ]\n", 0), 0u)
      << get.out;

  Result put = Qplrunner({"-p", "-pc", "x9"}, "INSTANCE= [\n\tSECTION=basic [ { A=8 }  ]\n]\n");
  EXPECT_EQ(put.code, 0) << put.err;
  // The basic settings are handed over as an answer file under a [Prompts] line, with a blank
  // behind each value.
  EXPECT_EQ(Read(State() + "c_x9.record"), "[Prompts]\r\nA=8 \r\n");
  EXPECT_FALSE(Exists(Agents() + "kx9rzd_.ini")) << "no instance without a name";

  // Makes the double end with code 3, which the program turns into its own code 7. The file is
  // removed straight after the run, or later tests would meet the same refusal.
  Write(State() + "c_exit", "3");
  Result refused = Qplrunner({"-p", "-pc", "x9"}, "INSTANCE= [\n\tSECTION=basic [ { A=9 }  ]\n]\n");
  std::remove((State() + "c_exit").c_str());
  EXPECT_EQ(refused.code, 7);
  EXPECT_TRUE(Contains(refused.err, "): Unable to write out basic section\n")) << refused.err;
}

// A product that ships only k<pc>agent.exe and no environment file: the copy is named
// with "agent_", creation stops there, and the put still stores the configuration.
TEST(Qplrunner, InstanceCreationStopsAtTheFirstMissingPiece) {
  Write(Agents() + "y2_dd_1.xml", "<agentConfig><id>y2</id><section name='S'/></agentConfig>");
  Write(Agents() + "ky2agent.exe", "#!/bin/sh\n");
  // A mode that differs from the other program's 0755, so that a copy made with some fixed mode
  // would be noticed below.
  chmod((Agents() + "ky2agent.exe").c_str(), 0750);
  std::string calls_before = Read(State() + "ciK.record");

  Result put = Qplrunner({"-p", "-pc", "y2"}, "INSTANCE=one [\n\tSECTION=S [ { k=v }  ]\n]\n");
  EXPECT_EQ(put.code, 0) << "creation does not decide the put's code: " << put.err;
  struct stat copy {};
  // The program file is copied first. Reading KY2ENV fails next, and that is where creation ends:
  // the service file and the call to the double would have come later.
  ASSERT_EQ(stat((Agents() + "ky2agent_one.exe").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_mode & 0777, 0750u) << "the copy runs as its source does";
  EXPECT_FALSE(Exists(Agents() + "ky2rzd_one.exe"));
  EXPECT_TRUE(Contains(
      put.err, "): Error reading file: " + Agents() + "KY2ENV. Error: No such file or directory\n"))
      << put.err;
  EXPECT_FALSE(Exists(Agents() + "ky2rzd_one.ini")) << "no service file after a failed step";
  EXPECT_EQ(Read(State() + "ciK.record"), calls_before) << "nothing registered";
  // The configuration is stored whether or not the instance could be created.
  EXPECT_EQ(Read(Agents() + Host() + "_y2_one.cfg"),
            "INSTANCE=one [\n\tSECTION=S [ { k=v }  ]\n]\n");
}

TEST(Qplrunner, StreamsAndPasswordFieldsThatCannotBeTakenStoreNothing) {
  // This file is used after the loop, where it is written anew with a password field in stored
  // form.
  Write(ConfigFile("inst4"), "INSTANCE=inst4 [\n\tSECTION=S [ { a=1 }  ]\n]\n");
  struct Case {
    const char* what;
    std::string stream;
    std::vector<std::string> unset;
    const char* message;
  } cases[] = {
      {"not a stream", "garbage", {}, "Error parsing config stream"},
      {"an instance name unfit for a file name",
       "INSTANCE=../x [\n]\n",
       {},
       "Error parsing config stream"},
      {"no deploy key",
       "INSTANCE=inst5 [\n\tSECTION=S [ { pw=\\{DES:none:a\\}AAAAAAAAAAA\\= }  ]\n]\n",
       {"QPL_DEPLOY_KEY"},
       "Unable to convert a password field"},
      {"a scrambled text that does not decipher",
       "INSTANCE=inst5 [\n\tSECTION=S [ { pw=\\{DES:none:a\\}AAAA }  ]\n]\n",
       {},
       "Unable to convert a password field"},
  };
  for (const Case& c : cases) {
    // The braces fill the options in order: nothing set, the row's names unset, and the usual
    // program. The third row's text decodes to 8 bytes, a whole DES block, so only the missing key
    // stands in its way; the fourth decodes to 3 bytes, which is no whole block.
    Result r = Qplrunner({"-p", "-pc", "x9"}, c.stream, {{}, c.unset, ""});
    EXPECT_EQ(r.code, 4) << c.what << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.what << r.err;
    EXPECT_TRUE(Contains(r.err, "Error getting config to store.")) << c.what;
    // Neither file may exist: the fields are converted before anything is stored or created, so a
    // failure leaves no half-made inst5.
    EXPECT_FALSE(Exists(ConfigFile("inst5"))) << c.what;
    EXPECT_FALSE(Exists(Agents() + "kx9rzd_inst5.ini")) << c.what << ": no instance created";
  }

  char* text = nullptr;
  uint32_t length = 0;
  // One is subtracted from the size to leave out the terminating zero, which is not part of the
  // password.
  ASSERT_EQ(CRY_Encrypt(reinterpret_cast<const unsigned char*>(kPassword), sizeof kPassword - 1,
                        &text, &length, "default", "default"),
            0);
  // Copied by length before the cipher's buffer is given back below.
  std::string stored(text, length);
  CRY_Free(text);
  Write(ConfigFile("inst4"),
        "INSTANCE=inst4 [\n\tSECTION=S [ { pw=" + Escape(stored) + " }  ]\n]\n");
  Result no_key = Qplrunner({"-g", "inst4:host:NT", "-pc", "x9"}, "", {{}, {"QPL_DEPLOY_KEY"}, ""});
  // The way out fails like the way in, but with code 6: the stored field can be read, yet without
  // the deploy key it cannot be scrambled for the stream.
  EXPECT_EQ(no_key.code, 6);
  EXPECT_EQ(no_key.out, "") << "no stream with a field in the wrong form";
}

TEST(Qplrunner, MonitoringServerSettingsAreCopiedFromTheOsAgent) {
  const char* keys[] = {"MALVOCONNECT",
                        "NETWORKPROTOCOL",
                        "COMMENT",
                        "HOSTNAME",
                        "FIREWALL",
                        "BK1NETWORKPROTOCOL",
                        "PORTNUMBER",
                        "BK2NETWORKPROTOCOL",
                        "CELLNAME",
                        "NETNAME",
                        "LUNAME",
                        "LOGMODE",
                        "IPPIPEPORTNUMBER",
                        "FTO",
                        "MIRROR",
                        "FIREWALL2",
                        "HSNETWORKPROTOCOL",
                        "BK1HSNETWORKPROTOCOL",
                        "BK2HSNETWORKPROTOCOL",
                        "HSPORTNUMBER",
                        "HSNETNAME",
                        "HSLUNAME",
                        "HSLOGMODE",
                        "HSIPPIPEPORTNUMBER",
                        "PRIMARYIP"};
  // OTHER is in the report but not among the copied settings, so it must be missing from what is
  // handed on.
  std::string report = "[Prompts]\r\nOTHER=1\r\n";
  // Each value repeats its key. That keeps similar names apart in the search below:
  // NETNAME=v_NETNAME does not occur inside HSNETNAME=v_HSNETNAME.
  for (const char* key : keys) report += std::string(key) + "=v_" + key + "\r\n";
  Write(State() + "z_mz.txt", report);
  std::remove((State() + "c_y7.record").c_str());

  Result copied = Qplrunner({"-setMalvo", "y7"});
  EXPECT_EQ(copied.code, 0) << copied.err;
  std::string handed = Read(State() + "c_y7.record");
  for (const char* key : keys)
    EXPECT_TRUE(Contains(handed, std::string(key) + "=v_" + key + " \r\n")) << key;
  EXPECT_FALSE(Contains(handed, "OTHER"));
  // One line for each of the 25 keys and nothing else, so there is no [Prompts] line here, unlike
  // with the basic settings.
  EXPECT_EQ(std::count(handed.begin(), handed.end(), '\n'), 25);

  Write(State() + "c_exit", "4");
  // The double refuses the settings, which gives code 9.
  EXPECT_EQ(Qplrunner({"-setMalvo", "y7"}).code, 9);
  std::remove((State() + "c_exit").c_str());
  std::remove((State() + "z_mz.txt").c_str());
  // With the report gone there is nothing to copy, and the code is 8, so the reading and the
  // writing side can be told apart.
  EXPECT_EQ(Qplrunner({"-setMalvo", "y7"}).code, 8);
}

// A program in <dir>/MUDARN6 without QUENDAL_HOME takes <dir> as the install home; a
// product's own translator there gets the work.
TEST(Qplrunner, DefaultsAndACustomTranslator) {
  std::string other = Env("QUENDAL_TEST_ROOT") + "/other_home";
  Shell("rm -rf " + qfn::ShellQuote(other) + " && mkdir -p " + qfn::ShellQuote(other + "/MUDARN6"));
  std::string program = other + "/MUDARN6/qplrunner";
  // A hard link works only within one file system, so the test root has to share one with the
  // built program.
  ASSERT_EQ(link(Env("QPLRUNNER_PROGRAM").c_str(), program.c_str()), 0)
      << "a hard link of the program";
  // The script shows how it was called: -i prints three variables and the MSN, -r ends with 7, -g
  // prints a fixed stream, and -p stores its input with the MSN on a line behind it.
  Write(
      other + "/MUDARN6/x8_xa.bat",
      "#!/bin/sh\ncase \"$1\" in\n  -i) printf '%s|%s|%s|%s\\n' \"$QUENDAL_HOME\" \"$KEYFILE_DIR\" "
      "\"$PXURTE_DIR\" \"$2\" ;;\n"
      "  -r) exit 7 ;;\n  -g) printf 'INSTANCE=a [\\n\\tSECTION=S [ { k=v }  ]\\n]\\n' ;;\n  -p) "
      "cat > \"$QUENDAL_HOME/put.stream\"; echo \"$2\" >> \"$QUENDAL_HOME/put.stream\" ;;\nesac\n");
  chmod((other + "/MUDARN6/x8_xa.bat").c_str(), 0755);
  // Both variables are taken away so that the home, and the key file and library directories below
  // it, must come from the program's own place.
  RunOptions options{{}, {"QUENDAL_HOME", "QUENDAL_LIB_DIR"}, program};

  Result named = Qplrunner({"-i", "a:b:c", "-pc", "x8"}, "", options);
  EXPECT_EQ(named.code, 0) << named.err;
  EXPECT_EQ(named.out, other + "|" + other + "/keyfiles|" + other + "/lib|a:b:c\n");
  EXPECT_EQ(Qplrunner({"-r", "a:b:c", "-pc", "x8"}, "", options).code, 7)
      << "the translator's exit code";
  Result got = Qplrunner({"-g", "a:b:c", "-pc", "x8"}, "", options);
  EXPECT_EQ(got.code, 0) << got.err;
  // The program adds the start-up section to the translator's stream itself; the script prints
  // none.
  EXPECT_EQ(got.out.rfind("INSTANCE=a [\n\tSECTION=S [ { k=v }  ]\n\tSECTION=_WIN32_STARTUP_", 0),
            0u)
      << got.out;
  // No service file was laid out in this home, so the start-up information cannot be found. It is
  // reported, and the get still ends with 0.
  EXPECT_TRUE(Contains(
      got.err, "Could not determine startup information for: " + other + "/MUDARN6/kx8rzd_a.ini"))
      << got.err;
  Result put = Qplrunner({"-p", "a:b:c", "-pc", "x8"},
                         "FULL_CONFIG\nINSTANCE=a [\n\tSECTION=S [ { k=v }  ]\n]\n", options);
  EXPECT_EQ(put.code, 0) << put.err;
  // The FULL_CONFIG line is taken off before the stream goes to the translator, and the MSN
  // arrives as its second argument.
  EXPECT_EQ(Read(other + "/put.stream"), "INSTANCE=a [\n\tSECTION=S [ { k=v }  ]\n]\na:b:c\n");
}

// A product's own translator hands over a stream with password fields, and says more on
// its standard error: the trace keeps every line about the output, with the fields masked.
TEST(Qplrunner, ACustomTranslatorsOutputIsTracedWithItsPasswordsMasked) {
  std::string other = Env("QUENDAL_TEST_ROOT") + "/masked_home";
  Shell("rm -rf " + qfn::ShellQuote(other) + " && mkdir -p " + qfn::ShellQuote(other + "/MUDARN6"));
  std::string program = other + "/MUDARN6/qplrunner";
  ASSERT_EQ(link(Env("QPLRUNNER_PROGRAM").c_str(), program.c_str()), 0)
      << "a hard link of the program";
  // Not added to the list of secrets, so this test has to search the trace for it itself; the
  // plain password is already covered by Qplrunner.
  const std::string ciphered = "{DES:none:a}Q0lQSEVSRUQ=";
  // The sizes expected below follow from these texts: the stream is 100 bytes, and the line on
  // standard error is 20, made of 9 for the name and equals sign, 10 for the password and 1 for
  // the line end. Changing either text changes the numbers.
  Write(other + "/MUDARN6/x7_xa.bat",
        std::string("#!/bin/sh\n") + "printf 'INSTANCE=a [\\n\\tSECTION=S [ { k=v }  { Password=" +
            kPassword + " }  { Other=" + ciphered + " }  ]\\n]\\n'\n" +
            "printf 'Password=" + kPassword + "\\n' >&2\n" + "exit \"${XA_EXIT:-0}\"\n");
  chmod((other + "/MUDARN6/x7_xa.bat").c_str(), 0755);

  // Ended well, its output is traced as detail; failed, as an error.
  for (const char* exit_code : {"0", "3"}) {
    SCOPED_TRACE(std::string("translator exit code ") + exit_code);
    RunOptions options{
        {std::string("XA_EXIT=") + exit_code}, {"QUENDAL_HOME", "QUENDAL_LIB_DIR"}, program};
    Result got = Qplrunner({"-g", "a:b:c", "-pc", "x7"}, "", options);
    // Even when the translator ends with 3 the get gives 0, so the exit code alone does not show
    // that the translator failed.
    EXPECT_EQ(got.code, 0) << got.err;
    EXPECT_FALSE(Contains(got.trace, ciphered)) << got.trace;
    // Masking a message that is no stream reports no bad stream.
    EXPECT_FALSE(Contains(got.trace, "No instances found")) << got.trace;
    // The blocks as they come show only their sizes (a block may begin inside an entry whose
    // name the one before held); the whole output is shown once, masked.
    for (const char* line : {"outbuf: 100 bytes", "errbuf: 20 bytes", "STDOUT [", "STDERR [",
                             "{ k=v }", "{ Password=******** }", "{ Other=******** }"})
      EXPECT_TRUE(Contains(got.trace, line)) << line << " missing from\n" << got.trace;
    // The raw block must not be traced with its content, even though the masked text is.
    EXPECT_FALSE(Contains(got.trace, "outbuf: INSTANCE")) << got.trace;
  }
}

// A stream's entries reach the trace masked whole under every secret name of the suite, and
// the secret NAME=value entries inside other values (a connection text) masked; the rest of
// the stream stays readable.
TEST(Qplrunner, EverySecretNameAndFormInAStreamIsMaskedInTheTrace) {
  // Written anew so that the outcome does not depend on what earlier tests left in inst1.
  Write(ConfigFile("inst1"), "INSTANCE=inst1 [\n\tSECTION=S [ { a=1 }  ]\n]\n");
  // Four entries are secret by their own name, the fifth carries a secret PWD inside an ordinary
  // value, and the last one is there to show that masking stops where it should.
  const std::string stream =
      "INSTANCE=inst1 [\n\tSECTION=W [ { PWD=S3cret }  { QPS_LDAP_BIND_PWD=S3cretZq1 }  "
      "{ API_TOKEN=S3cretZq2 }  { Secret=S3cretZq3 }  { connection=DSN=d;UID=u;PWD=S3cretZq4 }  "
      "{ plain=visible }  ]\n]\n";
  Result put = Qplrunner({"-p", "inst1:host:NT", "-pc", "x9"}, stream);
  EXPECT_EQ(put.code, 0) << put.err;
  // Masking applies to the trace only; the stored value has to stay usable.
  EXPECT_TRUE(Contains(Read(ConfigFile("inst1")), "{ PWD=S3cret }")) << "the file keeps them";
  Result get = Qplrunner({"-g", "inst1:host:NT", "-pc", "x9"});
  EXPECT_EQ(get.code, 0) << get.err;
  // The trace must really contain the stream, or the search for secrets below would prove nothing.
  EXPECT_TRUE(Contains(put.trace, "Stream contents: ")) << put.trace;
  EXPECT_TRUE(Contains(put.trace, "{ plain=visible }")) << put.trace;
  // The get is checked as well, because it reads the same entries back from the file and traces
  // them on another path.
  for (const Result* run : {&put, &get}) EXPECT_FALSE(qtest::ShowsSecret(run->trace)) << run->trace;
}

}  // namespace
