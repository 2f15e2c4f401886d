// The audio manager controller: maps hot keys, qualified by the character states in
// force, to sounds of an audio manager. The application, or a character controller
// that links it as its AudioManagerController, calls DispatchSound with the hot key
// that fired and the current states; the first mapping that fits plays its sound on
// the master group. The channel started last for each sound is kept, so that a
// handler can keep a sound from starting again while it still plays. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lib/input/controller_input_character.h"
#include "lib/input/controller_input_types.h"
#include "lib/utils/life_token.h"
#include "platform/fmx/classes.h"
#include "platform/fmx/types3d.h"
#include "platform/rtl/containers.h"

namespace vantrel {

class TVantrelFMODAudioManager;
class TVantrelFMODChannel;
class TVantrelAudioMapItem;

enum TVantrelAudioMapKind : uint8_t { HotKeyMap, CoordinatesMap };
const TEnumTypeInfo* GetTypeInfo(const TVantrelAudioMapKind*);

// True skips the mapping whose sound still plays on AChannel.
using TOnAudioManagerControllerChannelQuery =
    std::function<bool(TObject* ASender, const std::shared_ptr<TVantrelFMODChannel>& AChannel)>;
using TOnAudioManagerControllerChannelNotify = std::function<void(
    TObject* ASender, TVantrelAudioMapItem* AItem, const std::shared_ptr<TVantrelFMODChannel>& AChannel)>;

class TVantrelAudioMapItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Assign(TPersistent* ASource) override;
  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override { FName = AValue; }
  // "Coords": the position of a coordinates mapping, as three numbers.
  void DefineProperties(TFiler& AFiler) override;

  TVantrelAudioMapKind Kind() const { return FKind; }
  void SetKind(TVantrelAudioMapKind AValue) { FKind = AValue; }
  // The index of the sound in the manager's Sounds.
  int32_t SoundID() const { return FSoundID; }
  void SetSoundID(int32_t AValue) { FSoundID = AValue; }
  TVantrelCharacterControllerHotKey HotKey() const { return FHotKey; }
  void SetHotKey(TVantrelCharacterControllerHotKey AValue) { FHotKey = AValue; }
  // States that must all be in force; none fits any states.
  TVantrelCharacterControllerStates States() const { return FStates; }
  void SetStates(TVantrelCharacterControllerStates AValue) { FStates = AValue; }
  const TPoint3D& Coords() const { return FCoords; }
  void SetCoords(const TPoint3D& AValue) { FCoords = AValue; }
  float Radius() const { return FRadius; }
  void SetRadius(float AValue) { FRadius = AValue; }
  const TLifeToken& LifeToken() const { return FLifeToken; }

 private:
  TLifeToken FLifeToken;
  std::string FName;
  TVantrelAudioMapKind FKind = HotKeyMap;
  int32_t FSoundID = 0;
  TVantrelCharacterControllerHotKey FHotKey = UnknownHotKey;
  TVantrelCharacterControllerStates FStates;
  TPoint3D FCoords;
  float FRadius = 0;
};

class TVantrelAudioMap : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelAudioMapItem* Items(int AIndex) const { return static_cast<TVantrelAudioMapItem*>(TCollection::Items(AIndex)); }
  TVantrelAudioMapItem* Add() { return static_cast<TVantrelAudioMapItem*>(TCollection::Add()); }
};

class TVantrelAudioManagerController : public TComponent, public IVantrelCharacterSoundDispatcher {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void AfterConstruction() override;
  ~TVantrelAudioManagerController() override;

  // Not owned; forgotten when it goes away, whoever owns it.
  TVantrelFMODAudioManager* AudioManager() const { return FAudioManager; }
  void SetAudioManager(TVantrelFMODAudioManager* AValue);
  TVantrelAudioMap* Map() const { return FMap.get(); }
  virtual void SetMap(TVantrelAudioMap* AValue);

  TOnAudioManagerControllerChannelQuery OnChannelQuery;
  TOnAudioManagerControllerChannelNotify OnPlayback;
  TOnAudioManagerControllerChannelNotify OnAddToPlaylist;

  virtual TVantrelAudioMapItem* AddHotKeyMapping(const std::string& AName, int32_t ASoundID,
                                                 TVantrelCharacterControllerHotKey AHotKey,
                                                 TVantrelCharacterControllerStates AStates);
  // Kept and streamed; DispatchSound plays no coordinates mapping.
  virtual TVantrelAudioMapItem* AddCoordinateMapping(const std::string& AName, int32_t ASoundID,
                                                     const TPoint3D& ACoord, float ARadius);
  // Plays the sound of the first hot-key mapping of AHotKey whose states are all in
  // AStates; a mapping whose last channel still plays is passed over when
  // OnChannelQuery says so. At most one sound starts. A3DPos is not used.
  void DispatchSound(TVantrelCharacterControllerHotKey AHotKey, TVantrelCharacterControllerStates AStates,
                     const TPoint3D& A3DPos) override;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  TLifeToken FLifeToken;
  TVantrelFMODAudioManager* FAudioManager = nullptr;
  TDictionary<int32_t, std::shared_ptr<TVantrelFMODChannel>> FChannelMap;
  TObjectPtr<TVantrelAudioMap> FMap;
};

void InitializeAudioManagerController();
void FinalizeAudioManagerController();

}  // namespace vantrel
