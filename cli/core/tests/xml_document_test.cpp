// The document model: collected values, parse failures, arrays, navigation, writing back.
#include "qclcore/xml_document.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "qclcore/text_buffer.h"
#include "qtest/trace_capture.h"

namespace {

// The length leaves out the terminating null.
int Parse(QOP_XML& document, const std::string& text) {
  return document.parseMessage(text.c_str(), static_cast<int>(text.size()));
}

std::string ValueOf(QOP_XML& document, const char* tag) {
  char* value = nullptr;
  uint32_t length = 0;
  if (document.getElementValue(tag, &value, &length, nullptr) != QOP_XML_OK) return "<none>";
  return std::string(value, length);
}

// Character data goes to the element made last; text of only white space between tags is
// markup and dropped.
TEST(QopXml, ValuesAreCollectedPerElement) {
  // In "<a>x<b>y</b>z</a>" the "z" follows the end tag of b, but b is still the element made last,
  // so a has "x" and b has "yz". In the third case the line end and tab before b are dropped,
  // while the blanks in front of "lead" belong to b and stay.
  struct Case {
    const char* text;
    const char* a;
    const char* b;
  } cases[] = {
      {"<a> <b>x</b> </a>", "<none>", "x"},
      {"<a>x<b>y</b>z</a>", "x", "yz"},
      {"<a>\n\t<b>  lead</b></a>", "<none>", "  lead"},
      {"<a>1 &amp; 2<b/></a>", "1 & 2", "<none>"},
      {"<a><![CDATA[<x>]]><b>t</b></a>", "<x>", "t"},
  };
  for (const Case& c : cases) {
    QOP_XML document;
    ASSERT_EQ(Parse(document, c.text), QOP_XML_OK) << c.text;
    EXPECT_EQ(ValueOf(document, "a"), c.a) << c.text;
    EXPECT_EQ(ValueOf(document, "b"), c.b) << c.text;
    EXPECT_STREQ(document.getDocumentTag(), "a");
  }
}

// Every character of a value stays, however the parser cuts it into chunks: line ends and
// blanks of their own, references, CDATA sections. White space is markup only between tags
// of an element that has children.
TEST(QopXml, ValuesKeepEveryCharacter) {
  // A carriage return written as a reference stays one, whereas CR LF typed in the text becomes a
  // single LF. Blanks inside and around a CDATA section add up: two, one and two make the value of
  // five. The last three cases read one text, where the blank in b is kept because b has no
  // children and the white space directly in r is dropped because r has.
  struct Case {
    const char* text;
    const char* tag;
    const char* value;
  } cases[] = {
      {"<r><a>\n</a></r>", "a", "\n"},
      {"<r><a> </a></r>", "a", " "},
      {"<r><a>\t \r\n</a></r>", "a", "\t \n"},  // a line end in the text is read as LF
      {"<r><a>line1\nline2</a></r>", "a", "line1\nline2"},
      {"<r><a>line1&#10;line2</a></r>", "a", "line1\nline2"},
      {"<r><a>x &amp; &#10; &amp; y</a></r>", "a", "x & \n & y"},
      {"<r><a>R&amp;D &lt;b&gt; &quot;west&quot;</a></r>", "a", "R&D <b> \"west\""},
      {"<r><a>a&#13;&#10;b</a></r>", "a", "a\r\nb"},
      {"<r><a>&#13;</a></r>", "a", "\r"},
      {"<r><a><![CDATA[line1\nline2]]></a></r>", "a", "line1\nline2"},
      {"<r><a><![CDATA[\n]]></a></r>", "a", "\n"},
      {"<r><a>  <![CDATA[ ]]>  </a></r>", "a", "     "},
      {"<r><a><![CDATA[x]]]]><![CDATA[>y]]>&#13;<![CDATA[z]]></a></r>", "a", "x]]>y\rz"},
      {"<r>\n  <a>v</a>\n  <b> </b>\n</r>", "b", " "},
      {"<r>\n  <a>v</a>\n  <b> </b>\n</r>", "a", "v"},
      {"<r>\n  <a>v</a>\n  <b> </b>\n</r>", "r", "<none>"},
  };
  for (const Case& c : cases) {
    QOP_XML document;
    ASSERT_EQ(Parse(document, c.text), QOP_XML_OK) << c.text;
    EXPECT_EQ(ValueOf(document, c.tag), c.value) << c.text;
  }
}

// Depth and count are checked as elements start: a text past either fails with 6 and the
// limit in the error text, and the document stops growing there.
TEST(QopXml, LimitsStopTheParseWhereTheyAreReached) {
  // Depth counts the elements open at once, so nested(8) just meets a limit of 8.
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
  };
  // The DATA element counts as well: rows(19) makes 20 elements and just fits, rows(20) makes 21.
  auto rows = [](int count) {
    std::string text = "<DATA>";
    for (int i = 0; i < count; ++i) text += "<ROW/>";
    return text + "</DATA>";
  };
  struct Case {
    std::string text;
    int result;
    const char* error;
  } cases[] = {
      {nested(8), QOP_XML_OK, ""},
      {nested(9), QOP_XML_PARSE_FAILED, "elements nested too deeply"},
      {rows(19), QOP_XML_OK, ""},
      {rows(20), QOP_XML_PARSE_FAILED, "too many elements"},
  };
  for (const Case& c : cases) {
    QOP_XML document;
    // Depth first, then elements. The limits have to be set before the parse, because they are
    // checked while it runs.
    document.setLimits({8, 20});
    EXPECT_EQ(Parse(document, c.text), c.result) << c.text;
    const char* error = document.getErrorText();
    // An empty expected text is found in any string, so the error is really compared only in the
    // cases that fail.
    EXPECT_NE(std::string(error != nullptr ? error : "").find(c.error), std::string::npos)
        << c.text;
  }
  // Other tests lean on these defaults: 70,000 rows have to fit within the element limit, and the
  // deep answer has to pass the depth limit.
  EXPECT_EQ(QOP_DefaultXMLLimits().depth, 256u);
  EXPECT_EQ(QOP_DefaultXMLLimits().elements, 1000000u);
}

