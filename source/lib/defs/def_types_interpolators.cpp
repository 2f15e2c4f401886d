// Interpolator definitions: key-frame tracks of points, vectors, quaternions,
// transformation matrices and vertex arrays, their JSON form and their sampling.
#include <cmath>

#include "lib/defs/def_types.h"
#include "lib/utils/math.h"
#include "lib/utils/quaternions.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

// Appends without sorting, so callers must add keys in ascending time for FindKeys to work. The
// returned pointer is owned by FKeys.
template <class T>
typename TInterpolatorDef<T>::TKey* TInterpolatorDef<T>::AddKey(float AKey, const T& AValue,
                                                                TInterpolationType AInterpolation) {
  auto LKey = std::make_unique<TKey>();
  LKey->Key = AKey;
  LKey->Value = AValue;
  LKey->Interpolation = AInterpolation;
  FKeys.push_back(std::move(LKey));
  return FKeys.back().get();
}

// Used by FromJSON, which fills in the key's fields after appending it.
template <class T>
typename TInterpolatorDef<T>::TKey* TInterpolatorDef<T>::AddEmptyKey() {
  FKeys.push_back(std::make_unique<TKey>());
  return FKeys.back().get();
}

// Only an empty value array with non-empty times throws. A shorter value array repeats its last
// value, and missing interpolations become linear. Example: times {0, 0.5, 1} with values {a, b}
// give keys a, b, b.
template <class T>
void TInterpolatorDef<T>::AddKeys(const std::vector<float>& AKeyTimes, const std::vector<T>& AKeyValues,
                                  const TAnimationKeyInterpolationDynArray& AIntVals) {
  if (!AKeyTimes.empty() && AKeyValues.empty())
    throw Exception("failed to add multiple interpolator keys - array length differs");
  T LValue{};
  for (size_t I = 0; I < AKeyTimes.size(); ++I) {
    if (I < AKeyValues.size()) LValue = AKeyValues[I];
    AddKey(AKeyTimes[I], LValue, I < AIntVals.size() ? AIntVals[I] : TInterpolationType::Linear);
  }
}

// A single key gets a copy at time 1, so it can be sampled between two keys, and a non-positive
// Duration becomes 1. With more keys, Duration becomes the last key time and every key is divided
// by it unless that time is non-positive or about 1. Example: keys 0, 2, 4 become 0, 0.5, 1 with
// Duration 4.
template <class T>
void TInterpolatorDef<T>::NormalizeKeyTimeValues() {
  if (FKeys.empty()) return;
  if (FKeys.size() == 1) {
    AddKey(1.0f, FKeys[0]->Value, FKeys[0]->Interpolation);
    if (!(Duration > 0)) Duration = 1.0f;
    return;
  }
  Duration = FKeys.back()->Key;
  if (!(Duration > 0) || std::fabs(Duration - 1.0f) <= 1e-6f) return;
  for (auto& LKey : FKeys) LKey->Key /= Duration;
}

// Scans for the first adjacent pair that brackets ADelta, both ends inclusive; with fewer than two
// keys it fails. For keys 0, 0.5, 1 and delta 0.5, the pair (0, 0.5) matches first.
template <class T>
bool TInterpolatorDef<T>::FindKeys(float ADelta, const TKey*& AKeyStart, const TKey*& AKeyStop) const {
  AKeyStart = nullptr;
  AKeyStop = nullptr;
  for (size_t I = 0; I + 1 < FKeys.size(); ++I)
    if (FKeys[I]->Key <= ADelta && FKeys[I + 1]->Key >= ADelta) {
      AKeyStart = FKeys[I].get();
      AKeyStop = FKeys[I + 1].get();
      return true;
    }
  return false;
}

// The keys' own interpolation types are not used: the result is always linear and its time is
// ADelta. Example: keys 0 → (0,0,0) and 1 → (2,0,0) at delta 0.25 give (0.5,0,0).
template <class T>
bool TInterpolatorDef<T>::ComputeInterpolatedKey(float ADelta, float& AKey, TInterpolationType& AInterpolation,
                                                 T& AValue) const {
  const TKey* LStart;
  const TKey* LStop;
  if (!FindKeys(ADelta, LStart, LStop)) return false;
  // The fraction of the way between the two keys; keys at one time give the stop value.
  const float LSpan = LStop->Key - LStart->Key;
  const float LWeight = LSpan > 0 ? (ADelta - LStart->Key) / LSpan : 1.0f;
  AValue = Interpolate(LStart->Value, LStop->Value, LWeight);
  AKey = ADelta;
  AInterpolation = TInterpolationType::Linear;
  return true;
}

