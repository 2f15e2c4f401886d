/*
 * Implements the audio manager controller: the class metadata used for streaming, the map items
 * and their hand-streamed Coords, the free-notification link to the manager, and DispatchSound.
 * DispatchSound walks the map in order and starts at most one sound. The last channel started for
 * each sound ID is kept in FChannelMap, so OnChannelQuery can see whether that sound still plays.
 * Handlers run in the middle of the walk, so life tokens are checked before anything is read after
 * a handler returns.
 */
#include "lib/audio/controller_input_audio_manager.h"

#include "lib/audio/fmod.h"
#include "lib/audio/fmod_channel.h"
#include "platform/fmx/form_stream.h"

namespace vantrel {

namespace {
// The unit name that each class of this file registers under in its class info.
constexpr char AudioManagerUnitName[] = "Vantrel.Controller.Input.AudioManager";
}  // namespace

// Streaming names for TVantrelAudioMapKind, in the enum's order, so HotKeyMap is written as
// "HotKeyMap".
const TEnumTypeInfo* GetTypeInfo(const TVantrelAudioMapKind*) {
  static const TEnumTypeInfo LInfo("TVantrelAudioMapKind", {"HotKeyMap", "CoordinatesMap"},
                                   sizeof(TVantrelAudioMapKind));
  return &LInfo;
}

// ---------------------------------------------------------------------------

TClass TVantrelAudioMapItem::ClassInfo() {
  using T = TVantrelAudioMapItem;
  // Coords is not among these published properties; DefineProperties streams it by hand.
  static const TClass LInfo = TClassBuilder<T>("TVantrelAudioMapItem", AudioManagerUnitName, TCollectionItem::ClassInfo())
                                  .Property("DisplayName", &T::DisplayName, &T::SetDisplayName)
                                  .Default("")
                                  .Property("Kind", &T::Kind, &T::SetKind)
                                  .Default(HotKeyMap)
                                  .Property("SoundID", &T::SoundID, &T::SetSoundID)
                                  .Default(int32_t(0))
                                  .Property("HotKey", &T::HotKey, &T::SetHotKey)
                                  .Default(UnknownHotKey)
                                  .Property("States", &T::States, &T::SetStates)
                                  .Default(TVantrelCharacterControllerStates())
                                  .Property("Radius", &T::Radius, &T::SetRadius)
                                  .Default(0.0f)
                                  .Build();
  return LInfo;
}

// Copies all fields except the life token, which stays with this instance so its own liveness
// checks keep working; any other kind of source goes to the base class.
void TVantrelAudioMapItem::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelAudioMapItem*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  FName = LSource->FName;
  FKind = LSource->FKind;
  FSoundID = LSource->FSoundID;
  FHotKey = LSource->FHotKey;
  FStates = LSource->FStates;
  FCoords = LSource->FCoords;
  FRadius = LSource->FRadius;
}

void TVantrelAudioMapItem::DefineProperties(TFiler& AFiler) {
  TCollectionItem::DefineProperties(AFiler);
  // Coords is written as a list of three floats, X, Y and Z, and read back in the same order.
  AFiler.DefineProperty(
      "Coords",
      [this](TReader& AReader) {
        AReader.ReadListBegin();
        TPoint3D LPoint;
        // The reader's float value is narrowed to the point's float fields.
        LPoint.X = float(AReader.ReadFloat());
        LPoint.Y = float(AReader.ReadFloat());
        LPoint.Z = float(AReader.ReadFloat());
        AReader.ReadListEnd();
        FCoords = LPoint;
      },
      [this](TWriter& AWriter) {
        AWriter.WriteListBegin();
        AWriter.WriteFloat(FCoords.X);
        AWriter.WriteFloat(FCoords.Y);
        AWriter.WriteFloat(FCoords.Z);
        AWriter.WriteListEnd();
      },
      !(FCoords == TPoint3D::Zero));
}

