// Skin controllers: the joint references of a skin, their weights and bind poses, the
// per-vertex joint lists built from them and their JSON form.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "lib/defs/def_types.h"
#include "lib/utils/math.h"
#include "platform/fmx/bitmap.h"
#include "platform/rtl/construction.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/rtl_math.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// |A| equals 1 within ATolerance; 0 selects a relative resolution of 1E-12.
bool IsUnitWeight(float ASum, float ATolerance) {
  // The absolute value is taken first, so a sum of -1.0 also counts as unit; with ATolerance 0.001
  // a sum of 0.9995 passes and 0.998 fails.
  const double LAbs = std::fabs(double(ASum));
  // When ATolerance is 0, min(LAbs, 1.0) is at most 1, so the bound works out to 1E-12 for every
  // sum.
  const double LEpsilon = ATolerance != 0 ? double(ATolerance) : std::max(1E-12, 1E-12 * std::min(LAbs, 1.0));
  return std::fabs(LAbs - 1.0) <= LEpsilon;
}

TMeshDef* TargetMesh(const TSkinDef& ASkin) { return dynamic_cast<TMeshDef*>(ASkin.Target()); }

// The weights of every linked reference that name vertex V, summed in single precision;
// AEntries (when given) receives their addresses in reference order.
float SumVertexWeights(const TObjectList<TJointRefDef>& ALinked, uint32_t V, std::vector<float*>* AEntries) {
  float LSum = 0;
  for (TJointRefDef* LRef : ALinked) {
    // Each reference is scanned only up to the shorter of its two arrays, so an unpaired tail of
    // Indices or Weights is ignored; negative indices never match V.
    const size_t LCount = std::min(LRef->Indices.size(), LRef->Weights.size());
    for (size_t N = 0; N < LCount; ++N)
      if (LRef->Indices[N] >= 0 && uint32_t(LRef->Indices[N]) == V) {
        // The stored addresses point into each reference's Weights vector and stay usable only
        // while no reference resizes that vector.
        if (AEntries) AEntries->push_back(&LRef->Weights[N]);
        LSum += LRef->Weights[N];
      }
  }
  return LSum;
}

void LogVertexCheck(int AVertex, int ACode, float ASum) {
  // Code 1 means no joint reaches the vertex and code 2 means a weight sum outside tolerance; any
  // other code is logged as unknown.
  if (ACode == 1)
    Log.d("vertex #%d - not attached to any joint (error = %d)", AVertex, ACode);
  else if (ACode == 2)
    Log.d("vertex #%d - invalid weight = %n (error = %d)", AVertex, double(ASum), ACode);
  else
    Log.d("vertex #%d - unknown error (error = %d)", AVertex, ACode);
}

// A file name made of a reference identifier: path delimiters would leave the folder.
std::string WeightMapFileName(const std::string& AId) {
  std::string LName = AId;
  // For example, the identifier "arm/left" becomes "arm_left.jpg".
  for (char& C : LName)
    if (C == '/' || C == '\\') C = '_';
  return LName + ".jpg";
}

std::vector<float> ReadSingles(const TJSONObject* AValue, std::string_view AKey, std::vector<float> ADefault) {
  const TJSONValue* LValue = AValue->GetValue(AKey);
  // When the key is absent the caller's default comes back, so callers move their current vector
  // in and keep it unchanged.
  return LValue ? StrToSingleArray(LValue->Value()) : ADefault;
}

}  // namespace

// --- TJointRefDef -----------------------------------------------------------

TJointRefDef::TJointRefDef(TJointDef* AJoint, TControllerDef* AController, bool AIsStandalone)
    : FIsStandalone(AIsStandalone), FJoint(AJoint), FController(AController) {
  // The reference takes the joint's identifier; with a null joint the identifier is left as the
  // base class set it.
  if (AJoint) SetId(AJoint->Id());
}

TTransformDef* TJointRefDef::Target() const {
  // Throws instead of returning null, so callers cannot reach a target without a controller.
  if (!FController) throw Exception("controller expected - parameter is empty");
  return FController->Target();
}