// A hostile answer: 10 MB nested 1,500,000 deep, under the default limits. The parse runs
// in a child, whose own peak of resident memory is its figure.
TEST(QopXml, ADeepTenMegabyteAnswerIsRefusedQuicklyAndSmall) {
  // The pipe must exist before the fork, so that parent and child share it.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    constexpr int kDepth = 1500000;
    std::string text = "<SOAP-ENV:Envelope><SOAP-ENV:Body><DATA><ROW>";
    text.reserve(10u << 20);
    // Each level takes 3 bytes to open and 4 to close, so 1,500,000 levels make 10,500,000 bytes,
    // enough for the size check in the parent.
    for (int i = 0; i < kDepth; ++i) text += "<a>";
    for (int i = 0; i < kDepth; ++i) text += "</a>";
    text += "</ROW></DATA></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // ru_maxrss is a peak and does not fall again. Taking it once the text is built leaves only
    // the growth that the parse adds.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    int result;
    {
      // The document lives in a block of its own, so the time measured includes releasing its
      // tree.
      QOP_XML document;
      result = Parse(document, text);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%d %.3f %ld %zu", result, seconds,
                                     after.ru_maxrss - before.ru_maxrss, text.size());
    [[maybe_unused]] ssize_t written = write(report[1], line, static_cast<size_t>(length));
    // Leaves without exit handlers and without flushing the output buffers copied from the parent,
    // which would otherwise print the test output twice.
    _exit(0);
  }
  // The parent has to close its own write end, or the read loop below would wait for ever for the
  // end of the data.
  close(report[1]);
  char line[160] = {};
  ssize_t got = 0;
  // Reads until the child closes the pipe, as a read may return less than the whole line. The last
  // byte of the zeroed buffer is never filled, so the text stays terminated.
  for (ssize_t n; (n = read(report[0], line + got, sizeof line - 1 - got)) > 0;) got += n;
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  int result = -1;
  double seconds = -1;
  long grownKilobytes = -1;
  size_t bytes = 0;
  // A child that crashed or was killed leaves fewer than four fields, and the test stops here
  // before it judges the starting values of -1.
  ASSERT_EQ(std::sscanf(line, "%d %lf %ld %zu", &result, &seconds, &grownKilobytes, &bytes), 4)
      << "the child reported nothing: " << line;
  std::printf("deep answer of %zu bytes: result %d in %.3f s, peak memory grew by %ld KiB\n", bytes,
              result, seconds, grownKilobytes);
  EXPECT_GE(bytes, 10000000u);
  EXPECT_EQ(result, QOP_XML_PARSE_FAILED);
  EXPECT_LT(seconds, 1.0);
  // Linux gives the peak in KiB, so this bound is 64 MiB.
  EXPECT_LT(grownKilobytes, 64 * 1024);
}

