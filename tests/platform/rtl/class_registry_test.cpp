/*
 * Checks the runtime class registry end to end. Each test class builds one TClass, once, through a
 * TClassBuilder chain that names its parent and declares properties, defaults, stored rules,
 * events, methods and fields. Objects made with New<> or a metaclass's Create run Construct and
 * then AfterConstruction; Free runs BeforeDestruction and then the destructors, and the shared
 * Journal records that order. Other tests register classes by short and qualified name and
 * unregister them again. The property, field and method infos are then used to read and write
 * values and text, invoke methods, follow dotted paths and bind events by name.
 */
#include "platform/rtl/class_registry.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantrel {
namespace {

enum TSize { szSmall, szMedium, szLarge };

// Lists the enum's names in declaration order, so text conversion can map "szLarge" to 2 and write
// 2 back as "szLarge". The function-local static is built on the first call, and the returned
// pointer stays valid from then on.
const TEnumTypeInfo* GetTypeInfo(const TSize*) {
  static const TEnumTypeInfo LInfo("TSize", {"szSmall", "szMedium", "szLarge"}, sizeof(TSize));
  return &LInfo;
}

// A function-local static, so every class and test below writes to one log. The fixture clears it
// in SetUp, so each test sees only its own entries.
std::vector<std::string>& Journal() {
  static std::vector<std::string> LJournal;
  return LJournal;
}

class TAnimal : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The base Construct runs first, so an ancestor's entry is logged before a descendant's. Because
  // DefaultLegs is called here, a TBird already has 2 legs before TBird::Construct runs.
  void Construct() override {
    TObject::Construct();
    Journal().push_back("TAnimal.Construct");
    FLegs = DefaultLegs();  // virtual: the most-derived override answers
  }
  void AfterConstruction() override { Journal().push_back("AfterConstruction"); }
  // Logs the name, so a test can show this runs before any destructor, while the fields are still
  // set.
  void BeforeDestruction() override { Journal().push_back("BeforeDestruction:" + FName); }
  ~TAnimal() override { Journal().push_back("~TAnimal"); }

  virtual int DefaultLegs() const { return 4; }

  int32_t Legs() const { return FLegs; }
  void SetLegs(int32_t AValue) { FLegs = AValue; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& AValue) { FName = AValue; }
  float Weight() const { return FWeight; }
  void SetWeight(float AValue) { FWeight = AValue; }
  TSize Size() const { return FSize; }
  void SetSize(TSize AValue) { FSize = AValue; }
  TSet<TSize> Fits() const { return FFits; }
  void SetFits(TSet<TSize> AValue) { FFits = AValue; }
  TAnimal* Friend() const { return FFriend; }
  void SetFriend(TAnimal* AValue) { FFriend = AValue; }

  // Published as the event "OnCall". An empty function means unbound, and setting an empty TValue
  // through the property returns it to that state.
  std::function<void(TObject*)> OnCall;

 private:
  // Starts at 0, but Construct overwrites it with DefaultLegs, so an untouched TAnimal has 4 legs,
  // matching its declared Default(4).
  int32_t FLegs = 0;
  std::string FName;
  float FWeight = 0;
  // Starts at szMedium, the same value as the declared Default(szMedium).
  TSize FSize = szMedium;
  // No default is declared for Fits, so IsDefaultValue reports false for it whatever it holds.
  TSet<TSize> FFits;
  TAnimal* FFriend = nullptr;
};

// Built once in a function-local static. Properties() lists these after TObject's own, in the
// order of the Property and Event calls, so "OnCall" comes after "Friend".
TClass TAnimal::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TAnimal>("TAnimal", "Zoo.Animals", TObject::ClassInfo())
                                  .Property("Legs", &TAnimal::Legs, &TAnimal::SetLegs).Default(4)
                                  .Property("Name", &TAnimal::Name, &TAnimal::SetName)
                                  .Property("Weight", &TAnimal::Weight, &TAnimal::SetWeight)
                                  .Property("Size", &TAnimal::Size, &TAnimal::SetSize).Default(szMedium)
                                  .Property("Fits", &TAnimal::Fits, &TAnimal::SetFits)
                                  .Property("Friend", &TAnimal::Friend, &TAnimal::SetFriend)
                                  .Event("OnCall", &TAnimal::OnCall)
                                  .Build();
  return LInfo;
}

