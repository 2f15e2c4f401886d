// The input controller: the form component through which a scene reads its keyboard,
// mouse and game pads. One device handler thread per supported device keeps that
// device's current state in a message buffer; the controller's hot-key thread turns the
// buffered state into named hot keys, key sequences and their handlers on the main
// thread, and the raw device events reach the main thread as the controller's events.
//
// Threads: the main thread (properties, events, queries), one thread per device handler,
// the hot-key thread. Locks, always taken in this order: the controller's lock (which
// also guards the hot-key and sequence lists and the sequence buffer), the handler-class
// registry's lock, a message buffer's lock, the hot-key collection's monitor.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/input/controller_input_types.h"
#include "lib/render/controller.h"
#include "platform/fmx/classes.h"
#include "platform/fmx/types.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/threads.h"
#include "platform/rtl/time.h"
#include "platform/rtl/value.h"

namespace vantrel {

class TAction;
class TVantrelInputController;
class TVantrelHotKeyItem;
class TVantrelHotKeyInputItem;
class TVantrelInputThread;

// ---------------------------------------------------------------------------
// Messages and raw keys.

// What a device handler stores for one input code.
struct TVantrelInputMessage {
  TVantrelInputDeviceType Device = TVantrelInputDeviceType::Keyboard;
  TVantrelInputMode Mode = TVantrelInputMode::Activated;  // Deactivated once released
  bool Persistent = false;  // never takes part in hot-key matching (mouse position, sticks)
  uint64_t Time = 0;        // milliseconds
  int64_t Code = 0;         // the buffer's key
  uint64_t Flags = 0;
  int64_t WParam = 0;
  int64_t LParam = 0;
  int64_t Result = 0;
  TValue Data;  // a TPoint for mouse codes, the wheel delta, a TPointF for thumb sticks

  static TVantrelInputMessage Create(TVantrelInputDeviceType ADevice, TVantrelInputMode AMode);
};

// Up to four codes of one device, sorted ascending; slots from Count on are 0.
struct TVantrelHotKeyInputRaw {
  uint8_t Count = 0;
  int64_t Codes[4] = {};

  void Sort();
  // Whether AInput is a subset of this record (an empty AInput always is).
  bool Contains(const TVantrelHotKeyInputRaw& AInput) const;
  // "(2:[87;160;0;0])".
  std::string ToString() const;
  bool operator==(const TVantrelHotKeyInputRaw&) const = default;
};

// The codes of all three devices: a hot key's combination, or what is held (or was
// released) now. A dictionary key, compared and hashed field by field.
struct TVantrelHotKeyRaw {
  TVantrelHotKeyInputRaw Inputs[3];

  static TVantrelHotKeyRaw Create() { return {}; }
  TVantrelHotKeyInputRaw& Input(TVantrelInputDeviceType AKind) { return Inputs[static_cast<int>(AKind)]; }
  const TVantrelHotKeyInputRaw& Input(TVantrelInputDeviceType AKind) const {
    return Inputs[static_cast<int>(AKind)];
  }
  // Adds the item's code to its device's entry; a fifth code of a device is dropped.
  void AddInput(const TVantrelHotKeyInputItem* AInput);
  void Sort();
  // The number of codes, 0..12.
  int GetWeight() const;
  // Whether every device entry of AKey is contained in this one's.
  bool Contains(const TVantrelHotKeyRaw& AKey) const;
  std::string ToString() const;
  bool operator==(const TVantrelHotKeyRaw&) const = default;
};

struct TVantrelHotKeyRawHash {
  size_t operator()(const TVantrelHotKeyRaw& AKey) const noexcept;
};

// One trigger in the sequence buffer: when (tick count, ms) and which hot key (not owned).
struct TVantrelInputSequenceBufferItem {
  int64_t Time = 0;
  TVantrelHotKeyItem* HotKey = nullptr;
};

// The current state of one device: the latest message per input code. Every operation
// may be called from any thread and holds the buffer's lock only for itself.
class TVantrelInputMessageBuffer {
 public:
  TVantrelInputMessageBuffer() = default;
  virtual ~TVantrelInputMessageBuffer() = default;
  TVantrelInputMessageBuffer(const TVantrelInputMessageBuffer&) = delete;
  TVantrelInputMessageBuffer& operator=(const TVantrelInputMessageBuffer&) = delete;