// A bulk file whose entities expand to a value of 10,000,000 characters, parsed by a program
// with the detail trace of the command line on: the value is traced once, capped, and the
// trace file stays far within its limit. The program is stopped once its trace passes the
// limit, or after a minute.
TEST(QopXml, AHugeExpandedValueUnderTheDetailTraceWritesLittle) {
  // QUENDAL_TEST_ROOT has to be set before this test runs, as its value goes straight into a
  // string.
  const std::string folder = std::string(std::getenv("QUENDAL_TEST_ROOT")) + "/huge-value";
  // A trace left behind by a run that was interrupted would count towards the size measured below.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/big.xml", trace = folder + "/trace.log";
  {
    // The enclosing block closes the stream, so the whole file is on disk before the child opens
    // it.
    std::ofstream out(file, std::ios::binary);
    out << "<!DOCTYPE TABLE [<!ENTITY e \"" << std::string(200, 'x') << "\">]>\n<TABLE><ROW><TEXT>";
    // 50,000 references of 200 characters expand to 10,000,000, while the references themselves
    // take only 150,000 bytes of the file.
    for (int i = 0; i < 50000; ++i) out << "&e;";
    out << "</TEXT><SITNAME>big</SITNAME></ROW></TABLE>\n";
  }
  constexpr uintmax_t kTraceLimit = 64u << 20;  // the trace file's default limit
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set after the fork, so the trace settings reach the program but not the tests that follow in
    // the parent.
    setenv("QFN_RAS1", "ERROR (COMP:QCL ALL)", 1);
    setenv("QFN_TRACE_FILE", trace.c_str(), 1);
    unsetenv("QFN_TRACE_LIMIT");
    const std::string output = folder + "/output.txt";
    // The redirected standard output stays open across execl, so the program's own output lands in
    // this file.
    freopen(output.c_str(), "w", stdout);
    execl(QCL_TOOL, QCL_TOOL, "parse", file.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. No output is then written, and the check for the longest value
    // fails.
    _exit(127);
  }
  // The program may not have made the trace file yet; an error therefore counts as zero bytes and
  // the wait goes on.
  auto traceBytes = [&] {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(trace, error);
    return error ? 0 : size;
  };
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool stopped = false;
  // With WNOHANG the call returns 0 as long as the child runs. When it has ended, this same call
  // collects its status and ends the loop.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline || traceBytes() > kTraceLimit) {
      kill(child, SIGKILL);
      // Waits for the killed child to be gone, so that it leaves no zombie and its trace no longer
      // grows when the size is read again.
      waitpid(child, &status, 0);
      stopped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(folder + "/output.txt");
  std::string output(std::istreambuf_iterator<char>(in), {});
  if (!output.empty() && output.back() == '\n') output.pop_back();
  std::printf("10,000,000-character value: %s, trace file %ju bytes (limit %ju)\n",
              stopped ? "stopped" : output.c_str(), traceBytes(), kTraceLimit);
  EXPECT_FALSE(stopped);
  // Proves that the whole value was expanded. Without it, a parse that gave up early would also
  // leave a small trace and pass.
  EXPECT_NE(output.find("result 0, longest value 10000000"), std::string::npos) << output;
  // 1 MiB, a sixty-fourth of the limit at which the program would have been stopped.
  EXPECT_LT(traceBytes(), uintmax_t{1} << 20);
  // The checks above do not end the test when they fail, so the folder is removed in that case
  // too.
  std::filesystem::remove_all(folder);
}