TClass TVantrelAudioMap::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelAudioMap>("TVantrelAudioMap", AudioManagerUnitName, TOwnedCollection::ClassInfo()).Build();
  return LInfo;
}

// ---------------------------------------------------------------------------

TClass TVantrelAudioManagerController::ClassInfo() {
  using T = TVantrelAudioManagerController;
  static const TClass LInfo = TClassBuilder<T>("TVantrelAudioManagerController", AudioManagerUnitName, TComponent::ClassInfo())
                                  .Property("AudioManager", &T::AudioManager, &T::SetAudioManager)
                                  .Property("Map", &T::Map, &T::SetMap)
                                  .Event("OnChannelQuery", &T::OnChannelQuery)
                                  .Event("OnPlayback", &T::OnPlayback)
                                  .Event("OnAddToPlaylist", &T::OnAddToPlaylist)
                                  .Build();
  return LInfo;
}

void TVantrelAudioManagerController::AfterConstruction() {
  TComponent::AfterConstruction();
  // The map is owned by this controller and creates TVantrelAudioMapItem items, so Items and Add
  // can cast to that class.
  FMap.reset(New<TVantrelAudioMap>(static_cast<TPersistent*>(this), TVantrelAudioMapItem::ClassInfo()));
}

TVantrelAudioManagerController::~TVantrelAudioManagerController() {
  // The map goes first; clearing the dictionary then drops the controller's shared references to
  // the stored channels.
  FMap.reset();
  FChannelMap.Clear();
}

void TVantrelAudioManagerController::SetAudioManager(TVantrelFMODAudioManager* AValue) {
  // An unchanged value returns before any notice is touched.
  if (AValue == FAudioManager) return;
  // A manager held by another owner sends no removal notice of its own.
  if (FAudioManager) RemoveFreeNotification(FAudioManager);
  FAudioManager = AValue;
  // Asks the new manager to notify this controller when it is freed; Notification then clears the
  // pointer.
  if (AValue) FreeNotification(AValue);
}

// Copies AValue's items into the owned map; the controller keeps its own map object and does not
// take AValue.
void TVantrelAudioManagerController::SetMap(TVantrelAudioMap* AValue) { FMap->Assign(AValue); }

void TVantrelAudioManagerController::Notification(TComponent* AComponent, TOperation AOperation) {
  TComponent::Notification(AComponent, AOperation);
  // Only the removal of the linked manager matters here; with the pointer cleared, DispatchSound
  // returns early instead of calling into a freed manager.
  if (AOperation == opRemove && AComponent && AComponent == FAudioManager) FAudioManager = nullptr;
}

TVantrelAudioMapItem* TVantrelAudioManagerController::AddHotKeyMapping(const std::string& AName, int32_t ASoundID,
                                                                       TVantrelCharacterControllerHotKey AHotKey,
                                                                       TVantrelCharacterControllerStates AStates) {
  // Appended at the end, so the new mapping loses to any earlier mapping with the same hot key and
  // fitting states, because DispatchSound takes the first fit. Coordinates and radius keep their
  // defaults.
  TVantrelAudioMapItem* LItem = FMap->Add();
  LItem->SetDisplayName(AName);
  LItem->SetKind(HotKeyMap);
  LItem->SetSoundID(ASoundID);
  LItem->SetHotKey(AHotKey);
  LItem->SetStates(AStates);
  return LItem;
}

TVantrelAudioMapItem* TVantrelAudioManagerController::AddCoordinateMapping(const std::string& AName, int32_t ASoundID,
                                                                           const TPoint3D& ACoord, float ARadius) {
  // The hot key and states keep their defaults (the hot key stays UnknownHotKey), so a hot-key
  // dispatch matches this mapping only if UnknownHotKey itself is dispatched.
  TVantrelAudioMapItem* LItem = FMap->Add();
  LItem->SetDisplayName(AName);
  LItem->SetKind(CoordinatesMap);
  LItem->SetSoundID(ASoundID);
  LItem->SetCoords(ACoord);
  LItem->SetRadius(ARadius);
  return LItem;
}