class TBird : public TAnimal {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct() override {
    TAnimal::Construct();
    Journal().push_back("TBird.Construct");
  }
  ~TBird() override { Journal().push_back("~TBird"); }
  // Reached from TAnimal::Construct through virtual dispatch, so TBird's legs start at 2 without
  // any code in TBird::Construct.
  int DefaultLegs() const override { return 2; }
  bool CanFly() const { return FCanFly; }
  void SetCanFly(bool AValue) { FCanFly = AValue; }
  // Its signature is void(TObject*), the same as OnCall's, so BindEvent accepts it. Count takes
  // and returns int, so binding it to OnCall is refused.
  void Sing(TObject* ASender) { Journal().push_back("Sing from " + ASender->ClassName()); }
  int Count(int A) { return A; }

 private:
  bool FCanFly = true;
};

TClass TBird::ClassInfo() {
  // Legs is declared again with Default(2). FindProperty on TBird returns this entry, whose
  // DeclaringClass is TBird, yet Properties() keeps it in the inherited first slot. Stored
  // attaches to CanFly, the property declared just before it: CanFly counts as stored only while
  // Legs is 2.
  static const TClass LInfo =
      TClassBuilder<TBird>("TBird", "Zoo.Animals", TAnimal::ClassInfo())
          .Property("Legs", &TBird::Legs, &TBird::SetLegs).Default(2)  // redeclared default
          .Property("CanFly", &TBird::CanFly, &TBird::SetCanFly).Default(true)
          .Stored([](const TBird& ABird) { return ABird.Legs() == 2; })
          .Method("Sing", &TBird::Sing)
          .Method("Count", &TBird::Count)
          .Build();
  return LInfo;
}

class TRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { Journal().clear(); }
};

TEST_F(TRegistryTest, ConstructChainDispatchesToMostDerivedThenAfterConstruction) {
  // New<> runs the whole Construct chain and then AfterConstruction once, after the most-derived
  // Construct has returned.
  TBird* LBird = New<TBird>();
  EXPECT_EQ(LBird->Legs(), 2);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"TAnimal.Construct", "TBird.Construct", "AfterConstruction"}));
  Journal().clear();
  LBird->SetName("Tweety");
  // BeforeDestruction runs while the name is still set, then the destructors run, most-derived
  // first.
  LBird->Free();
  EXPECT_EQ(Journal(), (std::vector<std::string>{"BeforeDestruction:Tweety", "~TBird", "~TAnimal"}));
}

// Declares no ClassInfo of its own, so ClassType answers TAnimal's metaclass.
class TFailing : public TAnimal {
 public:
  void Construct() override {
    TAnimal::Construct();
    throw EArgumentException("bad");
  }
};

TEST_F(TRegistryTest, ConstructorExceptionDestroysTheObject) {
  // New<> destroys the part-built object and lets the exception through. Only the destructors run:
  // neither AfterConstruction nor BeforeDestruction.
  EXPECT_THROW(New<TFailing>(), EArgumentException);
  // Destroyed without AfterConstruction or BeforeDestruction.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"TAnimal.Construct", "~TAnimal"}));
}

TEST_F(TRegistryTest, MetaclassNamesParentsAndFactory) {
  TClass LBird = TBird::ClassInfo();
  EXPECT_EQ(LBird->ClassName(), "TBird");
  // The qualified name is the unit name, a dot, then the class name.
  EXPECT_EQ(LBird->QualifiedClassName(), "Zoo.Animals.TBird");
  EXPECT_EQ(LBird->ClassParent(), TAnimal::ClassInfo());
  EXPECT_TRUE(LBird->InheritsFrom(TObject::ClassInfo()));
  EXPECT_FALSE(TAnimal::ClassInfo()->InheritsFrom(LBird));
  // TObject's metaclass is abstract, so NewInstance refuses it with EAbstractError.
  EXPECT_TRUE(TObject::ClassInfo()->IsAbstract());
  EXPECT_THROW(TObject::ClassInfo()->NewInstance(), EAbstractError);

  // Create through the metaclass gives the same result as New<TBird>: full construction, so Legs
  // is 2.
  TObject* LObject = LBird->Create();
  EXPECT_EQ(LObject->ClassType(), LBird);
  EXPECT_EQ(LObject->ClassName(), "TBird");
  EXPECT_TRUE(LObject->InheritsFrom(TAnimal::ClassInfo()));
  EXPECT_EQ(static_cast<TBird*>(LObject)->Legs(), 2);
  LObject->Free();
}