  // Groups several operations.
  void Lock() { FCS.Enter(); }
  void Unlock() { FCS.Leave(); }
  void Clear();
  // Removes every message of that mode.
  void ClearSelectedMessages(TVantrelInputMode AMode);
  // Removes the messages of that mode stored no later than AStamp (a Stamp() or the stamp
  // of a GetRawKey): what was there when it was taken, not what came after.
  void ClearSelectedMessages(TVantrelInputMode AMode, uint64_t AStamp);
  // Orders the buffer's changes: a message stored later has a greater stamp.
  uint64_t Stamp() const;
  // Stores the message under its code, replacing the one stored there.
  virtual void Add(const TVantrelInputMessage& AMessage);
  virtual void Remove(int64_t ACode);
  // False, with a zero message, when nothing is stored under ACode.
  virtual bool Get(int64_t ACode, TVantrelInputMessage& AMessage) const;
  virtual bool Contains(int64_t ACode) const;
  int Count() const;
  // The codes (at most four, sorted) of the non-persistent messages of that mode.
  virtual TVantrelHotKeyInputRaw GetRawKey(TVantrelInputMode AMode) const;
  // The same (through the virtual one), with the stamp of what it read.
  TVantrelHotKeyInputRaw GetRawKey(TVantrelInputMode AMode, uint64_t& AStamp) const;

 private:
  struct TEntry {
    TVantrelInputMessage Message;
    uint64_t Stamp = 0;
  };
  mutable TCriticalSection FCS;
  TDictionary<int64_t, TEntry> FMap;
};

// ---------------------------------------------------------------------------
// Device handlers.

class TVantrelInputHandler;

// A handler class as the controller's registry holds it: the class, its device, and
// how to make one for a controller.
struct TVantrelInputHandlerClassRec {
  TClass Class;
  TVantrelInputDeviceType (*GetDeviceKind)();
  TVantrelInputHandler* (*Create)(TVantrelInputController* ACtrl);
};
using TVantrelInputHandlerClass = const TVantrelInputHandlerClassRec*;

// The class reference of a handler class T (which has a static GetDeviceKind and a
// constructor taking the controller).
template <class T>
TVantrelInputHandlerClass InputHandlerClass();

// A device handler: a thread that polls its device every Sensitivity milliseconds,
// keeps the device's state in its buffer, hands events to the controller and wakes the
// controller's hot-key thread when the state changed. Created not started; enabling it
// starts (or resumes) the thread, disabling pauses it. Between polls the thread sleeps:
// until the next poll is due while the device needs polling (held keys, game pads),
// otherwise until the device reports input.
class TVantrelInputHandler : public TThread {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  explicit TVantrelInputHandler(TVantrelInputController* ACtrl);
  ~TVantrelInputHandler() override;

  // Null once the controller let go of the handler (see DestroyHandlers).
  TVantrelInputController* Controller() const { return FController.load(std::memory_order_acquire); }
  TVantrelInputDeviceType Kind() const { return FKind; }
  bool Enabled() const { return FEnabled.load(std::memory_order_acquire); }
  virtual void SetEnabled(bool AValue);
  int32_t Sensitivity() const { return FSensitivity.load(std::memory_order_acquire); }
  virtual void SetSensitivity(int32_t AValue);
  TVantrelInputMessageBuffer* Buffer() const { return FBuffer.get(); }

  void Changed(TVantrelInputMode AMode) { NotifyController(AMode); }
  // Wakes the controller's hot-key thread while the controller is enabled.
  virtual void NotifyController(TVantrelInputMode AMode);