// Text that simply ends with elements still open gets a message naming the innermost one, here b.
// For the empty text only the result is checked, since an empty expected error matches anything.
TEST(QopXml, MalformedAndUnclosedTextsFailWithTheirReason) {
  struct Case {
    const char* text;
    const char* error;  // part of the error text
  } cases[] = {
      {"<a><b></a>", "mismatched tag"},
      {"<a><b>text", "no ending tag for tag name \"b\""},
      {"<a/><b/>", "junk after document element"},
      {"<a x='1' x='2'/>", "duplicate attribute"},
      {"", ""},
  };
  for (const Case& c : cases) {
    QOP_XML document;
    EXPECT_EQ(Parse(document, c.text), QOP_XML_PARSE_FAILED) << c.text;
    // The error text may be null, which a string cannot be built from, so it is replaced by an
    // empty one.
    const char* error = document.getErrorText();
    EXPECT_NE(std::string(error != nullptr ? error : "").find(c.error), std::string::npos)
        << c.text << ": " << (error != nullptr ? error : "(none)");
  }
}

TEST(QopXml, ArraysWalkSameNamedSiblings) {
  QOP_XML document;
  ASSERT_EQ(Parse(document,
                  "<T><DATA><ROW><A>1</A></ROW><X/><ROW><A>2</A></ROW><ROW><A>3</A>"
                  "</ROW></DATA><DATA><ROW><A>4</A></ROW></DATA></T>"),
            QOP_XML_OK);
  int32_t count = -1;
  // Besides counting, getArray puts the cursor on the first match, and nextNode then moves it
  // along siblings of that name, passing over the X between the rows.
  ASSERT_EQ(document.getArray("ROW", &count), QOP_XML_OK);
  EXPECT_EQ(count, 3);  // the first table's rows only
  std::string seen;
  for (int step = 0; step < 3; ++step) {
    ASSERT_NE(document.getCursor(), nullptr);
    seen += document.getCursor()->getFirstChild()->getValue();
    // The step after the third row finds nothing and clears the cursor, as checked below.
    EXPECT_EQ(document.nextNode(), step < 2 ? QOP_XML_OK : QOP_XML_NOT_FOUND);
  }
  EXPECT_EQ(seen, "123");
  EXPECT_EQ(document.getCursor(), nullptr);
  EXPECT_EQ(document.getArray("NONE", &count), QOP_XML_NOT_FOUND);
  // A failed search sets the count to 0, so the 3 of the search before does not linger.
  EXPECT_EQ(count, 0);

  // Immediate arrays: the children of the given element, or of the cursor.
  ASSERT_EQ(document.getElementValue("DATA", nullptr, nullptr, nullptr), QOP_XML_OK);
  // The lookup above is there for its side effect: with null output pointers it just moves the
  // cursor to the first DATA, whose children are counted here.
  EXPECT_EQ(document.getArrayImmediate("ROW", &count), QOP_XML_OK);
  EXPECT_EQ(count, 3);
  // The root has only DATA elements as children. A exists deeper down, but an immediate array does
  // not descend to it.
  EXPECT_EQ(document.getArrayImmediate("A", &count, document.getRoot()), QOP_XML_NOT_FOUND);
}

// 32-bit counts: past the 16-bit entry count of the list classes.
TEST(QopXml, ArraysCountPast65535Rows) {
  std::string text = "<DATA>";
  // A 16-bit count would wrap round and report 70,000 as 4,464.
  for (int i = 0; i < 70000; ++i) text += "<ROW/>";
  text += "</DATA>";
  QOP_XML document;
  ASSERT_EQ(Parse(document, text), QOP_XML_OK);
  int32_t count = 0;
  ASSERT_EQ(document.getArray("ROW", &count), QOP_XML_OK);
  EXPECT_EQ(count, 70000);
}

