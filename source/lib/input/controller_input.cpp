// The input controller, its handler-class registry and its hot-key thread.
#include "lib/input/controller_input.h"

#include <algorithm>
#include <cmath>

#include "lib/input/controller_input_mouse.h"
#include "platform/fmx/actions.h"
#include "platform/fmx/record_types.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

// The process-wide list of handler classes, with its own lock. CreateHandlers takes this lock
// after the controller's lock, and keeps to that order.
struct THandlerRegistry {
  TCriticalSection Lock;
  std::vector<TVantrelInputHandlerClass> Classes;
};

// Made on first use by Registry() and reset by Finalize. After that reset, UnregisterHandlerClass
// and HandlerClasses find null and return early, while Registry() would build a new, empty one.
std::unique_ptr<THandlerRegistry> GRegistry;

// Builds the registry on first use. Initialize calls it so the registry exists before any handler
// class registers.
THandlerRegistry& Registry() {
  if (!GRegistry) GRegistry = std::make_unique<THandlerRegistry>();
  return *GRegistry;
}

// Game-pad threads let go by a controller freed from their own feedback call, until the
// main thread has waited for and freed them; shutdown frees those still here. Main thread only.
std::vector<TVantrelInputHandler*> GLetGo;

// Waits for and frees AHandler unless that was done already.
void FreeLetGo(TVantrelInputHandler* AHandler) {
  // Both a queued FreeLetGo and FreeLetGoHandlers may reach the same handler. Whichever comes
  // second does not find it and returns, so the handler is waited for and deleted once.
  const auto It = std::find(GLetGo.begin(), GLetGo.end(), AHandler);
  if (It == GLetGo.end()) return;
  // Taken out of the list before the wait, so any later call for the same handler stops at the
  // lookup above.
  GLetGo.erase(It);
  AHandler->TerminateAndWait();
  delete AHandler;  // drops its queued call to do this
}

// Only these two codes take the synchronous feedback path in DispatchGamePadMessage; every other
// game-pad code is queued.
bool IsThumbStick(int64_t ACode) {
  return ACode == input_code::GamePadLeftThumb || ACode == input_code::GamePadRightThumb;
}

// Handlers' failures in the mouse and game-pad events are logged, not passed on.
template <class TCall>
void LoggingMouseErrors(TCall ACall) {
  // Only std::exception is caught and logged; the event then ends there and is not retried.
  try {
    ACall();
  } catch (const std::exception& E) {
    Log.d("unexpected mouse event error: %s", std::string(E.what()));
  }
}

}  // namespace

// ---------------------------------------------------------------------------

TClass TVantrelInputController::ClassInfo() {
  using T = TVantrelInputController;
  // A function-local static, so the class info is built once, on the first call, and chained to
  // TVantrelController's. RegisterClass and UnRegisterClass both use this same object.
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelInputController", "Vantrel.Controller.Input", TVantrelController::ClassInfo())
          .Property("Supported", &T::Supported, &T::SetSupported)
          .Property("HotKeys", &T::HotKeys, &T::SetHotKeys)
          .Property("Sequences", &T::Sequences, &T::SetSequences)
          .Event("OnMouseDown", &T::OnMouseDown)
          .Event("OnMouseUp", &T::OnMouseUp)
          .Event("OnMouseDblClick", &T::OnMouseDblClick)
          .Event("OnMouseMove", &T::OnMouseMove)
          .Event("OnMouseWheel", &T::OnMouseWheel)
          .Event("OnKeyDown", &T::OnKeyDown)
          .Event("OnKeyUp", &T::OnKeyUp)
          .Event("OnGamePadConnect", &T::OnGamePadConnect)
          .Event("OnGamePadDisconnect", &T::OnGamePadDisconnect)
          .Event("OnGamePadButtonDown", &T::OnGamePadButtonDown)
          .Event("OnGamePadButtonUp", &T::OnGamePadButtonUp)
          .Event("OnGamePadTrigger", &T::OnGamePadTrigger)
          .Event("OnGamePadFeedback", &T::OnGamePadFeedback)
          .Build();
  return LInfo;
}

void TVantrelInputController::Construct(TComponent* AOwner) {
  TVantrelController::Construct(AOwner);
  // Stored directly rather than through ApplyEnabled: the hot-key thread is created only below, so
  // there is nothing to pause yet.
  FEnabled.store(false, std::memory_order_release);
  // The hot keys are created before the sequences, whose items refer to hot keys.
  FHotKeys.reset(New<TVantrelHotKeyCollection>(this, TVantrelHotKeyItem::ClassInfo()));
  FSequences.reset(New<TVantrelInputSequenceCollection>(this, TVantrelInputSequenceItem::ClassInfo()));
  // The hot-key thread exists before SetSupported creates the handlers, so their NotifyMessage
  // calls find a thread to signal.
  FThread = std::make_unique<TVantrelInputThread>(this);
  // SetSupported goes through CreateHandlers, which first runs DestroyHandlers and so
  // ApplyEnabled(false). The controller therefore starts disabled, with the hot-key thread
  // suspended until Enabled is set.
  SetSupported({TVantrelInputDeviceType::Keyboard, TVantrelInputDeviceType::Mouse, TVantrelInputDeviceType::GamePad});
}

