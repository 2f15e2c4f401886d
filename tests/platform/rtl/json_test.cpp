#include "platform/rtl/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>

namespace vantrel {
namespace {

std::unique_ptr<TJSONValue> Parse(std::string_view AText) { return TJSONObject::ParseJSONValue(AText, true); }

TEST(JSON, RepeatedNamesKeepTheirOrderAndRoundTrip) {
  const std::string text = R"({"Type":"TModelDef","Id":"m1","Type":"TMeshDef","Children":[]})";
  auto value = Parse(text);
  auto& obj = value->AsType<TJSONObject>();
  ASSERT_EQ(obj.Count(), 4);
  EXPECT_EQ(obj.GetValue("Type")->Value(), "TModelDef");
  EXPECT_EQ(obj.GetLastValue("Type")->Value(), "TMeshDef");
  EXPECT_EQ(obj.Pairs(2).Name(), "Type");
  EXPECT_EQ(obj.GetValue("Missing"), nullptr);
  EXPECT_EQ(obj.ToJSON(), text);

  auto removed = obj.RemovePair("Type");
  EXPECT_EQ(removed->Value(), "TModelDef");
  EXPECT_EQ(obj.GetValue("Type")->Value(), "TMeshDef");
  obj.AddPair("Type", "Again");
  EXPECT_EQ(obj.ToJSON(), R"({"Id":"m1","Type":"TMeshDef","Children":[],"Type":"Again"})");
}

TEST(JSON, NestedContainersOfEveryPairingRoundTrip) {
  const std::string text =
      R"({"o":{"p":{"q":{}},"a":[[1,[2,[]]],{"k":[{}]}]},"z":[{"y":{"x":[[]]}}],"last":1})";
  EXPECT_EQ(Parse(text)->ToJSON(), text);
  EXPECT_EQ(Parse("[[[1],[2]],[[3]]]")->ToJSON(), "[[[1],[2]],[[3]]]");
}

TEST(JSON, NumbersKeepTheirText) {
  auto value = Parse(R"([1.50, 1e3, -0.0, 12345678901234567890, 3, -7, 0.1])");
  auto& arr = value->AsType<TJSONArray>();
  EXPECT_EQ(arr.ToJSON(), "[1.50,1e3,-0.0,12345678901234567890,3,-7,0.1]");
  auto num = [&](int i) -> const TJSONNumber& { return arr[i]->AsType<TJSONNumber>(); };
  EXPECT_FALSE(num(0).IsInteger());
  EXPECT_TRUE(num(4).IsInteger());
  EXPECT_EQ(num(0).AsDouble(), 1.5);
  EXPECT_EQ(num(1).AsInt(), 1000);
  EXPECT_EQ(num(5).AsInt64(), -7);
  EXPECT_EQ(num(6).AsDouble(), 0.1);
  EXPECT_THROW(num(0).AsInt(), EConvertError);
  EXPECT_THROW(num(3).AsInt(), EConvertError);
  // Numbers made from values get the shortest text that reads back exactly.
  EXPECT_EQ(TJSONNumber(0.1).Text(), "0.1");
  EXPECT_EQ(TJSONNumber(int64_t(-42)).Text(), "-42");
  EXPECT_EQ(TJSONNumber(1e20).AsDouble(), 1e20);
  EXPECT_THROW(TJSONNumber(std::nan("")), EJSONException);
}

TEST(JSON, NumbersAreEnglishUnderAGermanLocale) {
  struct TLocaleGuard {
    std::string Saved = std::setlocale(LC_ALL, nullptr);
    ~TLocaleGuard() { std::setlocale(LC_ALL, Saved.c_str()); }
  } guard;
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
  TJSONObject obj;
  obj.AddPair("x", 2.5);
  EXPECT_EQ(obj.ToJSON(), R"({"x":2.5})");
  auto back = Parse(R"({"y":0.25,"z":[-1.5e-3]})");
  EXPECT_EQ(back->ToJSON(), R"({"y":0.25,"z":[-1.5e-3]})");
  EXPECT_EQ(back->AsType<TJSONObject>().GetValue("y")->AsType<TJSONNumber>().AsDouble(), 0.25);
}

TEST(JSON, StringEscapesBothWays) {
  auto value = Parse(R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u20AC\ud83d\ude00", "\u0001"])");
  auto& arr = value->AsType<TJSONArray>();
  EXPECT_EQ(arr[0]->Value(), "a\"b\\c/d\b\f\n\r\t");
  EXPECT_EQ(arr[1]->Value(), "é€😀");
  EXPECT_EQ(arr[2]->Value(), std::string("\x01"));
  // ASCII form: "/" and non-ASCII escaped, hex in lower case, pairs for astral characters.
  EXPECT_EQ(arr.ToJSON(), R"(["a\"b\\c\/d\b\f\n\r\t","\u00e9\u20ac\ud83d\ude00","\u0001"])");
  // UTF-8 form keeps the characters.
  EXPECT_EQ(arr.ToString(), "[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\",\"é€😀\",\"\\u0001\"]");
  // A malformed byte in a string that was built in code cannot leak into the text.
  TJSONString bad(std::string("x\xFFy"));
  EXPECT_EQ(bad.ToJSON(), R"("x\ufffdy")");
}

TEST(JSON, ValueTextAndCasts) {
  auto value = Parse(R"({"s":"t","n":2,"b":true,"f":false,"z":null,"a":[1,{"k":"v"}]})");
  auto& obj = value->AsType<TJSONObject>();
  EXPECT_EQ(obj.GetValue("s")->Value(), "t");
  EXPECT_EQ(obj.GetValue("n")->Value(), "2");
  EXPECT_EQ(obj.GetValue("b")->Value(), "true");
  EXPECT_TRUE(obj.GetValue("b")->AsType<TJSONBool>().AsBoolean());
  EXPECT_NE(obj.GetValue("b")->TryAs<TJSONTrue>(), nullptr);
  EXPECT_FALSE(obj.GetValue("f")->AsType<TJSONBool>().AsBoolean());
  EXPECT_TRUE(obj.GetValue("z")->Null());
  EXPECT_EQ(obj.GetValue("a")->Value(), R"([1,{"k":"v"}])");
  try {
    obj.GetValue("s")->AsType<TJSONArray>();
    FAIL();
  } catch (const EInvalidCast& e) {
    EXPECT_STREQ(e.what(), "Invalid class typecast");
  }
  EXPECT_THROW(obj.GetValue("a")->AsType<TJSONArray>().Items(2), EListError);
  EXPECT_THROW(obj.Pairs(6), EListError);
  auto copy = obj.Clone();
  EXPECT_EQ(copy->ToJSON(), obj.ToJSON());
}

TEST(JSON, MalformedTextGivesNoValueOrAClearError) {
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {R"({"a":1)", 6},           // truncated
      {R"(["\x"])", 3},           // bad escape
      {R"(["\ud800"])", 8},       // lone surrogate
      {"[1,]", 3},                // trailing comma
      {"", 0},                    // nothing
      {"[1] x", 4},               // garbage after the value
      {"[\"\xC3\x28\"]", 3},      // malformed UTF-8
      {"{'a':1}", 1},             // wrong quote
  };
  for (const auto& [text, offset] : cases) {
    EXPECT_EQ(TJSONObject::ParseJSONValue(text), nullptr) << text;
    try {
      TJSONObject::ParseJSONValue(text, true);
      ADD_FAILURE() << text;
    } catch (const EJSONParseException& e) {
      EXPECT_EQ(e.Offset(), offset) << text << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("Invalid JSON at byte ", 0), 0u) << e.what();
    }
  }
}

TEST(JSON, DeepNestingIsRefusedNotACrash) {
  const std::string deep(200000, '[');
  EXPECT_EQ(TJSONObject::ParseJSONValue(deep + std::string(200000, ']')), nullptr);
  const std::string ok = std::string(1000, '[') + std::string(1000, ']');
  EXPECT_NE(TJSONObject::ParseJSONValue(ok), nullptr);
}

TEST(JSON, ByteOrderMarkIsSkipped) {
  const std::vector<uint8_t> bytes = {0xEF, 0xBB, 0xBF, '{', '}'};
  auto value = TJSONObject::ParseJSONValue(bytes, true);
  EXPECT_EQ(value->ToJSON(), "{}");
}

}  // namespace
}  // namespace vantrel
