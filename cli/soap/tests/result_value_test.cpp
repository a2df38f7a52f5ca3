// Values of result rows as elements: the number mark, scaled integers, binary values in
// hexadecimal, enumerations, and CDATA for text that would break the document.
#include "qsoap/result_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "qclcore/xml_document.h"
#include "qsoap/catalog.h"

namespace {

// Gives the value's bytes in the byte order of the machine running the test, the form in which the
// integer cases hand over their data.
template <typename T>
std::string Bytes(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

TEST(ResultValue, ElementsByType) {
  struct Case {
    const char* what;
    int type;
    // The scale is the number of decimal places: the integer 12345 with scale 2 is written as
    // 123.45.
    int scale;
    bool enumerated;
    std::string data;
    // For type 448 a value longer than this is dropped and not cut: six bytes with a maximum of 3
    // give an empty element.
    uint32_t maxLength;
    // Trailing blanks are removed before the value is written. A CDATA section cannot hold its own
    // end mark, so "x]]>y" is split inside it: the first section ends after "x]]" and a second one
    // begins with ">y".
    std::string element;  // between the tags
    // The mark follows the column type and not the text: an enumerated 496 is still marked as a
    // number although "Open" is written, while the binary type 1008 never is in these cases.
    bool numbered;
  } cases[] = {
      {"plain letters", 452, 0, false, "abc   ", 6, "abc", false},
      {"a less-than sign", 452, 0, false, "a<b", 3, "<![CDATA[a<b]]>", false},
      {"only a tab", 452, 0, false, "a\tb", 3, "a\tb", false},
      {"a byte above 127 in 452", 452, 0, false, "caf\xC3\xA9", 5, "<![CDATA[caf\xC3\xA9]]>",
       false},
      {"the same in 1022", 1022, 0, false, "caf\xC3\xA9", 5, "caf\xC3\xA9", false},
      {"a nullable 1023 like 1022", 1023, 0, false, "caf\xC3\xA9  ", 7, "caf\xC3\xA9", false},
      {"]]> split across sections", 452, 0, false, "x]]>y", 5, "<![CDATA[x]]]]><![CDATA[>y]]>",
       false},
      {"scale 2", 496, 2, false, Bytes<int32_t>(12345), 4, "123.45", true},
      {"a negative small integer", 500, 0, false, Bytes<int16_t>(-7), 2, "-7", true},
      {"an enumerated integer", 496, 0, true, Bytes<int32_t>(1), 4, "Open", true},
      {"2 bytes of 255 as hexadecimal", 1008, 0, false, Bytes<int16_t>(255), 2, "ff", false},
      {"an enumerated binary value", 1008, 0, true, std::string("\x01", 1), 1, "Open", false},
      {"a longer binary value as its bytes", 1008, 0, false, "ab<cd", 5, "ab&lt;cd", false},
      {"448 over its maximum is empty", 448, 0, false, "abcdef", 3, "", false},
      {"an enumerated text", 452, 0, true, "1 ", 2, "Open", false},
  };
  for (const Case& c : cases) {
    WSQL_Column column("COL", "Attr_Name");
    column.setScale(c.scale);
    if (c.enumerated) {
      auto list = std::make_unique<WSQL_EnumList>();
      list->emplace_back("Open", nullptr);
      // The single entry maps "1" to "Open". It has to match in three forms: the integer 1, the
      // single byte 01, and the text "1 " with its trailing blank.
      list->back().addVali("1");
      column.setEnumeration(std::move(list));
    }
    std::string out;
    wsql::WriteColumnValue(column, c.type, reinterpret_cast<const unsigned char*>(c.data.data()),
                           static_cast<uint32_t>(c.data.size()), c.maxLength, &out);
    const std::string start = c.numbered ? "<Attr_Name dt=\"number\">" : "<Attr_Name>";
    EXPECT_EQ(out, start + c.element + "</Attr_Name>\n") << c.what;
  }
}

// A reader takes a line end inside plain text as a line feed: a value holding a carriage
// return goes out so that it reads back whole.
TEST(ResultValue, CarriageReturnsReadBackWhole) {
  for (const std::string value : {"a\r\nb", "\r", "x\ry", "line1\r"}) {
    WSQL_Column column("COL", "Attr_Name");
    // The wrapper element gives the document a root, and the value is then looked up below it by
    // its attribute name.
    std::string out = "<r>";
    wsql::WriteColumnValue(column, 452, reinterpret_cast<const unsigned char*>(value.data()),
                           static_cast<uint32_t>(value.size()),
                           static_cast<uint32_t>(value.size()), &out);
    out += "</r>";
    QOP_XML document;
    ASSERT_EQ(document.parseMessage(out.c_str(), static_cast<int>(out.size())), QOP_XML_OK) << out;
    char* read = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(document.getElementValue("Attr_Name", &read, &length, nullptr), QOP_XML_OK) << out;
    // Compares by the returned length, so an added or lost character at the end is noticed too.
    EXPECT_EQ(std::string(read, length), value) << out;
  }
}

// Integers are signed at every width, so a single byte FF is -1 and not 255.
TEST(ResultValue, IntegersOfEachWidth) {
  const unsigned char one[] = {0xFF};
  EXPECT_EQ(wsql::IntegerValue(one, 1), -1);
  const std::string two = Bytes<int16_t>(-300);
  EXPECT_EQ(wsql::IntegerValue(reinterpret_cast<const unsigned char*>(two.data()), 2), -300);
  const std::string four = Bytes<int32_t>(70000);
  EXPECT_EQ(wsql::IntegerValue(reinterpret_cast<const unsigned char*>(four.data()), 4), 70000);
  // Three bytes is not a width the function reads, and the result is 0 although the data holds a
  // nonzero number.
  EXPECT_EQ(wsql::IntegerValue(reinterpret_cast<const unsigned char*>(four.data()), 3), 0);
}

}  // namespace
