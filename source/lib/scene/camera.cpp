/*
 * Implements two scene controls: a camera that can load its name, target, field of view and
 * transform from a definition object and draws a sign of itself while designing, and a smooth
 * camera controller. The controller is a dummy that parents a camera and aims it at itself; it
 * hooks a viewport's mouse events, keeping the earlier handlers and calling them after its own,
 * and turns drags and wheel turns into stored impulses. A timer owned by the controller spends
 * those impulses on each tick as decaying motion: the controller's turn about Y, shifts of its
 * position, and the camera's height and distance.
 */
#include "lib/scene/camera.h"

#include <cmath>

#include "lib/scene/mesh.h"
#include "lib/scene/own_definition.h"
#include "lib/scene/transform.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/timer.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/rtl_math.h"

namespace vantrel {

namespace {

constexpr char SPerspectiveMatrixUnavailable[] =
    "TVantrelCamera.PerspectiveMatrix is not available: the viewport's context owns the projection";
// The viewport is recognised by its registered class name; while that class is not registered no
// control counts as one, and SetViewport ignores every non-null value.
constexpr char SViewportClass[] = "Vantrel.Viewport.TVantrelViewport";
// A camera whose Tag equals this draws no design sign.
constexpr intptr_t NoDesignSignTag = 0xFFFE;
constexpr TAlphaColor CameraBodyColor = 0xFF60A799;
constexpr TAlphaColor CameraLensColor = 0xFF9C60A7;
// The controller's timer interval in milliseconds, also the registered default of Interval.
constexpr int DefaultInterval = 33;
// An impulse at or below this has nothing left to give: its logarithm would be negative
// and the decay would turn into growth.
constexpr float SpentImpulse = 1.0f;

// The controller's own viewport handlers, recognisable when unhooking.
struct TControllerMouseDown {
  // Unhook compares this, so one controller never removes another controller's handler.
  TVantrelSmoothCameraController* Owner;
  void operator()(TObject* S, TMouseButton B, TShiftState SS, float X, float Y) const {
    Owner->ViewportMouseDown(S, B, SS, X, Y);
  }
};
struct TControllerMouseUp {
  TVantrelSmoothCameraController* Owner;
  void operator()(TObject* S, TMouseButton B, TShiftState SS, float X, float Y) const {
    Owner->ViewportMouseUp(S, B, SS, X, Y);
  }
};
struct TControllerMouseMove {
  TVantrelSmoothCameraController* Owner;
  void operator()(TObject* S, TShiftState SS, float X, float Y) const { Owner->ViewportMouseMove(S, SS, X, Y); }
};
struct TControllerMouseWheel {
  TVantrelSmoothCameraController* Owner;
  void operator()(TObject* S, TShiftState SS, int D, bool& H) const { Owner->ViewportMouseWheel(S, SS, D, H); }
};

// Puts AStored back into AEvent when AEvent still holds the controller's handler.
template <class TFunctor, class TEvent>
void Unhook(TEvent& AEvent, TEvent& AStored, const TVantrelSmoothCameraController* AOwner) {
  // target<TFunctor> gives a pointer only when the event holds exactly that functor type; if
  // anything else replaced the handler since hooking, the event is left alone.
  if (const TFunctor* LOwn = AEvent.template target<TFunctor>(); LOwn && LOwn->Owner == AOwner) AEvent = AStored;
  // The stored handler is dropped in both cases.
  AStored = nullptr;
}

bool IsViewport(const TControl* AControl) {
  TClass LClass = GetClass(SViewportClass);
  return LClass && AControl->InheritsFrom(LClass);
}

}  // namespace

// ---------------------------------------------------------------------------
// TVantrelCamera

TClass TVantrelCamera::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelCamera>("TVantrelCamera", "Vantrel.Camera", TCamera::ClassInfo())
          .Property("FOV", &TVantrelCamera::FOV, &TVantrelCamera::SetFOV)
          .Default(45.0f)
          .Field("FDef", &TVantrelCamera::FDef)
          .Field("FSelfDef", &TVantrelCamera::FSelfDef)
          .Field("FUpdateNeeded", &TVantrelCamera::FUpdateNeeded)
          .Build();
  return LInfo;
}

