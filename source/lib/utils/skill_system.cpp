// The skill system: groups, skills, levelling on the system's own thread, and the
// skill file.
#include "lib/utils/skill_system.h"

#include <cmath>

#include "lib/utils/parameters.h"
#include "lib/xml/document.h"
#include "platform/fmx/record_types.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// Unit name passed to every class registration in this file, so all five registered classes report
// the same unit.
constexpr char SkillSystemUnit[] = "Vantrel.Utils.SkillSystem";

// A child element holding a typed value as its text.
void ValueElement(TVx_XmlElement* AParent, std::string_view AName, const TValue& AValue) {
  // The element keeps the value's type, and TVantrelSkill::FromXmlChild reads it back by element
  // name with AsBoolean, AsSingle or AsInteger.
  VxAddElement(AParent, AName)->setValue(AValue);
}


}  // namespace

// The name is the prefix, the separator and a number from Random(10000), e.g. "Group-" followed by
// that number. Two calls can give the same name, which is why TVantrelSkillSystem::Construct
// retries on a clash.
std::string GetRandomName(std::string_view APrefix, std::string_view ASeparator) {
  return std::string(APrefix) + std::string(ASeparator) + IntToStr(Random(10000));
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelSkillLevelInterpolation*) {
  static const TEnumTypeInfo LInfo("TVantrelSkillLevelInterpolation",
                                   {"LinearInterpolation", "LogarithmicInterpolation", "ExponentialInterpolation",
                                    "ExponentialMinus1Interpolation"},
                                   sizeof(TVantrelSkillLevelInterpolation));
  return &LInfo;
}

// ---------------------------------------------------------------------------
// Collections

