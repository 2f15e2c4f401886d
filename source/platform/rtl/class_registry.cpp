// Class descriptions, published properties and the registry of classes by name.
#include "platform/rtl/class_registry.h"

#include <mutex>

namespace vantrel {

namespace class_registry_detail {

// Lower-casing ASCII letters before hashing gives "TLabel" and "tlabel" the same hash, which keeps
// the hash consistent with the case-insensitive comparison TNameEqual makes. Casting each byte to
// unsigned char makes bytes above 127 enter the hash as 128 to 255 rather than as negative values.
size_t TNameHash::operator()(std::string_view AName) const noexcept {
  // FNV-1a over the lower-cased bytes.
  size_t LHash = 1469598103934665603ull;
  for (char C : AName) {
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + ('a' - 'A'));
    LHash = (LHash ^ static_cast<unsigned char>(C)) * 1099511628211ull;
  }
  return LHash;
}

bool TNameEqual::operator()(std::string_view A, std::string_view B) const noexcept {
  return SameText(A, B);
}

}  // namespace class_registry_detail

TClassInfo::TClassInfo(std::string AName, std::string AUnitName, TClass AParent, TNewInstance ANewInstance)
    : TTypeInfo(std::move(AName), TTypeKind::tkClass, sizeof(void*)),
      FUnitName(std::move(AUnitName)),
      FParent(AParent),
      FNewInstance(ANewInstance) {
  // Copying the parent's property list and both name indexes here gives a descendant every
  // inherited property and method from the start. The parent must therefore be fully built before
  // its descendants, because anything added to the parent later is not copied.
  if (FParent) {
    FProperties = FParent->FProperties;
    FPropertyIndex = FParent->FPropertyIndex;
    FMethodIndex = FParent->FMethodIndex;
  }
}

std::string TClassInfo::QualifiedClassName() const {
  return FUnitName.empty() ? ClassName() : FUnitName + "." + ClassName();
}

bool TClassInfo::InheritsFrom(TClass AClass) const {
  for (TClass LClass = this; LClass; LClass = LClass->FParent)
    if (LClass == AClass) return true;
  return false;
}

TObject* TClassInfo::NewInstance() const {
  if (!FNewInstance) throw EAbstractError(Format("Cannot create an instance of abstract class %s", ClassName()));
  return FNewInstance();
}

// When Construct or AfterConstruction raises, the object is deleted and the exception passed on,
// so callers never receive a half-built object.
TObject* TClassInfo::Create() const {
  TObject* LObject = NewInstance();
  try {
    LObject->Construct();
    LObject->AfterConstruction();
  } catch (...) {
    delete LObject;
    throw;
  }
  return LObject;
}

const TPropertyInfo* TClassInfo::FindProperty(std::string_view AName) const {
  auto LIt = FPropertyIndex.find(AName);
  return LIt == FPropertyIndex.end() ? nullptr : LIt->second;
}

const TMethodInfo* TClassInfo::FindMethod(std::string_view AName) const {
  auto LIt = FMethodIndex.find(AName);
  return LIt == FMethodIndex.end() ? nullptr : LIt->second;
}

void TClassInfo::AddProperty(std::unique_ptr<TPropertyInfo> AProperty) {
  AProperty->FDeclaringClass = this;
  const TPropertyInfo* LProperty = AProperty.get();
  FOwnProperties.push_back(std::move(AProperty));
  // The index ignores case, so a descendant declaring "text" replaces an inherited "Text" in
  // place. For example, parent [Left, Text] followed by Text and then Color gives [Left, Text
  // (new), Color].
  auto LIt = FPropertyIndex.find(LProperty->Name());
  if (LIt != FPropertyIndex.end()) {
    // A redeclaration keeps the ancestor's place in the order.
    for (const TPropertyInfo*& LEntry : FProperties)
      if (LEntry == LIt->second) LEntry = LProperty;
    LIt->second = LProperty;
  } else {
    FProperties.push_back(LProperty);
    FPropertyIndex.emplace(LProperty->Name(), LProperty);
  }
}

