// The model component's animation objects. The model lives in the folder below and
// reaches its manager, animations and armatures through its animation service, which the
// unit installs at start-up together with the model factory of frame baking: a model
// definition's animations then bake on a model component of their own.
#include "lib/animation/animation.h"
#include "lib/animation/armature.h"
#include "lib/defs/def_types.h"
#include "lib/formats/model.h"

namespace vantrel {

namespace {

// Null for any component that is not an animation manager; every service method below then acts as
// if there were no animations.
TVantrelAnimationManager* AsManager(TComponent* AManager) { return dynamic_cast<TVantrelAnimationManager*>(AManager); }

// Each method casts the plain component it receives back to the manager, animation or armature
// type before acting on it.
class TModelAnimations : public TVantrelModelAnimationService {
 public:
  TComponent* CreateAnimationManager(TVantrelModel* AModel) override {
    // The manager is owned by the model.
    return New<TVantrelAnimationManager>(static_cast<TComponent*>(AModel));
  }

  void ClearAnimations(TComponent* AManager) override {
    if (TVantrelAnimationManager* LManager = AsManager(AManager)) LManager->Clear();
  }

  int AnimationCount(TComponent* AManager) override {
    TVantrelAnimationManager* LManager = AsManager(AManager);
    return LManager ? LManager->Animations().Count() : 0;
  }

  std::string CurrentAnimationId(TComponent* AManager) override {
    TVantrelAnimationManager* LManager = AsManager(AManager);
    TVantrelAnimation* LCurrent = LManager ? LManager->Current() : nullptr;
    return LCurrent ? LCurrent->Id() : std::string();
  }

  void PlayAnimation(TComponent* AManager, const std::string& AId) override {
    // Nothing plays while the table is empty.
    if (TVantrelAnimationManager* LManager = AsManager(AManager); LManager && LManager->Animations().Count() > 0)
      LManager->PlayAnimation(AId);
  }

  TComponent* AddAnimation(TComponent* AManager, TVantrelModel* AModel, TAnimationDef* ADef) override {
    TVantrelAnimationManager* LManager = AsManager(AManager);
    if (!LManager || !ADef) return nullptr;
    auto* LAnimation = TVantrelAnimation::CreateEx(LManager);
    // Parented to the model before loading, because LoadFromAnimationDef needs the model parent to
    // find its targets; it enters the table under the definition's id before loading.
    LAnimation->SetParent(AModel);
    LManager->AddAnimation(ADef->Id(), LAnimation);
    LAnimation->LoadFromAnimationDef(ADef);
    return LAnimation;
  }

  bool GetCurrentCachedFrame(TComponent* AManager, TMeshDef* ADef, TCustomMeshBufferObject*& AFrame) override {
    // Returns true whenever there is a current animation, even when it has no cached frame and
    // AFrame stays null.
    AFrame = nullptr;
    TVantrelAnimationManager* LManager = AsManager(AManager);
    TVantrelAnimation* LCurrent = LManager ? LManager->Current() : nullptr;
    if (!LCurrent) return false;
    AFrame = LCurrent->GetCurrentCachedFrame(ADef);
    return true;
  }

  std::vector<TClass> AnimationClasses() override {
    return {TVantrelAnimationManager::ClassInfo(), TVantrelAnimation::ClassInfo()};
  }

  TComponent* CreateArmature(TVantrelModel* AModel, TArmatureDef* ADef) override {
    auto* LArmature = New<TVantrelArmature>(static_cast<TComponent*>(AModel));
    LArmature->SetStored(false);
    LArmature->SetParent(AModel);
    LArmature->LoadFromDefinition(ADef);
    return LArmature;
  }

  bool IsArmature(const TComponent* AComponent) override {
    return dynamic_cast<const TVantrelArmature*>(AComponent) != nullptr;
  }
  bool ShowJoints(const TComponent* AArmature) override {
    const auto* LArmature = dynamic_cast<const TVantrelArmature*>(AArmature);
    return LArmature && LArmature->ShowJoints();
  }
  void SetShowJoints(TComponent* AArmature, bool AValue) override {
    if (auto* LArmature = dynamic_cast<TVantrelArmature*>(AArmature)) LArmature->SetShowJoints(AValue);
  }
  TAlphaColor JointsRenderColor(const TComponent* AArmature) override {
    const auto* LArmature = dynamic_cast<const TVantrelArmature*>(AArmature);
    // Returns 0 for a component that is not an armature.
    return LArmature ? LArmature->JointsRenderColor() : 0;
  }
  void SetJointsRenderColor(TComponent* AArmature, TAlphaColor AValue) override {
    if (auto* LArmature = dynamic_cast<TVantrelArmature*>(AArmature)) LArmature->SetJointsRenderColor(AValue);
  }

  const TCustomDef* InterpolatorDef(const TComponent* AInterpolator) override {
    const auto* LAnimation = dynamic_cast<const TPropertyKeyAnimation*>(AInterpolator);
    return LAnimation ? LAnimation->Def() : nullptr;
  }
};

// One static instance serves every model; InstallModelAnimations points the service at it.
TModelAnimations GModelAnimations;

}  // namespace

void InstallModelAnimations() {
  TVantrelModelAnimationService::Current = &GModelAnimations;
  VantrelModelFactory() = [] {
    // Models from the factory are created without an owner.
    return static_cast<TComponent*>(New<TVantrelModel>(static_cast<TComponent*>(nullptr)));
  };
}

void UninstallModelAnimations() {
  VantrelModelFactory() = nullptr;
  // The service is cleared only if it is still this instance, so a service installed elsewhere
  // stays in place.
  if (TVantrelModelAnimationService::Current == &GModelAnimations) TVantrelModelAnimationService::Current = nullptr;
}

}  // namespace vantrel