TEST(QopXml, ElementValueWithAParentAndEmptyMatches) {
  QOP_XML document;
  ASSERT_EQ(Parse(document, "<r><p><v/></p><q><v>in q</v></q><v>top</v></r>"), QOP_XML_OK);
  char* value = nullptr;
  uint32_t length = 0;
  // The first match in start-tag order has no text: 5, although later ones have.
  EXPECT_EQ(document.getElementValue("v", &value, &length, nullptr), QOP_XML_NOT_FOUND);
  // The element q has no text of its own, yet the lookup succeeds because no value is asked for.
  // It leaves the cursor on q, which then serves as the parent.
  ASSERT_EQ(document.getElementValue("q", nullptr, nullptr, nullptr), QOP_XML_OK);
  QOP_DOMNode* q = document.getCursor();
  char* tag = nullptr;
  ASSERT_EQ(document.getElementValue("v", &value, &length, &tag, q), QOP_XML_OK);
  EXPECT_EQ(std::string(value, length), "in q");
  EXPECT_STREQ(tag, "v");
  // With a parent given, only its direct children are searched. From the root this gives "top",
  // although the v elements inside p and q start earlier.
  EXPECT_EQ(document.getElementValue("v", &value, &length, nullptr, document.getRoot()),
            QOP_XML_OK);
  EXPECT_EQ(std::string(value, length), "top");
}

TEST(QopXml, AttributesAndNavigation) {
  QOP_XML document;
  ASSERT_EQ(Parse(document, "<a x='1' y='2'><b/><c z='3'/></a>"), QOP_XML_OK);
  char* name = nullptr;
  char* value = nullptr;
  EXPECT_EQ(document.getAttribute("x", &value), QOP_XML_NOT_FOUND);  // no cursor yet
  // Without a cursor the first child is the root itself. The same call further down starts from
  // the root and so gives b.
  EXPECT_EQ(document.getFirstChild(), document.getRoot());
  EXPECT_EQ(document.getAttribute("y", &value), QOP_XML_OK);
  EXPECT_STREQ(value, "2");
  // Starts the walk over the attributes of the cursor's element, so it must come before
  // getNextAttribute, which hands them out in the order of the text.
  ASSERT_EQ(document.getAttributeList(), QOP_XML_OK);
  std::string pairs;
  while (document.getNextAttribute(&name, &value) == QOP_XML_OK) pairs += std::string(name) + value;
  EXPECT_EQ(pairs, "x1y2");
  QOP_DOMNode* b = document.getFirstChild();
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->getTagname(), "b");
  // An element without attributes is reported as not found, not as an empty list.
  EXPECT_EQ(document.getAttributeList(), QOP_XML_NOT_FOUND);
  QOP_DOMNode* c = document.getNextChild();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->getTagname(), "c");
  // Going past the last sibling also loses the cursor, which is why the tag name is not found next
  // and c has to be looked up again.
  EXPECT_EQ(document.getNextChild(), nullptr);
  EXPECT_EQ(document.getNodeTagname(&name), QOP_XML_NOT_FOUND);
  document.getElementValue("c", nullptr, nullptr, nullptr);
  EXPECT_EQ(document.getParent(), QOP_XML_OK);
  // A failed step up from the root leaves the cursor there, so getChild can go down to b
  // afterwards.
  EXPECT_EQ(document.getParent(), QOP_XML_NO_PARENT);
  EXPECT_EQ(document.getChild(), QOP_XML_OK);
  EXPECT_STREQ(document.getCursor()->getTagname(), "b");
}

