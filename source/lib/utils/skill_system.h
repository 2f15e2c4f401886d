// The skill system: a non-visual component keeping a game's skill tree. Skill groups
// hold skills, and a skill holds the skills it leads to. A skill has a level and a
// value; levelling it up takes a set time and runs as a levelling process that a
// thread of the system watches and completes on the main thread. A skill at its
// maximum level passes its activation on to a destination skill instead. Names are
// localized; the system reads and writes an XML file (".ssf" assets).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/utils/language.h"
#include "platform/fmx/classes.h"
#include "platform/fmx/types.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/threads.h"
#include "platform/rtl/value.h"

namespace vantrel {

class TStream;
class TEnumTypeInfo;
class TVx_XmlElement;
class TVantrelSkill;
class TVantrelSkillCollection;
class TVantrelSkillGroup;
class TVantrelSkillSystem;

enum class TVantrelSkillLevelInterpolation : uint8_t {
  LinearInterpolation,
  LogarithmicInterpolation,
  ExponentialInterpolation,
  ExponentialMinus1Interpolation,
};
const TEnumTypeInfo* GetTypeInfo(const TVantrelSkillLevelInterpolation*);

// "<prefix><separator><0..9999>".
std::string GetRandomName(std::string_view APrefix, std::string_view ASeparator);

// ---------------------------------------------------------------------------
// Collections.

class TVantrelCustomSkillCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  // The owning system (EInvalidCast when the owner is something else).
  virtual TVantrelSkillSystem* SkillSystem() const;
  // Every child element adds an entity of the item class, which reads it.
  virtual void FromXml(TVx_XmlElement* ANode);
  virtual TVx_XmlElement* ToXml(std::string_view ATagName, TVx_XmlElement* AParent);
};

// The skills of a group or of a skill.
class TVantrelSkillCollection : public TVantrelCustomSkillCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelSkillSystem* SkillSystem() const override;
  virtual TVantrelSkillGroup* Group() const;
  TVantrelSkill* Items(int AIndex) const;
};

class TVantrelSkillGroupCollection : public TVantrelCustomSkillCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelSkillGroup* Items(int AIndex) const;
};

// ---------------------------------------------------------------------------
// Groups and skills.

class TVantrelCustomSkillEntity : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TCollection* ACollection) override;

  const TGUID& GUID() const { return FGUID; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue) { FEnabled = AValue; }
  TVantrelLanguageMap& NameMap() { return FNameMap; }
  const TVantrelLanguageMap& NameMap() const { return FNameMap; }
  // The name in the system's current language ("" when there is none).
  virtual std::string Name() const;
  virtual void SetName(const std::string& AValue);
  virtual std::string GetNames(std::string_view AIndex) const;
  // An empty text removes the language's entry.
  virtual void SetNames(std::string_view AIndex, const std::string& AValue);
  int32_t Icon() const { return FIcon; }
  void SetIcon(int32_t AValue) { FIcon = AValue; }
  const TPointF& Position() const { return FPosition; }
  void SetPosition(const TPointF& AValue) { FPosition = AValue; }
  virtual TVantrelSkillSystem* SkillSystem() const;
  // Entities keep no display name of their own.
  void SetDisplayName(const std::string&) override {}

  // The element name of the class ("group", "skill").
  virtual std::string GetIdentifier() const = 0;
  virtual void FromXml(TVx_XmlElement* ANode);
  virtual TVx_XmlElement* ToXml(TVx_XmlElement* AParent);
  void Assign(TPersistent* ASource) override;

 protected:
  virtual void FromXmlChild(TVx_XmlElement* ANode);
  // Entities read from a file take the identity written there.
  void SetGUID(const TGUID& AValue) { FGUID = AValue; }

 private:
  TGUID FGUID;
  bool FEnabled = true;
  TVantrelLanguageMap FNameMap;
  int32_t FIcon = -1;
  TPointF FPosition;
};

