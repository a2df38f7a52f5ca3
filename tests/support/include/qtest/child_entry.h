// Code a test runs in a child process of its own (other settings, a namespace, a failed
// start-up that must not touch the parent), started as `<test program> --child NAME`.
// A child entry is not a case of the program: it is only made a case, and run alone,
// when the program starts with --child, so it never passes unseen in a normal run. Its
// body uses the usual assertions; the program's exit code and output tell the parent.
//
//   QTEST_CHILD(ReportNetwork) { printf(...); EXPECT_EQ(...); }
//   qtest::ChildProcess child({qtest::SelfProgram(), "--child", "ReportNetwork"}, env);
#pragma once

#include <unistd.h>

#include <map>
#include <string>

namespace qtest {

using ChildBody = void (*)();

// The program's child entries by name; filled before main by QTEST_CHILD.
inline std::map<std::string, ChildBody>& ChildEntries() {
  static std::map<std::string, ChildBody> entries;
  return entries;
}

struct ChildRegistration {
  ChildRegistration(const char* name, ChildBody body) { ChildEntries()[name] = body; }
};

// The path of the running test program, for starting it again as a child.
inline std::string SelfProgram() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "/proc/self/exe";
}

}  // namespace qtest

#define QTEST_CHILD(name)                                                                          \
  static void QtestChild_##name();                                                                 \
  static const qtest::ChildRegistration qtest_child_registration_##name(#name, QtestChild_##name); \
  static void QtestChild_##name()