TEST_F(TRegistryTest, RegistryByNameAndQualifiedName) {
  // Nothing is registered yet, so GetClass answers nullptr where FindClass throws.
  EXPECT_EQ(GetClass("TBird"), nullptr);
  EXPECT_THROW(FindClass("TBird"), EClassNotFound);
  RegisterClasses({TAnimal::ClassInfo(), TBird::ClassInfo()});
  RegisterClass(TBird::ClassInfo());  // again: no effect
  // Names are matched ignoring case.
  EXPECT_EQ(GetClass("tbird"), TBird::ClassInfo());
  EXPECT_EQ(FindClass("Zoo.Animals.TAnimal"), TAnimal::ClassInfo());

  // Uses the same short name as TBird but another unit. Registering it throws EFilerError, and it
  // is not reachable by its qualified name either.
  class TOtherBird : public TBird {
   public:
    static TClass ClassInfo() {
      static const TClass LInfo = TClassBuilder<TOtherBird>("TBird", "Elsewhere", TBird::ClassInfo()).Build();
      return LInfo;
    }
  };
  EXPECT_THROW(RegisterClass(TOtherBird::ClassInfo()), EFilerError);
  EXPECT_EQ(GetClass("Elsewhere.TBird"), nullptr);

  // Both are removed again, so the registry no longer finds them by either name.
  UnRegisterClass(TBird::ClassInfo());
  UnRegisterClass(TAnimal::ClassInfo());
  EXPECT_EQ(GetClass("TBird"), nullptr);
  EXPECT_EQ(GetClass("Zoo.Animals.TBird"), nullptr);
}

TEST_F(TRegistryTest, PropertiesInheritedInOrderAndFoundByNameIgnoringCase) {
  TClass LBird = TBird::ClassInfo();
  std::vector<std::string> LNames;
  for (const TPropertyInfo* LProperty : LBird->Properties()) LNames.push_back(LProperty->Name());
  // Inherited properties come first, in the ancestor's order. The redeclared Legs keeps the
  // inherited slot, and TBird's new CanFly comes last.
  EXPECT_EQ(LNames, (std::vector<std::string>{"Legs", "Name", "Weight", "Size", "Fits", "Friend", "OnCall", "CanFly"}));
  EXPECT_EQ(LBird->FindProperty("LEGS")->DeclaringClass(), LBird);
  EXPECT_EQ(TAnimal::ClassInfo()->FindProperty("legs")->Default().AsInteger(), 4);
  EXPECT_EQ(LBird->FindProperty("legs")->Default().AsInteger(), 2);
  // The kind comes from the getter's return type: float gives tkFloat.
  EXPECT_EQ(LBird->FindProperty("weight")->Kind(), TTypeKind::tkFloat);
  // For an object property, PropType is the metaclass of the pointed-to class.
  EXPECT_EQ(LBird->FindProperty("Friend")->PropType(), TAnimal::ClassInfo());
  EXPECT_EQ(LBird->FindProperty("Wings"), nullptr);
  EXPECT_EQ(TAnimal::ClassInfo()->FindProperty("CanFly"), nullptr);
}