  // The controller's shut-down: the enabled flag alone, without pausing the thread.
  void ClearEnabledFlag() { FEnabled.store(false, std::memory_order_release); }

 protected:
  void Execute() override;
  void TerminatedSet() override { Wake(); }
  // On the handler thread: set up and tear down the device, read it once.
  virtual void DoInitializeDevice() = 0;
  virtual void DoFinalizeDevice() = 0;
  virtual void DoPoll() = 0;
  // Whether the device must be read at the interval even when it reported nothing new.
  virtual bool NeedsPolling() const { return false; }
  // While it needs no polling and reports nothing, how often (ms) the device is still
  // read (to find a device plugged in, say); INFINITE for never.
  virtual uint32_t IdlePollInterval() const { return INFINITE; }
  // Asks the thread to look at its device soon (new input, a setting changed).
  void Wake() { FWake.SetEvent(); }

  TVantrelInputDeviceType FKind = TVantrelInputDeviceType::Keyboard;

 private:
  friend class TVantrelInputController;
  // The controller goes on without this handler while its thread waits for the main thread:
  // the thread is told to end and no longer reaches the controller.
  void LetGo();

  std::atomic<TVantrelInputController*> FController;
  std::atomic<bool> FEnabled{false};
  std::atomic<int32_t> FSensitivity{10};
  std::unique_ptr<TVantrelInputMessageBuffer> FBuffer;
  TStopwatch FMeasure;
  TEvent FWake{true, false};
};

// ---------------------------------------------------------------------------
// Hot keys and sequences.

// One code of a hot key's combination.
class TVantrelHotKeyInputItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TCollection* ACollection) override;
  void BeforeDestruction() override;
  void Assign(TPersistent* ASource) override;
  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override;

  TVantrelInputDeviceType Kind() const { return FKind; }
  void SetKind(TVantrelInputDeviceType AValue);
  int64_t Code() const { return FCode; }
  void SetCode(int64_t AValue);
  // Flags the raw maps of the collection that holds the combination's hot key.
  virtual void UpdateHotKey();
  // The hot key whose combination holds this item, or null.
  TVantrelHotKeyItem* HotKey() const;

 private:
  std::string FName;
  TVantrelInputDeviceType FKind = TVantrelInputDeviceType::Keyboard;
  int64_t FCode = 0;
};

class TVantrelHotKeyCombinations : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelHotKeyInputItem* Items(int AIndex) const {
    return static_cast<TVantrelHotKeyInputItem*>(TCollection::Items(AIndex));
  }
  TVantrelHotKeyInputItem* Add() { return static_cast<TVantrelHotKeyInputItem*>(TCollection::Add()); }
  // The hot key that owns the combination.
  virtual TVantrelHotKeyItem* Item() const;

 protected:
  void Update(TCollectionItem* AItem) override;
};

// AItem is the hot key, ACurrentInput all codes held (or released) on every device when
// it matched, AMode activation or deactivation.
using TVantrelOnHotKeyTriggered =
    std::function<void(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode)>;

