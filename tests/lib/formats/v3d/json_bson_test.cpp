#include "lib/formats/v3d/json_bson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>
#include <sstream>

#include "lib/formats/v3d/bson_writer.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using TBytes = std::vector<uint8_t>;

TBytes Hex(const std::string& AHex) {
  TBytes out;
  for (size_t i = 0; i + 1 < AHex.size(); i += 2) out.push_back(uint8_t(std::stoi(AHex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const TBytes& ABytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : ABytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Reads a whole document and writes its tokens into a new BSON document.
TBytes Recode(const TBytes& ABson) {
  TPointerStream in(ABson.data(), int64_t(ABson.size()));
  TBsonReader reader(in);
  TBytesStream out;
  {
    TBsonWriter writer(out);
    writer.WriteToken(reader);
  }
  return out.Bytes();
}

// Reads a document into a JSON object tree.
std::string ReadAsJson(const TBytes& ABson, bool AAsArray = false) {
  TPointerStream in(ABson.data(), int64_t(ABson.size()));
  TBsonReader reader(in, AAsArray);
  TJsonObjectWriter writer;
  writer.WriteToken(reader);
  EXPECT_EQ(writer.Top(), 0);
  return writer.JSON()->ToString();
}

TBytes WriteTree(const std::string& AJson) {
  auto value = TJSONObject::ParseJSONValue(AJson, true);
  TBytesStream out;
  TVantrelBSONWriter writer(out);
  writer.WriteJsonObject(value->AsType<TJSONObject>());
  return out.Bytes();
}

TEST(BsonWriter, ByteLayouts) {
  EXPECT_EQ(ToHex(WriteTree("{}")), "0500000000");
  // Every JSON number is written as a double.
  EXPECT_EQ(ToHex(WriteTree(R"({"a":1})")), "10000000" "01" "6100" "000000000000f03f" "00");
  // Arrays name their elements 0, 1, 2; an empty string has declared length 1.
  EXPECT_EQ(ToHex(WriteTree(R"({"l":["x","","z"]})")),
            "27000000" "04" "6c00" "1f000000" "02" "3000" "02000000" "7800" "02" "3100" "01000000" "00"
            "02" "3200" "02000000" "7a00" "00" "00");
  EXPECT_EQ(ToHex(WriteTree(R"({"t":true,"f":false,"n":null,"o":{"p":{}}})")),
            "2000000008740001086600000a6e00036f000d00000003700005000000000000");
}

TEST(BsonWriter, EveryValueKind) {
  TBytesStream out;
  {
    TBsonWriter w(out);
    w.WriteStartObject();
    w.WritePropertyName("i");
    w.WriteValue(int32_t(-2));
    w.WritePropertyName("u");
    w.WriteValue(uint32_t(0xFFFFFFFF));  // its 32 bits
    w.WritePropertyName("b");
    w.WriteValue(uint8_t(200));
    w.WritePropertyName("l");
    w.WriteValue(int64_t(1) << 40);
    w.WritePropertyName("c");
    w.WriteValue('q');
    w.WritePropertyName("g");
    w.WriteValue(TGUID::Create("{01020304-0506-0708-090A-0B0C0D0E0F10}"));
    w.WritePropertyName("x");
    w.WriteValue(TBytes{9, 8}, TJsonBinaryType::UserDefined);
    w.WritePropertyName("f");
    w.WriteValue(0.5f);
    w.WriteEndObject();
  }
  EXPECT_EQ(ToHex(out.Bytes()),
            "5b000000"
            "106900feffffff"
            "107500ffffffff"
            "106200c8000000"
            "126c000000000000010000"
            "0263000200000071" "00"
            "05670010000000" "04" "0403020106050807090a0b0c0d0e0f10"
            "0578000200000080" "0908"
            "016600000000000000e03f"
            "00");
}

// Numbers are written as doubles; whole numbers a double cannot hold exactly keep their
// 64 bits, alone and in number runs, and read back unchanged.
TEST(BsonWriter, WholeNumbersBeyondADoublesPrecisionKeepTheirValue) {
  const std::string json = R"({"Big":1302123111085380114,"Low":-9007199254740993,"Edge":9007199254740992,)"
                           R"("Run":[1,2.5,1302123111085380114,-9223372036854775808,3]})";
  EXPECT_EQ(ReadAsJson(WriteTree(json)), json);
  // Exact ones stay doubles: 2^53 is.
  const TBytes edge = WriteTree(R"({"E":9007199254740992})");
  EXPECT_EQ(edge[4], 0x01);
}

TEST(BsonWriter, NumberRunsWriteAsNodesDo) {
  // A long parsed number array is held as one run of text; it must give the bytes of the
  // same numbers added one node each, also behind bytes already in the stream.
  // Short ones first and last (reads near the ends of the run), every form a number
  // text takes, and those too long or too large for the short way.
  std::vector<std::string> texts = {"1", "-1", "0", "7.5", "1e5", "1E-3", "-1.5e+2", "12345678901234567890",
                                    "123456789.123456789", "1e0001", "0.000000000000000000001",
                                    "9007199254740993", "1.7976931348623157e308", "4.9e-324", "1e22", "1e23",
                                    "-12.3456789", "0.1234567890123456"};
  for (int i = 0; i < 300; ++i)
    texts.push_back(std::to_string(i * 7 - 900) + (i % 3 ? ".25" : "") + (i % 50 == 7 ? "e3" : ""));
  for (const char* text : {"2.5", "-1e-7", "3"}) texts.push_back(text);
  std::string json = R"({"Type":"TMeshDef","V":[)";
  for (size_t i = 0; i < texts.size(); ++i) json += (i ? "," : "") + texts[i];
  json += "]}";
  auto parsed = TJSONObject::ParseJSONValue(json, true);
  ASSERT_TRUE(parsed->AsType<TJSONObject>().Get("V")->JsonValue()->AsType<TJSONArray>().IsNumberRun());
  const TBytes runs = WriteTree(json);

  TJSONObject built;
  built.AddPair("Type", "TMeshDef");
  auto values = std::make_unique<TJSONArray>();
  for (const std::string& text : texts) values->Add(TJSONNumber::FromText(text));
  ASSERT_FALSE(values->IsNumberRun());
  built.AddPair("V", std::move(values));
  TBytesStream out;
  const uint8_t lead[3] = {7, 8, 9};
  out.WriteBuffer(lead, 3);
  TVantrelBSONWriter writer(out);
  writer.WriteJsonObject(built);
  const TBytes& nodes = out.Bytes();
  ASSERT_EQ(nodes.size(), runs.size() + 3);
  EXPECT_TRUE(std::equal(runs.begin(), runs.end(), nodes.begin() + 3));
}

// The doubles of the array "V" in a document {"V":[...]}, in order.
std::vector<double> ArrayDoubles(const TBytes& ABson) {
  std::vector<double> out;
  size_t at = 4 + 1 + 2 + 4;  // document size, array type and name, array size
  while (at < ABson.size() && ABson[at] == 0x01) {
    at = size_t(std::find(ABson.begin() + std::ptrdiff_t(at) + 1, ABson.end(), 0) - ABson.begin()) + 1;
    double value;
    std::memcpy(&value, &ABson[at], 8);
    out.push_back(value);
    at += 8;
  }
  return out;
}

TEST(BsonWriter, NumbersAgreeWithTheJsonTextReaderBitForBit) {
  // Every number becomes the double the JSON text reader makes of the same text, also
  // where rounding is hard: halfway cases, the edges of the short way (2^53, 1e22, sixteen
  // digits), subnormals and the largest double; in a run and one node each.
  std::vector<std::string> texts = {"0.1", "0.30000000000000004", "-0.0", "1e22", "1e23", "9007199254740992.0",
                                    "9007199254740993.0", "9007199254740995.0", "123456789012345.6",
                                    "1234567890123456.7", "0.1234567890123456", "0.12345678901234567",
                                    "1.00000000000000011102230246251565404236316680908203125",
                                    "1.00000000000000011102230246251565404236316680908203124",
                                    "1.00000000000000011102230246251565404236316680908203126",
                                    "2.2250738585072011e-308", "2.2250738585072014e-308", "4.9406564584124654e-324",
                                    "2.4703282292062328e-324", "1.7976931348623157e308", "8.98846567431158e307",
                                    "3.0e-22", "7e-23", "4503599627370497.5", "-12.3456789", "0.000000000000000000000000000000012"};
  std::mt19937_64 rng(53);
  for (int i = 0; i < 3000; ++i) {
    // Up to nineteen digits, a point anywhere in them, an exponent now and then.
    const int digits = 1 + int(rng() % 19);
    std::string text = rng() % 2 ? "-" : "";
    std::string body;
    for (int d = 0; d < digits; ++d) body += char('0' + rng() % 10);
    const size_t point = rng() % size_t(digits);
    if (point > 0 && body[0] == '0') body[0] = '1';  // JSON has no leading zeros
    text += body.substr(0, point + 1) + "." + (point + 1 < body.size() ? body.substr(point + 1) : "0");
    if (rng() % 3 == 0) text += "e" + std::to_string(int(rng() % 61) - 30);
    texts.push_back(text);
  }
  std::string json = R"({"V":[)";
  for (size_t i = 0; i < texts.size(); ++i) json += (i ? "," : "") + texts[i];
  json += "]}";
  ASSERT_TRUE(TJSONObject::ParseJSONValue(json, true)->AsType<TJSONObject>().Get("V")->JsonValue()
                  ->AsType<TJSONArray>().IsNumberRun());
  const std::vector<double> fromRun = ArrayDoubles(WriteTree(json));

  TJSONObject built;
  auto values = std::make_unique<TJSONArray>();
  for (const std::string& text : texts) values->Add(TJSONNumber::FromText(text));
  built.AddPair("V", std::move(values));
  TBytesStream out;
  TVantrelBSONWriter(out).WriteJsonObject(built);
  const std::vector<double> fromNodes = ArrayDoubles(out.Bytes());

  ASSERT_EQ(fromRun.size(), texts.size());
  ASSERT_EQ(fromNodes.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const double expected = TJSONNumber::TextToDouble(texts[i]);
    EXPECT_EQ(std::bit_cast<uint64_t>(fromRun[i]), std::bit_cast<uint64_t>(expected)) << texts[i];
    EXPECT_EQ(std::bit_cast<uint64_t>(fromNodes[i]), std::bit_cast<uint64_t>(expected)) << texts[i];
  }
}

TEST(BsonWriter, RefusesWhatBsonCannotHold) {
  TBytesStream out;
  TBsonWriter w(out);
  w.WriteStartObject();
  auto message = [&](auto&& AWrite) {
    try {
      AWrite();
    } catch (const EJsonWriterException& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { w.WriteComment("c"); }), "JSON-Kommentar kann nicht als BSON geschrieben werden");
  EXPECT_EQ(message([&] { w.WriteStartConstructor("Date"); }), "JSON-Konstruktor kann nicht als BSON geschrieben werden");
  EXPECT_EQ(message([&] { w.WriteRaw("1"); }), "Roh-JSON kann nicht als BSON geschrieben werden");
  EXPECT_EQ(message([&] { w.WriteRawValue("1"); }), "Roh-JSON kann nicht als BSON geschrieben werden");
  // A zero byte inside a name would silently cut it and shift every later element.
  w.WritePropertyName(std::string("a\0b", 3));
  EXPECT_NE(message([&] { w.WriteNull(); }), "no error");
}

TEST(BsonWriter, EmptyValuesAsNull) {
  TBytesStream out;
  {
    TBsonWriter w(out);
    w.SetEmptyValueHandling(TJsonEmptyValueHandling::Null);
    w.WriteStartObject();
    w.WritePropertyName("s");
    w.WriteValue(std::string());
    w.WritePropertyName("b");
    w.WriteValue(TBytes{});
    w.WriteEndObject();
  }
  EXPECT_EQ(ToHex(out.Bytes()), "0b0000000a73000a620000");
}

TEST(BsonWriter, FlushWithAPendingNameLeavesAReadableDocument) {
  TBytesStream out;
  TBsonWriter w(out);
  w.WriteStartObject();
  w.WritePropertyName("a");
  w.WriteValue(int32_t(1));
  w.WritePropertyName("b");
  w.Flush();
  EXPECT_EQ(ReadAsJson(out.Bytes()), R"({"a":1,"b":null})");
  // The next value overwrites the provisional bytes.
  w.WriteValue("v");
  w.WriteEndObject();
  EXPECT_EQ(ReadAsJson(out.Bytes()), R"({"a":1,"b":"v"})");
  EXPECT_EQ(out.Size(), 21);
}

TEST(BsonWriter, JsonTreeWriterErrors) {
  TBytesStream out;
  TVantrelBSONWriter w(out);
  auto message = [&](auto&& AWrite) {
    try {
      AWrite();
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  TJSONObject obj;
  TJSONArray arr;
  TJSONBool neither(true);  // a boolean that is neither the true nor the false class
  EXPECT_EQ(message([&] { w.WriteRawJsonValue(obj); }), "raw bson for json-object not supported");
  EXPECT_EQ(message([&] { w.WriteRawJsonValue(arr); }), "raw bson for json-array not supported");
  EXPECT_EQ(message([&] { w.WriteRawJsonValue(neither); }), "unexpected json value type \"TJSONBool\" found");
  auto bad = TJSONNumber::FromText("1,5x");
  w.WriteStartObject();
  w.WritePropertyName("n");
  EXPECT_EQ(message([&] { w.WriteJsonValue(*bad); }), "failed to read number value");
  // Raw values: bytes only.
  TBytesStream raw;
  TVantrelBSONWriter r(raw);
  r.WriteRawJsonValue(TJSONTrue());
  r.WriteRawJsonValue(TJSONNull());
  r.WriteRawJsonValue(TJSONString("ab"));
  r.WriteRawJsonValue(*TJSONNumber::FromText("2"));
  EXPECT_EQ(ToHex(raw.Bytes()), "01" "03000000616200" "0000000000000040");
}

// --- whole trees: the tree writer against element-by-element writing ----------------

// Every number text form a tree holds: integers, fractions, exponents, whole numbers
// beyond a double's precision (kept as int64), the edges of a double's range.
const std::vector<std::string> KTreeNumberTexts = {
    "0", "-0", "-0.0", "1", "-1", "7.5", "1e5", "1E-3", "-1.5e+2", "12345678901234567890", "123456789.123456789",
    "1e0001", "0.000000000000000000001", "9007199254740993", "9007199254740992", "-9007199254740993",
    "1.7976931348623157e308", "4.9e-324", "2.2250738585072011e-308", "1e22", "1e23", "-12.3456789",
    "0.1234567890123456", "1302123111085380114", "-9223372036854775808", "9223372036854775807",
    "18446744073709551615", "123456789012345678901234567890", "3.0e-22", "4503599627370497.5"};

// A tree with every kind of value: repeated, empty, long and non-ASCII names, empty
// containers, long strings, number runs next to number nodes, arrays past 10000
// elements, and nesting thousands of levels deep.
std::unique_ptr<TJSONObject> VariedTree() {
  auto root = std::make_unique<TJSONObject>();
  root->AddPair("Type", "TModelDef").AddPair("Type", "again").AddPair("", "empty name");
  root->AddPair("K\xC3\xB6rper", "\xE5\x90\x8D\xE5\x89\x8D").AddPair("\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", true);
  root->AddPair(std::string(300, 'k'), false).AddPair("null", std::make_unique<TJSONNull>()).AddPair("s", "");
  root->AddPair("{}", std::make_unique<TJSONObject>()).AddPair("[]", std::make_unique<TJSONArray>());
  for (size_t i = 0; i < KTreeNumberTexts.size(); ++i)
    root->AddPair("n" + std::to_string(i), TJSONNumber::FromText(KTreeNumberTexts[i]));
  root->AddPair("d1", 0.1).AddPair("d2", -0.0).AddPair("d3", 1e300).AddPair("d4", 5e-324);
  root->AddPair("i1", std::numeric_limits<int64_t>::min()).AddPair("i2", std::numeric_limits<int64_t>::max());
  root->AddPair("i3", (int64_t(1) << 53) + 1).AddPair("i4", -(int64_t(1) << 53) - 1).AddPair("i5", int32_t(-7));
  root->AddPair("u", std::make_unique<TJSONNumber>(std::numeric_limits<uint64_t>::max()));
  root->AddPair("f", TJSONNumber::FromSingle(0.1f));
  std::string longText;
  for (int i = 0; i < 30000; ++i) longText += "Gr\xC3\xB6\xC3\x9F" "e " + std::to_string(i % 97);
  root->AddPair("long", longText).AddPair(std::string(70000, 'n'), "long name");
  auto nodes = std::make_unique<TJSONArray>();
  for (const std::string& text : KTreeNumberTexts) nodes->Add(TJSONNumber::FromText(text));
  root->AddPair("nodes", std::move(nodes));
  std::string runText = "[";
  for (size_t i = 0; i < 200; ++i) runText += (i ? "," : "") + KTreeNumberTexts[i % KTreeNumberTexts.size()];
  root->AddPair("run", TJSONObject::ParseJSONValue(runText + "]", true));
  auto singles = std::make_unique<TJSONArray>();
  for (int i = 0; i < 1000; ++i) singles->AddSingle(float(i) * 0.37f - 100.0f);
  root->AddPair("singles", std::move(singles));
  auto big = std::make_unique<TJSONArray>();
  for (int i = 0; i < 12000; ++i) {
    switch (i % 6) {
      case 0: big->Add(int64_t(i)); break;
      case 1: big->Add("s" + std::to_string(i)); break;
      case 2: big->Add(i % 4 == 0); break;
      case 3: big->Add(std::make_unique<TJSONObject>()); break;
      case 4: big->Add(std::make_unique<TJSONNull>()); break;
      default: big->Add(double(i) / 7); break;
    }
  }
  root->AddPair("big", std::move(big));
  // Objects and arrays in turns, 4000 levels.
  std::unique_ptr<TJSONValue> deep = std::make_unique<TJSONArray>();
  for (int level = 0; level < 4000; ++level) {
    if (level % 2) {
      auto array = std::make_unique<TJSONArray>();
      array->Add(int64_t(level));
      array->Add(std::move(deep));
      deep = std::move(array);
    } else {
      auto object = std::make_unique<TJSONObject>();
      object->AddPair("l", int64_t(level));
      object->AddPair("d", std::move(deep));
      deep = std::move(object);
    }
  }
  root->AddPair("deep", std::move(deep));
  return root;
}

// What the tree writer must give, written element by element through the token writer,
// each number as the double the JSON text reader makes of its text, or as int64 when it
// is a whole number beyond a double's exact range.
void WriteByTokens(TBsonWriter& AWriter, const TJSONValue& AValue) {
  switch (AValue.Kind()) {
    case TJSONKind::Object:
      AWriter.WriteStartObject();
      for (const TJSONPair& pair : static_cast<const TJSONObject&>(AValue)) {
        AWriter.WritePropertyName(pair.Name());
        WriteByTokens(AWriter, *pair.JsonValue());
      }
      AWriter.WriteEndObject();
      break;
    case TJSONKind::Array:
      AWriter.WriteStartArray();
      for (const auto& item : static_cast<const TJSONArray&>(AValue)) WriteByTokens(AWriter, *item);
      AWriter.WriteEndArray();
      break;
    case TJSONKind::Number: {
      const std::string& text = static_cast<const TJSONNumber&>(AValue).Text();
      int64_t whole = 0;
      const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
      constexpr int64_t exact = int64_t(1) << 53;
      if (error == std::errc() && stop == text.data() + text.size() && (whole > exact || whole < -exact))
        AWriter.WriteValue(whole);
      else
        AWriter.WriteValue(TJSONNumber::TextToDouble(text));
      break;
    }
    case TJSONKind::String: AWriter.WriteValue(static_cast<const TJSONString&>(AValue).Text()); break;
    case TJSONKind::True: AWriter.WriteValue(true); break;
    case TJSONKind::False: AWriter.WriteValue(false); break;
    case TJSONKind::Null: AWriter.WriteNull(); break;
  }
}

uint64_t Fnv1a(const TBytes& ABytes) {
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t b : ABytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

// One way of writing a tree: into a stream behind three bytes already there, alone, or as
// values of a document written element by element, with empty strings kept or as null.
struct TTreeWrite {
  const char* Name;
  bool Embedded;
  TJsonEmptyValueHandling Empty;
  uint64_t Hash;  // of what the writer wrote before it wrote trees in one pass
  int64_t Size;
};

TBytes WriteTreeAs(const TTreeWrite& AWay, const TJSONObject& ATree, bool AByTokens) {
  TBytesStream out;
  const uint8_t lead[3] = {7, 8, 9};
  out.WriteBuffer(lead, 3);
  TVantrelBSONWriter writer(out);
  writer.SetEmptyValueHandling(AWay.Empty);
  auto tree = [&](const TJSONValue& AValue) {
    if (AByTokens)
      WriteByTokens(writer, AValue);
    else if (AValue.Kind() == TJSONKind::Array)
      writer.WriteJsonArray(static_cast<const TJSONArray&>(AValue));
    else
      writer.WriteJsonObject(static_cast<const TJSONObject&>(AValue));
  };
  if (!AWay.Embedded) {
    tree(ATree);
    return out.Bytes();
  }
  writer.WriteStartObject();
  writer.WritePropertyName("first");
  writer.WriteValue("before");
  writer.WritePropertyName("tree");
  tree(ATree);
  writer.WritePropertyName("list");
  writer.WriteStartArray();
  writer.WriteValue(int32_t(5));
  tree(*ATree.GetValue("big"));
  tree(*ATree.GetValue("{}"));
  writer.WriteJsonValue(*ATree.GetValue("n3"));
  writer.WriteEndArray();
  writer.WriteEndObject();
  return out.Bytes();
}

TEST(BsonWriter, TreesWriteAsTheirElementsOneByOne) {
  const auto tree = VariedTree();
  const TTreeWrite ways[] = {
      {"alone", false, TJsonEmptyValueHandling::Empty, 15783920491085715387ull, 596688},
      {"embedded", true, TJsonEmptyValueHandling::Empty, 7802459819030629015ull, 733799},
      {"empty as null", false, TJsonEmptyValueHandling::Null, 3457827690155798057ull, 596683},
      {"embedded, empty as null", true, TJsonEmptyValueHandling::Null, 12192885526711295696ull, 733794},
  };
  for (const TTreeWrite& way : ways) {
    const TBytes bytes = WriteTreeAs(way, *tree, false);
    const TBytes expected = WriteTreeAs(way, *tree, true);
    ASSERT_EQ(bytes.size(), expected.size()) << way.Name;
    EXPECT_TRUE(bytes == expected) << way.Name;
    EXPECT_EQ(Fnv1a(bytes), way.Hash) << way.Name;
    EXPECT_EQ(int64_t(bytes.size()), way.Size) << way.Name;
  }
}

// Nesting is followed on a stack of the writer's own: a tree far deeper than any reader
// takes is written completely, and reading it is refused as before, by its depth.
TEST(BsonWriter, TreesNestedFarDeeperThanTheReaderTakesAreWritten) {
  constexpr int levels = 200000;
  auto root = std::make_unique<TJSONObject>();
  TJSONValue* inner = root.get();
  for (int level = 0; level < levels; ++level) {
    std::unique_ptr<TJSONValue> next;
    if (level % 2) next = std::make_unique<TJSONArray>();
    else next = std::make_unique<TJSONObject>();
    TJSONValue* raw = next.get();
    if (inner->Kind() == TJSONKind::Object)
      static_cast<TJSONObject*>(inner)->AddPair("d", std::move(next));
    else
      static_cast<TJSONArray*>(inner)->Add(std::move(next));
    inner = raw;
  }
  TBytesStream out;
  TVantrelBSONWriter(out).WriteJsonObject(*root);
  const TBytes& bytes = out.Bytes();
  // Each level: type byte, name "d" or "0" with its end, length, terminator.
  ASSERT_EQ(bytes.size(), size_t(5 + 8 * levels));
  for (int level = 0; level < levels; ++level) {
    const size_t at = 4 + size_t(level) * 7;
    ASSERT_EQ(bytes[at], level % 2 ? 0x04 : 0x03) << level;
    ASSERT_EQ(bytes[at + 1], level == 0 || level % 2 ? 'd' : '0') << level;
    int32_t length;
    std::memcpy(&length, &bytes[at + 3], 4);
    ASSERT_EQ(length, 5 + 8 * (levels - 1 - level)) << level;
  }
  std::string message = "no error";
  try {
    ReadAsJson(bytes);
  } catch (const EJsonReaderException& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "BSON document nested deeper than 10000 levels");
}

// A tree that cannot be written raises as before and leaves nothing of itself in the
// stream: the document around it goes on and stays readable.
// Writes {"a": 1, "tree": ATree, "b": "v"} where ATree cannot be written: its error
// message is AExpected, and the writer goes on after it.
void WriteFailingTreeBetweenPairs(TStream& AStream, const TJSONObject& ATree, const std::string& AExpected) {
  TVantrelBSONWriter writer(AStream);
  writer.WriteStartObject();
  writer.WritePropertyName("a");
  writer.WriteValue(int32_t(1));
  writer.WritePropertyName("tree");
  std::string message = "no error";
  try {
    writer.WriteJsonObject(ATree);
  } catch (const Exception& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, AExpected);
  writer.WritePropertyName("b");
  writer.WriteValue("v");
  writer.WriteEndObject();
}

TEST(BsonWriter, ATreeThatCannotBeWrittenLeavesNothingBehind) {
  auto withBadName = VariedTree();
  auto nested = std::make_unique<TJSONObject>();
  nested->AddPair(std::string("a\0b", 3), true);
  withBadName->AddPair("nested", std::move(nested));
  auto withBadNumber = VariedTree();
  auto list = std::make_unique<TJSONArray>();
  list->Add(int64_t(1));
  list->Add(TJSONNumber::FromText("1,5x"));
  withBadNumber->AddPair("list", std::move(list));
  const std::pair<const TJSONObject*, std::string> cases[] = {
      {withBadName.get(), "A BSON name or pattern cannot contain a zero character"},
      {withBadNumber.get(), "failed to read number value"}};
  for (const auto& [tree, expected] : cases) {
    TBytesStream out;
    WriteFailingTreeBetweenPairs(out, *tree, expected);
    EXPECT_EQ(ReadAsJson(out.Bytes()), R"({"a":1,"b":"v"})") << expected;
  }
}

// A large tree goes forward into the stream: into a memory stream straight into its
// memory; into any other stream in blocks, no write larger than a block (1 MB) but a long
// text's own, the lengths of containers whose start went out earlier patched where they
// stand. A tree that fails after megabytes went out leaves nothing of itself either way.
TEST(BsonWriter, LargeTreesGoForwardIntoTheStreamAndAFailureTakesThemBack) {
  // A stream that is not a memory stream, recording its writes larger than a block.
  class TPlainStream : public TStream {
   public:
    int64_t Read(void* ABuffer, int64_t ACount) override { return FBytes.Read(ABuffer, ACount); }
    int64_t Write(const void* ABuffer, int64_t ACount) override {
      if (ACount > (1 << 20)) Large.push_back(ACount);
      ++Writes;
      return FBytes.Write(ABuffer, ACount);
    }
    int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override { return FBytes.Seek(AOffset, AOrigin); }
    int64_t Size() override { return FBytes.Size(); }
    void SetSize(int64_t ASize) override { FBytes.SetSize(ASize); }
    const TBytes& Bytes() { return FBytes.Bytes(); }
    std::vector<int64_t> Large;
    int Writes = 0;

   private:
    TBytesStream FBytes;
  };
  auto tree = std::make_unique<TJSONObject>();
  auto list = std::make_unique<TJSONArray>();
  for (int i = 0; i < 60000; ++i) {
    auto item = std::make_unique<TJSONObject>();
    item->AddPair("i", int64_t(i)).AddPair("name", "item " + std::to_string(i));
    list->Add(std::move(item));
  }
  tree->AddPair("list", std::move(list));
  const std::string longText(3 << 20, 'x');
  tree->AddPair("text", longText);
  tree->AddPair("after", 2.5);
  TBytesStream expected;
  {
    TVantrelBSONWriter writer(expected);
    WriteByTokens(writer, *tree);
  }
  ASSERT_GT(expected.Size(), int64_t(5 << 20));
  TBytesStream inMemory;
  TVantrelBSONWriter(inMemory).WriteJsonObject(*tree);
  EXPECT_TRUE(inMemory.Bytes() == expected.Bytes());
  TPlainStream plain;
  TVantrelBSONWriter(plain).WriteJsonObject(*tree);
  EXPECT_TRUE(plain.Bytes() == expected.Bytes());
  EXPECT_EQ(plain.Large, std::vector<int64_t>{int64_t(longText.size()) + 1});

  // The same tree with a name BSON cannot hold at its end, after megabytes went out.
  auto bad = std::make_unique<TJSONObject>();
  bad->AddPair(std::string("a\0b", 3), true);
  tree->AddPair("bad", std::move(bad));
  const std::string expectedMessage = "A BSON name or pattern cannot contain a zero character";
  TBytesStream failedInMemory;
  WriteFailingTreeBetweenPairs(failedInMemory, *tree, expectedMessage);
  EXPECT_EQ(ReadAsJson(failedInMemory.Bytes()), R"({"a":1,"b":"v"})");
  TPlainStream failedPlain;
  WriteFailingTreeBetweenPairs(failedPlain, *tree, expectedMessage);
  EXPECT_GT(failedPlain.Writes, 5) << "blocks went out before the failure";
  EXPECT_EQ(ReadAsJson(failedPlain.Bytes()), R"({"a":1,"b":"v"})");
}

// One writer writes tree after tree, large and small, with a setting changed between
// them, as the elements of one array; the bytes are those of the same elements written
// one by one, also into a file.
TEST(BsonWriter, OneWriterWritesTreeAfterTree) {
  const auto big = VariedTree();
  TJSONObject small;
  small.AddPair("s", "").AddPair("n", 2.5);
  auto writeAll = [&](TStream& AStream, bool AByTokens) {
    TVantrelBSONWriter writer(AStream);
    auto tree = [&](const TJSONObject& ATree) {
      if (AByTokens)
        WriteByTokens(writer, ATree);
      else
        writer.WriteJsonObject(ATree);
    };
    writer.WriteStartArray();
    tree(*big);
    tree(small);
    writer.SetEmptyValueHandling(TJsonEmptyValueHandling::Null);
    tree(small);
    tree(*big);
    writer.WriteEndArray();
  };
  TBytesStream expected;
  writeAll(expected, true);
  TBytesStream memory;
  writeAll(memory, false);
  EXPECT_TRUE(memory.Bytes() == expected.Bytes());
  testing::TempDir dir;
  const std::string path = (dir / "trees.bson").string();
  {
    TFileStream file(path, fmCreate);
    writeAll(file, false);
  }
  TBytesStream fromFile;
  fromFile.LoadFromFile(path);
  EXPECT_TRUE(fromFile.Bytes() == expected.Bytes());
}

TEST(BsonReader, ValuesAndDates) {
  // A date with 750 ms keeps them.
  TBytesStream out;
  const TDateTime when = EncodeDateTime(2021, 3, 4, 5, 6, 7, 750);
  {
    TBsonWriter w(out);
    w.WriteStartObject();
    w.WritePropertyName("d");
    w.WriteDateTime(when);
    w.WritePropertyName("big");
    w.WriteValue(int64_t(1) << 40);
    w.WriteEndObject();
  }
  out.SetPosition(0);
  TBsonReader r(out);
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.TokenType(), TJsonToken::StartObject);
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.Value().AsString(), "d");
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.TokenType(), TJsonToken::Date);
  EXPECT_EQ(DateTimeToUnix(r.Value().AsDateTime()), DateTimeToUnix(when));
  EXPECT_NEAR(r.Value().AsDateTime(), when, 0.5 / MSecsPerDay);
  r.Read();
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.TokenType(), TJsonToken::Integer);
  EXPECT_EQ(r.Value().AsInt64(), int64_t(1) << 40);
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.TokenType(), TJsonToken::EndObject);
  EXPECT_FALSE(r.Read());
  EXPECT_EQ(r.TokenType(), TJsonToken::None);
  // A timestamp reads as its 64-bit integer.
  EXPECT_EQ(ReadAsJson(Hex("10000000" "11" "7400" "0200000001000000" "00")), R"({"t":4294967298})");
}

TEST(BsonReader, RootAsArrayAndSkip) {
  const TBytes doc = WriteTree(R"({"a":"x","b":[1,2]})");
  EXPECT_EQ(ReadAsJson(doc, true), R"(["x",[1,2]])");

  // Skip over a 10-byte binary moves 15 bytes; over a document, to its end.
  TBytesStream out;
  {
    TBsonWriter w(out);
    w.WriteStartObject();
    w.WritePropertyName("bin");
    w.WriteValue(TBytes(10, 7));
    w.WritePropertyName("doc");
    w.WriteStartObject();
    w.WritePropertyName("k");
    w.WriteValue("v");
    w.WriteEndObject();
    w.WritePropertyName("s");
    w.WriteValue("after");
    w.WriteEndObject();
  }
  out.SetPosition(0);
  TBsonReader r(out);
  r.Read();
  r.Read();
  const int64_t before = out.Position();
  r.Skip();
  EXPECT_EQ(out.Position() - before, 15);
  EXPECT_EQ(r.TokenType(), TJsonToken::Bytes);
  r.Read();
  EXPECT_EQ(r.Value().AsString(), "doc");
  r.Skip();
  EXPECT_EQ(r.TokenType(), TJsonToken::EndObject);
  r.Read();
  EXPECT_EQ(r.Value().AsString(), "s");
  r.Read();
  EXPECT_EQ(r.Value().AsString(), "after");
}

// Bad input: every case raises EJsonReaderException; none crashes, loops or reads
// outside the document.
TEST(BsonReader, BadInputTable) {
  const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
      {"terminator is 0x01", "0500000001", "Unerwartetes Ende des Objekt-Byte-Wertes"},
      {"truncated inside the root", "0c000000107800", "Unexpected end of BSON data"},
      {"empty input", "", "Unexpected end of BSON data"},
      {"root length below 5", "0400000000", "Invalid BSON length 4"},
      {"string length past the document", "0d00000002610064000000620000", "BSON element runs past the end of its document"},
      {"negative string length", "0d000000026100ffffffff620000", "Invalid BSON length -1"},
      {"string not terminated", "0e00000002610002000000626200", "BSON string not terminated"},
      {"sub-document eats the terminator", "0d000000036f0006000000000000", "Invalid BSON length 6"},
      {"unknown type", "0800000014610000", "Unknown BSON element type 0x14"},
      {"decimal128", "180000001364000000000000000000000000000000403000", "Unknown BSON element type 0x13"},
      {"binary length lies", "0d000000056100ff00000000000000", "BSON element runs past the end of its document"},
      {"huge declared root, tiny data", "ffffff7f0261000200000062", "Unexpected end of BSON data"},
      {"scope with a document value",
       "1f0000000f6300170000000200000066000d000000036b0005000000000000",
       "Fehler beim Lesen von Code mit Gültigkeitsbereich. Unerwartetes Token: StartObject"},
  };
  for (const auto& [name, hex, message] : cases) {
    std::string got = "no error";
    try {
      ReadAsJson(Hex(hex));
    } catch (const EJsonReaderException& e) {
      got = e.Message();
    }
    EXPECT_EQ(got, message) << name;
  }
}

// --- interoperability with Python's bson module --------------------------------------

std::string FindPython() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string cmd = std::string(python) + " -c 'import bson' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return python;
  }
  return {};
}