void TJointRefDef::SetInvBindMatrix(const TMatrix3D& AValue) {
  FInvBindMatrix = AValue;
  // Marks the inverse bind matrix as valid; ApplyBindPose(nullptr) is the only path shown that
  // clears the mark.
  FInvBindMatAvail = true;
}

bool TJointRefDef::IsSkeletonRoot(const TSkinDef* ASkin) const {
  if (!ASkin) throw Exception("armature parameter expected - parameter is empty");
  // Matches by joint pointer, so a linked reference whose joint also appears among the skin's
  // skeletons counts as a root.
  for (const TJointRefDef* LRef : ASkin->Skeletons())
    if (LRef->Joint() == FJoint) return true;
  return false;
}

// Requires FJoint to be set; the joint is dereferenced without a check.
TMatrix3D TJointRefDef::EvaluateGlobalTransformation() const { return FJoint->EvaluateGlobalTransformation(); }

void TJointRefDef::ClearWeightsAndIndices(int ALength) {
  // A negative length yields empty arrays; the limit arrays are always emptied, not resized to
  // match.
  Weights.assign(size_t(std::max(ALength, 0)), 0.0f);
  Indices.assign(size_t(std::max(ALength, 0)), 0);
  LowerLimit.clear();
  UpperLimit.clear();
}

void TJointRefDef::AdjustLengthOfWeightsAndIndices(int ALength) {
  // Existing entries are kept and new slots are zero-filled, so shrinking drops entries from the
  // end.
  Weights.resize(size_t(std::max(ALength, 0)), 0.0f);
  Indices.resize(size_t(std::max(ALength, 0)), 0);
}

void TJointRefDef::ApplyBindPose(const TSkinDef* ASkin) {
  // Without a skin the matrix is reset to identity and marked unavailable.
  if (!ASkin) {
    FInvBindMatrix = TMatrix3D::Identity;
    FInvBindMatAvail = false;
    return;
  }
  // The reference's position in the linked list selects the bind pose, so BindPoses must be kept
  // parallel to the linked joints.
  const int LIndex = ASkin->GetJointIndex(Id());
  // On a miss the previous matrix and its availability flag are left as they were.
  if (LIndex < 0 || LIndex >= int(ASkin->BindPoses().size())) {
    Log.d("failed to apply bind pose - joint %s in linked list not found", Id());
    return;
  }
  SetInvBindMatrix(ASkin->BindPoses()[size_t(LIndex)]);
}

int64_t TJointRefDef::GetSize() const {
  // Counts 4 bytes per array element on top of the base size.
  return TCustomDef::GetSize() +
         4 * int64_t(Weights.size() + Indices.size() + LowerLimit.size() + UpperLimit.size());
}

std::unique_ptr<TJSONObject> TJointRefDef::ToJSON() const {
  auto J = TCustomDef::ToJSON();
  // The joint and controller are written as identifiers only, empty when unset; FromJSON here does
  // not read them back.
  J->AddPair("Joint", FJoint ? FJoint->Id() : std::string());
  J->AddPair("Controller", FController ? FController->Id() : std::string());
  J->AddPair("Weights", SingleArrayToStr(Weights, ' '));
  J->AddPair("Indices", IntegerArrayToStr(Indices, ' '));
  J->AddPair("LowerLimit", SingleArrayToStr(LowerLimit, ' '));
  J->AddPair("UpperLimit", SingleArrayToStr(UpperLimit, ' '));
  J->AddPair("InvBindMatrix", Matrix3DToStr(FInvBindMatrix, nullptr, ' '));
  J->AddPair("InvBindMatAvail", std::make_unique<TJSONBool>(FInvBindMatAvail));
  return J;
}

void TJointRefDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  // Missing keys keep the current arrays because each one is moved in as the default.
  Weights = ReadSingles(AValue, "Weights", std::move(Weights));
  if (const TJSONValue* LIndices = AValue->GetValue("Indices")) Indices = StrToIntegerArray(LIndices->Value());
  LowerLimit = ReadSingles(AValue, "LowerLimit", std::move(LowerLimit));
  UpperLimit = ReadSingles(AValue, "UpperLimit", std::move(UpperLimit));
  FInvBindMatrix = ReadJSONMatrix3D(AValue, "InvBindMatrix", FInvBindMatrix);
  const TJSONValue* LAvail = AValue->GetValue("InvBindMatAvail");
  const TJSONBool* LBool = LAvail ? LAvail->TryAs<TJSONBool>() : nullptr;
  // The flag is true only for a JSON boolean true; a missing key or any other value type gives
  // false.
  FInvBindMatAvail = LBool && LBool->AsBoolean();
}

// --- TVertexJoints / TVertexJointsList ------------------------------------------

bool TVertexJoints::JointExists(const TJointDef* AJoint) const {
  for (const TJointDef* LJoint : JointsArray)
    if (LJoint == AJoint) return true;
  return false;
}

void TVertexJoints::Add(TJointDef* AJoint, float AWeight) {
  // A joint already present is ignored, so the first weight given for it is kept.
  if (JointExists(AJoint)) return;
  // Throws once MaxJoints entries are filled, leaving the record unchanged.
  if (JointsCount >= MaxJoints)
    throw Exception(
        "TVertexJoints.Add(): failed to add joint for vertex - range exceeded - too many joints on a single vertex");
  JointsArray[JointsCount] = AJoint;
  WeightsArray[JointsCount] = AWeight;
  ++JointsCount;
}

TVertexJointsList::TVertexJointsList(TControllerDef* AController, int ACapacity)
    : FController(AController), FItems(size_t(std::max(ACapacity, 0))) {}

uint64_t TVertexJointsList::NextVersion() {
  static std::atomic<uint64_t> GVersion{0};
  // The counter is shared by all lists and atomic, so the first call returns 1 and concurrent
  // callers still get distinct increasing values.
  return GVersion.fetch_add(1, std::memory_order_relaxed) + 1;
}

// --- TSkinDef ---------------------------------------------------------------

TSkinDef::TSkinDef(TControllerDef* AController) : TTransformDef(AController) {}

TSkinDef::~TSkinDef() {
  // Only skeleton references marked standalone are deleted here; FromJSON creates every skeleton
  // reference with that mark.
  for (TJointRefDef* LRef : FSkeletons)
    if (LRef->IsStandalone()) delete LRef;
  FSkeletons.clear();
  FLinkedJoints.Clear();
  FOwner = nullptr;
}

// Null when the owner is not a controller.
TControllerDef* TSkinDef::Controller() const { return dynamic_cast<TControllerDef*>(FOwner); }

void TSkinDef::SetController(TControllerDef* AValue) { SetOwnerDef(AValue); }

TTransformDef* TSkinDef::Target() const {
  TControllerDef* LController = Controller();
  return LController ? LController->Target() : nullptr;
}

void TSkinDef::SetTarget(TTransformDef* AValue) {
  // Without a controller the new target is silently dropped.
  if (TControllerDef* LController = Controller()) LController->SetTarget(AValue);
}

void TSkinDef::AddSkeleton(TJointRefDef* ARef) {
  // Null is ignored; duplicate references are not checked.
  if (ARef) FSkeletons.push_back(ARef);
}

TJointRefDef* TSkinDef::LinkJoint(TJointRefDef* AJointRef) {
  if (!AJointRef) return nullptr;
  // The link index is the position the reference is about to take, for example 2 for the third
  // link.
  AJointRef->FLinkIndex = FLinkedJoints.Count();
  FLinkedJoints.Add(AJointRef);
  return AJointRef;
}

TJointRefDef* TSkinDef::LinkJoint(TJointDef* AJoint, const TJointRefDefFactory& AFactory) {
  // A joint that is already linked returns its existing reference, and the factory is not called.
  if (TJointRefDef* LExisting = GetJointRef(AJoint)) return LExisting;
  std::unique_ptr<TJointRefDef> LRef(AFactory ? AFactory(AJoint, Controller(), false)
                                              : new TJointRefDef(AJoint, Controller(), false));
  // Ownership leaves the unique_ptr only when the reference is handed to the list; a null result
  // from the factory gives null.
  return LinkJoint(LRef.release());
}

