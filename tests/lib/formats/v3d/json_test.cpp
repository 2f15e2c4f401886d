#include "lib/formats/v3d/json.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vantrel {
namespace {

std::unique_ptr<TJSONValue> Parse(std::string_view AText) { return TJSONObject::ParseJSONValue(AText, true); }

TEST(FormatJsonIndented, NestingIndentsFourSpacesPerLevel) {
  auto value = Parse(R"({"Type":"TModelDef","Type":"X","Children":[{"Id":"a","M":[1,2.50,-3e2]},{}],"Name":"Grüße/ok","N":null})");
  const std::string text = FormatJsonIndented(value->AsType<TJSONObject>());
  EXPECT_EQ(text,
            "{\n"
            "    \"Type\": \"TModelDef\",\n"
            "    \"Type\": \"X\",\n"
            "    \"Children\": [\n"
            "        {\n"
            "            \"Id\": \"a\",\n"
            "            \"M\": [\n"
            "                1,\n"
            "                2.5,\n"
            "                -300\n"
            "            ]\n"
            "        },\n"
            "        {}\n"
            "    ],\n"
            "    \"Name\": \"Grüße/ok\",\n"
            "    \"N\": null\n"
            "}");
  // Formatting is repeatable, and the text reads back as the same tree.
  EXPECT_EQ(FormatJsonIndented(value->AsType<TJSONObject>()), text);
  EXPECT_EQ(Parse(text)->ToJSON(), Parse(R"({"Type":"TModelDef","Type":"X","Children":[{"Id":"a","M":[1,2.5,-300]},{}],"Name":"Grüße/ok","N":null})")->ToJSON());
}

// The indented text as the tree's JSON text read back through the token reader gives it.
std::string ReadBackIndented(const TJSONObject& AObject) {
  TJsonStreamReader reader(AObject);
  TJsonStringWriter writer;
  writer.SetFormatting(TJsonFormatting::Indented);
  writer.WriteToken(reader);
  return writer.ToString();
}

TEST(FormatJsonIndented, SameTextAsReadingTheTreeBack) {
  // Numbers the writer copies and ones it must convert (signed zero, exponents, trailing
  // zeros, too many digits, out of range), strings with escapes, other scripts, control
  // characters and malformed bytes, and a long parsed array of numbers.
  const char* numbers[] = {"0", "-0", "1", "-1", "123456789012345678", "1234567890123456789", "-9223372036854775808",
                           "9223372036854775808", "0.5", "-0.5", "0.05", "1.50", "2.5", "12.3456789",
                           "123456789012345.5", "12345678901234.5", "0.123456789012345", "1e5", "-3e2", "1E400",
                           "1e-400", "0.000123", "100", "100.0", "-0.0"};
  const char* strings[] = {"", "plain", "Grüße/ok", "quote\" back\\slash", "emoji \xF0\x9F\x98\x80"};
  TJSONObject root;
  auto values = std::make_unique<TJSONArray>();
  for (const char* number : numbers) values->Add(TJSONNumber::FromText(number));
  char text[32];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(text, sizeof text, "%.*f", i % 9, (i * 7919 % 20001 - 10000) / 37.0);
    values->Add(TJSONNumber::FromText(text));
  }
  root.AddPair("Numbers", std::move(values));
  for (const char* string : strings) root.AddPair(string, string);
  std::string parsed = "[1.50,2,-0,3e1,0.25,7";
  for (int i = 0; i < 100; ++i) parsed += "," + std::to_string(i * 3) + ".125";
  root.AddPair("Parsed", Parse(parsed + "]"));
  root.AddPair("Flags", Parse(R"({"a":true,"b":false,"c":null,"d":[],"e":{}})"));
  EXPECT_EQ(FormatJsonIndented(root), ReadBackIndented(root));
  // A malformed byte reads back as U+FFFD; control characters come back escaped.
  root.AddPair("bad", "bad \xff byte");
  root.AddPair("tab", "tab\there\n");
  EXPECT_EQ(FormatJsonIndented(root), ReadBackIndented(root));

  // Number text that is not one JSON number fails the same way.
  TJSONObject bad;
  bad.AddPair("N", TJSONNumber::FromText("1.2.3"));
  EXPECT_THROW(ReadBackIndented(bad), Exception);
  EXPECT_THROW(FormatJsonIndented(bad), Exception);
}

TEST(FormatJsonIndented, EmptyObjectAndStringWriter) {
  TJSONObject empty;
  EXPECT_EQ(FormatJsonIndented(empty), "{}");
  TJsonStringWriter w;
  w.WriteStartArray();
  w.WriteValue("x");
  w.WriteEndArray();
  EXPECT_EQ(w.ToString(), "[\"x\"]");
}

}  // namespace
}  // namespace vantrel