TClass TVantrelCustomSkillCollection::ClassInfo() {
  // Built once, on first use, as a function-local static, with TOwnedCollection as the parent
  // class.
  static const TClass LInfo = TClassBuilder<TVantrelCustomSkillCollection>("TVantrelCustomSkillCollection", SkillSystemUnit,
                                                                           TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelSkillSystem* TVantrelCustomSkillCollection::SkillSystem() const {
  // Only a collection owned directly by a skill system passes this cast; any other owner raises an
  // invalid cast rather than returning null.
  auto* LSystem = dynamic_cast<TVantrelSkillSystem*>(GetOwner());
  if (!LSystem) RaiseInvalidCast();
  return LSystem;
}

void TVantrelCustomSkillCollection::FromXml(TVx_XmlElement* ANode) {
  // A null node or a node without children loads nothing. Each child of the default kind becomes a
  // new item appended after those already present; existing items are not cleared.
  if (!ANode || !ANode->nodes()) return;
  for (TVx_XmlElement* LChild : *ANode->nodes())
    if (LChild->kind() == vxDefault) static_cast<TVantrelCustomSkillEntity*>(Add())->FromXml(LChild);
}

TVx_XmlElement* TVantrelCustomSkillCollection::ToXml(std::string_view ATagName, TVx_XmlElement* AParent) {
  // Each item writes its own element under the new ATagName wrapper, in collection order, and the
  // wrapper is returned.
  TVx_XmlElement* LNode = VxAddElement(AParent, ATagName);
  for (int I = 0; I < Count(); ++I) static_cast<TVantrelCustomSkillEntity*>(Items(I))->ToXml(LNode);
  return LNode;
}

TClass TVantrelSkillCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelSkillCollection>("TVantrelSkillCollection", SkillSystemUnit,
                                                                     TVantrelCustomSkillCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

// Delegates to the owning group, so this raises whenever Group() finds an owner that is not a
// group.
TVantrelSkillSystem* TVantrelSkillCollection::SkillSystem() const { return Group()->SkillSystem(); }

TVantrelSkillGroup* TVantrelSkillCollection::Group() const {
  // A TVantrelSkill passes this cast as well, because it derives from TVantrelSkillGroup; that is
  // how nested skill collections find their owning skill.
  auto* LGroup = dynamic_cast<TVantrelSkillGroup*>(GetOwner());
  if (!LGroup) RaiseInvalidCast();
  return LGroup;
}

TVantrelSkill* TVantrelSkillCollection::Items(int AIndex) const {
  // The unchecked cast holds because TVantrelSkillGroup::Construct creates this collection with
  // TVantrelSkill's class info.
  return static_cast<TVantrelSkill*>(TCollection::Items(AIndex));
}

TClass TVantrelSkillGroupCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelSkillGroupCollection>(
                                  "TVantrelSkillGroupCollection", SkillSystemUnit, TVantrelCustomSkillCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelSkillGroup* TVantrelSkillGroupCollection::Items(int AIndex) const {
  // The unchecked cast holds because TVantrelSkillSystem::Construct creates this collection with
  // TVantrelSkillGroup's class info.
  return static_cast<TVantrelSkillGroup*>(TCollection::Items(AIndex));
}

// ---------------------------------------------------------------------------
// TVantrelCustomSkillEntity

TClass TVantrelCustomSkillEntity::ClassInfo() {
  using T = TVantrelCustomSkillEntity;
  // The declared defaults (Enabled true, Icon -1) match what Construct sets. Position has no
  // default, so it is always streamed.
  static const TClass LInfo = TClassBuilder<T>("TVantrelCustomSkillEntity", SkillSystemUnit, TCollectionItem::ClassInfo())
                                  .Property("Enabled", &T::Enabled, &T::SetEnabled)
                                  .Default(true)
                                  .Property("Icon", &T::Icon, &T::SetIcon)
                                  .Default(int32_t(-1))
                                  .Property("Position", &T::Position, &T::SetPosition)
                                  .Build();
  return LInfo;
}

void TVantrelCustomSkillEntity::Construct(TCollection* ACollection) {
  TCollectionItem::Construct(ACollection);
  // Every new entity gets a fresh GUID. FindSkillByGUID and the saved levelling processes identify
  // skills by it.
  FGUID = TGUID::NewGuid();
  FIcon = -1;
  FEnabled = true;
}

TVantrelSkillSystem* TVantrelCustomSkillEntity::SkillSystem() const {
  auto* LCollection = dynamic_cast<TVantrelCustomSkillCollection*>(Collection());
  // Returns null for an entity outside any skill collection. Inside one, the collection's own
  // SkillSystem may still raise.
  return LCollection ? LCollection->SkillSystem() : nullptr;
}

static std::string CurrentLanguage(const TVantrelCustomSkillEntity& AEntity) {
  // This is the key into the name map: the system's current language id, or GetLanguageName(0)
  // when there is no system.
  const TVantrelSkillSystem* LSystem = AEntity.SkillSystem();
  return LSystem ? LSystem->GetCurrentLanguageId() : GetLanguageName(0);
}

// Empty when no name is stored for the current language.
std::string TVantrelCustomSkillEntity::Name() const { return GetNames(CurrentLanguage(*this)); }

void TVantrelCustomSkillEntity::SetName(const std::string& AValue) {
  // Unlike SetNames, an empty value is stored here rather than removing the entry.
  FNameMap.AddOrSetValue(CurrentLanguage(*this), AValue);
}

std::string TVantrelCustomSkillEntity::GetNames(std::string_view AIndex) const {
  const std::string* LName = FNameMap.Find(AIndex);
  return LName ? *LName : std::string();
}

void TVantrelCustomSkillEntity::SetNames(std::string_view AIndex, const std::string& AValue) {
  // An empty value removes the entry, so GetNames then returns an empty string, as it does for a
  // language that never had a name.
  if (AValue.empty())
    FNameMap.Remove(AIndex);
  else
    FNameMap.AddOrSetValue(std::string(AIndex), AValue);
}

// A source that is not an entity goes to the base Assign. An entity source copies its GUID too, so
// the copy and the source then share one GUID, and FindSkillByGUID returns whichever it meets
// first.
void TVantrelCustomSkillEntity::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelCustomSkillEntity*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  FGUID = LSource->FGUID;
  FEnabled = LSource->FEnabled;
  FNameMap.Assign(&LSource->FNameMap);
  FIcon = LSource->FIcon;
  FPosition = LSource->FPosition;
}

TVx_XmlElement* TVantrelCustomSkillEntity::ToXml(TVx_XmlElement* AParent) {
  // The element is named by GetIdentifier. Subclasses append their children to the node returned
  // here, after the names.
  TVx_XmlElement* LNode = VxAddElement(AParent, GetIdentifier());
  LNode->addAttribute("guid", FGUID.ToString());
  LNode->addAttribute("id", DisplayName());
  LNode->addAttribute("enabled", FEnabled);
  LNode->addAttribute("icon", FIcon);
  LNode->addAttribute("position", PointToText(FPosition));
  FNameMap.ToXml("name", true, LNode);
  return LNode;
}

void TVantrelCustomSkillEntity::FromXml(TVx_XmlElement* ANode) {
  // Attributes are read only when there are any. Each missing attribute leaves its field
  // unchanged.
  if (ANode->attributes() && ANode->attributes()->Count() > 0) {
    if (const std::string* LGuid = ANode->attributeRawPtr("guid")) FGUID = TGUID::Create(*LGuid);
    if (ANode->findAttribute("id")) SetDisplayName(ANode->attribute("id"));
    TValue LValue;
    if (ANode->getAttribute("enabled", LValue)) FEnabled = LValue.AsBoolean();
    if (ANode->getAttribute("icon", LValue)) FIcon = LValue.AsInteger();
    if (const std::string* LPosition = ANode->attributeRawPtr("position")) FPosition = PointFromText(*LPosition);
  }
  // Every child goes through FromXmlChild, which subclasses extend. Children are therefore handled
  // in document order, whatever their kind.
  if (ANode->nodes())
    for (TVx_XmlElement* LChild : *ANode->nodes()) FromXmlChild(LChild);
}

void TVantrelCustomSkillEntity::FromXmlChild(TVx_XmlElement* ANode) {
  // The base class knows only "name", compared case-sensitively; any other child is ignored at
  // this level.
  if (ANode->name() == "name") FNameMap.FromXml(ANode);
}

// ---------------------------------------------------------------------------
// TVantrelSkillGroup

TClass TVantrelSkillGroup::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelSkillGroup>("TVantrelSkillGroup", SkillSystemUnit, TVantrelCustomSkillEntity::ClassInfo())
          .Property("Skills", &TVantrelSkillGroup::Skills, &TVantrelSkillGroup::SetSkills)
          .Build();
  return LInfo;
}

void TVantrelSkillGroup::Construct(TCollection* ACollection) {
  TVantrelCustomSkillEntity::Construct(ACollection);
  // Each group owns a collection whose items are TVantrelSkill, and each skill is a group in turn,
  // so skills nest to any depth.
  FSkills.reset(New<TVantrelSkillCollection>(this, TVantrelSkill::ClassInfo()));
  SetName(GetRandomName("Group", "-"));
}

void TVantrelSkillGroup::BeforeDestruction() {
  // The skills are freed while the group is still whole, before the base class tears the entity
  // down.
  FreeCollection(FSkills);
  TVantrelCustomSkillEntity::BeforeDestruction();
}

void TVantrelSkillGroup::SetSkills(TVantrelSkillCollection* AValue) {
  // Copies into the existing collection instead of replacing it. A null value, or a group without
  // its collection, does nothing.
  if (FSkills && AValue) FSkills->Assign(AValue);
}

TVantrelSkill* TVantrelSkillGroup::AddSkill() { return static_cast<TVantrelSkill*>(FSkills->Add()); }

TVantrelSkill* TVantrelSkillGroup::FindSkillByName(std::string_view ASkillName) const {
  // Searches only the direct skills, by their name in the current language, and returns the first
  // match. Unlike FindSkillByGUID, it does not descend into sub-skills.
  for (int I = 0; I < FSkills->Count(); ++I)
    if (FSkills->Items(I)->Name() == ASkillName) return FSkills->Items(I);
  return nullptr;
}

TVantrelSkill* TVantrelSkillGroup::FindSkillByGUID(const TGUID& AGUID) const {
  // Depth-first: each skill is tested before its own sub-skills, and those sub-skills are searched
  // before the next sibling.
  for (int I = 0; I < FSkills->Count(); ++I) {
    TVantrelSkill* LSkill = FSkills->Items(I);
    if (LSkill->GUID() == AGUID) return LSkill;
    if (TVantrelSkill* LNested = LSkill->FindSkillByGUID(AGUID)) return LNested;
  }
  return nullptr;
}

void TVantrelSkillGroup::GetActivatedSkills(TDictionary<std::string, TVantrelSkill*>*& AMap) const {
  // Allocates the map when the caller passes null; the caller then owns it. An existing map is
  // added to, not cleared.
  if (!AMap) AMap = new TDictionary<std::string, TVantrelSkill*>();
  for (int I = 0; I < FSkills->Count(); ++I) {
    TVantrelSkill* LSkill = FSkills->Items(I);
    if (!LSkill->Activated()) continue;
    const std::string LName = LSkill->Name();
    // Only direct skills are listed. A skill without a name is keyed by its GUID text, and a later
    // skill with the same name replaces an earlier one (two activated skills named "Run" leave
    // only the second).
    AMap->AddOrSetValue(LName.empty() ? LSkill->GUID().ToString() : LName, LSkill);
  }
}

void TVantrelSkillGroup::Assign(TPersistent* ASource) {
  TVantrelCustomSkillEntity::Assign(ASource);
  // The self check keeps a group from assigning its skill collection onto itself.
  if (auto* LSource = dynamic_cast<TVantrelSkillGroup*>(ASource); LSource && LSource != this)
    FSkills->Assign(LSource->FSkills.get());
}

TVx_XmlElement* TVantrelSkillGroup::ToXml(TVx_XmlElement* AParent) {
  TVx_XmlElement* LNode = TVantrelCustomSkillEntity::ToXml(AParent);
  // The skills follow the base attributes and names inside the group's element.
  FSkills->ToXml("skills", LNode);
  return LNode;
}

void TVantrelSkillGroup::FromXmlChild(TVx_XmlElement* ANode) {
  // A "skills" child loads into this group's collection. Every other child falls back to the base
  // class.
  if (ANode->name() == "skills")
    FSkills->FromXml(ANode);
  else
    TVantrelCustomSkillEntity::FromXmlChild(ANode);
}

// ---------------------------------------------------------------------------
// TVantrelSkill

TClass TVantrelSkill::ClassInfo() {
  using T = TVantrelSkill;
  // Inheriting from TVantrelSkillGroup gives each skill its own sub-skills; the first of them is
  // StartLevelingUp's default destination. Activated, Level and MaxLevel declare no default.
  static const TClass LInfo = TClassBuilder<T>("TVantrelSkill", SkillSystemUnit, TVantrelSkillGroup::ClassInfo())
                                  .Property("Activated", &T::Activated, &T::SetActivated)
                                  .Property("Value", &T::Value, &T::SetValue)
                                  .Default(1.0f)
                                  .Property("Factor", &T::Factor, &T::SetFactor)
                                  .Default(1.0f)
                                  .Property("Interpolation", &T::Interpolation, &T::SetInterpolation)
                                  .Default(TVantrelSkillLevelInterpolation::LinearInterpolation)
                                  .Property("Level", &T::Level, &T::SetLevel)
                                  .Property("MaxLevel", &T::MaxLevel, &T::SetMaxLevel)
                                  .Property("LevelingTime", &T::LevelingTime, &T::SetLevelingTime)
                                  .Default(int32_t(1000))
                                  .Build();
  return LInfo;
}

void TVantrelSkill::Construct(TCollection* ACollection) {
  TVantrelSkillGroup::Construct(ACollection);
  // The group constructor has already named this item "Group-…". This overwrites that name in the
  // current language.
  SetName(GetRandomName("Skill", "-"));
}

void TVantrelSkill::BeforeDestruction() {
  TVantrelSkillSystem* LSystem = nullptr;
  // SkillSystem() raises when an owner in the chain is of the wrong type. That is swallowed here
  // so destruction still completes.
  try {
    LSystem = SkillSystem();
  } catch (const Exception&) {
    LSystem = nullptr;
  }
  // Drops this skill's pending processes and clears destinations that point at it, before the base
  // class frees the sub-skills.
  if (LSystem && LSystem->Leveling()) LSystem->Leveling()->ForgetSkill(this);
  TVantrelSkillGroup::BeforeDestruction();
}

TVantrelSkillGroup* TVantrelSkill::Group() const {
  auto* LCollection = dynamic_cast<TVantrelSkillCollection*>(Collection());
  // Null when the skill is not in a skill collection.
  return LCollection ? LCollection->Group() : nullptr;
}

bool TVantrelSkill::CanAdvanceTo(const TVantrelSkill* ADest) const {
  // MaxLevel 0 counts as reached at once. A positive MaxLevel is reached once Level is at or above
  // it (MaxLevel 5, Level 5 -> true), and a negative one never is. The destination must also exist
  // and be enabled.
  const bool LReached = FMaxLevel == 0 || (FMaxLevel > 0 && FLevel >= FMaxLevel);
  return LReached && ADest && ADest->Enabled();
}

bool TVantrelSkill::CompleteLeveling(int32_t ALevel, float AValue, TVantrelSkill* ADest) {
  // Level and value are stored before the check, so the check sees the new level: at Level 4 with
  // MaxLevel 5, a process to level 5 advances at once.
  FValue = AValue;
  FLevel = ALevel;
  const bool LAdvance = CanAdvanceTo(ADest);
  if (LAdvance) {
    // Advancing hands activation over: this skill is deactivated and the destination activated.
    FActivated = false;
    ADest->SetActivated(true);
  }
  return LAdvance;
}

void TVantrelSkill::ApplyProcess(const TVantrelSkillProcess& AProcess) {
  CompleteLeveling(AProcess.ToLevel(), AProcess.NewValue(), AProcess.Destination());
}

float TVantrelSkill::ComputeLevelValue(int32_t ALevel, float AValue, float AFactor) const {
  // X is level times factor. Linear adds X to AValue; the other three curves ignore AValue.
  // Example: level 3, factor 2, value 1 gives 7 linearly and e^6 (about 403.4) exponentially. An
  // unknown interpolation falls to the linear default.
  const double X = double(ALevel) * double(AFactor);
  switch (FInterpolation) {
    case TVantrelSkillLevelInterpolation::LogarithmicInterpolation:
      // Gives -inf for X = 0 and NaN for a negative X.
      return float(std::log2(X));
    case TVantrelSkillLevelInterpolation::ExponentialInterpolation:
      return float(std::exp(X));
    case TVantrelSkillLevelInterpolation::ExponentialMinus1Interpolation:
      return float(std::exp(X) - 1);
    default:
      return float(double(AValue) + X);
  }
}

TVantrelSkillProcess* TVantrelSkill::StartLevelingUp() {
  // The first sub-skill is the default destination. With no sub-skills the destination is null,
  // and CanAdvanceTo is then always false.
  return StartLevelingUp(Skills()->Count() > 0 ? Skills()->Items(0) : nullptr);
}

TVantrelSkillProcess* TVantrelSkill::StartLevelingUp(TVantrelSkill* ADest) {
  // A skill that has already reached its maximum advances at once, with no process; nullptr is
  // returned.
  if (CanAdvanceTo(ADest)) {
    CompleteLeveling(FLevel, FValue, ADest);
    return nullptr;
  }
  TVantrelSkillSystem* LSystem = SkillSystem();
  if (!LSystem || !LSystem->Leveling()) return nullptr;  // nothing to level it without a system
  // The target level is FLevel + 1, but the value is computed from the current FLevel. AddProcess
  // takes ownership, so the pointer returned stays valid only until the process is applied or its
  // skill forgotten.
  auto* LProcess =
      new TVantrelSkillProcess(this, ADest, FLevelingTime, FLevel + 1, ComputeLevelValue(FLevel, FValue, FFactor));
  LSystem->Leveling()->AddProcess(LProcess);
  return LProcess;
}

void TVantrelSkill::Assign(TPersistent* ASource) {
  // The group part copies the GUID, names and sub-skills first; the skill fields follow, FData
  // included.
  TVantrelSkillGroup::Assign(ASource);
  auto* LSource = dynamic_cast<TVantrelSkill*>(ASource);
  if (!LSource) return;
  FActivated = LSource->FActivated;
  FValue = LSource->FValue;
  FFactor = LSource->FFactor;
  FInterpolation = LSource->FInterpolation;
  FLevel = LSource->FLevel;
  FMaxLevel = LSource->FMaxLevel;
  FLevelingTime = LSource->FLevelingTime;
  FData = LSource->FData;
}

TVx_XmlElement* TVantrelSkill::ToXml(TVx_XmlElement* AParent) {
  TVx_XmlElement* LNode = TVantrelSkillGroup::ToXml(AParent);
  // The skill's fields are child elements placed after the group's names and skills. Interpolation
  // is written by name rather than by number.
  ValueElement(LNode, "activated", TValue::From(FActivated));
  ValueElement(LNode, "value", TValue::From(FValue));
  ValueElement(LNode, "factor", TValue::From(FFactor));
  VxAddElement(LNode, "interpolation")
      ->setRawValue(GetTypeInfo(static_cast<const TVantrelSkillLevelInterpolation*>(nullptr))
                        ->ValueName(int64_t(FInterpolation)));
  ValueElement(LNode, "level", TValue::From(FLevel));
  ValueElement(LNode, "max-level", TValue::From(FMaxLevel));
  ValueElement(LNode, "leveling-time", TValue::From(FLevelingTime));
  // The data keeps its type (and an empty value stays empty).
  TypedValueToXml(FData, VxAddElement(LNode, "data"));
  return LNode;
}

void TVantrelSkill::FromXmlChild(TVx_XmlElement* ANode) {
  // Lower-cased before comparison, so "Level" and "level" are both accepted. The base classes
  // still compare case-sensitively.
  const std::string LName = LowerCase(ANode->name());
  if (LName == "activated") {
    FActivated = ANode->value().AsBoolean();
  } else if (LName == "value") {
    FValue = ANode->value().AsSingle();
  } else if (LName == "factor") {
    FFactor = ANode->value().AsSingle();
  } else if (LName == "interpolation") {
    const TEnumTypeInfo* LType = GetTypeInfo(static_cast<const TVantrelSkillLevelInterpolation*>(nullptr));
    FInterpolation = TVantrelSkillLevelInterpolation(0xFF);  // an unknown name levels linearly
    // The text is matched against the enum's names; the matching position is the enumerator value.
    for (int I = 0; I < LType->Count(); ++I)
      if (LType->ValueName(I) == ANode->getRawValue()) FInterpolation = TVantrelSkillLevelInterpolation(I);
  } else if (LName == "level") {
    FLevel = ANode->value().AsInteger();
  } else if (LName == "max-level") {
    FMaxLevel = ANode->value().AsInteger();
  } else if (LName == "leveling-time") {
    FLevelingTime = ANode->value().AsInteger();
  } else if (LName == "data") {
    FData = TypedValueFromXml(ANode, "data");
  } else {
    TVantrelSkillGroup::FromXmlChild(ANode);
  }
}

// ---------------------------------------------------------------------------
// Levelling

TVantrelSkillProcess::TVantrelSkillProcess(TVantrelSkill* ASkill, TVantrelSkill* ADestination, int32_t ATotalTime,
                                           int32_t AToLevel, float ANewValue)
    : FSkill(ASkill), FDestination(ADestination), FTotalTime(ATotalTime), FToLevel(AToLevel), FNewValue(ANewValue) {}

bool TVantrelSkillProcess::IsElapsed() const {
  // A start time of 0 means not started. Example: started at tick 5000 with a total of 1000, the
  // process is elapsed from tick 6000 on.
  const int64_t LStart = StartTime();
  return LStart > 0 && int64_t(TThread::GetTickCount()) - LStart >= FTotalTime;
}

void TVantrelSkillProcess::Start() {
  int64_t LZero = 0;
  // Sets the start only while it is still 0. A second Start, or a start time restored by FromXml,
  // is left as it is.
  FStartTime.compare_exchange_strong(LZero, int64_t(TThread::GetTickCount()), std::memory_order_acq_rel);
}

TVx_XmlElement* TVantrelSkillProcess::ToXml(TVx_XmlElement* AParent) const {
  TVx_XmlElement* LNode = VxAddElement(AParent, "process");
  LNode->addAttribute("skill", FSkill ? FSkill->GUID().ToString() : std::string());
  if (FDestination) LNode->addAttribute("dest", FDestination->GUID().ToString());
  LNode->addAttribute("to-level", FToLevel);
  LNode->addAttribute("new-value", FNewValue);
  LNode->addAttribute("total-time", FTotalTime);
  // The time it has run; a process that has not started yet has run for none.
  const int64_t LStart = StartTime();
  // FromXml turns this back into a start time of now minus the progress, so the remaining time
  // survives a save and load. Example: total 1000 with 300 done finishes 700 ticks after loading.
  LNode->addAttribute("progress", LStart > 0 ? int32_t(int64_t(TThread::GetTickCount()) - LStart) : int32_t(0));
  return LNode;
}

void TVantrelSkillProcess::FromXml(TVantrelSkillSystem* ASkillSystem, TVx_XmlElement* ANode) {
  const std::string* LSkill = ANode->attributeRawPtr("skill");
  TGUID LGuid;
  // Skills are looked up among the groups already loaded. A missing or unknown skill GUID throws;
  // the destination is optional, but one that is present must resolve.
  FSkill = LSkill && TGUID::TryCreate(*LSkill, LGuid) ? ASkillSystem->FindSkillByGUID(LGuid) : nullptr;
  if (!FSkill) throw Exception("failed to load leveling process - skill not found");
  if (const std::string* LDest = ANode->attributeRawPtr("dest")) {
    FDestination = TGUID::TryCreate(*LDest, LGuid) ? ASkillSystem->FindSkillByGUID(LGuid) : nullptr;
    if (!FDestination) throw Exception("failed to load leveling process - destination not found");
  }
  // A missing attribute keeps the constructor's value.
  ANode->getAttribute("to-level", FToLevel);
  ANode->getAttribute("total-time", FTotalTime);
  ANode->getAttribute("new-value", FNewValue);
  int32_t LProgress = 0;
  // Without "progress" the start stays 0, and the thread starts the process anew on its next pass.
  if (ANode->getAttribute("progress", LProgress))
    FStartTime.store(int64_t(TThread::GetTickCount()) - LProgress, std::memory_order_release);
}

TVantrelSkillProcessThread::TVantrelSkillProcessThread(bool ASuspended) {
  // Runs at once unless created suspended.
  if (!ASuspended) Start();
}

TVantrelSkillProcessThread::~TVantrelSkillProcessThread() {
  // The thread stops before the list is cleared, so Execute is no longer walking the list when its
  // entries are destroyed.
  TerminateAndWait();
  ClearProcesses();
}

void TVantrelSkillProcessThread::AddProcess(TVantrelSkillProcess* AProcess) {
  // A null process is ignored. Otherwise the list owns the process from here on.
  if (AProcess) FProcesses.Add(std::unique_ptr<TVantrelSkillProcess>(AProcess));
}

void TVantrelSkillProcessThread::ClearProcesses() { FProcesses.Clear(); }

void TVantrelSkillProcessThread::ForgetSkill(const TVantrelSkill* ASkill) {
  // Declared before the lock, so it is destroyed after the lock is released, and the removed
  // processes are freed outside it.
  std::vector<std::unique_ptr<TVantrelSkillProcess>> LGone;  // destroyed outside the lock
  auto LList = FProcesses.Locked();
  for (auto LIt = LList->begin(); LIt != LList->end();) {
    if ((*LIt)->FSkill == ASkill) {
      LGone.push_back(std::move(*LIt));
      LIt = LList->erase(LIt);
      continue;
    }
    // A process whose destination is forgotten stays listed but will not advance.
    if ((*LIt)->FDestination == ASkill) (*LIt)->FDestination = nullptr;
    ++LIt;
  }
}

void TVantrelSkillProcessThread::Execute() {
  while (!Terminated()) {
    CheckSuspended();
    // Start the new processes and find the elapsed ones under the lock; apply them on
    // the main thread without it, so that the main thread never waits for this one.
    std::vector<TVantrelSkillProcess*> LElapsed;
    {
      auto LList = FProcesses.Locked();
      for (const auto& LProcess : *LList) {
        // A new process is only started on this pass and can complete at the earliest on the next
        // one, so each process takes at least one pass interval beyond its total time.
        if (!LProcess->IsStarted())
          LProcess->Start();
        else if (LProcess->IsElapsed())
          LElapsed.push_back(LProcess.get());
      }
    }
    // The pointers may be stale by the time the main thread runs this. ApplyElapsed compares them
    // with the listed entries before dereferencing any of them.
    if (!LElapsed.empty()) Synchronize([this, &LElapsed] { ApplyElapsed(LElapsed); });
    SleepUnlessTerminated(PassInterval());
  }
}

// Each candidate is taken out of the list under the lock and applied after the lock is released.
// The process is destroyed at the end of its iteration.
void TVantrelSkillProcessThread::ApplyElapsed(const std::vector<TVantrelSkillProcess*>& AElapsed) {
  for (TVantrelSkillProcess* LCandidate : AElapsed) {
    // Only what is still listed (a skill that went took its processes along).
    std::unique_ptr<TVantrelSkillProcess> LProcess;
    {
      auto LList = FProcesses.Locked();
      for (auto LIt = LList->begin(); LIt != LList->end(); ++LIt) {
        // The short-circuit means a candidate is dereferenced only once it is found still listed;
        // a forgotten process is never touched.
        if (LIt->get() != LCandidate || !LCandidate->IsElapsed()) continue;
        LProcess = std::move(*LIt);
        LList->erase(LIt);
        break;
      }
    }
    if (LProcess && LProcess->Skill()) LProcess->Skill()->ApplyProcess(*LProcess);
  }
}

// ---------------------------------------------------------------------------
// TVantrelSkillSystem

TClass TVantrelSkillSystem::ClassInfo() {
  using T = TVantrelSkillSystem;
  static const TClass LInfo = TClassBuilder<T>("TVantrelSkillSystem", SkillSystemUnit, TComponent::ClassInfo())
                                  .Property("Language", &T::Language, &T::SetLanguage)
                                  .Property("Groups", &T::Groups, &T::SetGroups)
                                  .Build();
  return LInfo;
}

void TVantrelSkillSystem::Construct(TComponent* AOwner) {
  TComponent::Construct(AOwner);
  // The groups hold TVantrelSkillGroup items. The levelling thread starts running right away.
  FGroups.reset(New<TVantrelSkillGroupCollection>(this, TVantrelSkillGroup::ClassInfo()));
  FLeveling = std::make_unique<TVantrelSkillProcessThread>(false);
  // A name the owner does not use yet.
  for (int LTry = 0;; ++LTry) {
    try {
      // SetName raises EComponentError on a name clash. LTry runs from 0 to 100, giving 101 tries
      // before the error is rethrown.
      SetName(GetRandomName("SkillSystem", "_"));
      break;
    } catch (const EComponentError&) {
      if (LTry >= 100) throw;
    }
  }
}

void TVantrelSkillSystem::BeforeDestruction() {
  // The thread and its processes go before the groups that those processes point into.
  FLeveling.reset();  // ended and awaited, its processes with it
  FreeCollection(FGroups);
  TComponent::BeforeDestruction();
}

void TVantrelSkillSystem::SetGroups(TVantrelSkillGroupCollection* AValue) {
  // Copies into the existing collection; a null value is ignored.
  if (FGroups && AValue) FGroups->Assign(AValue);
}

TVantrelSkillGroup* TVantrelSkillSystem::AddGroup() { return static_cast<TVantrelSkillGroup*>(FGroups->Add()); }

namespace {

// The levelling of a group's skills ends with the group leaving its system.
void ForgetSkills(TVantrelSkillProcessThread& ALeveling, const TVantrelSkillGroup& AGroup) {
  // Recurses into each skill's own sub-skills, because every skill is also a group.
  for (int I = 0; I < AGroup.Skills()->Count(); ++I) {
    ALeveling.ForgetSkill(AGroup.Skills()->Items(I));
    ForgetSkills(ALeveling, *AGroup.Skills()->Items(I));
  }
}

}  // namespace

void TVantrelSkillSystem::RemoveGroup(TVantrelSkillGroup* AGroup) {
  // Only groups of this system are handled. The group is taken out of the collection after its
  // levelling is forgotten; nothing here frees it.
  if (!AGroup || AGroup->Collection() != FGroups.get()) return;
  ForgetSkills(*FLeveling, *AGroup);
  AGroup->SetCollection(nullptr);
}

TVantrelSkill* TVantrelSkillSystem::FindSkillByGUID(const TGUID& AGUID) const {
  // Groups are searched in order, each one depth-first, and the first match is returned.
  for (int I = 0; I < FGroups->Count(); ++I)
    if (TVantrelSkill* LSkill = FGroups->Items(I)->FindSkillByGUID(AGUID)) return LSkill;
  return nullptr;
}

void TVantrelSkillSystem::SaveToStream(TStream& AStream) {
  TVx_XmlDocument LDocument;
  // Version "1.0" (as text: a strict XML reader takes no version "1").
  TVx_XmlElement* LRoot = VxNewDeclaration(LDocument);
  TVx_XmlElement* LSystem = VxAddElement(LRoot, "skillsystem");
  // The root carries the id and position; then come the language, the groups and last the pending
  // processes.
  LSystem->setAttribute("id", Name());
  LSystem->addAttribute("position", PointToText(FPosition));
  ValueElement(LSystem, "language", TValue::From(FLanguage));
  FGroups->ToXml("groups", LSystem);
  TVx_XmlElement* LProcesses = VxAddElement(LSystem, "processes");
  {
    // The list lock keeps the levelling thread from adding or removing processes while they are
    // written.
    auto LList = FLeveling->Processes().Locked();
    for (const auto& LProcess : *LList) LProcess->ToXml(LProcesses);
  }
  LDocument.saveToStream(AStream, true);
}

void TVantrelSkillSystem::SaveToFile(const std::string& AFilename) {
  WriteFileWhole(AFilename, [this](TStream& AStream) { SaveToStream(AStream); });
}

void TVantrelSkillSystem::LoadFromStream(TStream& AStream) {
  TVx_XmlDocument LDocument;
  LDocument.loadFromStream(AStream);
  TVx_XmlElement* LSystem = VxFindTopElement(LDocument, "skillsystem");
  // A file without a "skillsystem" root throws, and so does a root without children.
  if (!LSystem) throw Exception("root node \"skillsystem\" not found!");
  SetName(LSystem->attribute("id"));
  if (const std::string* LPosition = LSystem->attributeRawPtr("position")) FPosition = PointFromText(*LPosition);
  if (LSystem->childCount() == 0) throw Exception("skill groups not found!");
  for (TVx_XmlElement* LChild : *LSystem->nodes()) {
    if (LChild->name() == "language") {
      FLanguage = LChild->value().AsInteger();
    } else if (LChild->name() == "groups") {
      // Groups are appended to those already present.
      FGroups->FromXml(LChild);
    } else if (LChild->name() == "processes" && LChild->nodes()) {
      // Processes find their skills by GUID among the groups loaded so far, so "processes" has to
      // come after "groups"; otherwise they throw "skill not found".
      for (TVx_XmlElement* LNode : *LChild->nodes()) {
        if (LNode->name() != "process") continue;
        // Held by a unique_ptr so a throw from FromXml frees it; release then hands ownership to
        // the thread.
        auto LProcess = std::make_unique<TVantrelSkillProcess>(nullptr, nullptr, 0, 0, 0.0f);
        LProcess->FromXml(this, LNode);
        FLeveling->AddProcess(LProcess.release());
      }
    }
  }
}

void TVantrelSkillSystem::LoadFromFile(const std::string& AFilename) {
  // A missing file loads nothing, without an error.
  if (!FileExists(AFilename)) return;
  TFileStream LStream(AFilename, fmOpenRead | fmShareDenyNone);
  LoadFromStream(LStream);
}

void InitializeSkillSystem() {
  // Makes the five classes known to the class registry; FinalizeSkillSystem removes the same five.
  RegisterClasses({TVantrelSkillSystem::ClassInfo(), TVantrelSkillGroupCollection::ClassInfo(),
                   TVantrelSkillCollection::ClassInfo(), TVantrelSkillGroup::ClassInfo(), TVantrelSkill::ClassInfo()});
}

void FinalizeSkillSystem() {
  for (TClass LClass : {TVantrelSkillSystem::ClassInfo(), TVantrelSkillGroupCollection::ClassInfo(),
                        TVantrelSkillCollection::ClassInfo(), TVantrelSkillGroup::ClassInfo(),
                        TVantrelSkill::ClassInfo()})
    UnRegisterClass(LClass);
}

}  // namespace vantrel