void TVantrelCamera::AfterConstruction() {
  TCamera::AfterConstruction();
  if (!FDef) MakeOwnDefinition(Owner(), FDef, FSelfDef, FDefIsStandalone);
}

void TVantrelCamera::BeforeDestruction() {
  ReleaseOwnDefinition(FDef, FSelfDef, FDefIsStandalone);
  TCamera::BeforeDestruction();
}

void TVantrelCamera::FieldsDuplicated(TComponent* ASource, TVantrelDuplicator*) {
  // Only a TVantrelCamera source passes on its FSelfDef and standalone flag; other sources leave
  // the copy's definition fields as they are.
  if (auto* LSource = dynamic_cast<TVantrelCamera*>(ASource))
    KeepOwnDefinitionOfCopy(FDef, FSelfDef, FDefIsStandalone, LSource->FSelfDef, LSource->FDefIsStandalone);
}

TMatrix3D TVantrelCamera::PerspectiveMatrix() const { throw Exception(SPerspectiveMatrixUnavailable); }

void TVantrelCamera::AssignFrom(TPersistent* ASrc) {
  // Any TCamera source gives its pose; the rotation is reset before the source's angles are
  // written.
  if (auto* LCamera = dynamic_cast<TCamera*>(ASrc)) {
    SetAbsolutePosition(LCamera->AbsolutePosition());
    ResetRotationAngle();
    RotationAngle()->SetPoint(LCamera->RotationAngle()->Point());
    SetTarget(LCamera->Target());
    SetAngleOfView(LCamera->AngleOfView());
  }
  // Only a TVantrelCamera source also marks the camera for update.
  if (dynamic_cast<TVantrelCamera*>(ASrc)) FUpdateNeeded = true;
}

void TVantrelCamera::LoadFromDefinition(TCameraDef* ADef) {
  // FDef takes the argument even when null, which then ends the load with nothing else changed.
  FDef = ADef;
  if (!ADef) return;
  // An existing name is kept; only an unnamed camera takes the definition's qualified name.
  if (Name().empty()) SetName(ADef->GetQualifiedComponentName());
  // A target name with no matching 3D component clears the target.
  SetTarget(dynamic_cast<TControl3D*>(FindGlobalComponent(ADef->Target)));
  SetFOV(ADef->FOV);
  ApplyLocalMatrix(this, ADef->Transform(), true, true, true, true);
}

void TVantrelCamera::DefineProperties(TFiler& AFiler) {
  TCamera::DefineProperties(AFiler);
  auto LDrop = [](TReader& AReader) { (void)AReader.ReadFloat(); };
  // Streams holding NearPlane or FarPlane still load: each value is read and dropped, and with no
  // writer neither is ever written.
  AFiler.DefineProperty("NearPlane", LDrop, nullptr, false);
  AFiler.DefineProperty("FarPlane", LDrop, nullptr, false);
}

void TVantrelCamera::DoAbsoluteChanged() {
  // Set before the base call, so whatever the base notifies already sees the camera marked.
  FUpdateNeeded = true;
  TCamera::DoAbsoluteChanged();
}