// A named combination of codes that triggers a handler on the main thread when the
// combination becomes held (activation) or is released (deactivation), at most once per
// LockTime milliseconds.
class TVantrelHotKeyItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TCollection* ACollection) override;
  void BeforeDestruction() override;
  ~TVantrelHotKeyItem() override;
  // Copies name, switches, combination, lock time, action and handler.
  void Assign(TPersistent* ASource) override;
  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override { SetName(AValue); }

  const std::string& Name() const { return FName; }
  void SetName(const std::string& AValue);
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool AValue);
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t AValue) { FTag = AValue; }
  bool TriggerOnActivate() const { return FTriggerOnActivate; }
  virtual void SetTriggerOnActivate(bool AValue);
  bool TriggerOnDeactivate() const { return FTriggerOnDeactivate; }
  virtual void SetTriggerOnDeactivate(bool AValue);
  TVantrelHotKeyCombinations* Combinations() const { return FCombinations.get(); }
  virtual void SetCombinations(TVantrelHotKeyCombinations* AValue);
  uint32_t LockTime() const { return FLockTime.load(std::memory_order_acquire); }
  void SetLockTime(uint32_t AValue) { FLockTime.store(AValue, std::memory_order_release); }
  TAction* Action() const { return FAction; }
  void SetAction(TAction* AValue);
  TVantrelOnHotKeyTriggered OnTriggered;

  // Flags the raw maps of the owning collection for rebuild.
  void Update();
  // Removes every combination item (call Update afterwards).
  void ClearInputs();
  TVantrelHotKeyInputItem* AddInput(TVantrelInputDeviceType AKind, int64_t ACode);
  int IndexOfInput(TVantrelInputDeviceType AKind, int64_t ACode) const;
  TVantrelHotKeyInputItem* GetOrAddInput(TVantrelInputDeviceType AKind, int64_t ACode);
  // The combination as a raw key: at most four codes per device, sorted.
  TVantrelHotKeyRaw GetRawKey() const;

  // On the calling thread: OnTriggered, then Action.
  virtual void Trigger(const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode);
  // Refuses (false) within LockTime of the last accepted trigger; otherwise queues
  // Trigger to the main thread with a copy of the input.
  virtual bool TriggerSync(const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode);

 private:
  friend class TVantrelInputController;
  friend class TVantrelHotKeyCollection;
  void FlagRawMaps();

  std::string FName;
  bool FEnabled = true;
  intptr_t FTag = 0;
  bool FTriggerOnActivate = true;
  bool FTriggerOnDeactivate = false;
  TObjectPtr<TVantrelHotKeyCombinations> FCombinations;
  std::atomic<uint32_t> FLockTime{10};
  // The last accepted trigger (hot-key thread); none before the first.
  bool FTriggered = false;
  uint64_t FLastTriggerTime = 0;
  TAction* FAction = nullptr;
  // Expires with the item, so a queued trigger whose handler freed the item stops there.
  std::shared_ptr<char> FAlive = std::make_shared<char>();
};

// The hot keys of a controller, with the two raw maps through which the hot-key thread
// finds them: raw key -> the enabled hot keys with exactly that combination that trigger
// on activation (or on deactivation), in collection order.
class TVantrelHotKeyCollection : public TOwnedCollection {
 public:
  using TRawMap = TDictionary<TVantrelHotKeyRaw, std::vector<TVantrelHotKeyItem*>, TVantrelHotKeyRawHash>;

  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  ~TVantrelHotKeyCollection() override;
  void Assign(TPersistent* ASource) override;

  TVantrelHotKeyItem* Items(int AIndex) const { return static_cast<TVantrelHotKeyItem*>(TCollection::Items(AIndex)); }
  TVantrelHotKeyItem* Add() { return static_cast<TVantrelHotKeyItem*>(TCollection::Add()); }
  // The controller that owns the collection, or null.
  TVantrelInputController* Controller() const;

  void SetUpdateRawMap();
  bool UpdateRawMapPending() const { return FUpdateRawMap.load(std::memory_order_acquire); }
  // Rebuilds both maps when flagged.
  void UpdateRawMap();
  // Null before the first rebuild.
  const TRawMap* OnActivatedRawMap() const { return FOnActivatedRawMap.get(); }
  const TRawMap* OnDeactivatedRawMap() const { return FOnDeactivatedRawMap.get(); }

 protected:
  void Update(TCollectionItem* AItem) override;

 private:
  std::atomic<bool> FUpdateRawMap{false};
  std::unique_ptr<TRawMap> FOnActivatedRawMap;
  std::unique_ptr<TRawMap> FOnDeactivatedRawMap;
};

