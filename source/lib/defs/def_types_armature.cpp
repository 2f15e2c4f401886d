// Armature and joint definitions: skeletons as trees of joints below one root.
#include <algorithm>

#include "lib/defs/def_types.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

// The armature has no transform parent. Its owner is the model and its id is fixed to "default".
TArmatureDef::TArmatureDef(TModelDef* AModel) : TTransformDef(nullptr) {
  SetOwnerDef(AModel);
  SetId("default");
}

// Releasing the root runs the joint destructor, which frees the whole tree.
TArmatureDef::~TArmatureDef() { FRoot.reset(); }

// Takes ownership of AValue and frees any previous root.
void TArmatureDef::SetRoot(TJointDef* AValue) { FRoot.reset(AValue); }

TModelDef* TArmatureDef::GetModel() const { return dynamic_cast<TModelDef*>(FOwner); }

// Checks the root itself and then searches its subtree depth-first.
TJointDef* TArmatureDef::FindJointById(std::string_view AId) const {
  if (!FRoot) return nullptr;
  if (FRoot->Id() == AId) return FRoot.get();
  return FRoot->FindJointById(AId);
}

// Controllers are written by id only. LateResolveFromJSON turns the ids back into objects once the
// model's controllers exist.
std::unique_ptr<TJSONObject> TArmatureDef::ToJSON() const {
  auto J = TTransformDef::ToJSON();
  if (FRoot)
    J->AddPair("Root", FRoot->ToJSON());
  else
    J->AddPair("Root", std::make_unique<TJSONNull>());
  auto LControllers = std::make_unique<TJSONArray>();
  for (const TControllerDef* LController : FControllers)
    LControllers->Add(std::make_unique<TJSONString>(LController->Id()));
  J->AddPair("Controllers", std::move(LControllers));
  return J;
}

// The root is replaced only when "Root" is an object. A null or missing "Root" keeps the current
// one.
void TArmatureDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TTransformDef::FromJSON(AModel, AValue);
  if (IsJSONValueOfClass<TJSONObject>(AValue, "Root")) {
    auto LRoot = std::make_unique<TJointDef>(this);
    LRoot->ReadJoint(AModel, &AValue->GetValue("Root")->AsType<TJSONObject>());
    FRoot = std::move(LRoot);
  }
}

// Null and already listed controllers are ignored, so each controller appears at most once.
void TArmatureDef::AddController(TControllerDef* ACtrl) {
  if (ACtrl && std::find(FControllers.begin(), FControllers.end(), ACtrl) == FControllers.end())
    FControllers.push_back(ACtrl);
}

// Returns the first controller whose target is ATransform, or null.
TControllerDef* TArmatureDef::FindControllerByTransform(const TTransformDef* ATransform) const {
  for (TControllerDef* LController : FControllers)
    if (LController->Target() == ATransform) return LController;
  return nullptr;
}

// Runs in a later pass than FromJSON. Non-string items are skipped, and a string id with no model
// throws.
bool TArmatureDef::LateResolveFromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  const TJSONValue* LControllers = AValue ? AValue->GetValue("Controllers") : nullptr;
  if (const TJSONArray* LArray = LControllers ? LControllers->TryAs<TJSONArray>() : nullptr)
    for (const auto& LItem : *LArray)
      if (const TJSONString* LId = LItem->TryAs<TJSONString>()) {
        if (!AModel) throw Exception(Format("controller with id \"%s\" not found", LId->Text()));
        AddController(AModel->FindControllerById(LId->Text(), true));
      }
  return true;
}

TJointDef::TJointDef(TArmatureDef* AArmature) : TTransformDef(AArmature) {
  // The index is a running 1-based count per armature: the first joint built for it gets 1.
  // Children that ReadJoint later drops as duplicates still use up a number.
  if (AArmature) FArmatureIndex = ++AArmature->FJointsCount;
}

// Moves the child pointers into AJoints and drops the dictionary, so this joint's destructor finds
// no children left to free.
void TJointDef::TakeChildJoints(std::vector<TJointDef*>& AJoints) {
  if (!FJoints) return;
  for (const auto& LPair : *FJoints) AJoints.push_back(LPair.Value);
  FJoints.reset();
}

