// Stage track unification: importers often deliver a joint's motion as separate
// position, scale and rotation tracks (Euler angles, a quaternion, or a quaternion held
// in a vector). The player wants one matrix track per stage, so these are merged into
// keys S × R × T, optionally combined with the target's base transform.
#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/defs/def_types.h"
#include "lib/utils/math.h"
#include "platform/rtl/log.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// The component tracks of one stage, by role; a later track of a role replaces an earlier one.
struct TStageTracks {
  // Holds a rotation quaternion stored in a vector; UnifyStage builds the rotation from its X, Y,
  // Z and W.
  TVector3DInterpolatorDef* VectorRotation = nullptr;
  TQuaternion3DInterpolatorDef* Quaternion = nullptr;
  TPoint3DInterpolatorDef* Euler = nullptr;
  TPoint3DInterpolatorDef* Position = nullptr;
  TPoint3DInterpolatorDef* Scale = nullptr;
  // Starts at 1 and only grows in Take, so it ends as the longest duration of the matched tracks,
  // never below 1.
  float Duration = 1.0f;

  // True when no interpolator of the stage matched a role; UnifyStage then leaves the stage
  // untouched.
  bool Empty() const { return !VectorRotation && !Quaternion && !Euler && !Position && !Scale; }

  // A track is picked by class first and then by its Path, so a def of the right class with
  // another path, or of any other class, is ignored.
  void Match(TCustomDef* ADef) {
    if (auto* V = dynamic_cast<TVector3DInterpolatorDef*>(ADef)) {
      if (V->Path == "RotationAngle.Vector") Take(VectorRotation, V);
    } else if (auto* Q = dynamic_cast<TQuaternion3DInterpolatorDef*>(ADef)) {
      if (Q->Path == "Quaternion") Take(Quaternion, Q);
    } else if (auto* P = dynamic_cast<TPoint3DInterpolatorDef*>(ADef)) {
      if (P->Path == "Scale.Point") Take(Scale, P);
      else if (P->Path == "Position.Point") Take(Position, P);
      else if (P->Path == "RotationAngle.Point") Take(Euler, P);
    }
  }

  // The key times of the track the merged keys follow.
  std::vector<float> ReferenceTimes() const {
    // The reference track is chosen in this priority: vector rotation, quaternion, Euler angles,
    // position, scale. Called only after Empty() is false, so when every other slot is null Scale
    // is set.
    if (VectorRotation) return KeyTimes(*VectorRotation);
    if (Quaternion) return KeyTimes(*Quaternion);
    if (Euler) return KeyTimes(*Euler);
    if (Position) return KeyTimes(*Position);
    return KeyTimes(*Scale);
  }

 private:
  template <class TDef>
  void Take(TDef*& ASlot, TDef* ADef) {
    ASlot = ADef;
    // Each taken track can only lengthen the stage's merged duration.
    Duration = std::max(Duration, ADef->Duration);
  }
  template <class T>
  static std::vector<float> KeyTimes(const TInterpolatorDef<T>& ATrack) {
    std::vector<float> LTimes;
    // Times are copied in stored key order.
    for (const auto& LKey : ATrack.Keys()) LTimes.push_back(LKey->Key);
    return LTimes;
  }
};

// One component of merged key AIndex: the track's own key when it has as many keys as
// the reference track, else its value at the reference key's time ATime. Where the track
// has no keys around ATime the outputs keep their defaults.
template <class T>
struct TComponentSample {
  T Value;
  float Time = 0;
  TInterpolationType Interpolation = TInterpolationType::Linear;

  explicit TComponentSample(const T& ADefault) : Value(ADefault) {}

  // Tracks are matched by key count, not by time. Example: with a 5-key reference track, a 5-key
  // scale track gives its own key K unchanged even if its time differs, while a 2-key scale track
  // is interpolated at ATime. When the interpolation finds no bracketing keys, Time stays 0.
  void Sample(const TInterpolatorDef<T>& ATrack, size_t AIndex, size_t ACount, float ATime) {
    if (ATrack.Keys().size() == ACount) {
      const auto& LKey = *ATrack.Keys()[AIndex];
      Value = LKey.Value;
      Time = LKey.Key;
      Interpolation = LKey.Interpolation;
    } else {
      ATrack.ComputeInterpolatedKey(ATime, Time, Interpolation, Value);
    }
  }
};