void TVantrelInputController::BeforeDestruction() {
  // Set first: a Dispatch call on a handler thread stops queueing, and events already queued or
  // synchronized return without running their handlers.
  FShuttingDown.store(true, std::memory_order_release);
  FEnabled.store(false, std::memory_order_release);
  // The hot-key thread ends before the handlers go, since CheckForHotKeys walks FHandlers and
  // reads their buffers.
  StopHotKeyThread();
  DestroyHandlers();
  // Device events still queued for the main thread go with the controller.
  TThread::RemoveQueuedEvents(this);
  TVantrelController::BeforeDestruction();
}

TVantrelInputController::~TVantrelInputController() {
  // A feedback run still on a handler thread's stack (its handler is freeing the controller) is
  // marked so that its TEnd does not erase itself from this controller's vector after it is gone.
  for (TFeedbackRun* LRun : FFeedbackRuns) LRun->ControllerGone = true;
  // The items look at the controller's lists while they go: the hot keys first, since
  // the sequences refer to them.
  FHotKeys.reset();
  FSequences.reset();
}

void TVantrelInputController::StopHotKeyThread() {
  if (!FThread) return;
  // Waited for without the lock, which the thread takes for its checks.
  FThread->TerminateAndWait();
  // Moved out under the lock, so NotifyMessage, which reads FThread under FCS, sees either the
  // thread or null. The object is deleted when LThread leaves scope, after the lock is released.
  std::unique_ptr<TVantrelInputThread> LThread;
  {
    std::lock_guard LLock(FCS);
    LThread = std::move(FThread);
  }
}

void TVantrelInputController::SetEnabled(bool AValue) {
  // While the form is read, the value is kept for Loaded instead of being applied.
  if (IsLoading())
    FStreamedEnabled = AValue;
  else
    ApplyEnabled(AValue);
}

void TVantrelInputController::ApplyEnabled(bool AValue) {
  TVantrelController::SetEnabled(AValue);
  // At design time only the flag changes; the hot-key thread is neither resumed nor paused.
  if (IsDesigning()) return;
  std::lock_guard LLock(FCS);
  // The first enabling starts the hot-key thread; afterwards it pauses between checks.
  if (FThread && !FThread->Terminated()) FThread->SetSuspended(!AValue);
}

bool TVantrelInputController::GetEnabled() const { return TVantrelController::GetEnabled(); }

void TVantrelInputController::Loaded() {
  TVantrelController::Loaded();
  // Sequences name their hot keys: those read before their hot keys link now.
  ResolveSequenceHotKeys();
  // Applies the value held back while reading. Supported, which disables the controller, has been
  // read by now.
  SetEnabled(FStreamedEnabled);
}

void TVantrelInputController::SetSupported(TVantrelInputDeviceTypes AValue) {
  {
    std::lock_guard LLock(FCS);
    FSupported = AValue;
  }
  // Called outside the lock: CreateHandlers runs DestroyHandlers, which waits for handler threads
  // that take FCS themselves.
  CreateHandlers();
}

std::vector<TVantrelInputHandler*> TVantrelInputController::Handlers() const {
  std::lock_guard LLock(FCS);
  // A copy made under the lock, so the caller can walk it while handlers are added or removed.
  return {FHandlers.begin(), FHandlers.end()};
}

// Assign copies the items of AValue into the collection this controller owns; the controller keeps
// no pointer to AValue.
void TVantrelInputController::SetHotKeys(TVantrelHotKeyCollection* AValue) { FHotKeys->Assign(AValue); }

void TVantrelInputController::ReplaceHotKeys(const std::function<void()>& AReplace) {
  // exchange returns the old value, so a nested call puts back true and only the outermost call
  // leaves the flag false.
  const bool LWas = FReplacingHotKeys.exchange(true);
  try {
    AReplace();
  } catch (...) {
    // Restored on failure, but the references are not resolved: the exception goes on to the
    // caller.
    FReplacingHotKeys = LWas;
    throw;
  }
  FReplacingHotKeys = LWas;
  // ForgetHotKey did not mark references as gone during the replacement, so they now find the new
  // hot keys by name.
  ResolveSequenceHotKeys();
}

void TVantrelInputController::SetSequences(TVantrelInputSequenceCollection* AValue) {
  std::lock_guard LLock(FCS);
  FSequences->Assign(AValue);
}

std::vector<TVantrelInputSequenceBufferItem> TVantrelInputController::SequenceBuffer() const {
  std::lock_guard LLock(FCS);
  return {FSequenceBuffer.begin(), FSequenceBuffer.end()};
}

