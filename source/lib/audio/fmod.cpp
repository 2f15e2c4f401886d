/*
 * Implements the FMOD audio manager component. Outside the designer it loads the FMOD library and
 * creates a system; it keeps sounds and channel groups as streamed collections whose items hold
 * shared references to library objects, and plays sounds through the system. The 3D listener is
 * built from four vector properties: a change to any of them, or a tick of the timer that follows
 * a listener target control, sends the attributes to listener 0. A recursive mutex guards the
 * collections and the listener state; the auto-start handlers run outside it. Teardown frees the
 * items, then the system, then the library.
 */
#include "lib/audio/fmod.h"

#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_channel_group.h"
#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_sound.h"
#include "lib/audio/fmod_system.h"
#include "platform/fmx/controls.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/timer.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

// The unit name the classes of this file register under; it matches the name RegisterLibAudioUnits
// gives this unit.
constexpr char UnitName[] = "Vantrel.Audio.FMOD";
using TLock = std::lock_guard<std::recursive_mutex>;

}  // namespace

// Streaming names for TVantrelFMODSoundMode, in the enum's order.
const TEnumTypeInfo* GetTypeInfo(const TVantrelFMODSoundMode*) {
  static const TEnumTypeInfo LInfo("TVantrelFMODSoundMode", {"Mode2D", "Mode3D"}, sizeof(TVantrelFMODSoundMode));
  return &LInfo;
}

// ---------------------------------------------------------------------------
// Channel-group items

TClass TVantrelFMODChannelGroupItem::ClassInfo() {
  using T = TVantrelFMODChannelGroupItem;
  // DisplayName is the only published property of a channel-group item; its reference to a library
  // group is not streamed.
  static const TClass LInfo = TClassBuilder<T>("TVantrelFMODChannelGroupItem", UnitName, TCollectionItem::ClassInfo())
                                  .Property("DisplayName", &T::DisplayName, &T::SetDisplayName)
                                  .Default("")
                                  .Build();
  return LInfo;
}

void TVantrelFMODChannelGroupItem::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelFMODChannelGroupItem*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  // Held while the name and the reference change together.
  TLock L(FLock);
  // The old reference is dropped first; the item then shares the source's library group rather
  // than creating one of its own.
  FReference.reset();
  FName = LSource->FName;
  FReference = LSource->FReference;
}

std::string TVantrelFMODChannelGroupItem::DisplayName() const { return FName; }

void TVantrelFMODChannelGroupItem::SetDisplayName(const std::string& AValue) {
  TLock L(FLock);
  FName = AValue;
}

TClass TVantrelFMODChannelGroupCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelFMODChannelGroupCollection>(
                                  "TVantrelFMODChannelGroupCollection", UnitName, TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

TClass TVantrelFMODSoundCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelFMODSoundCollection>("TVantrelFMODSoundCollection", UnitName,
                                                                         TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

// ---------------------------------------------------------------------------
// The manager

TClass TVantrelFMODAudioManager::ClassInfo() {
  using T = TVantrelFMODAudioManager;
  // ListenerUpdateInterval defaults to 100, the same value Construct sets.
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelFMODAudioManager", UnitName, TFmxObject::ClassInfo())
          .Property("Sounds", &T::Sounds, &T::SetSounds)
          .Property("ChannelGroups", &T::ChannelGroups, &T::SetChannelGroups)
          .Property("ListenerPosition", &T::ListenerPosition, &T::SetListenerPosition)
          .Property("ListenerVelocity", &T::ListenerVelocity, &T::SetListenerVelocity)
          .Property("ListenerForward", &T::ListenerForward, &T::SetListenerForward)
          .Property("ListenerUp", &T::ListenerUp, &T::SetListenerUp)
          .Property("ListenerTarget", &T::ListenerTarget, &T::SetListenerTarget)
          .Property("ListenerUpdateInterval", &T::ListenerUpdateInterval, &T::SetListenerUpdateInterval)
          .Default(int32_t(100))
          .Build();
  return LInfo;
}

TVantrelFMODAudioManager::TVantrelFMODAudioManager() = default;

void TVantrelFMODAudioManager::Construct(TComponent* AOwner) {
  TFmxObject::Construct(AOwner);
  // Both collections are owned by the manager and create items of the given item classes.
  FSounds.reset(New<TVantrelFMODSoundCollection>(static_cast<TPersistent*>(this), TVantrelFMODSoundItem::ClassInfo()));
  FChannelGroups.reset(New<TVantrelFMODChannelGroupCollection>(static_cast<TPersistent*>(this),
                                                              TVantrelFMODChannelGroupItem::ClassInfo()));
  // Builds a listener vector whose change event rebuilds the listener attributes and sends them to
  // the system.
  auto LVector = [this](const TPoint3D& AValue) {
    auto* LVector = new TPosition3D(AValue);
    LVector->OnChange = [this](TObject* ASender) { UpdateListener(ASender); };
    return LVector;
  };
  FListenerPosition.reset(LVector(TPoint3D(0, 0, 0)));
  FListenerVelocity.reset(LVector(TPoint3D(0, 0, 0)));
  FListenerForward.reset(LVector(TPoint3D(0, 0, 1)));
  FListenerUp.reset(LVector(TPoint3D(0, -1, 0)));
  // Built from the same four vectors, so F3DListener is valid before any change event fires.
  F3DListener = TVantrelFMOD3DListenerAttr(FListenerPosition->Point(), FListenerVelocity->Point(),
                                           FListenerForward->Point(), FListenerUp->Point());
  // In the designer no library is loaded and FSystem stays null. The methods below that need the
  // system check for it, and then do nothing, return null, or add items without a library object.
  if (!IsDesigning()) {
    FFMOD = LoadFMODLibrary(true);
    FSystem = TVantrelFMODSystem::Create();
  }
  FListenerUpdateInterval = 100;
  // The timer has no owner component; the manager owns it through FListenerUpdater.
  FListenerUpdater.reset(New<TTimer>(static_cast<TComponent*>(nullptr)));
  FListenerUpdater->SetInterval(100);
  // Each tick copies the target's position into the listener; see DoListenerTimer.
  FListenerUpdater->OnTimer = [this](TObject* ASender) { DoListenerTimer(ASender); };
}

TVantrelFMODAudioManager::~TVantrelFMODAudioManager() {
  // The timer and the vectors are freed first, so no tick or change event reaches the listener
  // code during teardown.
  FListenerUpdater.reset();
  FListenerUp.reset();
  FListenerForward.reset();
  FListenerVelocity.reset();
  FListenerPosition.reset();
  // Items hold library objects: they go before the system, the system before the
  // library. Nothing here may throw out of a destructor.
  try {
    FreeCollection(FChannelGroups);
    FreeCollection(FSounds);
  } catch (const std::exception& E) {
    Log.d("<WARNING> FMOD: freeing the audio manager's items failed: %s", std::string(E.what()));
  }
  // The system is released after its items and before the library is unloaded.
  FSystem.reset();
  if (FFMOD) {
    try {
      UnloadFMODLibrary(FFMOD);
    } catch (const std::exception& E) {
      Log.d("<WARNING> FMOD: unloading the library failed: %s", std::string(E.what()));
    }
    // Zeroed so the handle is not used again.
    FFMOD = 0;
  }
}

void TVantrelFMODAudioManager::Loaded() {
  TFmxObject::Loaded();
  // Auto-start sounds play once the component has finished loading from its stream, and never in
  // the designer.
  if (!IsDesigning()) PlayAutoStartSounds();
}

void TVantrelFMODAudioManager::SetSounds(TVantrelFMODSoundCollection* AValue) {
  TLock L(FLock);
  // Copies AValue's items into the owned collection under the lock; AValue is not taken.
  FSounds->Assign(AValue);
}

void TVantrelFMODAudioManager::SetChannelGroups(TVantrelFMODChannelGroupCollection* AValue) {
  TLock L(FLock);
  FChannelGroups->Assign(AValue);
}

void TVantrelFMODAudioManager::SetListenerPosition(TPosition3D* AValue) {
  TLock L(FLock);
  FListenerPosition->Assign(AValue);
}

void TVantrelFMODAudioManager::SetListenerVelocity(TPosition3D* AValue) {
  TLock L(FLock);
  FListenerVelocity->Assign(AValue);
}

void TVantrelFMODAudioManager::SetListenerForward(TPosition3D* AValue) {
  TLock L(FLock);
  FListenerForward->Assign(AValue);
}

void TVantrelFMODAudioManager::SetListenerUp(TPosition3D* AValue) {
  TLock L(FLock);
  FListenerUp->Assign(AValue);
}

void TVantrelFMODAudioManager::SetListenerTarget(TControl3D* AValue) {
  if (AValue == FListenerTarget) {
    // Setting the same target again only re-applies the timer's enabled state.
    FListenerUpdater->SetEnabled(AValue != nullptr);
    return;
  }
  // The timer reads the target: a target that goes away must be forgotten, whoever owns it.
  if (FListenerTarget) RemoveFreeNotification(FListenerTarget);
  FListenerTarget = AValue;
  if (AValue) FreeNotification(AValue);
  // The timer runs only while there is a target to follow.
  FListenerUpdater->SetEnabled(AValue != nullptr);
}

void TVantrelFMODAudioManager::SetListenerUpdateInterval(int32_t AValue) {
  TLock L(FLock);
  FListenerUpdateInterval = AValue;
  // A zero or negative interval reaches the timer as 0 (for example, -5 becomes 0), while the
  // property keeps the value as given.
  FListenerUpdater->SetInterval(AValue > 0 ? uint32_t(AValue) : 0);
}

void TVantrelFMODAudioManager::Notification(TComponent* AComponent, TOperation AOperation) {
  TFmxObject::Notification(AComponent, AOperation);
  // When the target is freed, the timer stops before the pointer is cleared, so no tick reads a
  // freed control.
  if (AOperation == opRemove && AComponent && AComponent == FListenerTarget) {
    FListenerUpdater->SetEnabled(false);
    FListenerTarget = nullptr;
  }
}

bool TVantrelFMODAudioManager::IsPlaying() const {
  TLock L(FLock);
  // True when the system reports at least one playing channel; false without a system.
  return FSystem && FSystem->ChannelsPlaying().Channels > 0;
}

void TVantrelFMODAudioManager::Update() {
  TLock L(FLock);
  // Runs the system's update step; without a system it does nothing.
  if (FSystem) FSystem->Update();
}

std::shared_ptr<TVantrelFMODSound> TVantrelFMODAudioManager::GetSoundRef(int32_t AIndex) {
  TLock L(FLock);
  // An index out of range returns null, so PlaySound with such an index starts nothing.
  if (AIndex < 0 || AIndex >= FSounds->Count()) return nullptr;
  return FSounds->Items(AIndex)->Reference();
}

std::shared_ptr<TVantrelFMODChannelGroup> TVantrelFMODAudioManager::GetChannelGroupRef(const std::string& AIndex) const {
  // Groups are found by display name. An empty name finds none, and when names repeat, the first
  // group with that name wins.
  if (AIndex.empty()) return nullptr;
  TLock L(FLock);
  for (int I = 0; I < FChannelGroups->Count(); ++I) {
    TVantrelFMODChannelGroupItem* LItem = FChannelGroups->Items(I);
    if (LItem->DisplayName() == AIndex) return LItem->Reference();
  }
  return nullptr;
}

void TVantrelFMODAudioManager::ClearSounds() {
  TLock L(FLock);
  FSounds->Clear();
}

std::shared_ptr<TVantrelFMODSound> TVantrelFMODAudioManager::LoadSoundFromFile(const std::string& AFilename) {
  TLock L(FLock);
  // The item is added even without a system; its reference is then null, and so is the result, but
  // the file name stays listed in Sounds.
  TVantrelFMODSoundItem* LItem = FSounds->Add();
  LItem->SetFileName(AFilename);
  if (FSystem) LItem->FReference = TVantrelFMODSound::CreateFromFile(FSystem, AFilename, FMOD_DEFAULT, nullptr);
  return LItem->FReference;
}

// Takes no lock itself; both LoadSoundFromStream overloads call it with the lock held.
TVantrelFMODSoundItem* TVantrelFMODAudioManager::AddStreamItem() {
  TVantrelFMODSoundItem* LItem = FSounds->Add();
  // Stream sounds have no file, so the item is named "Sound" plus its index, for example "Sound3"
  // for the fourth item.
  LItem->SetFileName(Format("Sound%d", LItem->Index()));
  return LItem;
}

std::shared_ptr<TVantrelFMODSound> TVantrelFMODAudioManager::LoadSoundFromStream(TStream& AStream) {
  TLock L(FLock);
  TVantrelFMODSoundItem* LItem = AddStreamItem();
  if (FSystem)
    LItem->FReference =
        TVantrelFMODSound::CreateFromStream(FSystem, AStream, FMOD_CREATESTREAM | FMOD_OPENMEMORY, nullptr);
  return LItem->FReference;
}

std::shared_ptr<TVantrelFMODSound> TVantrelFMODAudioManager::LoadSoundFromStream(TMemoryStream& AMemStream) {
  TLock L(FLock);
  TVantrelFMODSoundItem* LItem = AddStreamItem();
  if (FSystem)
    LItem->FReference =
        TVantrelFMODSound::CreateFromStream(FSystem, AMemStream, FMOD_CREATESTREAM | FMOD_OPENMEMORY, nullptr);
  return LItem->FReference;
}

TVantrelFMODSoundItem* TVantrelFMODAudioManager::GetSoundItem(const std::shared_ptr<TVantrelFMODSound>& AHandle) {
  // Items are matched by shared-pointer identity, not by file name; a null handle finds nothing.
  if (!AHandle) return nullptr;
  TLock L(FLock);
  for (int I = 0; I < FSounds->Count(); ++I)
    if (FSounds->Items(I)->Reference() == AHandle) return FSounds->Items(I);
  return nullptr;
}

std::shared_ptr<TVantrelFMODChannel> TVantrelFMODAudioManager::PlaySound(
    int32_t AIndex, const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup, bool APaused) {
  // Resolves the index to a sound under the lock, then plays it outside the lock.
  return PlaySound(GetSoundRef(AIndex), AChannelGroup, APaused);
}

std::shared_ptr<TVantrelFMODChannel> TVantrelFMODAudioManager::PlaySound(
    const std::shared_ptr<TVantrelFMODSound>& AHandle, const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup,
    bool APaused) {
  // Returns null, and plays nothing, without a sound or a system; a null group is passed on to the
  // system as is.
  if (!AHandle || !FSystem) return nullptr;
  return FSystem->PlaySoundWithChannel(AHandle, AChannelGroup, APaused);
}

void TVantrelFMODAudioManager::Stop(const std::shared_ptr<TVantrelFMODChannel>& AChannel) {
  if (AChannel) AChannel->Stop();
}

void TVantrelFMODAudioManager::Pause(const std::shared_ptr<TVantrelFMODChannel>& AChannel) {
  // Toggles pause: a paused channel resumes and a playing one pauses.
  if (AChannel) AChannel->SetPaused(!AChannel->Paused());
}

void TVantrelFMODAudioManager::StopAllChannels() {
  if (FSystem) FSystem->MasterChannelGroup()->Stop();
}

void TVantrelFMODAudioManager::Set3DListener(const TVantrelFMOD3DListenerAttr& AAttr, int32_t AIndex) {
  // In the designer, or without a system, the attributes are not sent.
  if (IsDesigning() || !FSystem) return;
  FSystem->Set3DListenerAttributes(AIndex, AAttr);
}

void TVantrelFMODAudioManager::UpdateListener(TObject*) {
  TLock L(FLock);
  // All four vectors are read again, whichever one changed, and sent as listener 0.
  F3DListener = TVantrelFMOD3DListenerAttr(FListenerPosition->Point(), FListenerVelocity->Point(),
                                           FListenerForward->Point(), FListenerUp->Point());
  Set3DListener(F3DListener, 0);
}

void TVantrelFMODAudioManager::DoListenerTimer(TObject*) {
  if (!FListenerTarget) return;
  // Only the position follows the target; velocity, forward and up keep their current values.
  FListenerPosition->SetPoint(FListenerTarget->AbsolutePosition());
  UpdateListener(this);
}

void TVantrelFMODAudioManager::PlayAutoStartSounds() {
  // An OnPlay handler may remove sounds or free the manager: the sounds are taken under
  // the lock, and each plays outside it while it and the manager are still there.
  std::vector<TVantrelFMODSoundItem*> LSounds;
  {
    TLock L(FLock);
    // The pointers are copied, so handlers can change the collection without disturbing the walk.
    for (int I = 0; I < FSounds->Count(); ++I) LSounds.push_back(FSounds->Items(I));
  }
  TWatchedList(LSounds).ForEach(TAlive(FLifeToken), [](TVantrelFMODSoundItem* AItem) {
    // Only items with AutoStart set play, each through its own Play.
    if (AItem->AutoStart()) AItem->Play();
  });
}

std::shared_ptr<TVantrelFMODChannelGroup> TVantrelFMODAudioManager::AddChannelGroup(const std::string& AName) {
  TLock L(FLock);
  TVantrelFMODChannelGroupItem* LItem = FChannelGroups->Add();
  LItem->SetDisplayName(AName);
  // Without a system, the item is kept with a null reference and null is returned.
  if (FSystem) LItem->FReference = FSystem->CreateChannelGroup(AName);
  return LItem->Reference();
}

void TVantrelFMODAudioManager::RemoveChannelGroup(const std::shared_ptr<TVantrelFMODChannelGroup>& AHandle) {
  if (!AHandle) return;
  TLock L(FLock);
  // Deleting the item drops its reference to the library group; a handle that is not in the list
  // is ignored.
  if (TVantrelFMODChannelGroupItem* LItem = GetChannelGroupItem(AHandle)) FChannelGroups->Delete(LItem->Index());
}

void TVantrelFMODAudioManager::ClearChannelGroups() {
  TLock L(FLock);
  FChannelGroups->Clear();
}

TVantrelFMODChannelGroupItem* TVantrelFMODAudioManager::GetChannelGroupItem(
    const std::shared_ptr<TVantrelFMODChannelGroup>& AHandle) const {
  // Items are matched by shared-pointer identity; a null handle finds nothing.
  if (!AHandle) return nullptr;
  TLock L(FLock);
  for (int I = 0; I < FChannelGroups->Count(); ++I)
    if (FChannelGroups->Items(I)->Reference() == AHandle) return FChannelGroups->Items(I);
  return nullptr;
}

// ---------------------------------------------------------------------------

void InitializeAudioManager() {
  // Registers the effect, sound, channel-group and manager classes so streamed forms can create
  // them by name.
  RegisterClasses({TVantrelFMODEffectSetting::ClassInfo(), TVantrelFMODEffectSettings::ClassInfo(),
                   TVantrelFMODEffectItem::ClassInfo(), TVantrelFMODEffectCollection::ClassInfo(),
                   TVantrelFMODSoundItem::ClassInfo(), TVantrelFMODSoundCollection::ClassInfo(),
                   TVantrelFMODChannelGroupItem::ClassInfo(), TVantrelFMODChannelGroupCollection::ClassInfo(),
                   TVantrelFMODAudioManager::ClassInfo()});
}

void FinalizeAudioManager() {
  // Unregistered in the reverse order of registration.
  UnRegisterClass(TVantrelFMODAudioManager::ClassInfo());
  UnRegisterClass(TVantrelFMODChannelGroupCollection::ClassInfo());
  UnRegisterClass(TVantrelFMODChannelGroupItem::ClassInfo());
  UnRegisterClass(TVantrelFMODSoundCollection::ClassInfo());
  UnRegisterClass(TVantrelFMODSoundItem::ClassInfo());
  UnRegisterClass(TVantrelFMODEffectCollection::ClassInfo());
  UnRegisterClass(TVantrelFMODEffectItem::ClassInfo());
  UnRegisterClass(TVantrelFMODEffectSettings::ClassInfo());
  UnRegisterClass(TVantrelFMODEffectSetting::ClassInfo());
}

}  // namespace vantrel