template <class T>
int64_t TInterpolatorDef<T>::GetSize() const {
  // An estimate: the def, the key vector object and each key's own size.
  int64_t LSize = TCustomDef::GetSize() + int64_t(sizeof(FKeys));
  for (const auto& LKey : FKeys) LSize += LKey->GetSize();
  return LSize;
}

template <class T>
std::unique_ptr<TJSONObject> TInterpolatorDef<T>::ToJSON() const {
  auto J = TCustomDef::ToJSON();
  // The class name is stored so the right track type can be chosen when reading back.
  J->AddPair("Type", std::string(ClassName()));
  if (FStage)
    J->AddPair("Stage", FStage->Id());
  else
    J->AddPair("Stage", std::make_unique<TJSONNull>());
  J->AddPair("Duration", double(Duration));
  J->AddPair("Loop", Loop);
  J->AddPair("Path", Path);
  auto LKeys = std::make_unique<TJSONArray>();
  for (const auto& LKey : FKeys) {
    auto LObject = std::make_unique<TJSONObject>();
    LObject->AddPair("Key", double(LKey->Key));
    LObject->AddPair("Interpolation", int64_t(static_cast<int>(LKey->Interpolation)));
    LObject->AddPair("Value", ValueToText(LKey->Value));
    LKeys->Add(std::move(LObject));
  }
  J->AddPair("Keys", std::move(LKeys));
  return J;
}

// Keys read here are appended to any keys the track already has. "Path", and each key's numeric
// "Key" and "Interpolation", are required and throw when missing.
template <class T>
void TInterpolatorDef<T>::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  Duration = float(ReadJSONFloat(AValue, "Duration", 1.0));
  Loop = ReadJSONBoolean(AValue, "Loop", false);
  if (!IsJSONValueOfClass<TJSONString>(AValue, "Path"))
    throw Exception("failed to load interpolator path - property path value not found");
  Path = ReadJSONString(AValue, "Path", "");
  const TJSONValue* LKeys = AValue->GetValue("Keys");
  if (!LKeys) return;
  for (const auto& LItem : LKeys->AsType<TJSONArray>()) {
    const TJSONObject& LObject = LItem->AsType<TJSONObject>();
    TKey* LKey = AddEmptyKey();
    const TJSONValue* LTime = LObject.GetValue("Key");
    if (!LTime || !LTime->TryAs<TJSONNumber>()) throw Exception("failed to load interpolator key - key value not found");
    LKey->Key = float(LTime->AsType<TJSONNumber>().AsDouble());
    const TJSONValue* LInterpolation = LObject.GetValue("Interpolation");
    if (!LInterpolation || !LInterpolation->TryAs<TJSONNumber>())
      throw Exception("failed to load interpolator key - key interpolation method not found");
    const int64_t LOrdinal = JSONNumberToInteger(LInterpolation->AsType<TJSONNumber>());
    // Ordinals that name no interpolation fall back to linear.
    LKey->Interpolation = LOrdinal >= 0 && LOrdinal <= int64_t(TInterpolationType::Bounce)
                              ? static_cast<TInterpolationType>(LOrdinal)
                              : TInterpolationType::Linear;
    LKey->Value = TextToValue(ReadJSONText(&LObject, "Value", ""));
  }
}

// These are all the element types the template is instantiated for here.
template class TInterpolatorDef<TPoint3D>;
template class TInterpolatorDef<TVector3D>;
template class TInterpolatorDef<TQuaternion3D>;
template class TInterpolatorDef<TMatrix3D>;
template class TInterpolatorDef<std::vector<TPoint3D>>;

// ---------------------------------------------------------------------------

namespace {

// The rotation matrix of Q in the convention MatrixToQuaternion reads back.
TMatrix3D QuaternionRotation(const TQuaternion& Q) { return TMatrix3D(QuaternionToMatrix(Q)); }

// M without its scale and translation, so that its quaternion is a unit one.
TMatrix3D RotationPart(const TMatrix3D& M, const TPoint3D& AScale) {
  TMatrix3D R = TMatrix3D::Identity;
  const float LScale[3] = {AScale.X, AScale.Y, AScale.Z};
  for (int I = 0; I < 3; ++I)
    for (int K = 0; K < 3; ++K) R.m[I][K] = LScale[I] != 0 ? M.m[I][K] / LScale[I] : M.m[I][K];
  return R;
}

}  // namespace