class TVantrelSkillGroup : public TVantrelCustomSkillEntity {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TCollection* ACollection) override;
  void BeforeDestruction() override;

  TVantrelSkillCollection* Skills() const { return FSkills.get(); }
  void SetSkills(TVantrelSkillCollection* AValue);
  std::string GetIdentifier() const override { return "group"; }

  virtual TVantrelSkill* AddSkill();
  // The first direct child whose name in the current language is ASkillName.
  virtual TVantrelSkill* FindSkillByName(std::string_view ASkillName) const;
  // The skill with that GUID among the descendants, depth first.
  virtual TVantrelSkill* FindSkillByGUID(const TGUID& AGUID) const;
  // The activated direct children by their name in the current language (their GUID
  // text when they have none); AMap is made when null (the caller owns it).
  virtual void GetActivatedSkills(TDictionary<std::string, TVantrelSkill*>*& AMap) const;

  void Assign(TPersistent* ASource) override;
  TVx_XmlElement* ToXml(TVx_XmlElement* AParent) override;

 protected:
  void FromXmlChild(TVx_XmlElement* ANode) override;

 private:
  TObjectPtr<TVantrelSkillCollection> FSkills;
};

class TVantrelSkillProcess;

class TVantrelSkill : public TVantrelSkillGroup {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TCollection* ACollection) override;
  // No levelling process keeps a skill that goes.
  void BeforeDestruction() override;

  bool Activated() const { return FActivated; }
  void SetActivated(bool AValue) { FActivated = AValue; }
  float Value() const { return FValue; }
  void SetValue(float AValue) { FValue = AValue; }
  float Factor() const { return FFactor; }
  void SetFactor(float AValue) { FFactor = AValue; }
  TVantrelSkillLevelInterpolation Interpolation() const { return FInterpolation; }
  void SetInterpolation(TVantrelSkillLevelInterpolation AValue) { FInterpolation = AValue; }
  int32_t Level() const { return FLevel; }
  void SetLevel(int32_t AValue) { FLevel = AValue; }
  int32_t MaxLevel() const { return FMaxLevel; }
  void SetMaxLevel(int32_t AValue) { FMaxLevel = AValue; }
  int32_t LevelingTime() const { return FLevelingTime; }
  void SetLevelingTime(int32_t AValue) { FLevelingTime = AValue; }
  const TValue& Data() const { return FData; }
  void SetData(const TValue& AValue) { FData = AValue; }
  virtual TVantrelSkillGroup* Group() const;
  std::string GetIdentifier() const override { return "skill"; }

  // The level is reached (MaxLevel 0 at once, a negative one never) and ADest can
  // take the activation.
  bool CanAdvanceTo(const TVantrelSkill* ADest) const;
  // Sets level and value; passes the activation on when CanAdvanceTo(ADest).
  virtual bool CompleteLeveling(int32_t ALevel, float AValue, TVantrelSkill* ADest);
  virtual void ApplyProcess(const TVantrelSkillProcess& AProcess);
  virtual float ComputeLevelValue(int32_t ALevel, float AValue, float AFactor) const;
  // Towards the first child skill (or none).
  virtual TVantrelSkillProcess* StartLevelingUp();
  // Passes the activation on at once when the level is reached (none is returned);
  // otherwise hands a process to the system's levelling thread and returns it.
  virtual TVantrelSkillProcess* StartLevelingUp(TVantrelSkill* ADest);

  void Assign(TPersistent* ASource) override;
  TVx_XmlElement* ToXml(TVx_XmlElement* AParent) override;

 protected:
  void FromXmlChild(TVx_XmlElement* ANode) override;

 private:
  bool FActivated = false;
  float FValue = 1;
  float FFactor = 1;
  TVantrelSkillLevelInterpolation FInterpolation = TVantrelSkillLevelInterpolation::LinearInterpolation;
  int32_t FLevel = 0;
  int32_t FMaxLevel = 0;
  int32_t FLevelingTime = 1000;
  TValue FData;
};

// ---------------------------------------------------------------------------
// Levelling.

// One levelling step of one skill.
class TVantrelSkillProcess : public TObject {
 public:
  TVantrelSkillProcess(TVantrelSkill* ASkill, TVantrelSkill* ADestination, int32_t ATotalTime, int32_t AToLevel,
                       float ANewValue);

