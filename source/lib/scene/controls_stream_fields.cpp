// The text form of the values components stream through defined properties: "(" the
// numbers joined by "," ")", en-US numbers, floats with up to 15 significant digits.
#include <cmath>
#include <string_view>

#include "lib/context/context_types.h"
#include "lib/scene/controls.h"
#include "lib/utils/math.h"
#include "platform/fmx/colors.h"
#include "platform/fmx/form_stream.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

// The %d is the 1-based position of the first field left unchanged.
constexpr char SMalformedField[] = "<WARNING> malformed field text \"%s\": value %d and those after it are left unchanged";

// The tokens between the separators ",", "(" and ")"; the text before "(" comes first.
std::vector<std::string_view> FieldTokens(std::string_view AText) {
  // Example: "(1.5,2)" gives "", "1.5", "2", "", with the text before "(" first and the empty text
  // after ")" last. An empty text gives a single empty token.
  std::vector<std::string_view> LTokens;
  size_t LStart = 0;
  for (size_t I = 0; I < AText.size(); ++I)
    if (AText[I] == ',' || AText[I] == '(' || AText[I] == ')') {
      LTokens.push_back(AText.substr(LStart, I - LStart));
      LStart = I + 1;
    }
  // The text after the last separator is always added; tokens beyond the fields are ignored by
  // ReadTokens.
  LTokens.push_back(AText.substr(LStart));
  return LTokens;
}

// Converts the tokens after the leading one into the fields in order, each stored at once;
// stops at the first that does not convert.
template <class T, class TConvert>
bool ReadTokens(const std::string& AText, std::initializer_list<T*> AFields, TConvert AConvert) {
  const std::vector<std::string_view> LTokens = FieldTokens(AText);
  int I = 0;
  for (T* LField : AFields) {
    // Token I + 1 skips the leading one, even without "(". Example: "1,2" read into two fields
    // stores "2" in the first, then finds no token for the second and logs value 2. With
    // "(1,x,3)", field 1 is stored and fields 2 and 3 stay unchanged.
    const size_t LToken = static_cast<size_t>(I) + 1;
    if (LToken >= LTokens.size() || !AConvert(LTokens[LToken], *LField)) {
      Log.d(SMalformedField, AText, I + 1);
      return false;
    }
    ++I;
  }
  return true;
}

}  // namespace

bool ReadFieldText(const std::string& AText, std::initializer_list<float*> AFields) {
  return ReadTokens(AText, AFields, [](std::string_view AToken, float& AValue) {
    // The value is converted into a local first, so a token that fails leaves its field untouched.
    float LValue;
    if (!TryStrToFloat(AToken, LValue)) return false;
    AValue = LValue;
    return true;
  });
}

bool ReadFieldText(const std::string& AText, std::initializer_list<int32_t*> AFields, bool ARounded) {
  return ReadTokens(AText, AFields, [ARounded](std::string_view AToken, int32_t& AValue) {
    // Without rounding, only integer text is accepted; "1.5" fails.
    if (!ARounded) return TryStrToInt(AToken, AValue);
    double LValue;
    if (!TryStrToFloat(AToken, LValue)) return false;
    const double LRounded = std::nearbyint(LValue);  // halves to even
    // Written in negated form so that NaN, for which every comparison is false, is refused along
    // with values beyond int32, before the cast.
    if (!(LRounded >= INT32_MIN && LRounded <= INT32_MAX)) return false;
    AValue = static_cast<int32_t>(LRounded);
    return true;
  });
}

std::string FieldText(std::initializer_list<double> AValues) {
  // The values are joined with "," between them: two values give "(a,b)" and an empty list gives
  // "()", which reads back into zero fields as success.
  std::string LText = "(";
  bool LFirst = true;
  for (double LValue : AValues) {
    if (!LFirst) LText += ',';
    LText += FloatToStr(LValue);
    LFirst = false;
  }
  return LText + ")";
}

// The returned flag is dropped: malformed text only logs, and each field that was not converted
// keeps its value.
void ReadPointField(TReader& AReader, TPoint& AValue) { ReadFieldText(AReader.ReadString(), {&AValue.X, &AValue.Y}, false); }
void WritePointField(TWriter& AWriter, const TPoint& AValue) { AWriter.WriteString(FieldText({double(AValue.X), double(AValue.Y)})); }

void ReadPointFField(TReader& AReader, TPointF& AValue) { ReadFieldText(AReader.ReadString(), {&AValue.X, &AValue.Y}); }
void WritePointFField(TWriter& AWriter, const TPointF& AValue) { AWriter.WriteString(FieldText({AValue.X, AValue.Y})); }

void ReadPoint3DField(TReader& AReader, TPoint3D& AValue) {
  ReadFieldText(AReader.ReadString(), {&AValue.X, &AValue.Y, &AValue.Z});
}
void WritePoint3DField(TWriter& AWriter, const TPoint3D& AValue) {
  AWriter.WriteString(FieldText({AValue.X, AValue.Y, AValue.Z}));
}

void ReadSize3DField(TReader& AReader, TSize3D& AValue) {
  // Sizes are rounded from float text, so "(1.6,2,3)" gives Width 2.
  ReadFieldText(AReader.ReadString(), {&AValue.Width, &AValue.Height, &AValue.Depth}, true);
}
void WriteSize3DField(TWriter& AWriter, const TSize3D& AValue) {
  AWriter.WriteString(FieldText({double(AValue.Width), double(AValue.Height), double(AValue.Depth)}));
}

void ReadVector3DField(TReader& AReader, TVector3D& AValue) {
  ReadFieldText(AReader.ReadString(), {&AValue.X, &AValue.Y, &AValue.Z, &AValue.W});
}
void WriteVector3DField(TWriter& AWriter, const TVector3D& AValue) {
  AWriter.WriteString(FieldText({AValue.X, AValue.Y, AValue.Z, AValue.W}));
}

void ReadQuaternionField(TReader& AReader, TQuaternion3D& AValue) {
  // The imaginary X, Y, Z come first and the real part last, the same order the writer uses, so a
  // written value reads back into the same parts.
  ReadFieldText(AReader.ReadString(), {&AValue.ImagPart.X, &AValue.ImagPart.Y, &AValue.ImagPart.Z, &AValue.RealPart});
}
void WriteQuaternionField(TWriter& AWriter, const TQuaternion3D& AValue) {
  AWriter.WriteString(FieldText({AValue.ImagPart.X, AValue.ImagPart.Y, AValue.ImagPart.Z, AValue.RealPart}));
}

void ReadAlphaColorFField(TReader& AReader, TAlphaColorF& AValue) {
  ReadFieldText(AReader.ReadString(), {&AValue.R, &AValue.G, &AValue.B, &AValue.A});
}
void WriteAlphaColorFField(TWriter& AWriter, const TAlphaColorF& AValue) {
  AWriter.WriteString(FieldText({AValue.R, AValue.G, AValue.B, AValue.A}));
}

void ReadPlaneFField(TReader& AReader, TPlaneF& AValue) {
  ReadFieldText(AReader.ReadString(), {&AValue.NX, &AValue.NY, &AValue.NZ, &AValue.D});
}
void WritePlaneFField(TWriter& AWriter, const TPlaneF& AValue) {
  AWriter.WriteString(FieldText({AValue.NX, AValue.NY, AValue.NZ, AValue.D}));
}

}  // namespace vantrel