// One hot key of a sequence, by reference. It streams with the form by the hot key's
// name ("HotKey"), which the controller resolves among its hot keys.
class TVantrelInputSequenceHotKeyItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TCollection* ACollection) override;
  void BeforeDestruction() override;
  // The same hot key; one of another controller is taken by its name in this one.
  void Assign(TPersistent* ASource) override;
  // Not owned; cleared when the hot key goes away. A hot key of another controller is
  // taken by its name among this controller's.
  TVantrelHotKeyItem* HotKey() const { return FHotKey; }
  void SetHotKey(TVantrelHotKeyItem* AValue);
  // The name of the hot key, also while no hot key of that name is there (yet): the
  // controller links it when one is added or the form has been read.
  std::string HotKeyName() const;
  void SetHotKeyName(const std::string& AValue);
  // Streams the place of a hot key that its name does not find ("HotKeyIndex").
  void DefineProperties(TFiler& AFiler) override;

 private:
  friend class TVantrelInputController;
  // Links the hot key at the remembered place when it bears the name, else the first of
  // the name among the controller's, when there is one. A reference whose hot key was
  // deleted links only AAdded, a hot key added under its name since.
  void Resolve(TVantrelHotKeyItem* AAdded = nullptr);
  // The place of a hot key among its collection's that, with the name, finds it again:
  // the place of one without a name, or not the first of its name (else -1).
  static int32_t PlaceOf(const TVantrelHotKeyItem* AHotKey);
  // Forgets the linked hot key for the one of that name and place (-1: the first of the
  // name), linked when the controller has it; with AGone, for a hot key of that name
  // added later.
  void Remember(const std::string& AName, int32_t APlace, bool AGone = false);
  TVantrelHotKeyItem* FHotKey = nullptr;
  std::string FHotKeyName;
  int32_t FHotKeyIndex = -1;
  // The hot key was deleted: the reference waits, unlinked, for a hot key added under its
  // name, and takes none of those that were there already (streamed as "HotKeyDeleted").
  bool FHotKeyGone = false;
};

class TVantrelInputSequenceHotKeyCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelInputSequenceHotKeyItem* Items(int AIndex) const {
    return static_cast<TVantrelInputSequenceHotKeyItem*>(TCollection::Items(AIndex));
  }
  TVantrelInputSequenceHotKeyItem* Add() {
    return static_cast<TVantrelInputSequenceHotKeyItem*>(TCollection::Add());
  }
};

class TVantrelInputSequenceItem;
using TOnVantrelInputSequenceTriggered = std::function<void(TVantrelInputSequenceItem* ASequence)>;

// Hot keys that trigger their own handler when they trigger one after the other, each
// less than Sensitivity milliseconds after the first.
class TVantrelInputSequenceItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TCollection* ACollection) override;
  void BeforeDestruction() override;
  ~TVantrelInputSequenceItem() override;
  // Copies name, switch, window, hot-key references, handler and action.
  void Assign(TPersistent* ASource) override;
  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);
  int32_t Sensitivity() const { return FSensitivity; }
  void SetSensitivity(int32_t AValue);
  TVantrelInputSequenceHotKeyCollection* HotKeys() const { return FHotKeys.get(); }
  virtual void SetHotKeys(TVantrelInputSequenceHotKeyCollection* AValue);
  TAction* Action() const { return FAction; }
  void SetAction(TAction* AValue);
  TOnVantrelInputSequenceTriggered OnTriggered;

  // On the calling thread: OnTriggered, then Action.
  virtual void Trigger();
  // Queues Trigger to the main thread.
  virtual void TriggerSync();

 private:
  friend class TVantrelInputController;
  std::string FName;
  bool FEnabled = true;
  int32_t FSensitivity = 500;
  TObjectPtr<TVantrelInputSequenceHotKeyCollection> FHotKeys;
  TAction* FAction = nullptr;
  std::shared_ptr<char> FAlive = std::make_shared<char>();
};

class TVantrelInputSequenceCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelInputSequenceItem* Items(int AIndex) const {
    return static_cast<TVantrelInputSequenceItem*>(TCollection::Items(AIndex));
  }
  TVantrelInputSequenceItem* Add() { return static_cast<TVantrelInputSequenceItem*>(TCollection::Add()); }
};

// ---------------------------------------------------------------------------
// The controller.

using TVantrelInputMouseEvent = std::function<void(TObject* ASender, TVantrelMouseStates AStates, TPointF& APos)>;
using TVantrelInputMouseMoveEvent = TVantrelInputMouseEvent;
using TVantrelInputMouseWheelEvent = std::function<void(TObject* ASender, TPointF& APos, int32_t AWheelDelta)>;
using TVantrelInputKeyEvent = std::function<void(TObject* ASender, int32_t AKeyCode)>;
using TVantrelInputGamePadEvent = std::function<void(TObject* ASender, int64_t AState, int32_t AUser)>;
using TVantrelInputGamePadButtonEvent =
    std::function<void(TObject* ASender, int64_t AState, TVantrelGamePadButtons AButtons)>;
using TVantrelInputGamePadTriggerEvent = std::function<void(TObject* ASender, int64_t AState,
                                                            TVantrelGamePadButtons AButtons, uint8_t AValue,
                                                            uint64_t AFlags)>;
using TVantrelInputGamePadFeedbackEvent = std::function<void(
    TObject* ASender, int64_t AState, TVantrelGamePadButtons AButtons, TPointF& APos, uint64_t AFlags)>;

class TVantrelInputController : public TVantrelController {
 public:
  // Sequences and the sequence buffer hold at most this many hot keys.
  static constexpr int CMaxSequenceLength = 16;

  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Creates the handlers of all three devices (their threads run at once) and the
  // hot-key thread, paused: nothing reaches the main thread until Enabled is set.
  void Construct(TComponent* AOwner) override;
  // Stops the hot-key thread and the handlers, and drops device events still queued.
  void BeforeDestruction() override;
  ~TVantrelInputController() override;

  // While the form is read, the value waits for Loaded: Supported, read after it,
  // would otherwise switch the controller off again.
  void SetEnabled(bool AValue) override;
  bool GetEnabled() const override;
  void Loaded() override;
  TVantrelInputDeviceTypes Supported() const { return FSupported; }
  // Replaces all handlers; leaves the controller disabled.
  virtual void SetSupported(TVantrelInputDeviceTypes AValue);
  // The handlers in list order (a snapshot).
  std::vector<TVantrelInputHandler*> Handlers() const;
  TVantrelHotKeyCollection* HotKeys() const { return FHotKeys.get(); }
  virtual void SetHotKeys(TVantrelHotKeyCollection* AValue);
  TVantrelInputSequenceCollection* Sequences() const { return FSequences.get(); }
  virtual void SetSequences(TVantrelInputSequenceCollection* AValue);
  // The sequence buffer, oldest first (a snapshot).
  std::vector<TVantrelInputSequenceBufferItem> SequenceBuffer() const;

  virtual void CreateHandlers();
  virtual void DestroyHandlers();
  virtual void AddHandler(TVantrelInputHandler* AValue);
  // Frees the handler; its thread must have ended.
  virtual void RemoveHandler(TVantrelInputHandler* AValue);
  virtual void ClearSequenceBuffer();

  // The process-wide registry of handler classes, in registration order.
  static void RegisterHandlerClass(TVantrelInputHandlerClass AClass);
  static void UnregisterHandlerClass(TVantrelInputHandlerClass AClass);
  static std::vector<TVantrelInputHandlerClass> HandlerClasses();
  static void Initialize();
  static void Finalize();
  // Waits for and frees the game-pad threads a controller freed from their own feedback
  // call let go, which the main thread has not freed yet (Finalize does this too).
  static void FreeLetGoHandlers();

