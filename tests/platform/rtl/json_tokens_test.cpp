/*
 * Tests the JSON text reader and the two writers: the reader's token stream and error offsets, the
 * rules that stop a writer from building invalid JSON, compact and indented text layout, and
 * copying values from a reader into a writer with WriteToken. Tokens is the shared helper that
 * drains a reader into (token, text) pairs. Floats get an "f" prefix there, so a float and an
 * integer with the same digits never compare equal.
 */
#include "platform/rtl/json_tokens.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Reads to the end and turns each value into text. Only names, strings and scalars carry text;
// structural tokens and null get an empty string.
std::vector<std::pair<TJsonToken, std::string>> Tokens(const std::string& AText) {
  TStringStream s(AText);
  TJsonTextReader r(s);
  std::vector<std::pair<TJsonToken, std::string>> out;
  while (r.Read()) {
    std::string v;
    switch (r.TokenType()) {
      case TJsonToken::PropertyName:
      case TJsonToken::String: v = r.Value().AsString(); break;
      case TJsonToken::Integer: v = std::to_string(r.Value().AsInt64()); break;
      case TJsonToken::Float: v = "f" + std::to_string(r.Value().AsDouble()); break;
      case TJsonToken::Boolean: v = r.Value().AsBoolean() ? "true" : "false"; break;
      default: break;
    }
    out.emplace_back(r.TokenType(), v);
  }
  // Once Read returns false, the reader reports None rather than keeping its last token.
  EXPECT_EQ(r.TokenType(), TJsonToken::None);
  return out;
}

TEST(JsonTextReader, TokensOfADocument) {
  using T = TJsonToken;
  const auto tokens = Tokens("\xEF\xBB\xBF { \"a\" : [1, -2.5e1, \"x\\u00e9\", true, null], \"b\": {} , \"c\":[]}");
  const std::vector<std::pair<TJsonToken, std::string>> expected = {
      {T::StartObject, ""}, {T::PropertyName, "a"}, {T::StartArray, ""},     {T::Integer, "1"},
      {T::Float, "f-25.000000"}, {T::String, "xé"}, {T::Boolean, "true"},    {T::Null, ""},
      {T::EndArray, ""},    {T::PropertyName, "b"}, {T::StartObject, ""},    {T::EndObject, ""},
      {T::PropertyName, "c"}, {T::StartArray, ""},  {T::EndArray, ""},       {T::EndObject, ""}};
  EXPECT_EQ(tokens, expected);
  // Integers beyond 64 bits are floats.
  EXPECT_EQ(Tokens("[99999999999999999999]")[1].first, T::Float);
  // "-0" is the negative zero a float writes as "-0" (no integer holds its sign); other
  // small negatives stay integers.
  EXPECT_EQ(Tokens("[-0, -5, 0]"), (std::vector<std::pair<TJsonToken, std::string>>{
                                        {T::StartArray, ""}, {T::Float, "f-0.000000"}, {T::Integer, "-5"},
                                        {T::Integer, "0"}, {T::EndArray, ""}}));
  // The reader has not been advanced here, so WriteToken itself reads the first token. The float
  // that "-0" becomes is written back with its sign.
  TStringStream in("-0");
  TJsonTextReader reader(in);
  TJsonTextWriter writer;
  writer.WriteToken(reader);
  EXPECT_EQ(writer.Text(), "-0");
}

TEST(JsonTextReader, MalformedTextRaisesWithTheOffset) {
  // Each offset is the zero-based index of the character where reading fails, or the text length
  // when input ends early. For example, in "[1 2]" the '2' at index 3 is rejected for lacking a
  // comma, and "{\"a\":1" fails at 6, its end.
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"{\"a\":1", 6}, {"[1,]", 3},     {"[1 2]", 3},     {"{\"a\" 1}", 5}, {"[\"\\x\"]", 3},
      {"[tru]", 4},    {"[01]", 2},     {"[1] [", 4},     {"[\"a\nb\"]", 3}, {"{1:2}", 1},
      {"[\"\\ud800x\"]", 8}, {"[-]", 2}};
  for (const auto& [text, offset] : cases) {
    TStringStream s(text);
    TJsonTextReader r(s);
    try {
      while (r.Read()) {
      }
      // Reaching this line means the whole text was read without an exception.
      ADD_FAILURE() << text;
    } catch (const EJsonReaderException& e) {
      EXPECT_EQ(e.Position, offset) << text << ": " << e.Message();
    }
  }
}

TEST(JsonWriter, RefusesSequencesThatAreNotJson) {
  struct TCase {
    const char* Name;
    void (*Run)(TJsonWriter&);
  };
  const TCase cases[] = {
      {"value where a name is due", [](TJsonWriter& w) { w.WriteStartObject(); w.WriteValue(1); }},
      {"name inside an array", [](TJsonWriter& w) { w.WriteStartArray(); w.WritePropertyName("a"); }},
      {"end of the wrong kind", [](TJsonWriter& w) { w.WriteStartArray(); w.WriteEndObject(); }},
      {"end with a pending name", [](TJsonWriter& w) { w.WriteStartObject(); w.WritePropertyName("a"); w.WriteEndObject(); }},
      {"two roots", [](TJsonWriter& w) { w.WriteValue(1); w.WriteValue(2); }},
      {"end with nothing open", [](TJsonWriter& w) { w.WriteEndArray(); }},
  };
  for (const auto& c : cases) {
    TJsonTextWriter w;
    EXPECT_THROW(c.Run(w), EJsonWriterException) << c.Name;
  }
  TJsonTextWriter w;
  w.WriteStartArray();
  try {
    w.WritePropertyName("a");
  } catch (const EJsonWriterException& e) {
    // The message names the token and the writer state that refused it.
    EXPECT_EQ(e.Message(), "Token PropertyName in state ArrayStart would result in an invalid JSON object");
  }
}