// ---------------------------------------------------------------------------
// Handlers.

void TVantrelInputController::CreateHandlers() {
  // No handlers at design time.
  if (IsDesigning()) return;
  DestroyHandlers();
  // Both locks are taken in the header's order: the controller's first, then the registry's.
  std::lock_guard LLock(FCS);
  THandlerRegistry& LRegistry = Registry();
  std::lock_guard LRegistryLock(LRegistry.Lock);
  // One handler is made per registered class whose device kind is in FSupported. Create, from
  // InputHandlerClass, adds the handler to FHandlers through AddHandler, which takes the
  // re-entrant FCS again on this thread.
  for (TVantrelInputHandlerClass LClass : LRegistry.Classes) {
    if (!FSupported.Contains(LClass->GetDeviceKind())) continue;
    TVantrelInputHandler* LHandler = LClass->Create(this);
    // Enabling starts the handler's thread, which was created not started.
    LHandler->SetEnabled(true);
  }
}

void TVantrelInputController::DestroyHandlers() {
  // Disables the controller first, so the hot-key thread pauses and the Dispatch calls stop
  // queueing events.
  ApplyEnabled(false);
  // A snapshot, because the waits below run without FCS.
  const std::vector<TVantrelInputHandler*> LHandlers = Handlers();
  // Waited for without the lock: a handler's poll takes it to wake the hot-key thread,
  // and a game-pad thread may be waiting for the main thread, which a wait here serves,
  // unless the main thread is running that very wait's call: then it is let go.
  std::vector<TVantrelInputHandler*> LLetGo;
  // A handler found as the Source of a running feedback run is blocked inside Synchronize, waiting
  // for this very main thread. TerminateAndWait would never return, so the handler is let go
  // instead.
  for (TVantrelInputHandler* LHandler : LHandlers) {
    const auto LRun = std::find_if(FFeedbackRuns.begin(), FFeedbackRuns.end(),
                                   [LHandler](const TFeedbackRun* R) { return R->Source == LHandler; });
    if (LRun != FFeedbackRuns.end()) {
      LHandler->LetGo();
      (*LRun)->LetGo = LHandler;
      LLetGo.push_back(LHandler);
      // Also kept in GLetGo, so Finalize can free it if the queued call never runs.
      GLetGo.push_back(LHandler);
      continue;
    }
    // The flag alone: the thread is not paused, since TerminateAndWait must be able to see the
    // termination and end.
    LHandler->ClearEnabledFlag();
    LHandler->TerminateAndWait();
  }
  std::lock_guard LLock(FCS);
  // Let-go handlers are taken out of the list before Clear, so they stay alive for FreeLetGo to
  // wait for and delete.
  for (TVantrelInputHandler* LHandler : LLetGo) FHandlers.Extract(LHandler);
  FHandlers.Clear();
}

void TVantrelInputController::AddHandler(TVantrelInputHandler* AValue) {
  std::lock_guard LLock(FCS);
  // A handler already in the list is not added a second time.
  if (FHandlers.IndexOf(AValue) < 0) FHandlers.Add(AValue);
}

void TVantrelInputController::RemoveHandler(TVantrelInputHandler* AValue) {
  std::lock_guard LLock(FCS);
  FHandlers.Remove(AValue);
}

void TVantrelInputController::ClearSequenceBuffer() {
  std::lock_guard LLock(FCS);
  FSequenceBuffer.clear();
}

void TVantrelInputController::RegisterHandlerClass(TVantrelInputHandlerClass AClass) {
  THandlerRegistry& LRegistry = Registry();
  std::lock_guard LLock(LRegistry.Lock);
  // There is no duplicate check. A class registered twice makes two handlers in CreateHandlers,
  // and each UnregisterHandlerClass call removes one entry.
  LRegistry.Classes.push_back(AClass);
}

void TVantrelInputController::UnregisterHandlerClass(TVantrelInputHandlerClass AClass) {
  if (!GRegistry) return;
  std::lock_guard LLock(GRegistry->Lock);
  auto& LClasses = GRegistry->Classes;
  // Removes only the first matching entry.
  if (auto It = std::find(LClasses.begin(), LClasses.end(), AClass); It != LClasses.end()) LClasses.erase(It);
}

std::vector<TVantrelInputHandlerClass> TVantrelInputController::HandlerClasses() {
  // Empty after Finalize has reset the registry.
  if (!GRegistry) return {};
  std::lock_guard LLock(GRegistry->Lock);
  return GRegistry->Classes;
}

void TVantrelInputController::Initialize() { Registry(); }

void TVantrelInputController::FreeLetGoHandlers() {
  while (!GLetGo.empty()) FreeLetGo(GLetGo.back());
}

void TVantrelInputController::Finalize() {
  // Let-go handler threads are waited for and deleted before the registry goes.
  FreeLetGoHandlers();
  if (!GRegistry) return;
  {
    std::lock_guard LLock(GRegistry->Lock);
    GRegistry->Classes.clear();
  }
  GRegistry.reset();
}

