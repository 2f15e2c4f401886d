// The demo's one window: its form description holds the whole scene (a terrain under a
// point light, a sphere and a character under physics, a third-person camera, the key help
// and the colliders' check box). The code only loads the character, wires its animations
// to the character's states, starts and stops physics, shows the status in the caption and
// lets the user show or hide the colliders.
#pragma once

#include <string>

#include "lib/input/controller_input_types.h"
#include "platform/fmx/forms.h"

namespace vantrel {

class TCheckBox;
class TContext3D;
class TDummy;
class TLabel;
class TTimer;
class TVantrelAnimation;
class TVantrelAnimationController;
class TVantrelAssetsManager;
class TVantrelAssetsPackage;
class TVantrelCamera;
class TVantrelHotKeyItem;
class TVantrelInputController;
class TVantrelLambertMaterialSource;
class TVantrelLight;
class TVantrelModel;
class TVantrelPhongMaterialSource;
class TVantrelPhysicsCharacterController;
class TVantrelPhysicsSystem;
class TVantrelSphere;
class TVantrelTerrain;
class TVantrelThirdPersonController;
class TVantrelViewport;

class TForm1 : public TForm {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The form's components, bound by name once the form text is read.
  TVantrelViewport* VantrelViewport1 = nullptr;
  TVantrelCamera* VantrelCamera1 = nullptr;
  TVantrelLight* VantrelLight1 = nullptr;
  TVantrelTerrain* VantrelTerrain1 = nullptr;
  TVantrelLambertMaterialSource* VantrelLambertMaterialSource1 = nullptr;
  TTimer* Timer1 = nullptr;
  TDummy* ColliderRenderer = nullptr;
  TVantrelAssetsManager* VantrelAssetsManager1 = nullptr;
  TVantrelPhongMaterialSource* VantrelPhongMaterialSource1 = nullptr;
  TVantrelSphere* VantrelSphere1 = nullptr;
  TVantrelPhysicsSystem* VantrelPhysicsSystem1 = nullptr;
  TVantrelInputController* VantrelInputController1 = nullptr;
  TVantrelModel* VantrelModel1 = nullptr;
  TVantrelThirdPersonController* VantrelThirdPersonController1 = nullptr;
  TVantrelPhysicsCharacterController* VantrelPhysicsCharacterController1 = nullptr;
  TVantrelAnimationController* VantrelAnimationController1 = nullptr;
  TCheckBox* CheckBox1 = nullptr;
  TLabel* Label1 = nullptr;
  TTimer* Timer2 = nullptr;

  void Loaded() override;

  // Event handlers, bound from the form text.
  void FormCreate(TObject* ASender);
  void FormShow(TObject* ASender);
  void FormDestroy(TObject* ASender);
  void Timer1Timer(TObject* ASender);
  void Timer2Timer(TObject* ASender);
  void CheckBox1Change(TObject* ASender);
  void ColliderRendererRender(TObject* ASender, TContext3D* AContext);
  void VantrelThirdPersonController1CustomAction(TObject* ASender, TVantrelCharacterControllerHotKey AKind,
                                                 TVantrelHotKeyItem* AHotKey, TVantrelCharacterControllerStates AStates,
                                                 TVantrelInputMode AMode);
  void VantrelPhysicsCharacterController1Update(TObject* ASender);

  TVantrelAssetsPackage* Package() const { return FPackage; }
  TVantrelAnimation* IdleAnimation() const { return FIdleAnimation; }

  // The status line: "Character = (x; y; z) @fps FPS", numbers with thousands separators
  // and two decimals.
  static std::string StatusText(double AX, double AY, double AZ, double AFPS);

 private:
  // The folder "assets" beside the running program, with a trailing delimiter.
  std::string GetAssetsPath() const;
  void LoadCharacter();

  TVantrelAssetsPackage* FPackage = nullptr;
  TVantrelAnimation* FIdleAnimation = nullptr;
};

// Registers the form class and its form text (once per engine start) and takes them away.
void InitializeUnit1();
void FinalizeUnit1();

// The help text the label shows once input is enabled.
inline constexpr char SKeyHelp[] = "[W,A,S,D] - Move, [SHIFT] - Run";

}  // namespace vantrel