// What extractMessage writes parses back to the same tree, special characters included.
TEST(QopXml, ExtractWritesTextThatParsesBackTheSame) {
  // The written form is a normal one: attributes in double quotes, an empty element as a start and
  // an end tag, and no white space between tags. A text already in that form comes out unchanged.
  struct Case {
    const char* source;
    const char* written;
  } cases[] = {
      {"<a x=\"1\"><b>t</b></a>", "<a x=\"1\"><b>t</b></a>"},
      {"<a>\n  <b/>\n</a>", "<a><b></b></a>"},
      {"<a q='say \"hi\"'>1 &lt; 2 &amp; 3 &gt; 0</a>",
       "<a q=\"say &quot;hi&quot;\">1 &lt; 2 &amp; 3 &gt; 0</a>"},
  };
  for (const Case& c : cases) {
    QOP_XML document;
    ASSERT_EQ(Parse(document, c.source), QOP_XML_OK) << c.source;
    char* text = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(document.extractMessage(document.getRoot(), &text, &length), QOP_XML_OK);
    EXPECT_EQ(std::string(text, length), c.written);
    // The written text is parsed and written once more. Equal results show that nothing is escaped
    // twice or lost on the way.
    QOP_XML again;
    ASSERT_EQ(Parse(again, std::string(text, length)), QOP_XML_OK);
    char* second = nullptr;
    ASSERT_EQ(again.extractMessage(again.getRoot(), &second, &length), QOP_XML_OK);
    EXPECT_STREQ(second, text);
  }
  QOP_XML document;
  char* text = nullptr;
  // A null node gives not found, and the length pointer may be null as well.
  EXPECT_EQ(document.extractMessage(nullptr, &text, nullptr), QOP_XML_NOT_FOUND);
}

// The fragment is made from the element at the cursor, so s has to be looked up first. It becomes
// the root of the copy, with its attribute, text and child, while its sibling u is left out.
TEST(QopXml, FragmentsCopyASubtree) {
  QOP_XML document;
  ASSERT_EQ(Parse(document, "<r><s k='v'>x<t>y</t></s><u/></r>"), QOP_XML_OK);
  ASSERT_EQ(document.getElementValue("s", nullptr, nullptr, nullptr), QOP_XML_OK);
  QOP_XML* fragment = document.createFragment();
  ASSERT_NE(fragment, nullptr);
  char* text = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(fragment->extractMessage(fragment->getRoot(), &text, &length), QOP_XML_OK);
  EXPECT_EQ(std::string(text, length), "<s k=\"v\">x<t>y</t></s>");
  EXPECT_STREQ(fragment->getDocumentTag(), "s");
}

// Values of elements with secret names stay out of the trace.
TEST(QopXml, SecretValuesAreMaskedInTheTrace) {
  // The capture has to exist before the parse, since the values are traced while the text is read.
  qtest::TraceCapture trace;
  QOP_XML document;
  ASSERT_EQ(Parse(document,
                  "<r><userid>bob</userid><password>Hunter2</password>"
                  "<PASSWD>Other9</PASSWD></r>"),
            QOP_XML_OK);
  // Shows that ordinary values do reach the trace; without this the two checks below would also
  // pass with tracing off. PASSWD shows that a secret name in upper case is masked too.
  EXPECT_TRUE(trace.Has("bob"));
  EXPECT_FALSE(trace.Has("Hunter2"));
  EXPECT_FALSE(trace.Has("Other9"));
}

// The capacity leaves out the byte for the terminating null, so a buffer of 16 bytes holds 15
// characters.
TEST(QopTextBuffer, GrowsToTwiceTheNeedAndKeepsTheText) {
  QOP_TextBuffer small(16);
  EXPECT_EQ(small.capacity(), 15u);
  const char twenty[] = "abcdefghijklmnopqrst";
  ASSERT_EQ(small.append(twenty, 20), 0);
  // 20 new characters and the old capacity of 15 make 35, doubled to 70 bytes of storage, which
  // leaves 69 for text.
  EXPECT_EQ(small.capacity(), 69u);  // 2 * (20 + 15) bytes of storage
  EXPECT_EQ(small.length(), 20u);
  EXPECT_STREQ(small.data(), twenty);
  ASSERT_EQ(small.append("uv", 2), 0);
  EXPECT_STREQ(small.data(), "abcdefghijklmnopqrstuv");
  // Text written straight after the end counts once the writer says so.
  std::memcpy(small.data() + small.length(), "wx", 2);
  small.setPending();
  EXPECT_EQ(small.length(), 24u);
  // A size of 0 selects the standard storage of 10,240 bytes, one of them for the null.
  QOP_TextBuffer standard(0);
  EXPECT_EQ(standard.capacity(), 10239u);
  EXPECT_EQ(standard.length(), 0u);
}

}  // namespace