TJointRefDef* TSkinDef::GetJointRef(std::string_view AId) const {
  for (TJointRefDef* LRef : FLinkedJoints)
    if (LRef->Joint() && LRef->Joint()->Id() == AId) return LRef;
  return nullptr;
}

TJointRefDef* TSkinDef::GetJointRef(const TJointDef* AJoint) const {
  for (TJointRefDef* LRef : FLinkedJoints)
    if (LRef->Joint() == AJoint) return LRef;
  return nullptr;
}

int TSkinDef::GetJointIndex(std::string_view AId) const {
  for (int I = 0; I < FLinkedJoints.Count(); ++I)
    if (FLinkedJoints.Items(I)->Id() == AId) return I;
  return -1;
}

int TSkinDef::GetJointIndex(const TJointDef* AJoint) const {
  for (int I = 0; I < FLinkedJoints.Count(); ++I)
    if (FLinkedJoints.Items(I)->Joint() == AJoint) return I;
  return -1;
}

std::string TSkinDef::LinkedJointsToString() const {
  std::string LResult;
  for (int I = 0; I < FLinkedJoints.Count(); ++I) {
    // For example, two links with identifiers hip and knee give "hip, knee".
    if (I > 0) LResult += ", ";
    LResult += FLinkedJoints.Items(I)->Id();
  }
  return LResult;
}

void TSkinDef::AdjustBindPosesArrayLength(int AIndex) {
  // Only grows: size 2 with AIndex 4 becomes size 5 with default matrices, and a larger array is
  // left alone.
  if (int(FBindPoses.size()) < AIndex + 1) FBindPoses.resize(size_t(AIndex + 1), TMatrix3D{});
}

void TSkinDef::SetBindPosesArrayLength(int ACount) { FBindPoses.resize(size_t(std::max(ACount, 0)), TMatrix3D{}); }

bool TSkinDef::BindShapeMatrixIsIdentity() const {
  const TMatrix3D& I = TMatrix3D::Identity;
  const TMatrix3D& M = BindShapeMatrix;
  for (int R = 0; R < 4; ++R)
    for (int C = 0; C < 4; ++C)
      if (std::fabs(M.m[R][C] - I.m[R][C]) > 1E-40f) return false;
  return true;
}

void TSkinDef::ApplyBindPoses() {
  // Uses each reference's link position as its bind pose index, see ApplyBindPose.
  for (TJointRefDef* LRef : FLinkedJoints) LRef->ApplyBindPose(this);
}

void TSkinDef::GetSkeletonJointTransformations(std::vector<TMatrix3D>& AJointTransfArr,
                                               const TMatrix3D& ATransform) const {
  // Only entries covered by all three sizes are written; the rest of AJointTransfArr is left
  // untouched.
  const size_t LCount = std::min({size_t(FLinkedJoints.Count()), FBindPoses.size(), AJointTransfArr.size()});
  for (size_t I = 0; I < LCount; ++I)
    AJointTransfArr[I] = ATransform * (FLinkedJoints.Items(int(I))->Joint()->Transform() * FBindPoses[I].Inverse());
}

std::unique_ptr<TVertexJointsList> TSkinDef::GenerateVertexJoints(const TMatrix3D&, TMeshDef* AMeshDef) const {
  // An explicit mesh overrides the controller's target.
  TTransformDef* LTarget = AMeshDef ? AMeshDef : Target();
  if (!LTarget) throw Exception(Format("missing target definition in skin `%s`", Id()));
  auto* LMesh = dynamic_cast<TMeshDef*>(LTarget);
  // A target that is not a mesh, or lacks vertex or index data, gives null rather than an
  // exception.
  if (!LMesh || !LMesh->GetVertexSource() || !LMesh->GetIndexSource()) return nullptr;
  const TVertexBuffer& LVertices = *LMesh->GetVertexSource();
  auto LList = std::make_unique<TVertexJointsList>(Controller(), LVertices.Length());
  // Only positions are filled; ApplyVertexJointsRelation must run afterwards to attach joints and
  // weights.
  for (int I = 0; I < LVertices.Length(); ++I) LList->GetItemPtr(I)->Position = LVertices.Vertices(I);
  return LList;
}