// Returns the ordinal of the first Euler option, from 0 up to EulerXZY, found in the set; with
// none set it falls back to EulerXYZ. The ordinal goes straight to EulerToMatrix as the rotation
// order.
int32_t RotationOrder(TUnifyInterpolatorOptions AOptions) {
  for (int32_t I = 0; I <= int32_t(TUnifyInterpolatorOption::EulerXZY); ++I)
    if (AOptions.Contains(static_cast<TUnifyInterpolatorOption>(I))) return I;
  return int32_t(TUnifyInterpolatorOption::EulerXYZ);
}

// All 16 entries must differ by no more than 1e-4 for the matrices to count as equal.
bool MatricesEqual(const TMatrix3D& A, const TMatrix3D& B) {
  for (int I = 0; I < 4; ++I)
    for (int K = 0; K < 4; ++K)
      if (std::fabs(A.m[I][K] - B.m[I][K]) > 1e-4f) return false;
  return true;
}

// Identity when the stage's reference is not a TTransformDef or the keys are flagged absolute;
// otherwise the target's global transform if requested, else its local one.
TMatrix3D BaseTransform(const TAnimationStageDef& AStage) {
  const auto* LTarget = dynamic_cast<const TTransformDef*>(AStage.Reference());
  if (!LTarget || AStage.KeyUnifyFlags().Contains(TKeyUnifyFlag::AbsoluteKeyTransform)) return TMatrix3D::Identity;
  if (AStage.KeyUnifyFlags().Contains(TKeyUnifyFlag::EvaluateGlobalTransform))
    return LTarget->EvaluateGlobalTransformation();
  return LTarget->Transform();
}

