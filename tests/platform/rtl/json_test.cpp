#include "platform/rtl/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <locale>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::RunOnSmallStack;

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

// A number made from an integer or from plain decimal text knows the double its text
// reads as; that double must be what reading the text gives, bit for bit, for every way of
// making the number, and a copy must know it too.
TEST(JSON, NumbersKnowTheValueTheirTextReadsAs) {
  auto bits = [](double AValue) { return std::bit_cast<uint64_t>(AValue); };
  auto check = [&](const TJSONNumber& ANumber, bool AKnown) {
    const double read = TJSONNumber::TextToDouble(ANumber.Text());
    double known = 0;
    EXPECT_EQ(ANumber.KnownDouble(known), AKnown) << ANumber.Text();
    if (AKnown) {
      EXPECT_EQ(bits(known), bits(read)) << ANumber.Text();
    }
    EXPECT_EQ(bits(ANumber.AsDouble()), bits(read)) << ANumber.Text();
    double copied = 0;
    EXPECT_EQ(ANumber.Clone()->AsType<TJSONNumber>().KnownDouble(copied), AKnown) << ANumber.Text();
    if (AKnown) {
      EXPECT_EQ(bits(copied), bits(read)) << ANumber.Text();
    }
  };
  // Plain decimals up to fifteen digits are known; other forms are read when asked.
  const std::vector<std::pair<std::string, bool>> texts = {
      {"0", true}, {"-0", true}, {"-0.0", true}, {"7", true}, {"-12.3456789", true}, {"0.1", true},
      {"0.30000000000000004", false}, {"999999999999999", true}, {"1000000000000000", false},
      {"99999999999999.9", true}, {"0.000000000000001", true}, {"0.0000000000000001", false},
      {"00012.50", true}, {"1e5", false}, {"1E-3", false}, {"1.", false}, {".5", false}, {"-", false},
      {"+1", false}, {"1.2.3", false}, {"--1", false}, {" 1", false}, {"1 ", false}, {"", false},
      {"0x10", false}, {"12345678901234567890", false}, {"-9223372036854775808", false}};
  for (const auto& [text, known] : texts) {
    auto number = TJSONNumber::FromText(text);
    double value = 0;
    EXPECT_EQ(number->KnownDouble(value), known) << text;
    if (known) {
      check(*number, true);
      EXPECT_EQ(bits(value), bits(TJSONNumber::TextToDouble(text))) << text;
    }
  }
  // Random digits with the point anywhere, as model numbers are written.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + int(rng() % 15);
    std::string text = rng() % 2 ? "-" : "";
    for (int d = 0; d < digits; ++d) text += char('0' + rng() % 10);
    if (digits > 1 && rng() % 4) text.insert(text.size() - 1 - size_t(rng() % size_t(digits - 1)), ".");
    check(*TJSONNumber::FromText(text), true);
  }
  // Made from values: integers up to fifteen digits; doubles are read when asked.
  for (int64_t value : {int64_t(0), int64_t(-1), int64_t(123), int64_t(999999999999999), int64_t(-999999999999999)})
    check(TJSONNumber(value), true);
  for (int64_t value : {int64_t(1000000000000000), (int64_t(1) << 53) + 1, std::numeric_limits<int64_t>::min(),
                        std::numeric_limits<int64_t>::max()})
    check(TJSONNumber(value), false);
  check(TJSONNumber(uint64_t(42)), true);
  check(TJSONNumber(std::numeric_limits<uint64_t>::max()), false);
  for (double value : {0.1, -0.0, 32.5, -57.1234567, 1e22, 5e-324, 1.7976931348623157e308, 0.1 + 0.2})
    check(TJSONNumber(value), false);
  check(*TJSONNumber::FromSingle(0.1f), true);
  // Numbers the JSON reader made keep their text only; asking reads it.
  auto parsed = Parse("[1.25,-3,7e2]");
  for (const auto& item : parsed->AsType<TJSONArray>()) {
    const auto& number = item->AsType<TJSONNumber>();
    EXPECT_EQ(bits(number.AsDouble()), bits(TJSONNumber::TextToDouble(number.Text())));
  }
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
  std::string many = "[0.5";
  for (int i = 0; i < 100; ++i) many += ",1.25e-3";
  many += "]";
  EXPECT_EQ(Parse(many)->ToJSON(), many);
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