void TVantrelCamera::Render() {
  TContext3D* LContext = Context();
  // Drawn only while designing, never for a camera tagged NoDesignSignTag, and only with a valid
  // context.
  if (!IsDesigning() || Tag() == NoDesignSignTag || !LContext || !LContext->Valid()) return;
  if (TControl3D* LTarget = Target()) {
    // Oriented towards the target: the sign in world space, along the camera's view.
    const TMatrix3D LSaved = LContext->CurrentMatrix();
    const TPoint3D LFrom = AbsolutePosition();
    // The inverse of a look-at view from the camera to its target places the sign at the camera
    // facing the target, with (0, -1, 0) as up.
    const TMatrix3D LView = TMatrix3D::CreateLookAtRH(LFrom, LTarget->AbsolutePosition(), TPoint3D(0, -1, 0));
    LContext->SetMatrix(LView.Inverse());
    LContext->FillCube(TPoint3D(), TPoint3D(0.8f, 0.8f, 0.8f), 1, CameraBodyColor);
    LContext->FillCube(TPoint3D(0, 0, -0.5f), TPoint3D(0.3f, 0.3f, 1.4f), 1, CameraLensColor);
    // The line joins two world-space points, so it is drawn with the identity matrix before the
    // saved one is put back.
    LContext->SetMatrix(TMatrix3D::Identity);
    LContext->DrawLine(LFrom, LTarget->AbsolutePosition(), 1, CameraLensColor);
    LContext->SetMatrix(LSaved);
    return;
  }
  LContext->FillCube(TPoint3D(), TPoint3D(0.8f, 0.8f, 0.8f), 1, CameraBodyColor);
  LContext->FillCube(TPoint3D(0, 0, 0.5f), TPoint3D(0.3f, 0.3f, 1.4f), 1, CameraLensColor);
  LContext->DrawLine(TPoint3D(), TPoint3D(0, 0, 1000), 1, CameraLensColor);
}

// ---------------------------------------------------------------------------
// TVantrelSmoothCameraController

const TEnumTypeInfo* GetTypeInfo(const TVantrelSmoothCameraControlType*) {
  static const TEnumTypeInfo LInfo("TVantrelSmoothCameraControlType",
                                   {"scctRotateY", "scctMoveY", "scctZoom", "scctShiftX", "scctShiftY", "scctShiftZ"},
                                   sizeof(TVantrelSmoothCameraControlType));
  return &LInfo;
}

TClass TVantrelSmoothCameraController::ClassInfo() {
  using C = TVantrelSmoothCameraController;
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelSmoothCameraController", "Vantrel.Camera", TDummy::ClassInfo())
          .Property("Camera", &C::Camera, &C::SetCamera)
          .Property("Viewport", &C::Viewport, &C::SetViewport)
          .Property("Interval", &C::Interval, &C::SetInterval)
          .Default(DefaultInterval)
          .Property("Enabled", &C::Enabled, &C::SetEnabled)
          .Default(true)
          .Property("ShowController", &C::ShowController, &C::SetShowController)
          .Default(false)
          .Property("Types", &C::Types, &C::SetTypes)
          .Property("ImpulseLimitRotate", &C::ImpulseLimitRotate, &C::SetImpulseLimitRotate)
          .Default(75.0f)
          .Property("ImpulseLimitUpAndDown", &C::ImpulseLimitUpAndDown, &C::SetImpulseLimitUpAndDown)
          .Default(50.0f)
          .Property("ImpulseLimitZoom", &C::ImpulseLimitZoom, &C::SetImpulseLimitZoom)
          .Default(50.0f)
          .Property("IntensityRotate", &C::IntensityRotate, &C::SetIntensityRotate)
          .Default(15.0f)
          .Property("IntensityUpAndDown", &C::IntensityUpAndDown, &C::SetIntensityUpAndDown)
          .Default(1.0f)
          .Property("IntensityZoom", &C::IntensityZoom, &C::SetIntensityZoom)
          .Default(1.0f)
          .Property("DampingRotate", &C::DampingRotate, &C::SetDampingRotate)
          .Default(1.5f)
          .Property("DampingUpAndDown", &C::DampingUpAndDown, &C::SetDampingUpAndDown)
          .Default(1.5f)
          .Property("DampingZoom", &C::DampingZoom, &C::SetDampingZoom)
          .Default(1.0f)
          .Property("LimitRotationMin", &C::LimitRotationMin, &C::SetLimitRotationMin)
          .Default(0.0f)
          .Property("LimitRotationMax", &C::LimitRotationMax, &C::SetLimitRotationMax)
          .Default(360.0f)
          .Property("LimitUpAndDownMin", &C::LimitUpAndDownMin, &C::SetLimitUpAndDownMin)
          .Default(-10.0f)
          .Property("LimitUpAndDownMax", &C::LimitUpAndDownMax, &C::SetLimitUpAndDownMax)
          .Default(10.0f)
          .Property("LimitZoomMin", &C::LimitZoomMin, &C::SetLimitZoomMin)
          .Default(-100.0f)
          .Property("LimitZoomMax", &C::LimitZoomMax, &C::SetLimitZoomMax)
          .Default(-1.0f)
          .Property("ShiftImpulseLimit", &C::ShiftImpulseLimit, &C::SetShiftImpulseLimit)
          .Default(65.0f)
          .Property("ShiftDamping", &C::ShiftDamping, &C::SetShiftDamping)
          .Default(1.5f)
          .Property("ShiftIntensity", &C::ShiftIntensity, &C::SetShiftIntensity)
          .Default(0.5f)
          .Event("OnBeforeModify", &C::OnBeforeModify)
          .Event("OnAfterModify", &C::OnAfterModify)
          .Build();
  return LInfo;
}