// The search is linear and case-sensitive. Fields() lists own fields before inherited ones, so the
// nearest declaration is found first.
const TFieldInfo* TClassInfo::FindField(std::string_view AName) const {
  for (const TFieldInfo* LField : FFields)
    if (LField->Name() == AName) return LField;
  return nullptr;
}

void TClassInfo::AddField(std::unique_ptr<TFieldInfo> AField) {
  AField->FOwner = this;
  FOwnFields.push_back(std::move(AField));
}

// The list is rebuilt from scratch, so calling this again does not duplicate entries. The parent's
// FFields must already be finished, because it supplies the grandparents' fields too.
void TClassInfo::FinishFields() {
  FFields.clear();
  for (const auto& LField : FOwnFields) FFields.push_back(LField.get());
  if (FParent) FFields.insert(FFields.end(), FParent->FFields.begin(), FParent->FFields.end());
}

void RaiseOwnedFieldRelink(const std::string& AField) {
  throw EInvalidOperation(Format("The owned object of field %s cannot be replaced", AField));
}

// The walk compares class names exactly, so only a class named "TPersistent" itself or a class
// descending from it counts.
bool TFieldInfo::HasAssign() const {
  TClass LClass = DeclaredClass();
  if (!LClass) return false;
  // Persistent classes are the ones with Assign; their description is found by name
  // so that the run-time library need not know the component layer.
  for (TClass LAncestor = LClass; LAncestor; LAncestor = LAncestor->ClassParent())
    if (LAncestor->ClassName() == "TPersistent") return true;
  return false;
}

TValue TMethodInfo::Invoke(TObject& AInstance, const std::vector<TValue>& AArgs) const {
  // TClassBuilder::Method leaves the invoker empty for methods with reference parameters. Such
  // methods can still be bound to events but cannot be called here.
  if (!FInvoker) throw EPropertyError(Format("Method %s cannot be called with values", FName));
  return FInvoker(AInstance, AArgs);
}

void TClassInfo::AddMethod(std::unique_ptr<TMethodInfo> AMethod) {
  FMethodIndex.insert_or_assign(AMethod->Name(), AMethod.get());
  FOwnMethods.push_back(std::move(AMethod));
}

TValue TPropertyInfo::GetValue(const TObject& AInstance) const {
  if (!FGetter) throw EPropertyError(Format("Property %s is write-only", FName));
  return FGetter(AInstance);
}

void TPropertyInfo::SetValue(TObject& AInstance, const TValue& AValue) const {
  if (!FSetter) throw EPropertyError(Format("Property %s is read-only", FName));
  // The value is converted to the property's type before the setter runs, so the setter's AsType
  // receives the type it expects.
  FSetter(AInstance, AValue.Cast(PropType()));
}

void TPropertyInfo::SetText(TObject& AInstance, std::string_view AText) const {
  SetValue(AInstance, TValue::FromText(PropType(), AText));
}

// A write-only property counts as default because there is nothing to read. A per-object predicate
// takes priority over a declared default. For example, an integer property without Default returns
// false and is always treated as set.
bool TPropertyInfo::IsDefaultValue(const TObject& AInstance) const {
  if (!FGetter) return true;
  if (FIsDefault) return FIsDefault(AInstance);
  const TValue LValue = FGetter(AInstance);
  if (HasDefault()) return LValue == FDefault;
  switch (Kind()) {
    case TTypeKind::tkFloat:
      return LValue.AsDouble() == 0;
    case TTypeKind::tkString:
      return LValue.AsString().empty();
    case TTypeKind::tkClass:
      return LValue.AsObject() == nullptr;
    default:
      return false;
  }
}

