// The engine's camera and the smooth camera rig. TVantrelCamera is the platform camera with
// a camera definition, so that loaded models can create cameras and scenes can store them;
// the viewport renders through it. TVantrelSmoothCameraController is a dummy that carries
// a camera and moves it by impulses that decay over time: mouse drags and wheel steps on
// its viewport and program calls add impulse, and a 33 ms timer turns the impulses into
// rotation, height, zoom and shifting, with damping and limits. The viewport's design
// camera is one.
#pragma once

#include <cstdint>
#include <functional>

#include "lib/defs/def_types.h"
#include "lib/utils/duplication.h"
#include "platform/fmx/controls.h"
#include "platform/fmx/controls3d.h"
#include "platform/rtl/set.h"
#include "platform/rtl/time.h"

namespace vantrel {

class TTimer;
class TReader;

class TVantrelCamera : public TCamera, public IDuplicatable {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void AfterConstruction() override;
  void BeforeDestruction() override;
  // A copy shows the definition its source shows, except the source's own standalone one:
  // it then shows its own. It adds nothing to a model.
  void FieldsDuplicated(TComponent* ASource, TVantrelDuplicator* ADuplicator) override;
  void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) override {
    (void)ASource;
    (void)ADuplicator;
  }

  // The angle of view in degrees.
  float FOV() const { return AngleOfView(); }
  void SetFOV(float AValue) { SetAngleOfView(AValue); }
  TCameraDef* Def() const { return FDef; }
  // Set whenever the camera's matrix changes or another camera is assigned; the viewport
  // calls Update when it finds it set.
  bool UpdateNeeded() const { return FUpdateNeeded; }
  // Not available: the projection belongs to the viewport's context. Raises.
  TMatrix3D PerspectiveMatrix() const;

  // From another platform camera: its absolute position, rotation angles, target and angle
  // of view.
  void AssignFrom(TPersistent* ASrc);

  virtual void LoadFromDefinition(TCameraDef* ADef);
  // A hook for the viewport.
  virtual void Update() {}

  // "NearPlane" and "FarPlane" of older forms are read and dropped.
  void DefineProperties(TFiler& AFiler) override;

 protected:
  // The design-time sign.
  void Render() override;
  // The camera's own matrix or one above it changed.
  void DoAbsoluteChanged() override;

 private:
  TCameraDef* FDef = nullptr;
  TCameraDef* FSelfDef = nullptr;
  bool FDefIsStandalone = false;
  bool FUpdateNeeded = false;
};

enum TVantrelSmoothCameraControlType : uint8_t { scctRotateY, scctMoveY, scctZoom, scctShiftX, scctShiftY, scctShiftZ };
using TVantrelSmoothCameraControlTypes = TSet<TVantrelSmoothCameraControlType>;
const TEnumTypeInfo* GetTypeInfo(const TVantrelSmoothCameraControlType*);

// May change the value about to be applied (before) or just applied (after).
using TOnCameraControllerEvent =
    std::function<void(TObject* ASender, TVantrelSmoothCameraControlType AType, float& AValue)>;

class TVantrelSmoothCameraController : public TDummy {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;
  void BeforeDestruction() override;
  ~TVantrelSmoothCameraController() override;