// A number beyond a double's range reads as an infinity of its sign, one too small for it
// as a zero of its sign: never as a plain 0 that hides how large it was.
TEST(JSON, NumbersBeyondADoublesRangeSaturate) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* Text;
    double Value;
  } cases[] = {
      {"1e400", inf}, {"-1e400", -inf}, {"123456789e400", inf}, {"1e99999", inf},
      {"1e-400", 0},  {"-1e-400", -0.0}, {"1e-99999", 0},      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1e39", 1e39},
  };
  for (const auto& c : cases) {
    const double value = TJSONNumber::FromText(c.Text)->AsDouble();
    EXPECT_EQ(value, c.Value) << c.Text;
    EXPECT_EQ(std::signbit(value), std::signbit(c.Value)) << c.Text;
  }
}

// The error names the byte of the bracket that goes one level too deep (10001 levels),
// past brackets inside strings and escaped quotes, and counting a byte-order mark.
TEST(JSON, TooDeepANestingIsReportedWhereItGoesTooDeep) {
  const std::string deep(20000, '[');
  const struct {
    std::string Text;
    int64_t Offset;
  } cases[] = {
      {deep, 10000},
      {"{\"k[\\\"[\":" + deep, 9 + 9999},
      {"[{\"a\":{\"b\":" + deep, 11 + 9997},
      {"\xEF\xBB\xBF" + deep, 3 + 10000},
  };
  for (const auto& c : cases) {
    try {
      TJSONObject::ParseJSONValue(c.Text, true);
      ADD_FAILURE() << c.Text.substr(0, 20);
    } catch (const EJSONParseException& e) {
      EXPECT_EQ(e.Offset(), c.Offset) << c.Text.substr(0, 20);
      EXPECT_EQ(std::string(e.what()), "Invalid JSON at byte " + std::to_string(c.Offset) + ": JSON nesting too deep");
    }
  }
}

// A tree far deeper than any reader takes (objects and arrays in turn, with leaves beside
// each level) is freed level by level: a recursive free overflows a small stack.
TEST(JSON, DeepTreesAreFreedWithoutRecursion) {
  RunOnSmallStack([] {
    std::unique_ptr<TJSONValue> tree = std::make_unique<TJSONObject>();
    for (int level = 0; level < 100000; ++level) {
      if (level % 2) {
        auto object = std::make_unique<TJSONObject>();
        object->AddPair("n", int64_t(level));
        object->AddPair("a", std::move(tree));
        tree = std::move(object);
      } else {
        auto array = std::make_unique<TJSONArray>();
        array->Add(std::string("leaf"));
        array->Add(std::move(tree));
        array->AddInteger(level);
        tree = std::move(array);
      }
    }
    tree.reset();
  });
}

// Whatever the UTF-8 writer writes, the strict reader reads back: a malformed byte in a
// name or string built in code is written as U+FFFD, the characters around it as they are.
TEST(JSON, MalformedBytesAreWrittenSoThatTheTextReadsBack) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x99", "\xEF\xBF\xBD"},                                     // a lone continuation byte
      {"a\xC3", "a\xEF\xBF\xBD"},                                   // a sequence cut short
      {"\xC3\x28x", "\xEF\xBF\xBD(x"},                              // a lead byte without its follower
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},     // an encoded surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                     // an overlong "/"
      {"gr\xC3\xBC\xC3\x9F \xE7\xAB\x8B", "gr\xC3\xBC\xC3\x9F \xE7\xAB\x8B"},  // well-formed stays
  };
  for (const auto& [raw, read] : cases) {
    TJSONObject object;
    object.AddPair(raw, raw);
    const std::string text = object.ToString();
    auto back = TJSONObject::ParseJSONValue(text);
    ASSERT_NE(back, nullptr) << text;
    const auto& pair = back->AsType<TJSONObject>().Pairs(0);
    EXPECT_EQ(pair.Name(), read);
    EXPECT_EQ(pair.JsonValue()->Value(), read);
    // The ASCII form says the same.
    EXPECT_EQ(TJSONObject::ParseJSONValue(object.ToJSON())->ToString(), back->ToString());
  }
}

