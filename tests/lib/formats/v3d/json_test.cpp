#include "lib/formats/v3d/json.h"

#include <gtest/gtest.h>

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