void TSkinDef::ApplyVertexJointsRelation(TVertexJointsList* AVertices) const {
  if (!Controller() || !AVertices) return;
  for (const TJointRefDef* LRef : FLinkedJoints) {
    // The target is read again for each reference; if it is missing the whole pass stops after
    // logging.
    TTransformDef* LTarget = Target();
    if (!LTarget) {
      Log.d("TSkinDef.ApplyVertexJointsRelation - target not set for reference-joint %s",
            LRef->Joint() ? LRef->Joint()->Id() : std::string());
      return;
    }
    auto* LMesh = dynamic_cast<TMeshDef*>(LTarget);
    // A target that is not a mesh contributes nothing.
    if (!LMesh) continue;
    const TVertexIndexMap& LMap = LMesh->VertexIndexMap();
    const size_t LEntries = std::min(LRef->Indices.size(), LRef->Weights.size());
    for (size_t N = 0; N < LEntries; ++N) {
      const int32_t LIndex = LRef->Indices[N];
      const float LWeight = LRef->Weights[N];
      // Without an index map each reference index is a vertex index into the list, and one out of
      // range throws.
      if (LMap.Count() == 0) {
        // A negative index names no record either.
        if (LIndex < 0 || LIndex >= AVertices->Count())
          throw Exception(Format("TSkinDef.ApplyVertexJointsRelation - invalid index on TVertexJointsList (%d / %d",
                                 int(N), AVertices->Count()));
        AVertices->GetItemPtr(LIndex)->Add(LRef->Joint(), LWeight);
      } else if (LIndex >= 0) {
        // With a map, each source index expands to its generated vertices and the same weight goes
        // to each of them; unmapped or negative indices are skipped.
        const std::vector<uint32_t>* LMapped = const_cast<TVertexIndexMap&>(LMap).Find(uint32_t(LIndex));
        if (!LMapped) continue;
        for (uint32_t LVertex : *LMapped)
          if (LVertex < uint32_t(AVertices->Count())) AVertices->GetItemPtr(int(LVertex))->Add(LRef->Joint(), LWeight);
      }
    }
  }
}

void TSkinDef::NormalizeJointVertexWeights(float AWeightTolerance) {
  TMeshDef* LMesh = TargetMesh(*this);
  // Any missing input returns silently with no weights changed.
  if (!LMesh || !LMesh->GetVertexSource() || LMesh->GetVertexSource()->Length() == 0 || FSkeletons.empty() ||
      FLinkedJoints.Count() == 0)
    return;
  std::vector<uint32_t> LVertices;
  const TVertexIndexMap& LMap = LMesh->VertexIndexMap();
  // With an index map the map's keys are visited, so weights are looked up by source index, not
  // generated vertex.
  if (LMap.Count() > 0)
    for (const auto& LPair : LMap) LVertices.push_back(LPair.Key);
  else
    for (int I = 0; I < LMesh->GetVertexSource()->Length(); ++I) LVertices.push_back(uint32_t(I));
  // Every entry of a vertex takes part, however many joints hold it: normalising only
  // some of them would leave the vertex's weights summing to anything but one.
  std::vector<float*> LEntries;
  for (uint32_t V : LVertices) {
    LEntries.clear();
    const float LSum = SumVertexWeights(FLinkedJoints, V, &LEntries);
    if (IsUnitWeight(LSum, AWeightTolerance)) continue;
    const float LAbs = std::fabs(LSum);
    float LNewSum = 0;
    for (float* LWeight : LEntries) {
      // Each weight is divided by the absolute sum: 0.2 and 0.6 sum to 0.8 and become 0.25 and
      // 0.75; a sum of -0.8 gives -0.25 and -0.75, which passes as -1.
      if (LAbs != 0) *LWeight /= LAbs;
      LNewSum += *LWeight;
    }
    // A zero sum skips the division and leaves a zero sum, so a vertex with no entries or all-zero
    // weights throws here.
    if (!IsUnitWeight(LNewSum, AWeightTolerance))
      throw Exception(Format("TSkinDef.NormalizeJointVertexWeights: failed to normalize weights for vertex %d", int(V)));
  }
}