  // ---- published ---------------------------------------------------------------------
  // The camera becomes the controller's child and looks at it; a camera at the origin is
  // moved to (0, -10, -25).
  TCamera* Camera() const { return FCamera; }
  virtual void SetCamera(TCamera* AValue);
  // The viewport whose mouse events drive the controller (null, or a TVantrelViewport).
  TControl* Viewport() const { return FViewport; }
  virtual void SetViewport(TControl* AValue);
  virtual int32_t GetInterval() const;
  virtual void SetInterval(int32_t AValue);
  virtual bool GetEnabled() const;
  virtual void SetEnabled(bool AValue);
  int32_t Interval() const { return GetInterval(); }
  bool Enabled() const { return GetEnabled(); }
  bool ShowController() const { return FShowController; }
  void SetShowController(bool AValue) { FShowController = AValue; }
  TVantrelSmoothCameraControlTypes Types() const { return FTypes; }
  void SetTypes(TVantrelSmoothCameraControlTypes AValue) { FTypes = AValue; }
  float ImpulseLimitRotate() const { return FImpulseLimit.X; }
  void SetImpulseLimitRotate(float AValue) { FImpulseLimit.X = AValue; }
  float ImpulseLimitUpAndDown() const { return FImpulseLimit.Y; }
  void SetImpulseLimitUpAndDown(float AValue) { FImpulseLimit.Y = AValue; }
  float ImpulseLimitZoom() const { return FImpulseLimit.Z; }
  void SetImpulseLimitZoom(float AValue) { FImpulseLimit.Z = AValue; }
  float IntensityRotate() const { return FIntensity.X; }
  void SetIntensityRotate(float AValue) { FIntensity.X = AValue; }
  float IntensityUpAndDown() const { return FIntensity.Y; }
  void SetIntensityUpAndDown(float AValue) { FIntensity.Y = AValue; }
  float IntensityZoom() const { return FIntensity.Z; }
  void SetIntensityZoom(float AValue) { FIntensity.Z = AValue; }
  float DampingRotate() const { return FDamping.X; }
  void SetDampingRotate(float AValue) { FDamping.X = AValue; }
  float DampingUpAndDown() const { return FDamping.Y; }
  void SetDampingUpAndDown(float AValue) { FDamping.Y = AValue; }
  float DampingZoom() const { return FDamping.Z; }
  void SetDampingZoom(float AValue) { FDamping.Z = AValue; }
  float LimitRotationMin() const { return FLimitX.X; }
  void SetLimitRotationMin(float AValue) { FLimitX.X = AValue; }
  float LimitRotationMax() const { return FLimitX.Y; }
  void SetLimitRotationMax(float AValue) { FLimitX.Y = AValue; }
  float LimitUpAndDownMin() const { return FLimitY.X; }
  void SetLimitUpAndDownMin(float AValue) { FLimitY.X = AValue; }
  float LimitUpAndDownMax() const { return FLimitY.Y; }
  void SetLimitUpAndDownMax(float AValue) { FLimitY.Y = AValue; }
  float LimitZoomMin() const { return FLimitZ.X; }
  void SetLimitZoomMin(float AValue) { FLimitZ.X = AValue; }
  float LimitZoomMax() const { return FLimitZ.Y; }
  void SetLimitZoomMax(float AValue) { FLimitZ.Y = AValue; }
  float ShiftImpulseLimit() const { return FShiftImpulseLimit; }
  void SetShiftImpulseLimit(float AValue) { FShiftImpulseLimit = AValue; }
  float ShiftDamping() const { return FShiftDamping; }
  void SetShiftDamping(float AValue) { FShiftDamping = AValue; }
  float ShiftIntensity() const { return FShiftIntensity; }
  void SetShiftIntensity(float AValue) { FShiftIntensity = AValue; }
  TOnCameraControllerEvent OnBeforeModify;
  TOnCameraControllerEvent OnAfterModify;

  // ---- impulses ----------------------------------------------------------------------
  // x: rotation, y: up and down, z: zoom.
  const TPoint3D& Impulse() const { return FImpulse; }
  void SetImpulse(const TPoint3D& AValue) { FImpulse = AValue; }
  // Along the camera's left, up and view axes.
  const TPoint3D& ShiftImpulse() const { return FShiftImpulse; }
  void SetShiftImpulse(const TPoint3D& AValue) { FShiftImpulse = AValue; }
  // Rotation + AOfs.X, up and down - AOfs.Y.
  virtual void AddImpulse(const TPointF& AOfs);
  virtual void AddXImpulse(float AAngle);
  virtual void AddYImpulse(float AAngle);
  virtual void Zoom(float AStrength);
  virtual void Shift(const TPoint3D& AOfs);

  // One timer tick: the impulses become motion over the time since the previous tick.
  virtual void UpdateCameraMotion(TObject* ASender);
  // The same for an elapsed time given in seconds (the tick measures it).
  void ApplyMotion(float ASeconds);

  // The viewport's mouse events while hooked (each passes the event on to the handler it
  // replaced).
  void ViewportMouseDown(TObject* ASender, TMouseButton AButton, TShiftState AShift, float AX, float AY);
  void ViewportMouseUp(TObject* ASender, TMouseButton AButton, TShiftState AShift, float AX, float AY);
  void ViewportMouseMove(TObject* ASender, TShiftState AShift, float AX, float AY);
  void ViewportMouseWheel(TObject* ASender, TShiftState AShift, int AWheelDelta, bool& AHandled);

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void Render() override;

 private:
  float ApplyAxisImpulse(float& AImpulse, float AValue, float ALimit, float ADamping, float ASpeed, float AMin,
                         float AMax, bool AWrap, TVantrelSmoothCameraControlType AType);
  void HookViewportEvents();
  void UnhookViewportEvents();

  TCamera* FCamera = nullptr;
  TControl* FViewport = nullptr;
  TTimer* FTimer = nullptr;
  TStopwatch FStopWatch;
  bool FShowController = false;
  TVantrelSmoothCameraControlTypes FTypes;
  TPoint3D FImpulse;
  TPoint3D FImpulseLimit;
  TPoint3D FIntensity;
  TPoint3D FDamping;
  TPointF FLimitX;
  TPointF FLimitY;
  TPointF FLimitZ;
  TPoint3D FShiftImpulse;
  float FShiftImpulseLimit = 0;
  float FShiftDamping = 0;
  float FShiftIntensity = 0;
  bool FIsUpdating = false;
  bool FMouseMove = false;
  TPointF FLastMousePos;
  TMouseEvent FOnStoredMouseDown;
  TMouseEvent FOnStoredMouseUp;
  TMouseMoveEvent FOnStoredMouseMove;
  TMouseWheelEvent FOnStoredMouseWheel;
};

void InitializeCamera();
void FinalizeCamera();

}  // namespace vantrel