void TVantrelSmoothCameraController::Construct(TComponent* AOwner) {
  TDummy::Construct(AOwner);
  // These starting values match the defaults registered in ClassInfo: limits 75, 50, 50;
  // intensities 15, 1, 1; damping 1.5, 1.5, 1; ranges 0..360, -10..10, -100..-1; shift 65, 1.5,
  // 0.5.
  FTypes = {scctRotateY, scctMoveY, scctZoom, scctShiftX, scctShiftY, scctShiftZ};
  FImpulse = TPoint3D();
  FImpulseLimit = TPoint3D(75, 50, 50);
  FIntensity = TPoint3D(15, 1, 1);
  FDamping = TPoint3D(1.5f, 1.5f, 1);
  FLimitX = TPointF(0, 360);
  FLimitY = TPointF(-10, 10);
  FLimitZ = TPointF(-100, -1);
  FShiftImpulse = TPoint3D();
  FShiftImpulseLimit = 65;
  FShiftDamping = 1.5f;
  FShiftIntensity = 0.5f;
  // The controller owns the timer, which starts at once and ticks into UpdateCameraMotion every 33
  // ms.
  FTimer = New<TTimer>(this);
  FTimer->OnTimer = [this](TObject* ASender) { UpdateCameraMotion(ASender); };
  FTimer->SetInterval(DefaultInterval);
  FTimer->SetEnabled(true);
  // Started here so the first tick measures from construction.
  FStopWatch = TStopwatch::StartNew();
}

void TVantrelSmoothCameraController::BeforeDestruction() {
  // Unhooking first means no viewport mouse event reaches the controller once it is gone.
  SetViewport(nullptr);
  if (FCamera) FCamera->RemoveFreeNotification(this);
  FCamera = nullptr;
  // Stopped before it is freed, so no tick runs during destruction.
  if (FTimer) {
    FTimer->SetEnabled(false);
    FreeAndNil(FTimer);
  }
  TDummy::BeforeDestruction();
}

TVantrelSmoothCameraController::~TVantrelSmoothCameraController() = default;

void TVantrelSmoothCameraController::SetCamera(TCamera* AValue) {
  if (FCamera == AValue) return;
  // The old camera's parent and target are left as they are.
  if (FCamera) FCamera->RemoveFreeNotification(this);
  FCamera = AValue;
  if (!FCamera) return;
  FCamera->FreeNotification(this);
  // Parented to the controller and aimed at it, the camera follows the controller's moves and
  // turns round the controller's origin.
  FCamera->SetParent(this);
  FCamera->SetTarget(this);
  const TPoint3D P = FCamera->Position()->Point();
  // A camera within 1e-7 of the origin on each axis would sit on its own target, so it is moved to
  // (0, -10, -25).
  if (std::abs(P.X) < 1e-7f && std::abs(P.Y) < 1e-7f && std::abs(P.Z) < 1e-7f)
    FCamera->Position()->SetPoint(TPoint3D(0, -10, -25));
}

void TVantrelSmoothCameraController::SetViewport(TControl* AValue) {
  // A control that is not a viewport is ignored and the current viewport stays.
  if (AValue && !IsViewport(AValue)) return;
  if (FViewport == AValue) return;
  // The old viewport is unhooked and released before the new one is stored and hooked.
  UnhookViewportEvents();
  if (FViewport) FViewport->RemoveFreeNotification(this);
  FViewport = AValue;
  if (FViewport) FViewport->FreeNotification(this);
  HookViewportEvents();
}