TEST(JsonTextWriter, CompactAndIndentedLayout) {
  auto write = [](TJsonTextWriter& w) {
    w.WriteStartObject();
    w.WritePropertyName("name");
    w.WriteValue("a/\"b\"\n é");
    w.WritePropertyName("list");
    w.WriteStartArray();
    w.WriteValue(1);
    w.WriteValue(2.5);
    w.WriteStartObject();
    w.WriteEndObject();
    w.WriteStartArray();
    w.WriteEndArray();
    w.WriteEndArray();
    w.WritePropertyName("flag");
    w.WriteValue(false);
    w.WritePropertyName("nothing");
    w.WriteNull();
    w.WriteEndObject();
  };
  TJsonTextWriter compact;
  write(compact);
  // Compact output escapes quotes and newlines but leaves '/' and non-ASCII characters as they
  // are.
  EXPECT_EQ(compact.Text(), "{\"name\":\"a/\\\"b\\\"\\n é\",\"list\":[1,2.5,{},[]],\"flag\":false,\"nothing\":null}");
  TJsonTextWriter indented;
  indented.SetFormatting(TJsonFormatting::Indented);
  write(indented);
  // Indented output uses four spaces per level and ": " after names. Empty containers stay on one
  // line as {} and [].
  EXPECT_EQ(indented.Text(),
            "{\n"
            "    \"name\": \"a/\\\"b\\\"\\n é\",\n"
            "    \"list\": [\n"
            "        1,\n"
            "        2.5,\n"
            "        {},\n"
            "        []\n"
            "    ],\n"
            "    \"flag\": false,\n"
            "    \"nothing\": null\n"
            "}");
  // Close completes whatever is open.
  TJsonTextWriter open;
  open.WriteStartArray();
  open.WriteStartObject();
  open.WritePropertyName("x");
  // The pending name gets null, and then the object and the array are closed in that order.
  open.Close();
  EXPECT_EQ(open.Text(), "[{\"x\":null}]");
}

TEST(JsonWriter, WriteTokenCopiesOneValueIntoAnObjectTree) {
  TStringStream s("{\"Type\":\"A\",\"n\":[1,2.5,{\"Type\":\"B\",\"Type\":\"C\"}],\"t\":true} trailing");
  TJsonTextReader r(s);
  TJsonObjectWriter w;
  // Only the first value is copied. The reader stops on that value's EndObject and never reaches
  // "trailing". Duplicate "Type" names are kept in order.
  w.WriteToken(r);
  EXPECT_EQ(r.TokenType(), TJsonToken::EndObject);
  ASSERT_NE(w.JSON(), nullptr);
  EXPECT_EQ(w.JSON()->ToJSON(), "{\"Type\":\"A\",\"n\":[1,2.5,{\"Type\":\"B\",\"Type\":\"C\"}],\"t\":true}");

  // From a property name: the name and its whole value.
  TStringStream s2("{\"a\":{\"b\":[1]},\"c\":2}");
  TJsonTextReader r2(s2);
  // Two reads leave the reader on the PropertyName "a".
  r2.Read();
  r2.Read();
  TJsonTextWriter w2;
  w2.WriteStartObject();
  w2.WriteToken(r2);
  w2.WriteEndObject();
  EXPECT_EQ(w2.Text(), "{\"a\":{\"b\":[1]}}");
  // Skip moves past a whole value.
  r2.Read();
  // Here the reader stands on the name "c". Skip lands on the scalar value 2, which is itself the
  // whole value.
  r2.Skip();
  EXPECT_EQ(r2.TokenType(), TJsonToken::Integer);
}

TEST(JsonObjectWriter, ExtendedValuesMapToJson) {
  TJsonObjectWriter w;
  w.WriteStartArray();
  w.WriteValue(std::vector<uint8_t>{'M', 'a', 'n', 'y'});
  TJsonOid oid;
  // i*17 gives the bytes 0x00, 0x11, ... 0xBB, which become the lowercase hex text checked below.
  for (int i = 0; i < 12; ++i) oid.Bytes[size_t(i)] = uint8_t(i * 17);
  w.WriteValue(oid);
  w.WriteDateTime(UnixDateDelta + 1.5);
  w.WriteValue(TJsonRegEx{"a.*b", "i"});
  w.WriteMinKey();
  w.WriteEndArray();
  // The bytes become base64 text. The date becomes milliseconds since the Unix epoch (1.5 days ×
  // 86400000 = 129600000). The regex becomes "/pattern/flags" with its slashes escaped by
  // ToString, and MinKey becomes null.
  EXPECT_EQ(w.JSON()->ToString(), "[\"TWFueQ==\",\"00112233445566778899aabb\",129600000,\"\\/a.*b\\/i\",null]");
  // One input byte yields two '=' pad characters and two bytes yield one.
  EXPECT_EQ(EncodeBase64({1}), "AQ==");
  EXPECT_EQ(EncodeBase64({1, 2}), "AQI=");
  EXPECT_EQ(EncodeBase64({}), "");
}

}  // namespace
}  // namespace vantrel