  TVantrelSkill* Skill() const { return FSkill; }
  TVantrelSkill* Destination() const { return FDestination; }
  int32_t ToLevel() const { return FToLevel; }
  float NewValue() const { return FNewValue; }
  // Milliseconds of the thread class's tick count; 0 while not started.
  int64_t StartTime() const { return FStartTime.load(std::memory_order_acquire); }
  int32_t TotalTime() const { return FTotalTime; }
  bool IsStarted() const { return StartTime() > 0; }
  bool IsElapsed() const;
  virtual void Start();
  // Raises "failed to load leveling process - skill not found" ("destination not
  // found") when the system has no skill of the GUID written.
  virtual void FromXml(TVantrelSkillSystem* ASkillSystem, TVx_XmlElement* ANode);
  virtual TVx_XmlElement* ToXml(TVx_XmlElement* AParent) const;

 private:
  friend class TVantrelSkillProcessThread;
  TVantrelSkill* FSkill;
  TVantrelSkill* FDestination;
  int32_t FTotalTime;
  int32_t FToLevel;
  float FNewValue;
  // Written by the levelling thread, read by savers on the main thread.
  std::atomic<int64_t> FStartTime{0};
};

// Watches the levelling processes: each pass starts the new ones and hands the
// elapsed ones to the main thread, which applies them to their skills.
class TVantrelSkillProcessThread : public TThread {
 public:
  // Runs at once unless ASuspended.
  explicit TVantrelSkillProcessThread(bool ASuspended);
  ~TVantrelSkillProcessThread() override;

  // The processes; the list owns them.
  TThreadList<std::unique_ptr<TVantrelSkillProcess>>& Processes() { return FProcesses; }
  virtual void AddProcess(TVantrelSkillProcess* AProcess);
  virtual void ClearProcesses();
  // Drops the processes of a skill and the references to it as a destination.
  void ForgetSkill(const TVantrelSkill* ASkill);
  // Milliseconds between passes: 500.
  uint32_t PassInterval() const { return FPassInterval.load(); }
  void SetPassInterval(uint32_t AValue) { FPassInterval.store(AValue); }

 protected:
  void Execute() override;

 private:
  // On the main thread: applies those of AElapsed that are still listed.
  void ApplyElapsed(const std::vector<TVantrelSkillProcess*>& AElapsed);

  TThreadList<std::unique_ptr<TVantrelSkillProcess>> FProcesses;
  std::atomic<uint32_t> FPassInterval{500};
};

// ---------------------------------------------------------------------------
// The component.

class TVantrelSkillSystem : public TComponent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;
  // Ends the levelling thread first, then releases the groups.
  void BeforeDestruction() override;

  int32_t Language() const { return FLanguage; }
  void SetLanguage(int32_t AValue) { FLanguage = AValue; }
  TVantrelSkillGroupCollection* Groups() const { return FGroups.get(); }
  void SetGroups(TVantrelSkillGroupCollection* AValue);
  const TPointF& Position() const { return FPosition; }
  void SetPosition(const TPointF& AValue) { FPosition = AValue; }
  TVantrelSkillProcessThread* Leveling() const { return FLeveling.get(); }

  virtual void SaveToStream(TStream& AStream);
  virtual void SaveToFile(const std::string& AFilename);
  // Adds the groups and processes of a skill file (to those held).
  virtual void LoadFromStream(TStream& AStream);
  // A missing file does nothing.
  virtual void LoadFromFile(const std::string& AFilename);
  // The language name of Language.
  virtual std::string GetCurrentLanguageId() const { return GetLanguageName(FLanguage); }
  virtual TVantrelSkillGroup* AddGroup();
  // Takes the group out without destroying it: the caller owns it afterwards, frees
  // it or puts it into a collection again (the inventory's rule too: an object taken
  // out of a gameplay component by its pointer is the caller's).
  virtual void RemoveGroup(TVantrelSkillGroup* AGroup);
  // Any skill of any group, nested ones included.
  virtual TVantrelSkill* FindSkillByGUID(const TGUID& AGUID) const;

 private:
  int32_t FLanguage = 0;
  TObjectPtr<TVantrelSkillGroupCollection> FGroups;
  TPointF FPosition;
  std::unique_ptr<TVantrelSkillProcessThread> FLeveling;
};

void InitializeSkillSystem();
void FinalizeSkillSystem();

}  // namespace vantrel