void UnifyStage(TAnimationStageDef& AStage, TMatrix3D ABase, int32_t AOrder,
                const TUnifyInterpolatorTransformationProc& ACallback) {
  TStageTracks LTracks;
  for (TCustomDef* LDef : *AStage.Interpolators()) LTracks.Match(LDef);
  // A stage with no matching tracks gets no merged interpolator.
  if (LTracks.Empty()) return;

  // Every merged key follows one key of the reference track, so the merged track has exactly as
  // many keys.
  const std::vector<float> LTimes = LTracks.ReferenceTimes();
  const size_t N = LTimes.size();
  auto* LMerged = new TTransformationInterpolatorDef(&AStage);
  // The count still includes the component tracks here, so a stage "arm" with 3 interpolators
  // gives the id "arm_transform_merged_3".
  LMerged->SetId(Format("%s_transform_merged_%d", AStage.Id(), AStage.Interpolators()->Count()));
  LMerged->Duration = LTracks.Duration;
  AStage.AddInterpolator(LMerged);

  const TKeyUnifyFlags LFlags = AStage.KeyUnifyFlags();
  for (size_t K = 0; K < N; ++K) {
    const float LTime = LTimes[K];
    // Defaults are unit scale and zero position, so a missing component leaves the product
    // unchanged.
    TComponentSample<TPoint3D> LScale({1, 1, 1}), LPosition({0, 0, 0}), LEuler({0, 0, 0});
    TComponentSample<TVector3D> LVector({0, 0, 0, 0});
    TComponentSample<TQuaternion3D> LQuaternion(TQuaternion3D(TPoint3D(0, 0, 0), 0));
    if (LTracks.Scale) LScale.Sample(*LTracks.Scale, K, N, LTime);

    TMatrix3D R = TMatrix3D::Identity;
    const bool LHasRotation = LTracks.VectorRotation || LTracks.Quaternion || LTracks.Euler;
    float LRotationTime = 0;
    TInterpolationType LRotationInterpolation = TInterpolationType::Linear;
    if (LTracks.VectorRotation) {
      LVector.Sample(*LTracks.VectorRotation, K, N, LTime);
      const TVector3D& V = LVector.Value;
      R = TQuaternion3D(V.X, V.Y, V.Z, V.W);
      LRotationTime = LVector.Time;
      LRotationInterpolation = LVector.Interpolation;
    } else if (LTracks.Quaternion) {
      LQuaternion.Sample(*LTracks.Quaternion, K, N, LTime);
      R = LQuaternion.Value;
      LRotationTime = LQuaternion.Time;
      LRotationInterpolation = LQuaternion.Interpolation;
    } else if (LTracks.Euler) {
      LEuler.Sample(*LTracks.Euler, K, N, LTime);
      R = Matrix3x3ToMatrix3D(EulerToMatrix(LEuler.Value, AOrder));
      LRotationTime = LEuler.Time;
      LRotationInterpolation = LEuler.Interpolation;
    }
    if (LTracks.Position) LPosition.Sample(*LTracks.Position, K, N, LTime);

    // Starts at -1 and takes the largest time of the present components. The interpolation is
    // taken from the last present component in the order rotation, position, scale, so scale wins
    // when all three exist.
    float LKeyTime = -1;
    TInterpolationType LInterpolation = TInterpolationType::Linear;
    if (LHasRotation) {
      LKeyTime = std::max(LKeyTime, LRotationTime);
      LInterpolation = LRotationInterpolation;
    }
    if (LTracks.Position) {
      LKeyTime = std::max(LKeyTime, LPosition.Time);
      LInterpolation = LPosition.Interpolation;
    }
    if (LTracks.Scale) {
      LKeyTime = std::max(LKeyTime, LScale.Time);
      LInterpolation = LScale.Interpolation;
    }

    // Scale, rotation and translation are multiplied in that written order; a missing rotation
    // leaves R as identity.
    TMatrix3D M = TMatrix3D::CreateScaling(LScale.Value) * R * TMatrix3D::CreateTranslation(LPosition.Value);
    // The callback sees the key before it is inverted or combined with the base transform.
    if (ACallback) ACallback(&AStage, LKeyTime, M, LInterpolation);
    if (LFlags.Contains(TKeyUnifyFlag::InverseTransform)) M = M.Inverse();
    // Only the first key is compared. If it equals the base, ABase becomes identity for this and
    // every later key of this stage; ABase is a by-value copy, so other stages keep their own
    // base.
    if (K == 0 && LFlags.Contains(TKeyUnifyFlag::EqualBaseTransformCheck) && MatricesEqual(M, ABase))
      ABase = TMatrix3D::Identity;
    // The flag decides whether the base is multiplied on the left or on the right.
    M = LFlags.Contains(TKeyUnifyFlag::InverseBaseTransform) ? ABase * M : M * ABase;
    LMerged->AddKey(LKeyTime, M, LInterpolation);
  }

  // The component tracks are removed once merged, leaving the merged track in their place.
  for (TCustomDef* LTrack : std::initializer_list<TCustomDef*>{LTracks.Scale, LTracks.Position, LTracks.VectorRotation,
                                                               LTracks.Quaternion, LTracks.Euler})
    if (LTrack) AStage.Interpolators()->Remove(LTrack);
}

}  // namespace

void TAnimationDef::UnifyInterpolators(TUnifyInterpolatorOptions AOptions,
                                       const TUnifyInterpolatorTransformationProc& ACallback) {
  // The rotation order is worked out once and used for every stage.
  const int32_t LOrder = RotationOrder(AOptions);
  for (TAnimationStageDef* LStage : *FStages) {
    // The base transform is read before the stage changes, from the stage's reference def.
    const TMatrix3D LBase = BaseTransform(*LStage);
    // A stage that throws is logged and skipped, and the stages after it are still unified.
    try {
      UnifyStage(*LStage, LBase, LOrder, ACallback);
    } catch (const std::exception& E) {
      Log.d("failed to unify stage interpolators: %s\r\n%s", LStage->Id(), std::string(E.what()));
    }
  }
}

}  // namespace vantrel