TEST_F(TRegistryTest, GetAndSetAsValueAndText) {
  TObjectPtr<TBird> LBird(New<TBird>());
  TObjectPtr<TAnimal> LCat(New<TAnimal>());
  TClass LClass = LBird->ClassType();
  // SetValue converts between compatible kinds: int64 to an int32 property, integer to float. A
  // string for a float, or 1.5 for an integer, throws EInvalidCast rather than being rounded or
  // parsed.
  LClass->FindProperty("Legs")->SetValue(*LBird, TValue::From<int64_t>(3));  // converted
  EXPECT_EQ(LBird->Legs(), 3);
  LClass->FindProperty("Weight")->SetValue(*LBird, TValue::From<int32_t>(2));  // integer -> float
  EXPECT_EQ(LBird->Weight(), 2.0f);
  EXPECT_THROW(LClass->FindProperty("Weight")->SetValue(*LBird, TValue::From("heavy")), EInvalidCast);
  EXPECT_THROW(LClass->FindProperty("Legs")->SetValue(*LBird, TValue::From(1.5)), EInvalidCast);

  // Enum text is matched ignoring case and written back with its declared spelling. Set text is
  // written without spaces after the commas.
  LClass->FindProperty("size")->SetText(*LBird, "SZLARGE");
  EXPECT_EQ(LBird->Size(), szLarge);
  EXPECT_EQ(LClass->FindProperty("Size")->GetText(*LBird), "szLarge");
  LClass->FindProperty("Fits")->SetText(*LBird, "[szSmall, szLarge]");
  EXPECT_EQ(LBird->Fits(), (TSet<TSize>{szSmall, szLarge}));
  EXPECT_EQ(LClass->FindProperty("Fits")->GetText(*LBird), "[szSmall,szLarge]");
  LClass->FindProperty("CanFly")->SetText(*LBird, "False");
  EXPECT_FALSE(LBird->CanFly());
  LClass->FindProperty("Weight")->SetText(*LBird, "1.25");
  EXPECT_EQ(LBird->Weight(), 1.25f);
  // Float text is read with '.' as the decimal point, so "1,25" throws EConvertError. An unknown
  // enum name throws the same error.
  EXPECT_THROW(LClass->FindProperty("Weight")->SetText(*LBird, "1,25"), EConvertError);
  EXPECT_THROW(LClass->FindProperty("Size")->SetText(*LBird, "szHuge"), EConvertError);

  LClass->FindProperty("Friend")->SetValue(*LBird, TValue::From<TAnimal*>(LCat.get()));
  EXPECT_EQ(LBird->Friend(), LCat.get());
  EXPECT_EQ(LClass->FindProperty("Friend")->GetValue(*LBird).AsType<TAnimal*>(), LCat.get());
  // AsType checks the object's real class: the stored TAnimal is not a TBird, so the cast throws.
  EXPECT_THROW(LClass->FindProperty("Friend")->GetValue(*LBird).AsType<TBird*>(), EInvalidCast);
}

TEST_F(TRegistryTest, DefaultsAndStored) {
  TObjectPtr<TBird> LBird(New<TBird>());
  const TPropertyInfo* LLegs = LBird->ClassType()->FindProperty("Legs");
  const TPropertyInfo* LWeight = LBird->ClassType()->FindProperty("Weight");
  const TPropertyInfo* LName = LBird->ClassType()->FindProperty("Name");
  const TPropertyInfo* LCanFly = LBird->ClassType()->FindProperty("CanFly");
  const TPropertyInfo* LFits = LBird->ClassType()->FindProperty("Fits");
  // Right after construction, Legs holds 2, the default TBird redeclared.
  EXPECT_TRUE(LLegs->IsDefaultValue(*LBird));
  EXPECT_TRUE(LWeight->IsDefaultValue(*LBird));  // floats default to 0 when undeclared
  EXPECT_TRUE(LName->IsDefaultValue(*LBird));
  EXPECT_FALSE(LFits->IsDefaultValue(*LBird));  // no declared default: always written
  LBird->SetLegs(3);
  LBird->SetWeight(0.5f);
  EXPECT_FALSE(LLegs->IsDefaultValue(*LBird));
  EXPECT_FALSE(LWeight->IsDefaultValue(*LBird));
  // IsStored runs the Stored predicate against the current object, so it follows Legs: false at 3
  // legs, true again at 2.
  EXPECT_FALSE(LCanFly->IsStored(*LBird));
  LBird->SetLegs(2);
  EXPECT_TRUE(LCanFly->IsStored(*LBird));
}