TJointDef::~TJointDef() {
  FParent = nullptr;
  // Each joint freed here leaves its own children to this list first: a chain of joints
  // far deeper than the stack takes is freed without recursion.
  std::vector<TJointDef*> LPending;
  TakeChildJoints(LPending);
  std::reverse(LPending.begin(), LPending.end());
  while (!LPending.empty()) {
    TJointDef* LJoint = LPending.back();
    LPending.pop_back();
    const size_t LFirst = LPending.size();
    LJoint->TakeChildJoints(LPending);
    std::reverse(LPending.begin() + std::ptrdiff_t(LFirst), LPending.end());
    // LJoint's children were already taken, so its destructor does not recurse.
    delete LJoint;
  }
  FOwner = nullptr;
}

TModelDef* TJointDef::GetModel() const {
  TArmatureDef* LArmature = Armature();
  return LArmature ? LArmature->GetModel() : nullptr;
}

// The first joint with an id wins. On a duplicate it returns false and the caller keeps ownership
// of AJoint.
bool TJointDef::AddJoint(TJointDef* AJoint) {
  if (!FJoints) FJoints = std::make_unique<TDictionary<std::string, TJointDef*>>();
  if (FJoints->ContainsKey(AJoint->Id())) return false;
  FJoints->Add(AJoint->Id(), AJoint);
  return true;
}

// Searches depth-first, checking each direct child before that child's descendants.
TJointDef* TJointDef::FindJointById(std::string_view AId) const {
  if (!FJoints) return nullptr;
  for (const auto& LPair : *FJoints) {
    if (LPair.Value->Id() == AId) return LPair.Value;
    if (TJointDef* LFound = LPair.Value->FindJointById(AId)) return LFound;
  }
  return nullptr;
}

// Counts all descendants but not this joint itself.
int TJointDef::JointsCount() const {
  int LCount = 0;
  if (FJoints)
    for (const auto& LPair : *FJoints) LCount += 1 + LPair.Value->JointsCount();
  return LCount;
}

// Multiplies the local transform by the parent's global one, recursing up to the root; a joint
// with no parent returns its local transform.
TMatrix3D TJointDef::EvaluateGlobalTransformation() const {
  return FParent ? FTransform * FParent->EvaluateGlobalTransformation() : FTransform;
}

int64_t TJointDef::GetSize() const {
  int64_t LSize = TCustomDef::GetSize();
  // Each child entry is counted as 8 bytes on top of the dictionary object.
  if (FJoints) LSize += int64_t(sizeof(*FJoints)) + 8 * int64_t(FJoints->Count());
  return LSize;
}

// The parent is written by id only, and "Joints" is left out when the joint has no children.
std::unique_ptr<TJSONObject> TJointDef::ToJSON() const {
  auto J = TTransformDef::ToJSON();
  if (FParent)
    J->AddPair("Parent", FParent->Id());
  else
    J->AddPair("Parent", std::make_unique<TJSONNull>());
  if (FJoints) {
    auto LArray = std::make_unique<TJSONArray>();
    for (const auto& LPair : *FJoints) LArray->Add(LPair.Value->ToJSON());
    J->AddPair("Joints", std::move(LArray));
  }
  return J;
}

void TJointDef::ReadJoint(TModelDef* AModel, const TJSONObject* AValue) {
  TTransformDef::FromJSON(AModel, AValue);
  // "Joints" must be an array of objects; AsType is used on each item without a type check.
  const TJSONValue* LJoints = AValue->GetValue("Joints");
  if (!LJoints) return;
  for (const auto& LItem : LJoints->AsType<TJSONArray>()) {
    const TJSONObject& LObject = LItem->AsType<TJSONObject>();
    auto LChild = std::make_unique<TJointDef>(Armature());
    // The parent is set before reading, so the child's subtree is read with its parent already in
    // place.
    LChild->SetParent(this);
    LChild->ReadJoint(AModel, &LObject);
    // A child whose identifier is taken is dropped (freed here).
    if (AddJoint(LChild.get())) LChild.release();
  }
}

}  // namespace vantrel