void TVantrelSmoothCameraController::HookViewportEvents() {
  if (!FViewport) return;
  // The handlers already set are kept and called after the controller's own, so the viewport's
  // user still hears of every mouse event.
  FOnStoredMouseDown = FViewport->OnMouseDown;
  FOnStoredMouseUp = FViewport->OnMouseUp;
  FOnStoredMouseMove = FViewport->OnMouseMove;
  FOnStoredMouseWheel = FViewport->OnMouseWheel;
  FViewport->OnMouseDown = TControllerMouseDown{this};
  FViewport->OnMouseUp = TControllerMouseUp{this};
  FViewport->OnMouseMove = TControllerMouseMove{this};
  FViewport->OnMouseWheel = TControllerMouseWheel{this};
}

void TVantrelSmoothCameraController::UnhookViewportEvents() {
  if (!FViewport) return;
  Unhook<TControllerMouseDown>(FViewport->OnMouseDown, FOnStoredMouseDown, this);
  Unhook<TControllerMouseUp>(FViewport->OnMouseUp, FOnStoredMouseUp, this);
  Unhook<TControllerMouseMove>(FViewport->OnMouseMove, FOnStoredMouseMove, this);
  Unhook<TControllerMouseWheel>(FViewport->OnMouseWheel, FOnStoredMouseWheel, this);
}

int32_t TVantrelSmoothCameraController::GetInterval() const { return FTimer ? int32_t(FTimer->Interval()) : 0; }

void TVantrelSmoothCameraController::SetInterval(int32_t AValue) {
  if (FTimer) FTimer->SetInterval(uint32_t(std::max(AValue, 0)));
}

bool TVantrelSmoothCameraController::GetEnabled() const { return FTimer && FTimer->Enabled(); }

void TVantrelSmoothCameraController::SetEnabled(bool AValue) {
  if (!FTimer || FTimer->Enabled() == AValue) return;
  FTimer->SetEnabled(AValue);
  // Re-enabling restarts the stopwatch so time spent disabled is not counted: after 10 s off, the
  // first tick would otherwise move as if 10 s of motion had passed.
  if (AValue) FStopWatch = TStopwatch::StartNew();
}

void TVantrelSmoothCameraController::AddImpulse(const TPointF& AOfs) {
  FImpulse.X += AOfs.X;
  // Subtracted, so a drag up the screen (Y falling) gives a positive height impulse.
  FImpulse.Y -= AOfs.Y;
}

void TVantrelSmoothCameraController::AddXImpulse(float AAngle) { FImpulse.X += AAngle; }
void TVantrelSmoothCameraController::AddYImpulse(float AAngle) { FImpulse.Y -= AAngle; }
void TVantrelSmoothCameraController::Zoom(float AStrength) { FImpulse.Z += AStrength; }
void TVantrelSmoothCameraController::Shift(const TPoint3D& AOfs) { FShiftImpulse = FShiftImpulse + AOfs; }

void TVantrelSmoothCameraController::ViewportMouseDown(TObject* ASender, TMouseButton AButton, TShiftState AShift,
                                                       float AX, float AY) {
  FMouseMove = true;
  FLastMousePos = TPointF(AX, AY);
  if (FOnStoredMouseDown) FOnStoredMouseDown(ASender, AButton, AShift, AX, AY);
}

void TVantrelSmoothCameraController::ViewportMouseUp(TObject* ASender, TMouseButton AButton, TShiftState AShift,
                                                     float AX, float AY) {
  FMouseMove = false;
  if (FOnStoredMouseUp) FOnStoredMouseUp(ASender, AButton, AShift, AX, AY);
}