// Arrays filled with AddSingle/AddInteger keep their numbers as text until an element
// is asked for; they must read, write, clone and change exactly like node arrays.
TEST(JSON, BulkNumbersBehaveLikeNodes) {
  const float lowest = std::numeric_limits<float>::denorm_min();
  const float largest = std::numeric_limits<float>::max();
  const std::vector<std::pair<float, std::string>> singles = {
      {0.0f, "0"},        {0.1f, "0.1"},      {1.0f / 3.0f, "0.33333334"},   {16777216.0f, "16777216"},
      {lowest, "1e-45"}, {-2.5e-7f, "-2.5e-07"}, {largest, "3.4028235e+38"}, {-79.25f, "-79.25"},
  };
  const std::vector<int64_t> integers = {0, -1, 4294967295, std::numeric_limits<int64_t>::min()};
  TJSONArray arr;
  std::string expected = "[";
  for (const auto& [value, text] : singles) {
    arr.AddSingle(value);
    expected += text + ",";
  }
  for (int64_t value : integers) {
    arr.AddInteger(value);
    expected += std::to_string(value) + ",";
  }
  expected.back() = ']';
  const int count = int(singles.size() + integers.size());
  ASSERT_EQ(arr.Count(), count);
  EXPECT_EQ(arr.ToJSON(), expected);
  EXPECT_EQ(arr.Value(), expected);
  EXPECT_EQ(arr.Clone()->ToJSON(), expected);
  // The same text as the parser's nodes, and the nodes read back the very values.
  EXPECT_EQ(Parse(expected)->ToJSON(), expected);
  for (size_t i = 0; i < singles.size(); ++i) {
    const auto& num = arr[int(i)]->AsType<TJSONNumber>();
    EXPECT_EQ(num.Text(), singles[i].second);
    const float back = float(num.AsDouble());
    EXPECT_EQ(std::memcmp(&back, &singles[i].first, sizeof back), 0) << singles[i].second;
  }
  for (size_t i = 0; i < integers.size(); ++i)
    EXPECT_EQ(arr[int(singles.size() + i)]->AsType<TJSONNumber>().AsInt64(), integers[i]);
  EXPECT_THROW(arr.Items(count), EListError);
  EXPECT_THROW(arr.Items(-1), EListError);
  TJSONArray zero;
  zero.AddSingle(-0.0f);
  zero.Add(std::make_unique<TJSONNumber>(-0.0));
  // A negative zero keeps its sign through writing and reading ("-0" would read as 0).
  EXPECT_EQ(zero.ToJSON(), "[-0.0,-0.0]");
  EXPECT_TRUE(std::signbit(zero[0]->AsType<TJSONNumber>().AsDouble()));
  const auto reread = Parse(zero.ToJSON());
  const auto& rearr = reread->AsType<TJSONArray>();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(std::signbit(rearr[i]->AsType<TJSONNumber>().AsDouble())) << i;
  EXPECT_EQ(reread->ToJSON(), zero.ToJSON());

  // Changes keep the order, whichever way the numbers were added.
  arr.Add(std::string("s"));
  arr.AddSingle(2.5f);
  auto removed = arr.Remove(0);
  EXPECT_EQ(removed->Value(), "0");
  ASSERT_EQ(arr.Count(), count + 1);
  EXPECT_EQ(arr.ToJSON(), "[" + expected.substr(3, expected.size() - 4) + ",\"s\",2.5]");
  TJSONArray mixed;
  mixed.Add(int64_t(7));
  mixed.AddInteger(8).AddSingle(0.5f);
  mixed.Remove(0);
  EXPECT_EQ(mixed.ToJSON(), "[8,0.5]");
  TJSONArray cloned;
  cloned.AddInteger(1);
  cloned.AddInteger(2);
  auto copy = cloned.Clone();
  copy->AsType<TJSONArray>().AddInteger(3);
  EXPECT_EQ(cloned.ToJSON(), "[1,2]");
  EXPECT_EQ(copy->ToJSON(), "[1,2,3]");
  EXPECT_EQ(TJSONArray().ToJSON(), "[]");

  // JSON has no text for these; writing "nan" would make a file that cannot be read.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()})
    EXPECT_THROW(arr.AddSingle(bad), EJSONException);
  EXPECT_EQ(arr.Count(), count + 1);
}