TEST_F(TRegistryTest, EventsBindToPublishedMethodsByName) {
  TObjectPtr<TAnimal> LCat(New<TAnimal>());
  TObjectPtr<TBird> LBird(New<TBird>());
  const TPropertyInfo* LOnCall = LCat->ClassType()->FindProperty("OnCall");
  // The method is looked up on the target by name ignoring case, so "sing" finds Sing.
  BindEvent(*LCat, *LOnCall, *LBird, "sing");
  ASSERT_TRUE(LCat->OnCall);
  LCat->OnCall(LCat.get());
  // The sender passed is the cat, so ClassName gives "TAnimal", not TBird.
  EXPECT_EQ(Journal().back(), "Sing from TAnimal");
  EXPECT_THROW(BindEvent(*LCat, *LOnCall, *LBird, "Dance"), EPropertyError);
  EXPECT_THROW(BindEvent(*LCat, *LOnCall, *LBird, "Count"), EPropertyError);  // wrong signature
  // Legs is not an event, so binding to it throws the same EPropertyError as an unknown or
  // ill-typed method.
  EXPECT_THROW(BindEvent(*LCat, *LCat->ClassType()->FindProperty("Legs"), *LBird, "Sing"), EPropertyError);
  LOnCall->SetValue(*LCat, TValue());
  EXPECT_FALSE(LCat->OnCall);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// Its fields are public and published with Field, so field infos can read and write them. "Base"
// is a property whose getter and setter are lambdas.
class TShelf : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  int Sum(int A, int B) { return A + B + FBase; }
  void Store(std::string AText) { FText = std::move(AText); }
  void Twice(int& A) { A *= 2; }
  int32_t FBase = 0;
  std::string FText;
  TShelf* FNext = nullptr;
  std::vector<int> FItems;
};

class TBigShelf : public TShelf {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TShelf* Inner() const { return FInner; }
  void SetInner(TShelf* AValue) { FInner = AValue; }
  TShelf* FInner = nullptr;
  float FWidth = 0;
};

// FNext carries the ffWeak flag; the other fields are published with no flags.
TClass TShelf::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TShelf>("TShelf", "Tests", TObject::ClassInfo())
                                  .Property("Base", [](const TShelf& S) { return S.FBase; },
                                            [](TShelf& S, int32_t V) { S.FBase = V; })
                                  .Method("Sum", &TShelf::Sum)
                                  .Method("Store", &TShelf::Store)
                                  .Method("Twice", &TShelf::Twice)
                                  .Field("FBase", &TShelf::FBase)
                                  .Field("FText", &TShelf::FText)
                                  .Field("FNext", &TShelf::FNext, {TFieldFlag::ffWeak})
                                  .Field("FItems", &TShelf::FItems)
                                  .Build();
  return LInfo;
}

TClass TBigShelf::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TBigShelf>("TBigShelf", "Tests", TShelf::ClassInfo())
                                  .Property("Inner", &TBigShelf::Inner, &TBigShelf::SetInner)
                                  .Field("FInner", &TBigShelf::FInner)
                                  .Field("FWidth", &TBigShelf::FWidth)
                                  .Build();
  return LInfo;
}

TEST(FieldRegistryTest, OwnFieldsFirstThenAncestorsWithKindsAndAccess) {
  std::vector<std::string> LNames;
  for (const TFieldInfo* LField : TBigShelf::ClassInfo()->Fields()) LNames.push_back(LField->Name());
  // Fields() lists the class's own fields before its ancestors', the reverse of Properties(),
  // which puts ancestors first.
  EXPECT_EQ(LNames, (std::vector<std::string>{"FInner", "FWidth", "FBase", "FText", "FNext", "FItems"}));
  const TFieldInfo* LNext = TBigShelf::ClassInfo()->FindField("FNext");
  ASSERT_TRUE(LNext);
  EXPECT_EQ(LNext->Kind(), TFieldKind::fkObject);
  EXPECT_EQ(LNext->DeclaredClass(), TShelf::ClassInfo());
  EXPECT_TRUE(LNext->Flags().Contains(TFieldFlag::ffWeak));
  // The field info for FNext reports HasAssign false.
  EXPECT_FALSE(LNext->HasAssign());
  EXPECT_EQ(TBigShelf::ClassInfo()->FindField("FItems")->Kind(), TFieldKind::fkDynArray);
  EXPECT_EQ(TBigShelf::ClassInfo()->FindField("FWidth")->Kind(), TFieldKind::fkValue);

  TObjectPtr<TBigShelf> LSource(New<TBigShelf>());
  TObjectPtr<TBigShelf> LCopy(New<TBigShelf>());
  TObjectPtr<TShelf> LOther(New<TShelf>());
  LSource->FText = "books";
  LSource->FWidth = 2.5f;
  // Only fkValue fields are copied here: FWidth, FBase and FText. The object field FInner and the
  // array FItems are left alone.
  for (const TFieldInfo* LField : TBigShelf::ClassInfo()->Fields())
    if (LField->Kind() == TFieldKind::fkValue) LField->CopyValue(*LCopy, *LSource);
  EXPECT_EQ(LCopy->FText, "books");
  EXPECT_EQ(LCopy->FWidth, 2.5f);
  const TFieldInfo* LInner = TBigShelf::ClassInfo()->FindField("FInner");
  LInner->SetObject(*LCopy, LOther.get());
  EXPECT_EQ(LInner->GetObject(*LCopy), LOther.get());
  TObjectPtr<TAnimal> LAnimal(New<TAnimal>());
  // SetObject checks the object against the field's declared class: a TAnimal is not a TShelf, so
  // the call throws EInvalidCast.
  EXPECT_THROW(LInner->SetObject(*LCopy, LAnimal.get()), EInvalidCast);
}