void TVantrelAudioManagerController::DispatchSound(TVantrelCharacterControllerHotKey AHotKey,
                                                   TVantrelCharacterControllerStates AStates, const TPoint3D&) {
  if (!FAudioManager) return;
  // The handlers may delete mappings (a one-shot sound removes its own) or free the
  // controller: nothing is read from either once it went.
  const TAlive LSelf(FLifeToken);
  for (int I = 0; I < FMap->Count(); ++I) {
    TVantrelAudioMapItem* LItem = FMap->Items(I);
    // A mapping fits when it is a HotKeyMap, its hot key matches and its states are a subset of
    // AStates. For example, states {A} fit AStates {A, B}, but states {A, C} do not.
    if (LItem->Kind() != HotKeyMap || LItem->HotKey() != AHotKey || !(LItem->States() <= AStates)) continue;
    // Taken before any handler runs, so the item's survival can be checked later without touching
    // the item.
    const TAlive LItemAlive(LItem->LifeToken());
    // Copied so the ID can still be used after a handler frees the item.
    const int32_t LSoundID = LItem->SoundID();
    // The query runs only when this sound's last channel exists and still plays and a handler is
    // set; otherwise the mapping plays at once. The handler is copied first, so a handler that
    // replaces OnChannelQuery does not destroy the function object that is running.
    if (const std::shared_ptr<TVantrelFMODChannel>* LLast = FChannelMap.Find(LSoundID))
      if (const std::shared_ptr<TVantrelFMODChannel> LChannel = *LLast; LChannel && LChannel->IsPlaying())
        if (const TOnAudioManagerControllerChannelQuery LQuery = OnChannelQuery) {
          const bool LSkip = LQuery(this, LChannel);
          // If the handler freed the controller or this mapping, the walk stops and nothing plays.
          if (!LSelf || !LItemAlive) return;
          // The walk goes on after this mapping, wherever the handler moved it (it may
          // have deleted an earlier one).
          if (LSkip) {
            I = LItem->Index();
            continue;
          }
        }
    // Checked again because a query handler may have cleared the manager link or freed the
    // manager.
    if (!FAudioManager) return;
    // No channel group is passed, and the sound starts unpaused.
    const std::shared_ptr<TVantrelFMODChannel> LChannel = FAudioManager->PlaySound(LSoundID, nullptr, false);
    // A failed start, from an unknown sound ID or a manager without a system, ends the dispatch;
    // later mappings are not tried.
    if (!LChannel) return;
    if (const TOnAudioManagerControllerChannelNotify LEvent = OnPlayback) {
      LEvent(this, LItem, LChannel);
      // Only the controller is checked here: the channel is still recorded even if the handler
      // removed the mapping, because LSoundID was copied.
      if (!LSelf) return;
    }
    // Replaces any earlier channel of the same sound, so the next query sees only the latest
    // start.
    FChannelMap.AddOrSetValue(LSoundID, LChannel);
    if (!LItemAlive) return;  // the mapping went: there is none to report
    if (const TOnAudioManagerControllerChannelNotify LEvent = OnAddToPlaylist) LEvent(this, LItem, LChannel);
    // The first fitting mapping that is not skipped ends the walk, whether or not a handler is
    // set.
    return;
  }
}

// ---------------------------------------------------------------------------

void InitializeAudioManagerController() {
  // Registers the item, collection and controller classes so streamed forms can create them by
  // name.
  RegisterClasses({TVantrelAudioMapItem::ClassInfo(), TVantrelAudioMap::ClassInfo(),
                   TVantrelAudioManagerController::ClassInfo()});
}

void FinalizeAudioManagerController() {
  // Unregistered in the reverse order of registration.
  UnRegisterClass(TVantrelAudioManagerController::ClassInfo());
  UnRegisterClass(TVantrelAudioMap::ClassInfo());
  UnRegisterClass(TVantrelAudioMapItem::ClassInfo());
}

}  // namespace vantrel
