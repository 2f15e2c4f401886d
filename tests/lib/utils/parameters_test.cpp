// Typed parameter maps: their JSON form and their XML form in component files.
#include <gtest/gtest.h>

#include <limits>

#include "lib/utils/parameters.h"
#include "lib/xml/document.h"
#include "platform/fmx/record_types.h"
#include "platform/rtl/json.h"

namespace vantrel {
namespace {

void RoundTrip(const TVantrelParametersMap& AMap, TVantrelParametersMap& ABack, std::string& AText) {
  // The text is kept for the caller, so that tests can search it for each member as written.
  AText = AMap.ToJSON()->ToString();
  const auto LParsed = TJSONObject::ParseJSONValue(AText, true);
  ABack.FromJSON(&LParsed->AsType<TJSONObject>());
}

TEST(ParametersMap, ValuesTravelAsJSONByTheirType) {
  struct TCase {
    const char* Name;
    TValue Value;
    const char* Json;  // the "Value" member as written
    TValue Back;       // what reading gives
  } const LCases[] = {
      {"int", TValue::From(int32_t(42)), "42", TValue::From(int32_t(42))},
      {"bool", TValue::From(true), "true", TValue::From(true)},
      {"text", TValue::From(std::string("a\"/\\b")), "\"a\\\"\\/\\\\b\"", TValue::From(std::string("a\"/\\b"))},
      {"half", TValue::From(2.5), "2.5", TValue::From(2.5)},
      {"whole", TValue::From(3.0), "3", TValue::From(int32_t(3))},
      {"single", TValue::From(0.1f), "0.100000001490116", TValue::From(0.100000001490116)},
      {"big", TValue::From(1e20), "1E20", TValue::From(1e20)},
      {"int64", TValue::From(int64_t(1) << 40), "1099511627776", TValue::From(int64_t(1) << 40)},
      {"empty", TValue(), "null", TValue()},
      {"point", TValue::From(TPoint(3, -4)), "{\"Class\":\"TPoint\",\"FloatArrayValue\":[3,-4]}",
       TValue::From(TPoint(3, -4))},
      {"color", TValue::From(TAlphaColorF(1, 0.5f, 0, 1)),
       "{\"Class\":\"TAlphaColorF\",\"FloatArrayValue\":[1,0.5,0,1]}", TValue::From(TAlphaColorF(1, 0.5f, 0, 1))},
  };
  TVantrelParametersMap LMap;
  for (const TCase& LCase : LCases) LMap.AddOrSetValue(LCase.Name, LCase.Value);
  std::string LText;
  TVantrelParametersMap LBack;
  RoundTrip(LMap, LBack, LText);
  for (const TCase& LCase : LCases) {
    // Each entry is an object with a Key and a Value, as in {"Key":"int","Value":42}.
    const std::string LMember = std::string("{\"Key\":\"") + LCase.Name + "\",\"Value\":" + LCase.Json + "}";
    EXPECT_NE(LText.find(LMember), std::string::npos) << LMember << " in " << LText;
    // An assertion, so that Items is never asked for a missing key.
    ASSERT_TRUE(LBack.ContainsKey(std::string(LCase.Name))) << LCase.Name;
    const TValue& LValue = LBack.Items(std::string(LCase.Name));
    // The type names are compared as well, so "whole" must come back as an int32_t and "single" as
    // a double.
    EXPECT_EQ(LValue.TypeName(), LCase.Back.TypeName()) << LCase.Name;
    EXPECT_TRUE(LValue == LCase.Back) << LCase.Name << ": " << LValue.ToString();
  }
  // The order of the map is kept.
  EXPECT_EQ(LBack.Keys().ToArray().front(), "int");
}

TEST(ParametersMap, NumbersJSONCannotHoldAreRefusedNamingTheParameter) {
  // Written as anything else they would read back as another value.
  const double LNaN = std::numeric_limits<double>::quiet_NaN(), LInf = std::numeric_limits<double>::infinity();
  for (const TValue& LValue : {TValue::From(LNaN), TValue::From(-LInf), TValue::From(float(LInf)),
                               TValue::From(std::numeric_limits<double>::max()),
                               TValue::From(TPointF(1, float(LNaN))), TValue::From(TAlphaColorF(1, 0, float(LInf), 1))}) {
    TVantrelParametersMap LMap;
    // A valid entry sits next to the bad one, and the message must name only the bad one.
    LMap.AddOrSetValue("fine", TValue::From(2.5));
    LMap.AddOrSetValue("odd", LValue);
    try {
      LMap.ToJSON();
      ADD_FAILURE() << LValue.ToString();
    } catch (const EConvertError& E) {
      // The 26 characters are the prefix: invalid parameter "odd" - .
      EXPECT_EQ(E.Message().substr(0, 26), "invalid parameter \"odd\" - ") << E.Message();
    }
  }
  // The largest numbers of 15 digits travel unchanged.
  TVantrelParametersMap LMap, LBack;
  LMap.AddOrSetValue("max", TValue::From(1.79769313486231e308));
  LMap.AddOrSetValue("low", TValue::From(-1.79769313486231e308));
  std::string LText;
  RoundTrip(LMap, LBack, LText);
  EXPECT_EQ(LBack.Items(std::string("max")).AsDouble(), 1.79769313486231e308) << LText;
  EXPECT_EQ(LBack.Items(std::string("low")).AsDouble(), -1.79769313486231e308) << LText;
}

TEST(ParametersMap, ReadsRecordsAndSkipsWhatIsNoEntry) {
  // The entries without a key, with a key that is not a string, without a value, or that are not
  // an object, are skipped.
  const auto LObject = TJSONObject::ParseJSONValue(
      "{\"Values\":[{\"Key\":\"p\",\"Value\":{\"Class\":\"TPoint\",\"FloatArrayValue\":[2.5,3.5]}},"
      "{\"Key\":\"q\",\"Value\":{\"Class\":\"TQuaternion3D\",\"FloatArrayValue\":[1,2,3,4]}},"
      "{\"Key\":\"u\",\"Value\":{\"Class\":\"TUnknown\",\"FloatArrayValue\":[1]}},"
      "{\"Value\":1},{\"Key\":5,\"Value\":1},{\"Key\":\"nov\"},3,"
      "{\"Key\":\"arr\",\"Value\":[1,2]}]}",
      true);
  TVantrelParametersMap LMap;
  LMap.FromJSON(&LObject->AsType<TJSONObject>());
  // The four entries kept are p, q, u and arr.
  ASSERT_EQ(LMap.Count(), 4);
  EXPECT_TRUE(LMap.Items(std::string("p")).AsType<TPoint>() == TPoint(2, 4));  // halves to even
  const TQuaternion3D LQ = LMap.Items(std::string("q")).AsType<TQuaternion3D>();
  EXPECT_EQ(LQ.ImagPart.Z, 3);
  // The fourth number is the real part, and the first three are the imaginary part.
  EXPECT_EQ(LQ.RealPart, 4);
  // An unknown class or an array value is kept under its key with an empty value.
  EXPECT_TRUE(LMap.Items(std::string("u")).IsEmpty());
  EXPECT_TRUE(LMap.Items(std::string("arr")).IsEmpty());

  const auto LBad = TJSONObject::ParseJSONValue(
      "{\"Values\":[{\"Key\":\"a\",\"Value\":1},{\"Key\":\"b\",\"Value\":{\"Class\":\"TPointF\",\"FloatArrayValue\":[1,\"x\"]}}]}",
      true);
  EXPECT_THROW(LMap.FromJSON(&LBad->AsType<TJSONObject>()), EInvalidCast);
  // FromJSON starts from an empty map: the four entries read earlier are gone, and only "a", read
  // before the failure, remains.
  EXPECT_EQ(LMap.Count(), 1);  // what was read before stays
  // A point holds 32-bit integers, a float point Singles: a number beyond them is refused,
  // never wrapped or read as an infinity (which could not be written again).
  for (const auto& [LClass, LNumbers] : std::initializer_list<std::pair<std::string, std::string>>{
           {"TPoint", "[1e20,2.5]"}, {"TPoint", "[2,-2147483649]"}, {"TPoint", "[2147483647.6,0]"},
           {"TPointF", "[1e300,1]"}, {"TPointF", "[1,-3.5e38]"}, {"TPoint3D", "[0,0,1e39]"}}) {
    const auto LBig = TJSONObject::ParseJSONValue(
        "{\"Values\":[{\"Key\":\"a\",\"Value\":1},{\"Key\":\"p\",\"Value\":{\"Class\":\"" + LClass +
            "\",\"FloatArrayValue\":" + LNumbers + "}}]}",
        true);
    try {
      LMap.FromJSON(&LBig->AsType<TJSONObject>());
      ADD_FAILURE() << LNumbers;
    } catch (const EConvertError& E) {
      EXPECT_NE(E.Message().find("out of the range of a " + LClass + " component"), std::string::npos) << E.Message();
    }
    // "a" is read before the bad record throws, and stays.
    EXPECT_EQ(LMap.Count(), 1) << LNumbers;
  }
  const auto LEdge = TJSONObject::ParseJSONValue(
      "{\"Values\":[{\"Key\":\"p\",\"Value\":{\"Class\":\"TPoint\",\"FloatArrayValue\":[2147483647,-2147483648]}}]}", true);
  LMap.FromJSON(&LEdge->AsType<TJSONObject>());
  // The exact limits of int32_t are accepted.
  EXPECT_TRUE(LMap.Items(std::string("p")).AsType<TPoint>() == TPoint(INT32_MAX, INT32_MIN));
  // Assigning the map to itself leaves its contents in place.
  LMap.Assign(&LMap);
  EXPECT_EQ(LMap.Count(), 1);
}

TEST(ParametersMap, XmlFormKeepsEveryType) {
  TVantrelParametersMap LMap;
  // Strings that look like numbers or booleans, empty strings, and strings with spaces and markup
  // must all come back as strings.
  LMap.AddOrSetValue("code", TValue::From(std::string("007")));
  LMap.AddOrSetValue("blank", TValue::From(std::string("")));
  LMap.AddOrSetValue("yes", TValue::From(std::string("true")));
  LMap.AddOrSetValue("text", TValue::From(std::string(" spaced <text> ")));
  LMap.AddOrSetValue("count", TValue::From(int32_t(7)));
  // Unlike in the JSON form, a whole double keeps its double type here, as the type check at the
  // end requires.
  LMap.AddOrSetValue("whole", TValue::From(3.0));
  LMap.AddOrSetValue("ratio", TValue::From(0.25));
  LMap.AddOrSetValue("weight", TValue::From(0.1f));
  LMap.AddOrSetValue("long", TValue::From(int64_t(5)));
  LMap.AddOrSetValue("flag", TValue::From(false));
  LMap.AddOrSetValue("none", TValue());
  LMap.AddOrSetValue("at", TValue::From(TPoint3D(1, 2.5f, -3)));
  LMap.AddOrSetValue("when", TValue::From(EncodeDateTime(2024, 3, 7, 9, 5, 4, 32)));
  LMap.AddOrSetValue("day", TValue::From(EncodeDate(1999, 12, 31)));
  LMap.AddOrSetValue("beyond", TValue::From(TDateTime(1e9)));  // past the year 9999
  TVx_XmlDocument LDocument;
  auto* LRoot = new TVx_XmlElement(&LDocument, nullptr, "", "xml");
  LRoot->setKind(vxDocument);
  LDocument.setRoot(LRoot);
  ParametersToXml(LMap, new TVx_XmlElement(&LDocument, LRoot, "", "params"));
  TVx_XmlDocument LRead;
  // The document is saved and loaded again, so the values are read from the parsed text.
  LRead.loadFromBytes(LDocument.saveToBytes(true));
  TVantrelParametersMap LBack;
  const TVx_XmlElement* LParams = static_cast<TVx_XmlElement*>(LRead.root())->find("params");
  ParametersFromXml(LParams, LBack);
  // Date-times are written as such.
  std::string LTexts;
  for (const TVx_XmlElement* LParam : *LParams->nodes()) LTexts += LParam->getRawValue() + ";";
  // "when" and "day" are written in this order. The 32 milliseconds appear as .032, and a date
  // without a time gets 00:00:00.
  EXPECT_NE(LTexts.find(";2024-03-07 09:05:04.032;1999-12-31 00:00:00;"), std::string::npos) << LTexts;
  // "beyond" is written as a number and read as a double, so it is turned back into a TDateTime
  // before the comparison.
  LBack.AddOrSetValue("beyond", TValue::From(TDateTime(LBack.Items("beyond").AsDouble())));  // read as a number
  ASSERT_EQ(LBack.Count(), LMap.Count());
  for (const auto& LPair : LMap) {
    const TValue& LValue = LBack.Items(LPair.Key);
    EXPECT_EQ(LValue.TypeName(), LPair.Value.TypeName()) << LPair.Key;
    EXPECT_TRUE(LValue == LPair.Value) << LPair.Key << ": " << LValue.ToString();
  }
}

TEST(ParametersMap, XmlValuesThatDoNotReadAsTheirTypeAreErrors) {
  // The components of a record are separated by ";" in this form. The texts cover a non-numeric
  // int64, a non-numeric component, components out of the range of TPoint and TPointF, and an
  // unknown type name.
  for (const char* LText : {"<?xml?><params><param name=\"n\" type=\"int64\">abc</param></params>",
                            "<?xml?><params><param name=\"n\" type=\"TPoint\">1;x</param></params>",
                            "<?xml?><params><param name=\"n\" type=\"TPoint\">1e20;2</param></params>",
                            "<?xml?><params><param name=\"n\" type=\"TPointF\">1;1e300</param></params>",
                            "<?xml?><params><param name=\"n\" type=\"complex\">1</param></params>"}) {
    TVx_XmlDocument LDocument;
    LDocument.loadFromString(LText);
    TVantrelParametersMap LMap;
    try {
      ParametersFromXml(static_cast<TVx_XmlElement*>(LDocument.root())->find("params"), LMap);
      // FAIL is fatal, so the first text accepted ends the test.
      FAIL() << LText;
    } catch (const EConvertError& E) {
      // The 22 characters are the prefix: invalid parameter "n" followed by a space.
      EXPECT_EQ(E.Message().substr(0, 22), "invalid parameter \"n\" ") << E.Message();
    }
  }
}

}  // namespace
}  // namespace vantrel
