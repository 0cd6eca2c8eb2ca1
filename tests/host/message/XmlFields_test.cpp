/*
 * Checks ReadXmlFields, which turns a message's XML, rooted at <xml>, into XmlFields. There is one
 * entry per direct child of the root, in document order; it holds decoded text or, for a child
 * with elements, its inner markup kept verbatim. Anything outside the accepted subset throws
 * XmlFormatError, as does anything past the Limits.h bounds on field count, nesting and name
 * length. AppendCdataElement and AppendTextElement write elements that read back to the same
 * value, and FieldsAsJson renders the fields as one flat JSON object.
 */
#include "host/message/XmlFields.h"

#include <gtest/gtest.h>

#include <string>

#include "host/base/Limits.h"
#include "host/message/JsonFields.h"
#include "host/message/XmlWriter.h"

namespace {

using namespace host::message;

// Flattens fields to "name=value;", or "name{inner markup;" for a field with child elements, so
// each case compares a single string.
std::string Fields(const XmlFields& fields) {
  std::string text;
  for (const XmlField& field : fields)
    text += field.name + (field.hasElements ? "{" : "=") + field.value + ";";
  return text;
}

TEST(XmlFields, ReadsTheFieldsAsThePlatformAndAppsWriteThem) {
  struct Case {
    std::string_view xml;
    std::string_view fields;
  };
  // Traced: a byte-order mark, the declaration, comments and processing instructions vanish.
  // Entity and numeric references decode to UTF-8, with &#x1F600; becoming four bytes. Adjacent
  // CDATA sections join, which is how ]]> gets into a value. CR LF and a lone CR become LF, and
  // repeated names stay as separate fields.
  const Case cases[] = {
      {"<xml><ToUserName><![CDATA[gh_1]]></ToUserName><CreateTime>1700000000</CreateTime></xml>",
       "ToUserName=gh_1;CreateTime=1700000000;"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml>\n  <A>1</A>\n  "
       "<B/>\n</xml>\n",
       "A=1;B=;"},
      {"<!-- c --><xml a='1' b=\"&amp;\"><A><!-- c -->x<?pi y?>y</A></xml><!-- after -->", "A=xy;"},
      {"<xml><A>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x4e2d;&#x1F600;</A></xml>",
       "A=<>&\"'AB\xE4\xB8\xAD\xF0\x9F\x98\x80;"},
      {"<xml><A><![CDATA[<b>&amp;]]]]><![CDATA[>]]></A></xml>", "A=<b>&amp;]]>;"},
      {"<xml><A>a<![CDATA[b]]>c</A></xml>", "A=abc;"},
      {"<xml><A>line\r\nnext\rlast</A></xml>", "A=line\nnext\nlast;"},
      {"<xml><List><item><B>1</B></item><item/></List><C>2</C></xml>",
       "List{<item><B>1</B></item><item/>;C=2;"},
      {"<xml><A>1</A><A>2</A></xml>", "A=1;A=2;"},
      {"<xml/>", ""},
      {"<xml></xml >", ""},
      {"<xml><A>\xE4\xBD\xA0\xE5\xA5\xBD</A></xml>", "A=\xE4\xBD\xA0\xE5\xA5\xBD;"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fields(ReadXmlFields(c.xml)), c.fields) << c.xml;
}

TEST(XmlFields, RefusesWhatIsNotTheXmlOfAMessage) {
  // Eight levels below the root, one more than the deepest document that is accepted.
  const std::string deep = "<xml><a><b><c><d><e><f><g><h>x</h></g></f></e></d></c></b></a></xml>";
  std::string many = "<xml>";
  // Using i <= kMaxXmlFields makes one field more than the limit.
  for (std::size_t i = 0; i <= host::kMaxXmlFields; ++i) many += "<F>1</F>";
  many += "</xml>";
  const std::string longName = "<xml><" + std::string(host::kMaxXmlNameBytes + 1, 'n') + "/></xml>";
  // Covers a DOCTYPE anywhere, undefined or unterminated references, a bare &, references to 0, to
  // a surrogate or past 0x10FFFF, control characters, bad UTF-8, a root other than xml, text
  // beside the fields, mismatched or unclosed tags, a second root or trailing text, malformed
  // attributes, and names starting with a digit.
  for (const std::string& xml : {
           std::string("<!DOCTYPE xml [<!ENTITY a \"b\">]><xml><A>&a;</A></xml>"),
           std::string("<xml><!DOCTYPE x><A>1</A></xml>"),
           std::string("<xml><A>&a;</A></xml>"),
           std::string("<xml><A>&amp</A></xml>"),
           std::string("<xml><A>a & b</A></xml>"),
           std::string("<xml><A>&#0;</A></xml>"),
           std::string("<xml><A>&#xD800;</A></xml>"),
           std::string("<xml><A>&#x110000;</A></xml>"),
           std::string("<xml><A>&#xZZ;</A></xml>"),
           std::string("<xml><A>\x01</A></xml>"),
           std::string("<xml><A>\xC3</A></xml>"),
           std::string("<xml><A>\xED\xA0\x80</A></xml>"),
           std::string("<root><A>1</A></root>"),
           std::string("<xml>text<A>1</A></xml>"),
           std::string("<xml><A>1</B></xml>"),
           std::string("<xml><A>1</A>"),
           std::string("<xml><A>1"),
           std::string("<xml><A><![CDATA[1</A></xml>"),
           std::string("<xml><A>1</A></xml><xml/>"),
           std::string("<xml><A>1</A></xml>trailing"),
           std::string("<xml><A b=1>1</A></xml>"),
           std::string("<xml><A b=\"<\">1</A></xml>"),
           std::string("<xml><A b=\"1\"c=\"2\">1</A></xml>"),
           std::string("<xml><1A>1</1A></xml>"),
           std::string("<xml><!-- not closed </xml>"),
           std::string(""),
           std::string("plain text"),
           deep,
           many,
           longName,
       })
    EXPECT_THROW(ReadXmlFields(xml), XmlFormatError) << xml;
}

// Each bound taken exactly is accepted: kMaxXmlFields fields, seven levels under the root (read as
// one field, a, holding the rest), and a name of kMaxXmlNameBytes.
TEST(XmlFields, TakesTheBoundsThemselves) {
  std::string many = "<xml>";
  for (std::size_t i = 0; i < host::kMaxXmlFields; ++i) many += "<F>1</F>";
  many += "</xml>";
  EXPECT_EQ(ReadXmlFields(many).size(), host::kMaxXmlFields);
  const std::string deepest = "<xml><a><b><c><d><e><f><g>x</g></f></e></d></c></b></a></xml>";
  EXPECT_EQ(ReadXmlFields(deepest).size(), 1u);
  const std::string name(host::kMaxXmlNameBytes, 'n');
  EXPECT_EQ(ReadXmlFields("<xml><" + name + "/></xml>").front().name, name);
}

TEST(XmlFields, WritesWhatItReadsBack) {
  // Values containing ]]>, markup characters, a lone ]] and UTF-8 must come back byte for byte
  // from both writers, however each one encodes them.
  for (const std::string_view value :
       {std::string_view(""), std::string_view("plain"), std::string_view("a]]>b]]>"),
        std::string_view("<&>\"'"), std::string_view("]]"), std::string_view("\xE4\xBD\xA0")}) {
    std::string xml = "<xml>";
    AppendCdataElement(xml, "C", value);
    AppendTextElement(xml, "T", value);
    xml += "</xml>";
    const XmlFields fields = ReadXmlFields(xml);
    ASSERT_EQ(fields.size(), 2u) << xml;
    EXPECT_EQ(fields[0].value, value) << xml;
    EXPECT_EQ(fields[1].value, value) << xml;
  }
  std::string xml;
  // Written without a root, the exact bytes show CDATA wrapping from one writer and plain text
  // from the other.
  AppendCdataElement(xml, "Nonce", "123");
  AppendTextElement(xml, "TimeStamp", "1700000000");
  EXPECT_EQ(xml, "<Nonce><![CDATA[123]]></Nonce><TimeStamp>1700000000</TimeStamp>");
}

TEST(JsonFields, WritesOneFlatObjectOfStrings) {
  // The second Content is missing from the output, so a repeated name keeps only its first value;
  // a field with children becomes its inner markup as a string.
  const XmlFields fields = ReadXmlFields(
      "<xml><ToUserName><![CDATA[gh_1]]></ToUserName><CreateTime>17</CreateTime>"
      "<Content><![CDATA[\"quoted\" \\ \n\t\x7F\xE4\xBD\xA0]]></Content><Content>second</Content>"
      "<List><item>1</item></List><Empty/></xml>");
  EXPECT_EQ(FieldsAsJson(fields),
            "{\"ToUserName\":\"gh_1\",\"CreateTime\":\"17\","
            "\"Content\":\"\\\"quoted\\\" \\\\ \\n\\t\\u007f\xE4\xBD\xA0\","
            "\"List\":\"<item>1</item>\",\"Empty\":\"\"}");
  EXPECT_EQ(FieldsAsJson({}), "{}");
}

}  // namespace