std::string TPoint3DInterpolatorDef::ValueToText(const TPoint3D& AValue) const { return Point3DToStr(AValue, ' '); }
TPoint3D TPoint3DInterpolatorDef::TextToValue(const std::string& AText) const { return StrToPoint3D(AText); }
// Straight linear interpolation of each coordinate.
TPoint3D TPoint3DInterpolatorDef::Interpolate(const TPoint3D& AStart, const TPoint3D& AStop, float AWeight) const {
  return AStart + (AStop - AStart) * AWeight;
}

std::string TVector3DInterpolatorDef::ValueToText(const TVector3D& AValue) const {
  return Vector3DToStrPrecise(AValue, ' ');
}
TVector3D TVector3DInterpolatorDef::TextToValue(const std::string& AText) const {
  return StrToVector3DPrecise(AText);
}
TVector3D TVector3DInterpolatorDef::Interpolate(const TVector3D& AStart, const TVector3D& AStop,
                                                float AWeight) const {
  // The vector holds a quaternion, so it is slerped as one and turned back into a vector.
  return QuaternionToVector3D(QuaternionSlerp(AWeight, Vector3DToQuaternion(AStart), Vector3DToQuaternion(AStop)));
}

std::string TQuaternion3DInterpolatorDef::ValueToText(const TQuaternion3D& AValue) const {
  return Quaternion3DToStr(AValue, ' ');
}
TQuaternion3D TQuaternion3DInterpolatorDef::TextToValue(const std::string& AText) const {
  return StrToQuaternion3D(AText);
}
TQuaternion3D TQuaternion3DInterpolatorDef::Interpolate(const TQuaternion3D& AStart, const TQuaternion3D& AStop,
                                                        float AWeight) const {
  // Each end goes through a rotation matrix and back before the slerp, so the slerp works on
  // quaternions MatrixToQuaternion produced.
  const TQuaternion S = MatrixToQuaternion(QuaternionRotation(Quaternion3DToQuaternion(AStart)));
  const TQuaternion E = MatrixToQuaternion(QuaternionRotation(Quaternion3DToQuaternion(AStop)));
  return QuaternionToQuaternion3D(QuaternionSlerp(AWeight, S, E));
}

std::string TTransformationInterpolatorDef::ValueToText(const TMatrix3D& AValue) const {
  return Matrix3DToStr(AValue, nullptr, ' ');
}
TMatrix3D TTransformationInterpolatorDef::TextToValue(const std::string& AText) const {
  TMatrix3D M = TMatrix3D::Identity;
  StrToMatrix3D(AText, M);
  return M;
}
TMatrix3D TTransformationInterpolatorDef::Interpolate(const TMatrix3D& AStart, const TMatrix3D& AStop,
                                                      float AWeight) const {
  // Each matrix is split into translation, scale and rotation. Translation and scale are
  // interpolated linearly and rotation is slerped, then they are rebuilt in the scale, rotation,
  // translation order UnifyStage uses. Example: scales 1 and 3 at weight 0.5 give 2.
  const TPoint3D T0 = MatrixToTranslation(AStart), T1 = MatrixToTranslation(AStop);
  const TPoint3D S0 = MatrixToScale(AStart), S1 = MatrixToScale(AStop);
  const TMatrix3D R = QuaternionRotation(
      QuaternionSlerp(AWeight, MatrixToQuaternion(RotationPart(AStart, S0)), MatrixToQuaternion(RotationPart(AStop, S1))));
  return TMatrix3D::CreateScaling(S0 + (S1 - S0) * AWeight) * R *
         TMatrix3D::CreateTranslation(T0 + (T1 - T0) * AWeight);
}

std::string TMeshInterpolatorDef::ValueToText(const std::vector<TPoint3D>& AValue) const {
  return Point3DArrayToStr(AValue, ' ');
}
std::vector<TPoint3D> TMeshInterpolatorDef::TextToValue(const std::string& AText) const {
  return StrToPoint3DArray(AText);
}
std::vector<TPoint3D> TMeshInterpolatorDef::Interpolate(const std::vector<TPoint3D>&, const std::vector<TPoint3D>&,
                                                        float) const {
  // Mesh tracks cannot be sampled: ComputeInterpolatedKey throws for them once it finds bracketing
  // keys.
  throw Exception("TMeshInterpolatorDef.ComputeInterpolatedKey not implemented yet");
}

}  // namespace vantrel