void TVantrelSmoothCameraController::ViewportMouseMove(TObject* ASender, TShiftState AShift, float AX, float AY) {
  if (FMouseMove) {
    const TPointF D(AX - FLastMousePos.X, AY - FLastMousePos.Y);
    // Left drag adds rotate and height impulse; right drag shifts in X and Y with Shift held, else
    // in X and Z with the vertical move negated: D = (10, -4) gives (10, 0, 4).
    if (AShift.Contains(ssLeft))
      AddImpulse(D);
    else if (AShift.Contains(ssRight))
      Shift(AShift.Contains(ssShift) ? TPoint3D(D.X, D.Y, 0) : TPoint3D(D.X, 0, -D.Y));
  }
  // Updated whether or not a drag is on.
  FLastMousePos = TPointF(AX, AY);
  if (FOnStoredMouseMove) FOnStoredMouseMove(ASender, AShift, AX, AY);
}

void TVantrelSmoothCameraController::ViewportMouseWheel(TObject* ASender, TShiftState AShift, int AWheelDelta,
                                                        bool& AHandled) {
  // A wheel delta of 120 zooms by 18, or by 240 with Shift held; the stored handler runs after
  // AHandled is set and may change it.
  Zoom(float(AWheelDelta) * (AShift.Contains(ssShift) ? 2.0f : 0.15f));
  AHandled = true;
  if (FOnStoredMouseWheel) FOnStoredMouseWheel(ASender, AShift, AWheelDelta, AHandled);
}

void TVantrelSmoothCameraController::Notification(TComponent* AComponent, TOperation AOperation) {
  TDummy::Notification(AComponent, AOperation);
  if (AOperation != opRemove) return;
  // The camera is just forgotten; a removed viewport goes through SetViewport so its events are
  // unhooked first.
  if (AComponent == FCamera) FCamera = nullptr;
  if (AComponent == FViewport) SetViewport(nullptr);
}

void TVantrelSmoothCameraController::Render() {
  TContext3D* LContext = Context();
  // Drawn when ShowController is set or while designing, as two wire cubes of an eighth and a
  // quarter of the controller's size.
  if (!(FShowController || IsDesigning()) || !LContext || !LContext->Valid()) return;
  try {
    const TPoint3D LSize(Width(), Height(), Depth());
    LContext->DrawCube(TPoint3D(), LSize * (1.0f / 8), 1, 0xFFFFFFFF);
    LContext->DrawCube(TPoint3D(), LSize * (1.0f / 4), 1, 0xFFFF0000);
  } catch (const Exception&) {
    // A sign that cannot be drawn is left out.
  }
}

float TVantrelSmoothCameraController::ApplyAxisImpulse(float& AImpulse, float AValue, float ALimit, float ADamping,
                                                       float ASpeed, float AMin, float AMax, bool AWrap,
                                                       TVantrelSmoothCameraControlType AType) {
  if (OnBeforeModify) OnBeforeModify(this, AType, AValue);
  // The sign is taken once, before clamping and decay, and also sets the direction the value
  // moves.
  const int s = Sign(AImpulse);
  // An impulse beyond the limit is clamped, keeping its sign.
  if (std::abs(AImpulse) > ALimit) AImpulse = float(s) * ALimit;
  float LStep = 0;
  if (std::abs(AImpulse) > SpentImpulse) {
    // Each call spends sign·ln|impulse|·damping: impulse 75 with damping 1.5 gives a step of about
    // 6.48, leaving about 68.52.
    LStep = float(s) * std::log(std::abs(AImpulse)) * ADamping;
    AImpulse -= LStep;
  } else {
    AImpulse = 0;
  }
  // The value moves by speed·√|step|: with speed 15 × 0.033 = 0.495 the step above turns about
  // 1.26; a spent impulse gives step 0 and leaves the value unchanged.
  AValue += float(s) * ASpeed * std::sqrt(std::abs(LStep));
  if (AWrap) {
    // Wrapping brings the value into [0, 360), so -10 becomes 350; a result that rounds to 360
    // becomes 0, and the limits apply after this.
    AValue -= 360.0f * std::floor(AValue / 360.0f);
    if (AValue >= 360.0f) AValue = 0;
  }
  AValue = EnsureRange(AValue, AMin, AMax);
  if (OnAfterModify) OnAfterModify(this, AType, AValue);
  return AValue;
}