int TSkinDef::CheckMeshVerticesToBeAttachedCorrectly(float AWeightTolerance) const {
  // Returns 0 without a target, 4 without vertices, 5 without skeletons, 6 without linked joints,
  // -1 on an exception, otherwise a code from the vertex checks.
  if (!Target()) return 0;
  TMeshDef* LMesh = TargetMesh(*this);
  if (!LMesh || !LMesh->GetVertexSource() || LMesh->GetVertexSource()->Length() == 0) return 4;
  if (FSkeletons.empty()) return 5;
  if (FLinkedJoints.Count() == 0) return 6;
  int LVertex = -1;
  try {
    const int LCount = LMesh->GetVertexSource()->Length();
    auto LCheck = [&](uint32_t V) {
      LVertex = int(V);
      // Each vertex passes with code 0 when its summed weights are unit within tolerance;
      // otherwise code 2 is logged.
      const float LSum = SumVertexWeights(FLinkedJoints, V, nullptr);
      const int LCode = IsUnitWeight(LSum, AWeightTolerance) ? 0 : 2;
      if (LCode != 0) LogVertexCheck(int(V), LCode, LSum);
      return LCode;
    };
    int LResult = 0;
    const TVertexIndexMap& LMap = LMesh->VertexIndexMap();
    if (LMap.Count() > 0) {
      // Flags which generated vertices some map entry reaches, so unreached ones can be logged
      // afterwards.
      std::vector<bool> LAttached(size_t(LCount), false);
      for (const auto& LPair : LMap) {
        // Generated indices beyond the vertices have no flag to set.
        for (uint32_t LIndex : LPair.Value)
          if (LIndex < uint32_t(LCount)) LAttached[LIndex] = true;
        // LResult is overwritten by each check, so it holds the code of the most recently checked
        // vertex.
        LResult = LCheck(LPair.Key);
      }
      for (int V = 0; V < LCount; ++V)
        if (!LAttached[size_t(V)]) LogVertexCheck(V, 1, 0);
    } else {
      for (int V = 0; V < LCount; ++V) LResult = LCheck(uint32_t(V));
    }
    return LResult;
  } catch (const std::exception& E) {
    Log.d("TSkinDef.CheckMeshVerticesToBeAttachedCorrectly(): unexpected exception for vertex - %s",
          std::string(E.what()));
    // Any exception during the checks is logged and reported as -1.
    return -1;
  }
}

void TSkinDef::DrawJointWeights(const TJointRefDef* AJointRef, TBitmap* ABitmap) const {
  TMeshDef* LMesh = TargetMesh(*this);
  if (!AJointRef || !ABitmap || !LMesh) return;
  // The bitmap is cleared to opaque black before the remaining checks, so every early return below
  // leaves it black.
  ABitmap->Clear(TAlphaColor(0xFF000000));
  const TVertexBuffer* LVertices = LMesh->GetVertexSource();
  TBitmapData LData;
  // Unmap runs only on the path where Map succeeded.
  if (!LVertices || !LVertices->HasFormat(TVertexFormat::TexCoord0) || ABitmap->IsEmpty() ||
      !ABitmap->Map(TMapAccess::Write, LData))
    return;
  const size_t LCount = std::min(AJointRef->Indices.size(), AJointRef->Weights.size());
  for (size_t N = 0; N < LCount; ++N) {
    const int32_t LIndex = AJointRef->Indices[N];
    if (LIndex < 0 || LIndex >= LVertices->Length()) continue;
    const TPointF LUV = LVertices->TexCoord0(LIndex);
    // UV coordinates are scaled to pixels and clamped: U 1.0 on a 256-wide bitmap rounds to 256
    // and clamps to 255.
    const int X = ClampInteger(int32_t(Round(double(LUV.X) * LData.Width)), 0, LData.Width - 1);
    const int Y = ClampInteger(int32_t(Round(double(LUV.Y) * LData.Height)), 0, LData.Height - 1);
    const TAlphaColor LPixel = LData.GetPixel(X, Y);
    // The red channel wraps like a byte.
    const uint8_t LRed = uint8_t(((LPixel >> 16) & 0xFF) + uint32_t(int64_t(std::floor(AJointRef->Weights[N] * 255.0f))));
    // Alpha, green and blue are kept; only the red byte is replaced.
    LData.SetPixel(X, Y, (LPixel & 0xFF00FFFF) | (TAlphaColor(LRed) << 16));
  }
  ABitmap->Unmap(LData);
}