// For the path "Position.Y", the loop first finds "Position" on ARoot and reads its object. It
// then drops "Position." and finds "Y" on that object.
const TPropertyInfo* FindPropertyPath(TObject& ARoot, std::string_view APath, TObject*& AInstance) {
  TObject* LInstance = &ARoot;
  for (;;) {
    const size_t LDot = APath.find('.');
    const TPropertyInfo* LProperty = LInstance->ClassType()->FindProperty(APath.substr(0, LDot));
    if (!LProperty) return nullptr;
    if (LDot == std::string_view::npos) {
      AInstance = LInstance;
      return LProperty;
    }
    if (LProperty->Kind() != TTypeKind::tkClass || !LProperty->IsReadable()) return nullptr;
    LInstance = LProperty->GetValue(*LInstance).AsObject();
    if (!LInstance) return nullptr;
    APath.remove_prefix(LDot + 1);
  }
}

// The method's signature is compared as the type_index of its std::function type, so parameter and
// result types must match exactly. No conversion is tried.
void BindEvent(TObject& AInstance, const TPropertyInfo& AEvent, TObject& ATarget, std::string_view AMethodName) {
  if (!AEvent.FEventBinder) throw EPropertyError(Format("Property %s is not an event", AEvent.Name()));
  const TMethodInfo* LMethod = ATarget.ClassType()->FindMethod(AMethodName);
  if (!LMethod) throw EPropertyError(Format("Method %s not found in %s", AMethodName, ATarget.ClassName()));
  if (LMethod->Signature() != static_cast<const TMethodTypeInfo*>(AEvent.PropType())->Signature())
    throw EPropertyError(
        Format("Method %s does not match the type of event %s", AMethodName, AEvent.Name()));
  AEvent.FEventBinder(AInstance, LMethod->Bind(ATarget));
}

// ---------------------------------------------------------------------------

namespace {

struct TClassRegistry {
  std::mutex Lock;
  std::unordered_map<std::string, TClass, class_registry_detail::TNameHash, class_registry_detail::TNameEqual>
      ByName;
};

// As a function-local static, the registry is created on its first use. This includes
// registrations made while other units are being statically initialised.
TClassRegistry& Classes() {
  static TClassRegistry LRegistry;
  return LRegistry;
}

}  // namespace

// A class is stored under its name and under its unit-qualified name, for example "TLabel" and
// "FMX.StdCtrls.TLabel". With an empty unit both keys are the same, and the second emplace leaves
// the existing entry as it is.
void RegisterClass(TClass AClass) {
  TClassRegistry& LRegistry = Classes();
  std::lock_guard LGuard(LRegistry.Lock);
  auto LIt = LRegistry.ByName.find(AClass->ClassName());
  if (LIt != LRegistry.ByName.end()) {
    if (LIt->second == AClass) return;
    throw EFilerError(Format("A class named %s already exists", AClass->ClassName()));
  }
  LRegistry.ByName.emplace(AClass->ClassName(), AClass);
  LRegistry.ByName.emplace(AClass->QualifiedClassName(), AClass);
}

void RegisterClasses(std::initializer_list<TClass> AClasses) {
  for (TClass LClass : AClasses) RegisterClass(LClass);
}

// Only entries that still map to AClass are erased. A different class registered under one of the
// same names stays in place.
void UnRegisterClass(TClass AClass) {
  TClassRegistry& LRegistry = Classes();
  std::lock_guard LGuard(LRegistry.Lock);
  for (const std::string& LKey : {AClass->ClassName(), AClass->QualifiedClassName()}) {
    auto LIt = LRegistry.ByName.find(LKey);
    if (LIt != LRegistry.ByName.end() && LIt->second == AClass) LRegistry.ByName.erase(LIt);
  }
}

// The transparent hash and equality types let find take the string_view directly, without building
// a std::string key.
TClass GetClass(std::string_view AName) {
  TClassRegistry& LRegistry = Classes();
  std::lock_guard LGuard(LRegistry.Lock);
  auto LIt = LRegistry.ByName.find(AName);
  return LIt == LRegistry.ByName.end() ? nullptr : LIt->second;
}

// GetClass already takes the registry lock; FindClass adds only the exception for an unknown name.
TClass FindClass(std::string_view AName) {
  TClass LClass = GetClass(AName);
  if (!LClass) throw EClassNotFound(Format("Class %s not found", AName));
  return LClass;
}

}  // namespace vantrel