std::string RunCommand(const std::string& ACommand) {
  std::string out;
  if (FILE* p = popen(ACommand.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

const char PythonScript[] = R"PY(
import sys, datetime, uuid, bson
from bson.code import Code
from bson.regex import Regex
from bson.timestamp import Timestamp
from bson.min_key import MinKey
from bson.max_key import MaxKey
from bson.int64 import Int64
from bson.binary import Binary
from bson.objectid import ObjectId
from bson.dbref import DBRef

def sample():
    return {'d': 1.5, 's': 'h\u00e9llo', 'o': {'x': 1, 'y': [None]}, 'a': [1, 'b', [], {}],
            'b0': Binary(b'ab\x00', 0), 'b2': Binary(b'xyz', 2), 'b4': Binary(uuid.UUID(int=0x0102).bytes, 4),
            'oid': ObjectId(b'abcdefghijkl'), 't': True, 'f': False,
            'dt': datetime.datetime(2020, 1, 2, 3, 4, 5, 678000), 'old': datetime.datetime(1960, 5, 6),
            'n': None, 'r': Regex('a.*', 'imx'), 'c': Code('f()'), 'cs': Code('g()', {'k': 'v', 'n': 'w'}),
            'i': -7, 'ts': Timestamp(1, 2), 'l': Int64(2**40), 'mx': MaxKey(), 'mn': MinKey(), 'empty': ''}

def norm(v):
    # What the token stream keeps: subtypes, code-without-scope and timestamps flatten.
    if isinstance(v, dict): return {k: norm(x) for k, x in v.items()}
    if isinstance(v, list): return [norm(x) for x in v]
    if isinstance(v, Code): return str(v) if v.scope is None else ('code', str(v), norm(dict(v.scope)))
    if isinstance(v, Timestamp): return (v.time << 32) + v.inc
    if isinstance(v, uuid.UUID): return v.bytes
    if isinstance(v, (bytes, Binary)): return bytes(v)
    if isinstance(v, bool): return ('bool', v)
    if isinstance(v, Regex): return ('re', v.pattern, v.flags)
    return v

def show(v):
    # A text of our own, so that no module version's repr (regex flags printed as
    # an integer or as re.IGNORECASE) decides the outcome.
    if isinstance(v, dict): return '{' + ', '.join('%r: %s' % (k, show(x)) for k, x in v.items()) + '}'
    if isinstance(v, list): return '[' + ', '.join(show(x) for x in v) + ']'
    if isinstance(v, Regex): return 'Regex(%r, %d)' % (v.pattern, int(v.flags))
    if isinstance(v, Code): return 'Code(%r, %s)' % (str(v), 'None' if v.scope is None else show(dict(v.scope)))
    if isinstance(v, DBRef): return 'DBRef(%r, %s)' % (v.collection, show(v.id))
    if isinstance(v, ObjectId): return 'ObjectId(%r)' % str(v)
    return repr(v)

opts = bson.CodecOptions(tz_aware=False)
if sys.argv[1] == 'sample':
    print(bson.encode(sample()).hex())
elif sys.argv[1] == 'compare':
    ours = bson.decode(bytes.fromhex(sys.stdin.read().strip()), opts)
    print('same' if norm(ours) == norm(sample()) else 'differs:\n%r\n%r' % (norm(ours), norm(sample())))
elif sys.argv[1] == 'decode':
    print(show(bson.decode(bytes.fromhex(sys.stdin.read().strip()), opts)))
)PY";

class BsonPython : public ::testing::Test {
 protected:
  void SetUp() override {
    FPython = FindPython();
    if (FPython.empty()) GTEST_SKIP() << "no python3 with the bson module";
    std::ofstream(FDir / "bson_check.py") << PythonScript;
  }
  std::string Python(const std::string& AArgs, const std::string& AInput = {}) {
    const auto input = FDir / "input.hex";
    std::ofstream(input) << AInput;
    return RunCommand(FPython + " " + (FDir / "bson_check.py").string() + " " + AArgs + " < " + input.string());
  }
  std::string FPython;
  testing::TempDir FDir;
};

TEST_F(BsonPython, EveryElementTypeRoundTripsThroughOurReaderAndWriter) {
  const TBytes theirs = Hex(Python("sample"));
  ASSERT_FALSE(theirs.empty());
  const TBytes ours = Recode(theirs);
  EXPECT_EQ(Python("compare", ToHex(ours)), "same");
}

TEST_F(BsonPython, TheyReadWhatWeWrite) {
  TBytesStream out;
  {
    TBsonWriter w(out);
    w.WriteStartObject();
    w.WritePropertyName("u");
    w.WriteUndefined();
    w.WritePropertyName("c");
    w.WriteCode("f()");
    w.WritePropertyName("cs");
    w.WriteValue(TJsonCodeWScope{"g()", {{"k", "v"}}});
    w.WritePropertyName("db");
    TJsonDBRef ref;
    ref.Ref = "coll";
    ref.Id.Bytes.fill(0x61);
    w.WriteValue(ref);
    w.WritePropertyName("r");
    w.WriteValue(TJsonRegEx{"^x", "i"});
    w.WritePropertyName("d");
    w.WriteDateTime(EncodeDateTime(2020, 1, 2, 3, 4, 5, 678));
    w.WritePropertyName("a");
    w.WriteStartArray();
    w.WriteMinKey();
    w.WriteMaxKey();
    w.WriteValue(int64_t(-1));
    w.WriteEndArray();
    w.WriteEndObject();
  }
  EXPECT_EQ(Python("decode", ToHex(out.Bytes())),
            "{'u': None, 'c': Code('f()', None), 'cs': Code('g()', {'k': 'v'}), "
            "'db': DBRef('coll', ObjectId('616161616161616161616161')), 'r': Regex('^x', 2), "
            "'d': datetime.datetime(2020, 1, 2, 3, 4, 5, 678000), 'a': [MinKey(), MaxKey(), -1]}");
}

// --- the shared BSON corpus ----------------------------------------------------------

TEST(BsonCorpus, ValidDocumentsReadAndInvalidOnesRaise) {
  const auto dir = testing::TestDataDir() / "bson";
  if (testing::TestDataDir().empty() || !std::filesystem::exists(dir)) GTEST_SKIP() << "no BSON corpus";
  // Decode errors that this reader accepts on purpose: any non-zero boolean byte is
  // true, and texts are not checked for UTF-8.
  const std::set<std::string> tolerated = {"Invalid boolean value of 2", "Invalid boolean value of -1", "invalid UTF-8",
                                           "String with bad UTF-8"};
  int valid = 0, invalid = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    auto suite = TJSONObject::ParseJSONValue(text.str(), true);
    auto& obj = suite->AsType<TJSONObject>();
    const bool decimal = obj.GetValue("bson_type")->Value() == "0x13";
    if (auto* cases = obj.GetValue("valid")) {
      for (const auto& c : cases->AsType<TJSONArray>()) {
        const auto& test = c->AsType<TJSONObject>();
        const std::string description = test.GetValue("description")->Value();
        const TBytes bson = Hex(test.GetValue("canonical_bson")->Value());
        if (decimal) {
          EXPECT_THROW(Recode(bson), EJsonReaderException) << entry.path().filename() << ": " << description;
          continue;
        }
        try {
          const TBytes recoded = Recode(bson);
          // Recoding keeps every byte where the token stream keeps the element type
          // (int32, symbol, code, timestamps and binary subtypes flatten on the way).
          const std::string type = obj.GetValue("bson_type")->Value();
          if (type == "0x01" || type == "0x02" || type == "0x07" || type == "0x08" || type == "0x09" ||
              type == "0x0A" || type == "0x0B" || type == "0x0C" || type == "0x12" || type == "0x7F" ||
              type == "0xFF") {
            EXPECT_EQ(ToHex(recoded), ToHex(bson)) << entry.path().filename() << ": " << description;
          }
          ++valid;
        } catch (const Exception& e) {
          ADD_FAILURE() << entry.path().filename() << ": " << description << ": " << e.Message();
        }
      }
    }
    if (auto* cases = obj.GetValue("decodeErrors")) {
      for (const auto& c : cases->AsType<TJSONArray>()) {
        const auto& test = c->AsType<TJSONObject>();
        const std::string description = test.GetValue("description")->Value();
        if (tolerated.count(description)) continue;
        // The buffer must hold exactly one document.
        const TBytes bson = Hex(test.GetValue("bson")->Value());
        bool refused = false;
        try {
          TPointerStream in(bson.data(), int64_t(bson.size()));
          TBsonReader reader(in);
          while (reader.Read()) {
          }
          refused = in.Position() != in.Size();
        } catch (const EJsonReaderException&) {
          refused = true;
        }
        EXPECT_TRUE(refused) << entry.path().filename() << ": " << description;
        ++invalid;
      }
    }
  }
  EXPECT_GT(valid, 0);
  EXPECT_GT(invalid, 0);
}

}  // namespace
}  // namespace vantrel