void TSkinDef::SaveJointWeightMaps(const std::string& APath, int ASize) const {
  if (FLinkedJoints.Count() == 0) return;
  static constexpr int CSizes[] = {16, 32, 128, 256, 512, 1024, 2048, 4096};
  // Sizes outside the list fall back to 256, so 64 becomes 256.
  if (std::find(std::begin(CSizes), std::end(CSizes), ASize) == std::end(CSizes)) ASize = 256;
  // One bitmap is reused for every reference; DrawJointWeights clears it each time.
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(ASize, ASize));
  const std::string LFolder = IncludeTrailingPathDelimiter(APath);
  for (const TJointRefDef* LRef : FLinkedJoints) {
    DrawJointWeights(LRef, LBitmap.get());
    LBitmap->SaveToFile(LFolder + WeightMapFileName(LRef->Id()));
  }
}

void TSkinDef::CalculateInverseBindTransformMatrix(const TMatrix3D&) {
  // Always throws.
  throw Exception("TSkinDef.CalculateInverseBindTransformMatrix: not supported");
}

int64_t TSkinDef::GetSize() const {
  // Estimates 8 bytes per linked reference and 64 bytes per bind pose, a 4x4 float matrix.
  return TCustomDef::GetSize() + int64_t(sizeof(FLinkedJoints)) + 8 * int64_t(FLinkedJoints.Count()) +
         64 * int64_t(FBindPoses.size());
}

std::unique_ptr<TJSONObject> TSkinDef::ToJSON() const {
  auto J = TTransformDef::ToJSON();
  TControllerDef* LController = Controller();
  J->AddPair("Controller", LController ? LController->Id() : std::string());
  auto LLinked = std::make_unique<TJSONArray>();
  for (const TJointRefDef* LRef : FLinkedJoints) LLinked->Add(LRef->ToJSON());
  J->AddPair("LinkedJoints", std::move(LLinked));
  auto LSkeletons = std::make_unique<TJSONArray>();
  // Skeletons are written by reference identifier, which matches the joint identifier that
  // FromJSON looks up.
  for (const TJointRefDef* LRef : FSkeletons) LSkeletons->Add(std::make_unique<TJSONString>(LRef->Id()));
  J->AddPair("Skeletons", std::move(LSkeletons));
  J->AddPair("BindShapeMatrix", Matrix3DToStr(BindShapeMatrix, nullptr, ' '));
  auto LPoses = std::make_unique<TJSONArray>();
  for (const TMatrix3D& LPose : FBindPoses)
    LPoses->Add(std::make_unique<TJSONString>(Matrix3DToStr(LPose, nullptr, ' ')));
  J->AddPair("BindPoses", std::move(LPoses));
  return J;
}

void TSkinDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TTransformDef::FromJSON(AModel, AValue);
  try {
    if (const TJSONValue* LLinked = AValue->GetValue("LinkedJoints"))
      for (const auto& LItem : LLinked->AsType<TJSONArray>()) {
        const TJSONObject* LObject = LItem->TryAs<TJSONObject>();
        if (!LObject) throw EAbort("invalid json value");
        if (!AModel) throw EAbort("model not assigned in controller-mesh");
        if (!IsJSONValueOfClass<TJSONString>(LObject, "Joint")) throw EAbort("invalid json value for \"Joint\"");
        const std::string LJointId = LObject->GetValue("Joint")->Value();
        TJointDef* LJoint = AModel->FindJointById(LJointId);
        if (!LJoint) throw EAbort(Format("joint %s not found in model", LJointId));
        // The reference is linked first and then reads its own fields, so it already has its link
        // index while loading.
        LinkJoint(new TJointRefDef(LJoint, Controller(), false))->FromJSON(AModel, LObject);
      }
    auto LAddSkeleton = [&](const std::string& AJointId) {
      TJointDef* LJoint = AModel ? AModel->FindJointById(AJointId) : nullptr;
      if (!LJoint) throw EAbort(Format("skeleton joint %s not found in model", AJointId));
      AddSkeleton(new TJointRefDef(LJoint, Controller(), true));
    };
    // Both a single "Skeleton" string and a "Skeletons" array are accepted; array items that are
    // not strings are skipped.
    if (IsJSONValueOfClass<TJSONString>(AValue, "Skeleton")) LAddSkeleton(AValue->GetValue("Skeleton")->Value());
    if (const TJSONValue* LSkeletons = AValue->GetValue("Skeletons"))
      if (const TJSONArray* LArray = LSkeletons->TryAs<TJSONArray>())
        for (const auto& LItem : *LArray)
          if (LItem->TryAs<TJSONString>()) LAddSkeleton(LItem->Value());
    BindShapeMatrix = ReadJSONMatrix3D(AValue, "BindShapeMatrix", BindShapeMatrix);
    if (const TJSONValue* LPoses = AValue->GetValue("BindPoses")) {
      const TJSONArray& LArray = LPoses->AsType<TJSONArray>();
      // The array is resized to the JSON count with identity matrices, so an empty string leaves
      // that pose as identity.
      FBindPoses.assign(size_t(LArray.Count()), TMatrix3D::Identity);
      for (int I = 0; I < LArray.Count(); ++I) {
        const std::string LText = LArray.Items(I)->Value();
        if (!LText.empty()) StrToMatrix3D(LText, FBindPoses[size_t(I)]);
      }
    }
  } catch (const std::exception& E) {
    // References linked or skeletons added before the failure stay in the skin.
    throw Exception(Format("failed to load skin definition %s - %s", Id(), std::string(E.what())));
  }
}

// --- TControllerDef ---------------------------------------------------------

TControllerDef::TControllerDef(TTransformDef* ATarget) : FTarget(ATarget) {}

TControllerDef::~TControllerDef() {
  FTarget = nullptr;
  // Destroying the skin deletes its standalone skeleton references.
  FSkin.reset();
}

TJointRefDef* TControllerDef::GetJointRef(std::string_view AId) const {
  // Both lookups throw instead of returning null when no skin exists.
  if (!FSkin) throw Exception("skin expected - controller has no skin");
  return FSkin->GetJointRef(AId);
}

TJointRefDef* TControllerDef::GetJointRef(const TJointDef* AJoint) const {
  if (!FSkin) throw Exception("skin expected - controller has no skin");
  return FSkin->GetJointRef(AJoint);
}

int64_t TControllerDef::GetSize() const { return TCustomDef::GetSize() + (FSkin ? FSkin->GetSize() : 0); }

std::unique_ptr<TJSONObject> TControllerDef::ToJSON() const {
  auto J = TCustomDef::ToJSON();
  J->AddPair("Target", FTarget ? FTarget->Id() : std::string());
  if (FSkin)
    J->AddPair("Skin", FSkin->ToJSON());
  else
    J->AddPair("Skin", std::make_unique<TJSONNull>());
  return J;
}

void TControllerDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  // A missing or non-object "Skin" leaves any existing skin unchanged.
  if (!IsJSONValueOfClass<TJSONObject>(AValue, "Skin")) return;
  // Any earlier skin is replaced and destroyed.
  FSkin = std::make_unique<TSkinDef>(this);
  FSkin->FromJSON(AModel, &AValue->GetValue("Skin")->AsType<TJSONObject>());
  for (TJointRefDef* LRef : FSkin->Skeletons())
    if (TArmatureDef* LArmature = LRef->Joint()->Armature()) LArmature->AddController(this);
}

}  // namespace vantrel