TEST(MethodInvokeTest, MethodsAreCalledByNameWithValues) {
  TObjectPtr<TShelf> LShelf(New<TShelf>());
  LShelf->FBase = 100;
  const TMethodInfo* LSum = LShelf->ClassType()->FindMethod("sum");
  ASSERT_TRUE(LSum);
  // Arguments are matched by position and type: 1 + 2 + FBase 100 gives 103. Too few arguments
  // throws EPropertyError; a string where an int belongs throws EInvalidCast.
  EXPECT_EQ(LSum->Invoke(*LShelf, {TValue::From<int32_t>(1), TValue::From<int32_t>(2)}).AsInteger(), 103);
  EXPECT_THROW(LSum->Invoke(*LShelf, {TValue::From<int32_t>(1)}), EPropertyError);
  EXPECT_THROW(LSum->Invoke(*LShelf, {TValue::From("1"), TValue::From<int32_t>(2)}), EInvalidCast);
  // A void method returns an empty TValue.
  EXPECT_TRUE(LShelf->ClassType()->FindMethod("Store")->Invoke(*LShelf, {TValue::From("x")}).IsEmpty());
  EXPECT_EQ(LShelf->FText, "x");
  // Twice takes int&, and invoking it with a value throws EPropertyError.
  EXPECT_THROW(LShelf->ClassType()->FindMethod("Twice")->Invoke(*LShelf, {TValue::From<int32_t>(1)}), EPropertyError);
}

TEST(PropertyPathTest, DottedPathsReachSubObjects) {
  TObjectPtr<TBigShelf> LShelf(New<TBigShelf>());
  TObjectPtr<TShelf> LInner(New<TShelf>());
  TObject* LInstance = nullptr;
  // Each name but the last must name an object property whose object is set; while Inner is null
  // the path finds nothing.
  EXPECT_EQ(FindPropertyPath(*LShelf, "Inner.Base", LInstance), nullptr);  // no object yet
  LShelf->SetInner(LInner.get());
  // Names are matched ignoring case. On success LInstance is set to the object that owns the final
  // property, here the inner shelf, so SetValue must go to LInstance, not to the outer shelf.
  const TPropertyInfo* LBase = FindPropertyPath(*LShelf, "inner.base", LInstance);
  ASSERT_TRUE(LBase);
  EXPECT_EQ(LInstance, LInner.get());
  LBase->SetValue(*LInstance, TValue::From<int32_t>(7));
  EXPECT_EQ(LInner->FBase, 7);
  EXPECT_EQ(FindPropertyPath(*LShelf, "Base", LInstance), TShelf::ClassInfo()->FindProperty("Base"));
  EXPECT_EQ(LInstance, LShelf.get());
  // Base is not an object property, so the path cannot go on past it.
  EXPECT_EQ(FindPropertyPath(*LShelf, "Base.X", LInstance), nullptr);
  EXPECT_EQ(FindPropertyPath(*LShelf, "Missing", LInstance), nullptr);
}

}  // namespace
}  // namespace vantrel