TEST(JSON, BulkNumbersAreMadeIntoNodesOnceForConcurrentReaders) {
  TJSONArray arr;
  for (int i = 0; i < 20000; ++i) arr.AddInteger(i);
  std::vector<std::thread> readers;
  std::vector<int64_t> sums(8, 0);
  for (size_t t = 0; t < sums.size(); ++t)
    readers.emplace_back([&arr, &sums, t] {
      int64_t sum = 0;
      int seen = 0;
      for (const auto& item : arr) {
        sum += item->AsType<TJSONNumber>().AsInt64();
        ++seen;
      }
      sums[t] = seen == arr.Count() ? sum : -1;
    });
  for (auto& reader : readers) reader.join();
  for (int64_t sum : sums) EXPECT_EQ(sum, int64_t(20000) * 19999 / 2);
}

// Long parsed arrays of numbers are kept as text too; they must read exactly like the
// nodes of short ones, and turn into nodes where anything else joins them.
TEST(JSON, LongParsedNumberArraysReadLikeNodes) {
  std::string numbers;
  for (int i = 0; i < 100; ++i) numbers += (i ? "," : "") + std::to_string(i * 7 - 300) + (i % 3 ? ".25" : "");
  numbers += ",1.50,1E5,-0,18446744073709551615,-9223372036854775808,2.5e-07";
  const std::string canonical = std::regex_replace(numbers, std::regex(",-0,"), ",0,");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[" + numbers + "]", "[" + canonical + "]"},
      {"[[" + numbers + "],[" + numbers + "]]", "[[" + canonical + "],[" + canonical + "]]"},
      {"[" + numbers + ",\"x\",3]", "[" + canonical + ",\"x\",3]"},
      {"[true," + numbers + "]", "[true," + canonical + "]"},
      {"[" + numbers + ",[1],{\"a\":[" + numbers + "]}]", "[" + canonical + ",[1],{\"a\":[" + canonical + "]}]"},
  };
  for (const auto& [text, expected] : cases) {
    auto value = Parse(text);
    EXPECT_EQ(value->ToJSON(), expected);
    EXPECT_EQ(value->Clone()->ToJSON(), expected);
    // Element by element, the same as the text read as a list of short arrays.
    auto& arr = value->AsType<TJSONArray>();
    std::vector<std::string> texts;
    for (const auto& item : arr) texts.push_back(item->ToJSON());
    std::string joined;
    for (const std::string& t : texts) joined += (joined.empty() ? "" : ",") + t;
    EXPECT_EQ("[" + joined + "]", expected);
  }
  auto value = Parse("[" + numbers + "]");
  auto& arr = value->AsType<TJSONArray>();
  ASSERT_EQ(arr.Count(), 106);
  std::vector<std::string> seen;
  arr.ForEachNumberText([&](std::string_view t) { seen.emplace_back(t); });
  ASSERT_EQ(seen.size(), 106u);
  EXPECT_EQ(seen[1], "-293.25");
  EXPECT_EQ(seen[100], "1.50");
  EXPECT_EQ(seen[102], "0");
  EXPECT_EQ(TJSONNumber::TextToInt64(seen[101]), 100000);
  EXPECT_EQ(arr[103]->AsType<TJSONNumber>().Text(), "18446744073709551615");
  EXPECT_EQ(arr[104]->AsType<TJSONNumber>().AsInt64(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(arr[105]->AsType<TJSONNumber>().AsDouble(), 2.5e-7);
  for (int i = 0; i < arr.Count(); ++i) EXPECT_EQ(arr[i]->AsType<TJSONNumber>().Text(), seen[size_t(i)]);
  auto mixed = Parse("[1,\"a\"]");
  EXPECT_THROW(mixed->AsType<TJSONArray>().ForEachNumberText([](std::string_view) {}), EInvalidCast);
}

TEST(JSON, ByteOrderMarkIsSkipped) {
  const std::vector<uint8_t> bytes = {0xEF, 0xBB, 0xBF, '{', '}'};
  auto value = TJSONObject::ParseJSONValue(bytes, true);
  EXPECT_EQ(value->ToJSON(), "{}");
}

}  // namespace
}  // namespace vantrel