  virtual TVantrelInputHandler* GetHandler(TVantrelInputDeviceType ADevice) const;

  // Hot keys are found by their exact, case-sensitive name.
  virtual TVantrelHotKeyItem* AddHotKey(const std::string& AName);
  virtual TVantrelHotKeyItem* GetOrAddHotKey(const std::string& AName);
  virtual int IndexOfHotKey(const std::string& AName) const;
  virtual int IndexOfHotKey(const TVantrelHotKeyItem* AKey) const;
  virtual bool HotKeyExists(const std::string& AName) const;
  virtual void RemoveHotKey(const std::string& AName);
  virtual void RemoveHotKey(TVantrelHotKeyItem* AKey);
  // Null for no hot keys; else a new sequence of the first 16 of them.
  virtual TVantrelInputSequenceItem* AddSequence(const std::string& AName,
                                                 const std::vector<TVantrelHotKeyItem*>& AHotKeys);

  // The message buffered for ACode by the handler of ADevice (persistent or not); false
  // with a zero message when there is none.
  virtual bool GetPersistentMessage(TVantrelInputDeviceType ADevice, int64_t ACode,
                                    TVantrelInputMessage& AMessage) const;
  // The last mouse position (client pixels).
  bool GetLastMousePosition(TPoint& APos) const;
  // X the left trigger's value, Y the right one's; true when either was seen.
  bool GetLastGamePadTriggers(TPoint& APos) const;
  bool GetLastGamePadThumbstickPosLeft(TPointF& APos) const;
  bool GetLastGamePadThumbstickPosRight(TPointF& APos) const;
  // Asks the mouse handler to move the cursor (on its thread).
  void SetCursorPos(TPoint& APoint);

  // Calls from the handler threads.
  virtual void NotifyMessage(TVantrelInputMode AMode);
  virtual void DispatchKeyMessage(TVantrelInputMode AMode, int32_t AKey);
  virtual void DispatchMouseMessage(TVantrelMouseState AEvent, TVantrelMouseStates AStates, const TPointF& APos,
                                    int32_t AFlags);
  virtual void DispatchGamePadMessage(int64_t AEvent, TVantrelGamePadButtons AButtons, TVantrelInputMode AMode,
                                      const TPointF& APos, uint64_t AFlags);
  // True once the controller is going away (any thread).
  bool IsShuttingDown() const { return FShuttingDown.load(std::memory_order_acquire); }

  // The controller's lock (re-entrant).
  TCriticalSection& Lock() const { return FCS; }

  TVantrelInputMouseEvent OnMouseDown;
  TVantrelInputMouseEvent OnMouseUp;
  TVantrelInputMouseEvent OnMouseDblClick;
  TVantrelInputMouseMoveEvent OnMouseMove;
  TVantrelInputMouseWheelEvent OnMouseWheel;
  TVantrelInputKeyEvent OnKeyDown;
  TVantrelInputKeyEvent OnKeyUp;
  TVantrelInputGamePadEvent OnGamePadConnect;
  TVantrelInputGamePadEvent OnGamePadDisconnect;
  TVantrelInputGamePadButtonEvent OnGamePadButtonDown;
  TVantrelInputGamePadButtonEvent OnGamePadButtonUp;
  TVantrelInputGamePadTriggerEvent OnGamePadTrigger;
  TVantrelInputGamePadFeedbackEvent OnGamePadFeedback;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  friend class TVantrelInputThread;
  friend class TVantrelHotKeyItem;
  friend class TVantrelInputSequenceItem;
  friend class TVantrelHotKeyCollection;
  // AReplace replaces the whole collection of hot keys: the references of the sequences to
  // the hot keys it deletes are found again by name among the new ones afterwards, not
  // kept as deleted.
  void ReplaceHotKeys(const std::function<void()>& AReplace);
  // A hot key is going away: no sequence or buffer entry may keep it.
  void ForgetHotKey(TVantrelHotKeyItem* AItem);
  // Links the sequences' hot keys known by name only to the hot keys of those names; one
  // whose hot key was deleted takes only AAdded, a hot key just added under its name.
  void ResolveSequenceHotKeys(TVantrelHotKeyItem* AAdded = nullptr);
  // Runs AProc on the main thread, unless the controller is going away by then (the
  // Enabled test is the caller's, made when the event occurred).
  void QueueEvent(std::function<void()> AProc);
  void StopHotKeyThread();
  // A stick feedback the main thread runs while the handler thread Source waits for it.
  // A handler that frees the controller or replaces its handlers lets go of Source's
  // handler instead of waiting for it (it would wait for itself): LetGo names it, and
  // that thread, once free, ends and has the main thread free it.
  struct TFeedbackRun {
    const TThread* Source = nullptr;
    TVantrelInputHandler* LetGo = nullptr;
    bool ControllerGone = false;
  };
  // The switch itself: the flag, and the hot-key thread running or paused.
  void ApplyEnabled(bool AValue);