TVantrelInputHandler* TVantrelInputController::GetHandler(TVantrelInputDeviceType ADevice) const {
  std::lock_guard LLock(FCS);
  for (TVantrelInputHandler* LHandler : FHandlers)
    if (LHandler->Kind() == ADevice) return LHandler;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Hot keys and sequences.

TVantrelHotKeyItem* TVantrelInputController::AddHotKey(const std::string& AName) {
  std::lock_guard LLock(FCS);
  // The name is not checked for uniqueness, so two hot keys may share a name; lookups by name find
  // the first.
  TVantrelHotKeyItem* LItem = FHotKeys->Add();
  LItem->SetName(AName);
  // Sequence references waiting for this name may now link to the new item, including those whose
  // hot key was deleted.
  ResolveSequenceHotKeys(LItem);
  return LItem;
}

TVantrelHotKeyItem* TVantrelInputController::GetOrAddHotKey(const std::string& AName) {
  std::lock_guard LLock(FCS);
  const int LIndex = IndexOfHotKey(AName);
  // The re-entrant lock is held across the lookup and the add, so no other thread can add the same
  // name in between.
  return LIndex >= 0 ? FHotKeys->Items(LIndex) : AddHotKey(AName);
}

int TVantrelInputController::IndexOfHotKey(const std::string& AName) const {
  std::lock_guard LLock(FCS);
  // A linear search with exact std::string equality, returning the first item of that name.
  for (int I = 0; I < FHotKeys->Count(); ++I)
    if (FHotKeys->Items(I)->Name() == AName) return I;
  return -1;
}

int TVantrelInputController::IndexOfHotKey(const TVantrelHotKeyItem* AKey) const {
  std::lock_guard LLock(FCS);
  // By identity; -1 for an item of another collection or a null pointer.
  for (int I = 0; I < FHotKeys->Count(); ++I)
    if (FHotKeys->Items(I) == AKey) return I;
  return -1;
}

bool TVantrelInputController::HotKeyExists(const std::string& AName) const { return IndexOfHotKey(AName) >= 0; }

void TVantrelInputController::RemoveHotKey(const std::string& AName) {
  std::lock_guard LLock(FCS);
  const int LIndex = IndexOfHotKey(AName);
  if (LIndex < 0) return;
  FHotKeys->Delete(LIndex);
  // Flags the raw maps for rebuild, so the hot-key thread's next check no longer finds the deleted
  // item.
  FHotKeys->SetUpdateRawMap();
}

void TVantrelInputController::RemoveHotKey(TVantrelHotKeyItem* AKey) {
  std::lock_guard LLock(FCS);
  const int LIndex = IndexOfHotKey(AKey);
  if (LIndex < 0) return;
  FHotKeys->Delete(LIndex);
  FHotKeys->SetUpdateRawMap();
}

TVantrelInputSequenceItem* TVantrelInputController::AddSequence(const std::string& AName,
                                                                const std::vector<TVantrelHotKeyItem*>& AHotKeys) {
  // An empty list creates no sequence.
  if (AHotKeys.empty()) return nullptr;
  std::lock_guard LLock(FCS);
  TVantrelInputSequenceItem* LSequence = FSequences->Add();
  LSequence->SetDisplayName(AName);
  // Longer lists are cut to CMaxSequenceLength. For example, 20 hot keys give a 16-step sequence.
  // The sequence buffer also holds at most 16 entries, so a longer sequence could never match.
  const size_t LCount = std::min<size_t>(AHotKeys.size(), CMaxSequenceLength);
  for (size_t I = 0; I < LCount; ++I) LSequence->HotKeys()->Add()->SetHotKey(AHotKeys[I]);
  return LSequence;
}

void TVantrelInputController::ForgetHotKey(TVantrelHotKeyItem* AItem) {
  std::lock_guard LLock(FCS);
  // Buffer entries for the item are dropped, so CheckForSequences never compares against a freed
  // pointer.
  std::erase_if(FSequenceBuffer, [AItem](const TVantrelInputSequenceBufferItem& E) { return E.HotKey == AItem; });
  if (!FSequences) return;
  for (int I = 0; I < FSequences->Count(); ++I) {
    TVantrelInputSequenceHotKeyCollection* LKeys = FSequences->Items(I)->HotKeys();
    for (int J = 0; J < LKeys->Count(); ++J)
      if (TVantrelInputSequenceHotKeyItem* LKey = LKeys->Items(J); LKey->FHotKey == AItem) {
        // Known by its last name again: a hot key added under it takes its place, not
        // another of that name that is there already. While the whole collection is
        // replaced (read with a form, or set), the new ones are found by name.
        LKey->FHotKeyName = AItem->Name();
        LKey->FHotKeyIndex = -1;
        LKey->FHotKey = nullptr;
        // Marked gone only outside form reading and ReplaceHotKeys. In those two cases the
        // reference stays open to any hot key of that name that ResolveSequenceHotKeys finds.
        LKey->FHotKeyGone = !IsLoading() && !FReplacingHotKeys;
      }
  }
}

void TVantrelInputController::ResolveSequenceHotKeys(TVantrelHotKeyItem* AAdded) {
  std::lock_guard LLock(FCS);
  if (!FSequences) return;
  for (int I = 0; I < FSequences->Count(); ++I) {
    TVantrelInputSequenceHotKeyCollection* LKeys = FSequences->Items(I)->HotKeys();
    // Each reference's Resolve decides whether to link. With AAdded null, references marked gone
    // stay unlinked.
    for (int J = 0; J < LKeys->Count(); ++J) LKeys->Items(J)->Resolve(AAdded);
  }
}

void TVantrelInputController::Notification(TComponent* AComponent, TOperation AOperation) {
  TVantrelController::Notification(AComponent, AOperation);
  // Only removals matter here: a removed component must not stay as a hot key's or a sequence's
  // action.
  if (AOperation != opRemove) return;
  std::lock_guard LLock(FCS);
  // Clears the action of any hot key or sequence that points to the removed component, so a later
  // trigger does not reach it.
  if (FHotKeys)
    for (int I = 0; I < FHotKeys->Count(); ++I)
      if (FHotKeys->Items(I)->FAction == AComponent) FHotKeys->Items(I)->FAction = nullptr;
  if (FSequences)
    for (int I = 0; I < FSequences->Count(); ++I)
      if (FSequences->Items(I)->FAction == AComponent) FSequences->Items(I)->FAction = nullptr;
}

// ---------------------------------------------------------------------------
// Device state queries.

bool TVantrelInputController::GetPersistentMessage(TVantrelInputDeviceType ADevice, int64_t ACode,
                                                   TVantrelInputMessage& AMessage) const {
  // Reset first, so every false return leaves a zero message.
  AMessage = TVantrelInputMessage();
  // No handlers exist at design time.
  if (IsDesigning()) return false;
  TVantrelInputHandler* LHandler = GetHandler(ADevice);
  return LHandler && LHandler->Buffer()->Get(ACode, AMessage);
}

namespace {

// The Data of the message buffered for ACode, else T() and false.
template <class T>
bool BufferedData(const TVantrelInputController& AController, TVantrelInputDeviceType ADevice, int64_t ACode,
                  T& AValue) {
  TVantrelInputMessage LMessage;
  // Reset first, so a false return leaves the default value.
  AValue = T();
  if (!AController.GetPersistentMessage(ADevice, ACode, LMessage)) return false;
  // Data holds the type the header names per code: a TPoint for mouse codes, a TPointF for the
  // thumb sticks.
  AValue = LMessage.Data.AsType<T>();
  return true;
}

}  // namespace

bool TVantrelInputController::GetLastMousePosition(TPoint& APos) const {
  return BufferedData(*this, TVantrelInputDeviceType::Mouse, input_code::MousePosition, APos);
}

bool TVantrelInputController::GetLastGamePadTriggers(TPoint& APos) const {
  TVantrelInputMessage LMessage;
  // Zeroed, so a trigger not seen reads 0.
  APos = TPoint();
  // LMessage is reused for both triggers; GetPersistentMessage resets it on each call.
  const bool LLeft = GetPersistentMessage(TVantrelInputDeviceType::GamePad, input_code::GamePadLeftTrigger, LMessage);
  // The trigger value comes from WParam, not from Data. For example, only the left trigger
  // buffered with WParam 200 gives (200, 0) and true.
  if (LLeft) APos.X = static_cast<int32_t>(LMessage.WParam);
  const bool LRight =
      GetPersistentMessage(TVantrelInputDeviceType::GamePad, input_code::GamePadRightTrigger, LMessage);
  if (LRight) APos.Y = static_cast<int32_t>(LMessage.WParam);
  return LLeft || LRight;
}

bool TVantrelInputController::GetLastGamePadThumbstickPosLeft(TPointF& APos) const {
  return BufferedData(*this, TVantrelInputDeviceType::GamePad, input_code::GamePadLeftThumb, APos);
}

bool TVantrelInputController::GetLastGamePadThumbstickPosRight(TPointF& APos) const {
  return BufferedData(*this, TVantrelInputDeviceType::GamePad, input_code::GamePadRightThumb, APos);
}

void TVantrelInputController::SetCursorPos(TPoint& APoint) {
  // Null when there is no mouse handler or it is not a TVantrelCustomMouseHandler; then nothing
  // happens.
  if (auto* LMouse = dynamic_cast<TVantrelCustomMouseHandler*>(GetHandler(TVantrelInputDeviceType::Mouse)))
    LMouse->SetCursorPos(APoint);
}

// ---------------------------------------------------------------------------
// Calls from the handler threads.

void TVantrelInputController::NotifyMessage(TVantrelInputMode /*AMode*/) {
  std::lock_guard LLock(FCS);
  // The mode is not used: any change wakes the thread, which checks both releases and presses.
  if (FThread) FThread->Signal();
}

void TVantrelInputController::QueueEvent(std::function<void()> AProc) {
  // Queued with the controller as owner, so RemoveQueuedEvents in BeforeDestruction drops pending
  // events. The flags are tested again when the event runs, because shutdown may have started
  // since it was queued.
  TThread::Queue(this, [this, LProc = std::move(AProc)] {
    if (IsShuttingDown() || IsDestroying()) return;
    LProc();
  });
}

void TVantrelInputController::DispatchKeyMessage(TVantrelInputMode AMode, int32_t AKey) {
  // Tested on the handler thread when the event occurs: input that arrives while disabled is
  // dropped, not queued for later.
  if (!Enabled() || IsShuttingDown()) return;
  QueueEvent([this, AMode, AKey] {
    // A copy: the handler may free the controller.
    const TVantrelInputKeyEvent LEvent = AMode == TVantrelInputMode::Activated ? OnKeyDown : OnKeyUp;
    if (LEvent) LEvent(this, AKey);
  });
}

void TVantrelInputController::DispatchMouseMessage(TVantrelMouseState AEvent, TVantrelMouseStates AStates,
                                                   const TPointF& APos, int32_t AFlags) {
  if (!Enabled() || IsShuttingDown()) return;
  QueueEvent([this, AEvent, AStates, APos, AFlags] {
    using S = TVantrelMouseState;
    // A copy, because the handlers take a TPointF& and may change it.
    TPointF LPos = APos;
    LoggingMouseErrors([&] {
      // Any state not listed below, such as a button press, goes to OnMouseDown.
      switch (AEvent) {
        case S::LButtonUp:
        case S::RButtonUp:
        case S::MButtonUp:
        case S::X1ButtonUp:
        case S::X2ButtonUp:
          if (const TVantrelInputMouseEvent LEvent = OnMouseUp) LEvent(this, AStates, LPos);
          break;
        case S::LButtonDblClick:
        case S::RButtonDblClick:
        case S::MButtonDblClick:
        case S::X1ButtonDblClick:
        case S::X2ButtonDblClick:
          if (const TVantrelInputMouseEvent LEvent = OnMouseDblClick) LEvent(this, AStates, LPos);
          break;
        case S::MouseMove:
          if (const TVantrelInputMouseMoveEvent LEvent = OnMouseMove) LEvent(this, AStates, LPos);
          break;
        case S::MouseWheel:
          if (const TVantrelInputMouseWheelEvent LEvent = OnMouseWheel) LEvent(this, LPos, AFlags);
          break;
        default:
          if (const TVantrelInputMouseEvent LEvent = OnMouseDown) LEvent(this, AStates, LPos);
          break;
      }
    });
  });
}

void TVantrelInputController::DispatchGamePadMessage(int64_t AEvent, TVantrelGamePadButtons AButtons,
                                                     TVantrelInputMode AMode, const TPointF& APos, uint64_t AFlags) {
  if (!Enabled() || IsShuttingDown()) return;
  if (IsThumbStick(AEvent)) {
    // Stick feedback runs on the main thread while the game-pad thread waits. Its handler
    // may free the controller (and the event with it) or replace the handlers.
    TFeedbackRun LRun{TThread::CurrentThread()};
    TThread::Synchronize(TThread::CurrentThread(), [&] {
      if (IsShuttingDown() || IsDestroying()) return;
      // Listed so that DestroyHandlers, called from within the feedback handler, finds this thread
      // and lets it go instead of waiting for it.
      FFeedbackRuns.push_back(&LRun);
      // Runs on every way out of the call, including an exception. The run is not erased when the
      // controller's destructor marked ControllerGone.
      struct TEnd {
        TVantrelInputController* Controller;
        TFeedbackRun& Run;
        ~TEnd() {
          if (!Run.ControllerGone) std::erase(Controller->FFeedbackRuns, &Run);
        }
      } LEnd{this, LRun};
      TPointF LPos = APos;
      LoggingMouseErrors([&] {
        if (const TVantrelInputGamePadFeedbackEvent LEvent = OnGamePadFeedback)
          LEvent(this, AEvent, AButtons, LPos, AFlags);
      });
    });
    // Let go meanwhile: this thread ends, and is waited for and freed on the main thread.
    if (TVantrelInputHandler* LHandler = LRun.LetGo) TThread::Queue(LHandler, [LHandler] { FreeLetGo(LHandler); });
    return;
  }
  QueueEvent([this, AEvent, AButtons, AMode, APos, AFlags] {
    namespace C = input_code;
    LoggingMouseErrors([&] {
      if (AEvent == C::GamePadConnected || AEvent == C::GamePadDisconnected) {
        const TVantrelInputGamePadEvent LEvent = AEvent == C::GamePadConnected ? OnGamePadConnect : OnGamePadDisconnect;
        // The connect and disconnect events pass the low 32 bits of AFlags.
        if (LEvent) LEvent(this, AEvent, static_cast<int32_t>(AFlags & 0xFFFFFFFFu));
      } else if (AEvent == C::GamePadLeftTrigger || AEvent == C::GamePadRightTrigger) {
        if (const TVantrelInputGamePadTriggerEvent LEvent = OnGamePadTrigger)
          LEvent(this, AEvent, AButtons, static_cast<uint8_t>(std::lround(APos.X)), AFlags);
      } else {
        // Every other code is a button, sent to down or up by its mode.
        const TVantrelInputGamePadButtonEvent LEvent =
            AMode == TVantrelInputMode::Activated ? OnGamePadButtonDown : OnGamePadButtonUp;
        if (LEvent) LEvent(this, AEvent, AButtons);
      }
    });
  });
}

// ---------------------------------------------------------------------------
// The hot-key thread.

TVantrelInputThread::TVantrelInputThread(TVantrelInputController* AController) : FController(AController) {}

// Also waits here, so deleting a thread that still runs ends it first.
TVantrelInputThread::~TVantrelInputThread() { TerminateAndWait(); }

void TVantrelInputThread::Execute() {
  try {
    while (!Terminated()) {
      CheckSuspended();
      // Termination is tested again after each step that can block, so a stop request ends the
      // loop without another check.
      if (Terminated()) break;
      // Reset only after a wake-up, before the check reads the buffers: a wake-up that
      // comes in just after a time-out stays set for the next pass instead of being lost.
      const bool LSignaled = FEvent.WaitFor(100) == wrSignaled;
      if (Terminated()) break;
      if (LSignaled) {
        FEvent.ResetEvent();
        // Releases are matched and consumed before presses.
        CheckForHotKeys(TVantrelInputMode::Deactivated);
        CheckForHotKeys(TVantrelInputMode::Activated);
      }
      // At most one check every 10 ms; a wake-up during this sleep stays set for the next pass.
      SleepUnlessTerminated(10);
    }
  } catch (const std::exception& E) {
    Log.d("TVantrelInputThread.Execute: %s", std::string(E.what()));
  }
}

void TVantrelInputThread::CheckForHotKeys(TVantrelInputMode AMode) {
  std::lock_guard LLock(FController->FCS);
  // While disabled nothing is matched, and releases stay in the buffers.
  if (!FController->Enabled()) return;
  TVantrelHotKeyCollection* LHotKeys = FController->FHotKeys.get();
  // Rebuilds both maps only when they were flagged.
  LHotKeys->UpdateRawMap();
  const TVantrelHotKeyCollection::TRawMap* LActivated = LHotKeys->OnActivatedRawMap();
  const TVantrelHotKeyCollection::TRawMap* LDeactivated = LHotKeys->OnDeactivatedRawMap();
  const bool LReleases = AMode == TVantrelInputMode::Deactivated;
  // Before the first rebuild the maps are null. The release pass still records stamps, as if it
  // had read the buffers.
  if (!LActivated || !LDeactivated) {
    if (LReleases) StampReleases();
    return;
  }
  const TVantrelHotKeyCollection::TRawMap* LMap = nullptr;
  switch (AMode) {
    case TVantrelInputMode::Activated:
      LMap = LActivated;
      break;
    case TVantrelInputMode::Deactivated:
      LMap = LDeactivated;
      break;
    // Any other mode throws; the exception leaves the loop in Execute and ends the thread.
    default:
      throw Exception("TVantrelInputThread.CheckForHotKeys: invalid input mode");
  }
  if (LMap->Count() == 0) {
    if (LReleases) StampReleases();
    return;
  }

  TVantrelHotKeyRaw LCurrent = TVantrelHotKeyRaw::Create();
  for (TVantrelInputHandler* LHandler : FController->FHandlers) {
    TVantrelInputMessageBuffer* LBuffer = LHandler->Buffer();
    // Only supported kinds contribute codes. An unsupported handler's buffer still gets a stamp,
    // so its releases are cleared too.
    if (FController->FSupported.Contains(LHandler->Kind())) {
      uint64_t LStamp;
      LCurrent.Input(LHandler->Kind()) = LBuffer->GetRawKey(AMode, LStamp);
      // The stamp of what was read: a release that arrives after this read survives the clear
      // below.
      if (LReleases) FReleaseStamps[LBuffer] = LStamp;
    } else if (LReleases) {
      FReleaseStamps[LBuffer] = LBuffer->Stamp();
    }
  }

  // Every hot key whose codes the input holds triggers, the heaviest first (the first
  // of equal weight in the walk, and of one combination the first in the collection).
  std::vector<TVantrelHotKeyItem*> LCandidates;
  // Best is the combination with the most codes. For example, the maps hold {Ctrl} (weight 1) and
  // {Ctrl, S} (weight 2), and the input is Ctrl+S+Shift. Both match, and the front item of {Ctrl,
  // S} becomes best. On a tie the strict > keeps the earlier one in the walk.
  TVantrelHotKeyItem* LBest = nullptr;
  int LBestWeight = -1;
  for (const auto& LPair : *LMap) {
    if (!LCurrent.Contains(LPair.Key)) continue;
    LCandidates.insert(LCandidates.end(), LPair.Value.begin(), LPair.Value.end());
    if (const int LWeight = LPair.Key.GetWeight(); LWeight > LBestWeight) {
      LBestWeight = LWeight;
      LBest = LPair.Value.front();
    }
  }
  // Only the best hot key feeds the sequence buffer, and only when TriggerSync accepts it, outside
  // its LockTime.
  if (LBest && LBest->TriggerSync(LCurrent, AMode)) AddToSequenceBuffer(LBest);
  for (TVantrelHotKeyItem* LItem : LCandidates)
    if (LItem != LBest) LItem->TriggerSync(LCurrent, AMode);
  // Runs after both passes and removes only the releases covered by the stamps of the last release
  // pass.
  ClearReleasedMessages();
}

void TVantrelInputThread::StampReleases() {
  // Records each handler buffer's current stamp, so the next clear covers everything stored up to
  // now.
  for (TVantrelInputHandler* LHandler : FController->FHandlers)
    FReleaseStamps[LHandler->Buffer()] = LHandler->Buffer()->Stamp();
}

void TVantrelInputThread::ClearReleasedMessages() {
  for (TVantrelInputHandler* LHandler : FController->FHandlers) {
    TVantrelInputMessageBuffer* LBuffer = LHandler->Buffer();
    // A buffer with no recorded stamp is left untouched.
    if (const auto LFound = FReleaseStamps.find(LBuffer); LFound != FReleaseStamps.end())
      LBuffer->ClearSelectedMessages(TVantrelInputMode::Deactivated, LFound->second);
  }
}

void TVantrelInputThread::AddToSequenceBuffer(TVantrelHotKeyItem* AHotKey) {
  std::lock_guard LLock(FController->FCS);
  auto& LBuffer = FController->FSequenceBuffer;
  while (LBuffer.size() >= static_cast<size_t>(TVantrelInputController::CMaxSequenceLength)) LBuffer.pop_front();
  LBuffer.push_back({static_cast<int64_t>(TThread::GetTickCount()), AHotKey});
  // The lock is already held, and it is re-entrant, so CheckForSequences can take it again.
  CheckForSequences();
}

void TVantrelInputThread::CheckForSequences() {
  std::lock_guard LLock(FController->FCS);
  auto& LBuffer = FController->FSequenceBuffer;
  if (LBuffer.empty()) return;
  const std::vector<TVantrelInputSequenceBufferItem> LSnapshot(LBuffer.begin(), LBuffer.end());
  TVantrelInputSequenceCollection* LSequences = FController->FSequences.get();
  for (int I = 0; I < LSequences->Count(); ++I) {
    TVantrelInputSequenceItem* LSequence = LSequences->Items(I);
    TVantrelInputSequenceHotKeyCollection* LKeys = LSequence->HotKeys();
    const size_t N = static_cast<size_t>(LKeys->Count());
    // Sequences that are disabled, empty, or longer than the buffer are skipped.
    if (!LSequence->Enabled() || N == 0 || N > LSnapshot.size()) continue;
    // Compares the sequence with the newest N entries, timed from the first of them. With N = 3
    // and Sensitivity 500, entries at 1000, 1200 and 1499 ms match; one at 1500 does not, because
    // the test is strict.
    const size_t LStart = LSnapshot.size() - N;
    const int64_t LFirst = LSnapshot[LStart].Time;
    bool LMatch = true;
    for (size_t J = 0; J < N && LMatch; ++J) {
      const TVantrelInputSequenceBufferItem& LEntry = LSnapshot[LStart + J];
      LMatch = LEntry.HotKey == LKeys->Items(static_cast<int>(J))->HotKey() &&
               LEntry.Time - LFirst < LSequence->Sensitivity();
    }
    if (!LMatch) continue;
    LSequence->TriggerSync();
    // The buffer is cleared on the first match, so one run of keys triggers one sequence, and
    // later sequences in the collection are not tested this time.
    LBuffer.clear();
    return;
  }
}

// ---------------------------------------------------------------------------

void InitializeControllerInput() {
  // The registry exists before the class is registered.
  TVantrelInputController::Initialize();
  RegisterClass(TVantrelInputController::ClassInfo());
}

void FinalizeControllerInput() {
  UnRegisterClass(TVantrelInputController::ClassInfo());
  // Done after unregistering the class: let-go handlers are freed, then the registry goes.
  TVantrelInputController::Finalize();
}

}  // namespace vantrel