void TVantrelSmoothCameraController::UpdateCameraMotion(TObject* ASender) {
  (void)ASender;
  if (!FCamera || FIsUpdating) return;
  // Real elapsed time, not the interval: a tick 33 ms after the last gives 0.033, so a late tick
  // moves further and the speed per second holds.
  const float LSeconds = float(FStopWatch.ElapsedMilliseconds()) / 1000.0f;
  FStopWatch = TStopwatch::StartNew();
  ApplyMotion(LSeconds);
}

void TVantrelSmoothCameraController::ApplyMotion(float ASeconds) {
  // FIsUpdating stops a nested call, such as one from an OnBeforeModify or OnAfterModify handler,
  // from applying motion twice.
  if (!FCamera || FIsUpdating) return;
  TControl* LViewport = FViewport;
  // The viewport's and controller's update brackets wrap every change of this tick; the error path
  // below closes both too.
  if (LViewport) LViewport->BeginUpdate();
  BeginUpdate();
  FIsUpdating = true;
  try {
    TPoint3D s;
    const TVantrelSmoothCameraControlType LShiftTypes[3] = {scctShiftX, scctShiftY, scctShiftZ};
    float* LImpulses[3] = {&FShiftImpulse.X, &FShiftImpulse.Y, &FShiftImpulse.Z};
    float* LShifts[3] = {&s.X, &s.Y, &s.Z};
    for (int I = 0; I < 3; ++I)
      if (FTypes.Contains(LShiftTypes[I]) && std::abs(*LImpulses[I]) >= FShiftDamping + 0.01f)
        *LShifts[I] = ApplyAxisImpulse(*LImpulses[I], 0, FShiftImpulseLimit, FShiftDamping,
                                       FShiftIntensity * ASeconds, -1000, 1000, false, LShiftTypes[I]);
    // The controller moves along the camera's absolute left, up and direction vectors, so the
    // offset follows where the camera looks.
    if (s.X != 0 || s.Y != 0 || s.Z != 0)
      Position()->SetPoint(Position()->Point() + FCamera->AbsoluteLeft() * s.X +
                           FCamera->AbsoluteDirection() * s.Z + FCamera->AbsoluteUp() * s.Y);
    // Rotation needs twice the damping plus 0.01 (3.01 by default) and turns the controller, and
    // the camera with it, about Y.
    if (FTypes.Contains(scctRotateY) && std::abs(FImpulse.X) >= 2 * FDamping.X + 0.01f)
      RotationAngle()->SetY(ApplyAxisImpulse(FImpulse.X, RotationAngle()->Y(), FImpulseLimit.X, FDamping.X,
                                             FIntensity.X * ASeconds, FLimitX.X, FLimitX.Y, true, scctRotateY));
    // Height and zoom change the camera's own Y and Z, by default within -10..10 and -100..-1.
    if (FTypes.Contains(scctMoveY) && std::abs(FImpulse.Y) >= FDamping.Y + 0.01f)
      FCamera->Position()->SetY(ApplyAxisImpulse(FImpulse.Y, FCamera->Position()->Y(), FImpulseLimit.Y, FDamping.Y,
                                                 FIntensity.Y * ASeconds, FLimitY.X, FLimitY.Y, false, scctMoveY));
    if (FTypes.Contains(scctZoom) && std::abs(FImpulse.Z) >= FDamping.Z + 0.01f)
      FCamera->Position()->SetZ(ApplyAxisImpulse(FImpulse.Z, FCamera->Position()->Z(), FImpulseLimit.Z, FDamping.Z,
                                                 FIntensity.Z * ASeconds, FLimitZ.X, FLimitZ.Y, false, scctZoom));
  } catch (...) {
    FIsUpdating = false;
    EndUpdate();
    if (LViewport) LViewport->EndUpdate();
    throw;
  }
  FIsUpdating = false;
  EndUpdate();
  if (LViewport) LViewport->EndUpdate();
}

void InitializeCamera() {
  RegisterClasses({TVantrelCamera::ClassInfo(), TVantrelSmoothCameraController::ClassInfo()});
}

void FinalizeCamera() {
  // Unregistered in the reverse order of registration.
  UnRegisterClass(TVantrelSmoothCameraController::ClassInfo());
  UnRegisterClass(TVantrelCamera::ClassInfo());
}

}  // namespace vantrel