  mutable TCriticalSection FCS;
  std::atomic<bool> FShuttingDown{false};
  bool FStreamedEnabled = false;
  // The whole collection of hot keys is being replaced (ReplaceHotKeys): the sequences
  // find their hot keys among the new ones by name, as after reading a form.
  std::atomic<bool> FReplacingHotKeys{false};
  TVantrelInputDeviceTypes FSupported;
  TObjectList<TVantrelInputHandler> FHandlers;
  TObjectPtr<TVantrelHotKeyCollection> FHotKeys;
  TObjectPtr<TVantrelInputSequenceCollection> FSequences;
  std::deque<TVantrelInputSequenceBufferItem> FSequenceBuffer;
  std::unique_ptr<TVantrelInputThread> FThread;
  std::vector<TFeedbackRun*> FFeedbackRuns;  // running now (nested); main thread only
};

// The hot-key thread: waits for the handlers' wake-ups (at most 100 ms), then matches
// releases and presses against the hot keys, at most once per 10 ms.
class TVantrelInputThread : public TThread {
 public:
  explicit TVantrelInputThread(TVantrelInputController* AController);
  ~TVantrelInputThread() override;

  // Under the controller's lock: triggers the hot keys that the current input of that
  // mode matches (the best one first, which also feeds the sequences), then removes the
  // released messages from every buffer.
  void CheckForHotKeys(TVantrelInputMode AMode);
  virtual void CheckForSequences();
  virtual void AddToSequenceBuffer(TVantrelHotKeyItem* AHotKey);
  // Wakes the thread for a check.
  void Signal() { FEvent.SetEvent(); }

 protected:
  void Execute() override;
  void TerminatedSet() override { FEvent.SetEvent(); }

 private:
  // Before a release check reads the buffers, and when it stops without reading them.
  void StampReleases();
  // Removes the releases that the last release check could see: one that comes in while
  // a check runs waits for the next release check instead of being dropped unseen.
  void ClearReleasedMessages();
  TVantrelInputController* const FController;
  // Per buffer, the stamp of what the last release check read (controller's lock).
  std::unordered_map<const TVantrelInputMessageBuffer*, uint64_t> FReleaseStamps;
  TEvent FEvent{true, false};
};

// The handler is complete before it joins the controller's list.
template <class T>
TVantrelInputHandlerClass InputHandlerClass() {
  static const TVantrelInputHandlerClassRec LRec{
      T::ClassInfo(), &T::GetDeviceKind, [](TVantrelInputController* ACtrl) -> TVantrelInputHandler* {
        auto* LHandler = new T(ACtrl);
        if (ACtrl) ACtrl->AddHandler(LHandler);
        return LHandler;
      }};
  return &LRec;
}

void InitializeControllerInput();
void FinalizeControllerInput();

}  // namespace vantrel
