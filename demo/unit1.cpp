/*
 * Builds the demo's one form from its registered form text and gives it behaviour. Loaded binds
 * each named component to its field. FormCreate loads the character model with its idle and run
 * animations, wires the animation controller's transitions and turns physics on. FormShow starts
 * Timer2, which fires once to show the key help and enable input; Timer1 keeps the caption's
 * status line current. InitializeUnit1 and FinalizeUnit1 register and remove the class and its
 * text in matching order.
 */
#include "unit1.h"

#include "lib/animation/animation.h"
#include "lib/formats/assets_manager.h"
#include "lib/formats/model.h"
#include "lib/input/animation_controller.h"
#include "lib/input/controller_input.h"
#include "lib/input/controller_input_third_person.h"
#include "lib/input/physics_character_controller.h"
#include "lib/materials/lambert.h"
#include "lib/materials/phong.h"
#include "lib/physics/physics.h"
#include "lib/physics/rigid/renderer.h"
#include "lib/render/viewport.h"
#include "lib/scene/camera.h"
#include "lib/scene/light.h"
#include "lib/scene/sphere.h"
#include "lib/scene/terrain.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/std_ctrls.h"
#include "platform/fmx/timer.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/paths.h"

namespace vantrel {

namespace demo {
// Supplies the form text that InitializeUnit1 registers; it is called only when the form is read,
// not at registration.
std::string Unit1FormText();
}

namespace {

// The component of that name and class, or an error naming what the form text lacks.
template <class T>
T* Bind(TComponent* AForm, const char* AName) {
  // The cast yields null both when no component has that name and when it has another class, so
  // the two cases raise the same error.
  auto* LComponent = dynamic_cast<T*>(AForm->FindComponent(AName));
  if (!LComponent) throw EComponentError(Format("The form has no component '%s' of the expected class", AName));
  return LComponent;
}

// The four directions of movement: the idle animation runs into the run animation on each
// of their hot keys, and back when the character stands again.
struct TMoveTransition {
  const char* Direction;
  TVantrelCharacterControllerHotKey HotKey;
};
// Both loops in LoadCharacter walk this table: each entry gives one idle-to-run transition on
// Layer0 and one run-to-idle transition on Layer1.
constexpr TMoveTransition CMoveTransitions[] = {{"forward", KeyboardMoveForward},
                                                {"backward", KeyboardMoveBackward},
                                                {"left", KeyboardMoveLeft},
                                                {"right", KeyboardMoveRight}};

// These names serve both as file names under the assets folder and as the names passed to the
// animation controller's default animation and transitions.
constexpr char CIdleAnimation[] = "c-idle.dae";
constexpr char CRunAnimation[] = "c-run.dae";

}  // namespace

TClass TForm1::ClassInfo() {
  // Built once; each handler is listed under the name the form text uses for its event, so a
  // handler missing here cannot be bound when the form is read.
  static const TClass LInfo = TClassBuilder<TForm1>("TForm1", "Unit1", TForm::ClassInfo())
                                  .Method("FormCreate", &TForm1::FormCreate)
                                  .Method("FormShow", &TForm1::FormShow)
                                  .Method("FormDestroy", &TForm1::FormDestroy)
                                  .Method("Timer1Timer", &TForm1::Timer1Timer)
                                  .Method("Timer2Timer", &TForm1::Timer2Timer)
                                  .Method("CheckBox1Change", &TForm1::CheckBox1Change)
                                  .Method("ColliderRendererRender", &TForm1::ColliderRendererRender)
                                  .Method("VantrelThirdPersonController1CustomAction",
                                          &TForm1::VantrelThirdPersonController1CustomAction)
                                  .Method("VantrelPhysicsCharacterController1Update",
                                          &TForm1::VantrelPhysicsCharacterController1Update)
                                  .Build();
  return LInfo;
}

void TForm1::Loaded() {
  // The base load creates the components first. Each Bind below throws on the first missing one,
  // leaving the fields after it null; this is why FormDestroy checks VantrelPhysicsSystem1.
  TForm::Loaded();
  VantrelViewport1 = Bind<TVantrelViewport>(this, "VantrelViewport1");
  VantrelCamera1 = Bind<TVantrelCamera>(this, "VantrelCamera1");
  VantrelLight1 = Bind<TVantrelLight>(this, "VantrelLight1");
  VantrelTerrain1 = Bind<TVantrelTerrain>(this, "VantrelTerrain1");
  VantrelLambertMaterialSource1 = Bind<TVantrelLambertMaterialSource>(this, "VantrelLambertMaterialSource1");
  Timer1 = Bind<TTimer>(this, "Timer1");
  ColliderRenderer = Bind<TDummy>(this, "ColliderRenderer");
  VantrelAssetsManager1 = Bind<TVantrelAssetsManager>(this, "VantrelAssetsManager1");
  VantrelPhongMaterialSource1 = Bind<TVantrelPhongMaterialSource>(this, "VantrelPhongMaterialSource1");
  VantrelSphere1 = Bind<TVantrelSphere>(this, "VantrelSphere1");
  VantrelPhysicsSystem1 = Bind<TVantrelPhysicsSystem>(this, "VantrelPhysicsSystem1");
  VantrelInputController1 = Bind<TVantrelInputController>(this, "VantrelInputController1");
  VantrelModel1 = Bind<TVantrelModel>(this, "VantrelModel1");
  VantrelThirdPersonController1 = Bind<TVantrelThirdPersonController>(this, "VantrelThirdPersonController1");
  VantrelPhysicsCharacterController1 =
      Bind<TVantrelPhysicsCharacterController>(this, "VantrelPhysicsCharacterController1");
  VantrelAnimationController1 = Bind<TVantrelAnimationController>(this, "VantrelAnimationController1");
  CheckBox1 = Bind<TCheckBox>(this, "CheckBox1");
  Label1 = Bind<TLabel>(this, "Label1");
  Timer2 = Bind<TTimer>(this, "Timer2");
}

std::string TForm1::GetAssetsPath() const {
  // IncludeTrailingPathDelimiter adds a delimiter only when the library path lacks one, so
  // "assets" never runs into the folder name.
  return IncludeTrailingPathDelimiter(TPath::GetLibraryPath()) + "assets" + PathDelim;
}

void TForm1::LoadCharacter() {
  // The package is created before the model loads into it; the animations are then added from the
  // same folder.
  FPackage = VantrelAssetsManager1->AddEmptyPackage("Cache");
  VantrelPhongMaterialSource1->SetUseTexturing(false);
  const std::string LPath = GetAssetsPath();
  VantrelModel1->LoadFromFile(FPackage, LPath + "c.dae", {});
  // A component that is not a TVantrelAnimation also leaves FIdleAnimation null and gets the same
  // error as a file without animations.
  FIdleAnimation = dynamic_cast<TVantrelAnimation*>(VantrelModel1->AddAnimationFromFile(LPath + CIdleAnimation, {}));
  TComponent* LRun = VantrelModel1->AddAnimationFromFile(LPath + CRunAnimation, {});
  // A file that imports without animations would leave the character without its moves;
  // say which one instead of failing later on a missing animation.
  if (!FIdleAnimation) throw Exception(Format("No animation in \"%s\"", LPath + CIdleAnimation));
  if (!LRun) throw Exception(Format("No animation in \"%s\"", LPath + CRunAnimation));

  // Checked before indexing, so a model without meshes raises an out-of-range error instead of
  // reading element zero.
  if (VantrelModel1->Meshes().empty()) throw EArgumentOutOfRangeException(SArgumentOutOfRange);
  VantrelModel1->Meshes()[0]->SetMaterialSource(VantrelPhongMaterialSource1);
  VantrelModel1->SetHitTestValue(false);
  VantrelModel1->SetFrustumCullingCheck(false);

  // Started here so the character plays its idle animation before any key is pressed.
  FIdleAnimation->Start();
  VantrelAnimationController1->SetDefaultAnimation(CIdleAnimation);

  VantrelAnimationController1->AddLayer("Layer0");
  for (const TMoveTransition& T : CMoveTransitions)
    VantrelAnimationController1->AddTransition("Layer0", std::string("idle > run-") + T.Direction, CIdleAnimation,
                                               CRunAnimation, true, T.HotKey, {fpMoving}, tmImmediatly);
  VantrelAnimationController1->AddLayer("Layer1");
  // These transitions carry UnknownHotKey, so only the fpIdle state leads back to idle.
  for (const TMoveTransition& T : CMoveTransitions)
    VantrelAnimationController1->AddTransition("Layer1", std::string("run-") + T.Direction + " > idle", CRunAnimation,
                                               CIdleAnimation, true, UnknownHotKey, {fpIdle}, tmImmediatly);
}

void TForm1::FormCreate(TObject*) {
  // The character loads before physics starts, so a loading error throws while physics is still
  // off.
  LoadCharacter();
  VantrelPhysicsSystem1->SetActive(true);
}

// Timer2's handler disables it again, so enabling it here gives one delayed firing per show.
void TForm1::FormShow(TObject*) { Timer2->SetEnabled(true); }

void TForm1::FormDestroy(TObject*) {
  // A form whose description failed to read has no physics to stop.
  if (VantrelPhysicsSystem1) VantrelPhysicsSystem1->SetActive(false);
  Application().ProcessMessages();
}

std::string TForm1::StatusText(double AX, double AY, double AZ, double AFPS) {
  return Format("Character = (%n; %n; %n) @%n FPS", AX, AY, AZ, AFPS);
}

void TForm1::Timer1Timer(TObject*) {
  // The caption read by main at the end of the run is the one set here; the invalidate asks for a
  // new frame on each tick.
  const TPoint3D P = VantrelModel1->AbsolutePosition();
  SetCaption(StatusText(P.X, P.Y, P.Z, VantrelViewport1->FPS()));
  VantrelViewport1->Invalidate();
}

void TForm1::Timer2Timer(TObject*) {
  // Disabled first so the help text and input are set up only once.
  Timer2->SetEnabled(false);
  Label1->SetText(SKeyHelp);
  VantrelInputController1->SetEnabled(true);
}

void TForm1::CheckBox1Change(TObject*) { ColliderRenderer->SetVisible(CheckBox1->IsChecked()); }

void TForm1::ColliderRendererRender(TObject*, TContext3D* AContext) {
  // The draw wrapper lives only for this call; the value-initialized render record gets only its
  // context set before the physics engine draws its colliders into it.
  TRigidContext3DDraw LDraw(AContext);
  TRigidRender LRender{};
  LRender.Context = &LDraw;
  VantrelPhysicsSystem1->Engine()->Render(&LRender);
}

void TForm1::VantrelThirdPersonController1CustomAction(TObject*, TVantrelCharacterControllerHotKey AKind,
                                                       TVantrelHotKeyItem*, TVantrelCharacterControllerStates,
                                                       TVantrelInputMode) {
  // Flips the colliders' check box; any other kind of custom action is ignored.
  if (AKind == KeyboardCustomAction2) CheckBox1->SetIsChecked(!CheckBox1->IsChecked());
}

// Each character update repaints the viewport so the moved character is drawn.
void TForm1::VantrelPhysicsCharacterController1Update(TObject*) { VantrelViewport1->Invalidate(); }

void InitializeUnit1() {
  // The class is registered before its form text, and FinalizeUnit1 removes them in reverse order.
  RegisterClasses({TForm1::ClassInfo()});
  // The text holds the demo's pictures (over a megabyte): made when the form is read.
  RegisterFormResource("TForm1", std::function<std::string()>(&demo::Unit1FormText));
}

void FinalizeUnit1() {
  UnregisterFormResource("TForm1");
  UnRegisterClass(TForm1::ClassInfo());
}

}  // namespace vantrel
