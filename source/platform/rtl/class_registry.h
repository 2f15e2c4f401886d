// Classes known by name, and their published properties.
//
// Every engine class that streams or is created by name describes itself once, next
// to its other methods, in a ClassInfo() function built with TClassBuilder: its name,
// unit, parent, and its published properties (getter, setter, default, stored) and
// methods. The form reader, component duplication, property animations and model
// definitions reach properties by name through it. The class registry maps names
// ("TLabel") and unit-qualified names ("FMX.StdCtrls.TLabel") to registered classes.
#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <utility>
#include <vector>

#include "platform/rtl/construction.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/type_info.h"
#include "platform/rtl/value.h"

namespace vantrel {

class TPropertyInfo;
class TMethodInfo;
class TFieldInfo;

class EFilerError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EClassNotFound : public EFilerError {
 public:
  using EFilerError::EFilerError;
};
class EPropertyError : public Exception {
 public:
  using Exception::Exception;
};

namespace class_registry_detail {
// Case-insensitive (ASCII) hashing for the name tables.
struct TNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view AName) const noexcept;
};
struct TNameEqual {
  using is_transparent = void;
  bool operator()(std::string_view A, std::string_view B) const noexcept;
};
}  // namespace class_registry_detail

// The description of a class: a type (kind tkClass) with a parent, a factory and
// the class's published properties and methods.
class TClassInfo : public TTypeInfo {
 public:
  using TNewInstance = TObject* (*)();

  TClassInfo(std::string AName, std::string AUnitName, TClass AParent, TNewInstance ANewInstance);

  const std::string& ClassName() const { return Name(); }
  const std::string& UnitName() const { return FUnitName; }
  // "Unit.TClass".
  std::string QualifiedClassName() const;
  TClass ClassParent() const { return FParent; }
  bool InheritsFrom(TClass AClass) const;
  bool IsAbstract() const { return FNewInstance == nullptr; }

  // The bare object: members initialised, no constructor body run yet. The caller
  // runs the Construct chain it needs, then AfterConstruction. Raises EAbstractError
  // for an abstract class.
  TObject* NewInstance() const;
  // NewInstance, Construct(), AfterConstruction().
  TObject* Create() const;

  // Published properties, ancestors' first, in declaration order; a property
  // declared again in a descendant takes the ancestor's place.
  const std::vector<const TPropertyInfo*>& Properties() const { return FProperties; }
  // Case-insensitive; nullptr when the class and its ancestors have no such property.
  const TPropertyInfo* FindProperty(std::string_view AName) const;
  const TMethodInfo* FindMethod(std::string_view AName) const;

  // Registered fields (for deep copies of component trees): the class's own fields
  // in declaration order, then each ancestor's.
  const std::vector<const TFieldInfo*>& Fields() const { return FFields; }
  // The nearest field of that name (exact case), nullptr when none.
  const TFieldInfo* FindField(std::string_view AName) const;

 private:
  template <class T>
  friend class TClassBuilder;
  void AddProperty(std::unique_ptr<TPropertyInfo> AProperty);
  void AddMethod(std::unique_ptr<TMethodInfo> AMethod);
  void AddField(std::unique_ptr<TFieldInfo> AField);
  void FinishFields();

  std::string FUnitName;
  TClass FParent;
  TNewInstance FNewInstance;
  std::vector<std::unique_ptr<TPropertyInfo>> FOwnProperties;
  std::vector<std::unique_ptr<TMethodInfo>> FOwnMethods;
  std::vector<std::unique_ptr<TFieldInfo>> FOwnFields;
  std::vector<const TFieldInfo*> FFields;
  std::vector<const TPropertyInfo*> FProperties;
  std::unordered_map<std::string, const TPropertyInfo*, class_registry_detail::TNameHash,
                     class_registry_detail::TNameEqual>
      FPropertyIndex;
  std::unordered_map<std::string, const TMethodInfo*, class_registry_detail::TNameHash,
                     class_registry_detail::TNameEqual>
      FMethodIndex;
};

// A published property.
class TPropertyInfo {
 public:
  using TGetter = std::function<TValue(const TObject&)>;
  using TSetter = std::function<void(TObject&, const TValue&)>;
  using TStoredFunc = std::function<bool(const TObject&)>;
  // Binds an event to a method of a target object (the value holds the bound handler).
  using TEventBinder = std::function<void(TObject&, std::any)>;

  // The type comes as a function: a class may publish a reference to its own kind,
  // whose description is still being built.
  using TTypeFunc = std::function<const TTypeInfo*()>;

  TPropertyInfo(std::string AName, TTypeFunc AType, TGetter AGetter, TSetter ASetter)
      : FName(std::move(AName)), FTypeFunc(AType), FGetter(std::move(AGetter)), FSetter(std::move(ASetter)) {}

  const std::string& Name() const { return FName; }
  const TTypeInfo* PropType() const {
    const TTypeInfo* LType = FType.load(std::memory_order_acquire);
    if (!LType) {
      LType = FTypeFunc();
      FType.store(LType, std::memory_order_release);
    }
    return LType;
  }
  TTypeKind Kind() const { return PropType()->Kind(); }
  TClass DeclaringClass() const { return FDeclaringClass; }
  bool IsReadable() const { return static_cast<bool>(FGetter); }
  bool IsWritable() const { return static_cast<bool>(FSetter); }

  TValue GetValue(const TObject& AInstance) const;
  // Converts AValue to the property's type first (TValue::Cast); raises
  // EInvalidCast when it does not convert, EInvalidOperation for read-only ones.
  void SetValue(TObject& AInstance, const TValue& AValue) const;
  std::string GetText(const TObject& AInstance) const { return GetValue(AInstance).ToString(); }
  void SetText(TObject& AInstance, std::string_view AText) const;

  bool HasDefault() const { return !FDefault.IsEmpty(); }
  const TValue& Default() const { return FDefault; }
  bool IsStored(const TObject& AInstance) const { return !FStored || FStored(AInstance); }
  // True when the value equals the declared default (the object's own, for a default
  // that differs per object; without one, the empty value of its kind: 0.0 for floats,
  // "" for text, nil for references).
  bool IsDefaultValue(const TObject& AInstance) const;

 private:
  template <class T>
  friend class TClassBuilder;
  friend class TClassInfo;
  std::string FName;
  TTypeFunc FTypeFunc;
  mutable std::atomic<const TTypeInfo*> FType{nullptr};
  TGetter FGetter;
  TSetter FSetter;
  TValue FDefault;
  TStoredFunc FIsDefault;
  TStoredFunc FStored;
  TEventBinder FEventBinder;
  TClass FDeclaringClass = nullptr;
  friend void BindEvent(TObject&, const TPropertyInfo&, TObject&, std::string_view);
};

// A published method that an event can be bound to by name (form files store
// "OnClick = Button1Click").
class TMethodInfo {
 public:
  using TBinder = std::function<std::any(TObject&)>;
  using TInvoker = std::function<TValue(TObject&, const std::vector<TValue>&)>;
  TMethodInfo(std::string AName, std::type_index ASignature, TBinder ABinder, TInvoker AInvoker)
      : FName(std::move(AName)),
        FSignature(ASignature),
        FBinder(std::move(ABinder)),
        FInvoker(std::move(AInvoker)) {}
  const std::string& Name() const { return FName; }
  std::type_index Signature() const { return FSignature; }
  // A std::function of the method's signature, calling it on AInstance.
  std::any Bind(TObject& AInstance) const { return FBinder(AInstance); }
  // Calls the method with arguments converted as TValue::AsType does; the result
  // is empty for a void method. Raises EInvalidCast on a wrong argument and
  // EPropertyError on a wrong count, or for methods taking references.
  TValue Invoke(TObject& AInstance, const std::vector<TValue>& AArgs) const;

 private:
  std::string FName;
  std::type_index FSignature;
  TBinder FBinder;
  TInvoker FInvoker;
};

// ---------------------------------------------------------------------------
// Registered fields.

enum class TFieldKind : uint8_t { fkValue, fkObject, fkDynArray };
// How a reference field holds its object: such fields are never filled by Assign.
enum class TFieldFlag : uint8_t { ffUnsafe, ffWeak, ffRef, ffVolatile };
using TFieldFlags = TSet<TFieldFlag>;

class TFieldInfo {
 public:
  using TGetObject = std::function<TObject*(const TObject&)>;
  using TSetObject = std::function<void(TObject&, TObject*)>;
  using TCopyValue = std::function<void(TObject& ADest, const TObject& ASource)>;

  const std::string& Name() const { return FName; }
  TFieldKind Kind() const { return FKind; }
  TFieldFlags Flags() const { return FFlags; }
  // A generic container or other template type (never filled by Assign).
  bool IsGeneric() const { return FIsGeneric; }
  // A value field holding a plain pointer to something that is not an engine object (a
  // definition): copying the field shares what it points to.
  bool IsPointer() const { return FIsPointer; }
  // The declared class of an object field, nullptr for other kinds.
  TClass DeclaredClass() const { return FDeclaredClass ? FDeclaredClass() : nullptr; }
  // The declared class has Assign (it is a persistent class).
  bool HasAssign() const;
  TClass Owner() const { return FOwner; }

  // Object fields: the raw reference. Setting checks the class (EInvalidCast).
  TObject* GetObject(const TObject& AInstance) const { return FGetObject(AInstance); }
  void SetObject(TObject& AInstance, TObject* AValue) const { FSetObject(AInstance, AValue); }
  // Value fields: ADest's field := ASource's field.
  void CopyValue(TObject& ADest, const TObject& ASource) const { FCopyValue(ADest, ASource); }

 private:
  template <class T>
  friend class TClassBuilder;
  friend class TClassInfo;
  std::string FName;
  TFieldKind FKind = TFieldKind::fkValue;
  TFieldFlags FFlags;
  bool FIsGeneric = false;
  bool FIsPointer = false;
  std::function<TClass()> FDeclaredClass;
  TClass FOwner = nullptr;
  TGetObject FGetObject;
  TSetObject FSetObject;
  TCopyValue FCopyValue;
};

template <class T>
struct IsStdVector : std::false_type {};
template <class T, class A>
struct IsStdVector<std::vector<T, A>> : std::true_type {};

// An owned sub-object held through TObjectPtr.
template <class T>
struct IsOwnedObjectPtr : std::false_type {};
template <class C>
struct IsOwnedObjectPtr<std::unique_ptr<C, TObjectDeleter>> : std::true_type {};

// Setting an owned sub-object field to another object would free the one it holds.
[[noreturn]] void RaiseOwnedFieldRelink(const std::string& AField);

// A property reached through a dotted path ("Position.Y"): every part but the last
// names a property holding an object. Returns the last property and sets AInstance
// to the object that has it; nullptr when a part is missing or holds no object.
const TPropertyInfo* FindPropertyPath(TObject& ARoot, std::string_view APath, TObject*& AInstance);

// Binds the event property AEvent of AInstance to the method AMethodName of ATarget.
// Raises EPropertyError when there is no such method or its signature differs.
void BindEvent(TObject& AInstance, const TPropertyInfo& AEvent, TObject& ATarget,
               std::string_view AMethodName);

// Builds a TClassInfo for the class T:
//
//   TClass TLabel::ClassInfo() {
//     static const TClass LInfo = TClassBuilder<TLabel>("TLabel", "FMX.StdCtrls", TControl::ClassInfo())
//         .Property("Text", &TLabel::Text, &TLabel::SetText)
//         .Property("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize).Default(false)
//         .Build();
//     return LInfo;
//   }
//
// Getters are callables on const T& (member functions too), setters on (T&, value);
// indexed properties are lambdas that pass their index.
template <class T>
class TClassBuilder {
 public:
  TClassBuilder(std::string AName, std::string AUnitName, TClass AParent) {
    TClassInfo::TNewInstance LNew = nullptr;
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
      LNew = []() -> TObject* { return new T(); };
    FInfo = new TClassInfo(std::move(AName), std::move(AUnitName), AParent, LNew);
  }

  template <class TGet, class TSet>
  TClassBuilder& Property(std::string AName, TGet AGetter, TSet ASetter) {
    using V = std::remove_cvref_t<std::invoke_result_t<TGet, const T&>>;
    AddProperty(std::make_unique<TPropertyInfo>(
        std::move(AName), &TypeInfo<V>,
        [AGetter](const TObject& AInstance) {
          return TValue::From<V>(std::invoke(AGetter, static_cast<const T&>(AInstance)));
        },
        [ASetter](TObject& AInstance, const TValue& AValue) {
          std::invoke(ASetter, static_cast<T&>(AInstance), AValue.AsType<V>());
        }));
    return *this;
  }

  // A property whose type description is not the C++ type's own: an integer with
  // value names (colours), for instance.
  template <class TTypeF, class TGet, class TSet>
    requires std::is_invocable_v<TTypeF>
  TClassBuilder& Property(std::string AName, TTypeF AType, TGet AGetter, TSet ASetter) {
    using V = std::remove_cvref_t<std::invoke_result_t<TGet, const T&>>;
    AddProperty(std::make_unique<TPropertyInfo>(
        std::move(AName), [AType]() -> const TTypeInfo* { return AType(); },
        [AType, AGetter](const TObject& AInstance) {
          V LValue = std::invoke(AGetter, static_cast<const T&>(AInstance));
          if constexpr (std::is_integral_v<V>)
            return TValue::FromOrdinal(AType(), static_cast<int64_t>(LValue));
          else
            return TValue::From<V>(LValue).Cast(AType());
        },
        [ASetter](TObject& AInstance, const TValue& AValue) {
          std::invoke(ASetter, static_cast<T&>(AInstance), AValue.AsType<V>());
        }));
    return *this;
  }

  template <class TGet>
  TClassBuilder& ReadOnly(std::string AName, TGet AGetter) {
    using V = std::remove_cvref_t<std::invoke_result_t<TGet, const T&>>;
    AddProperty(std::make_unique<TPropertyInfo>(
        std::move(AName), &TypeInfo<V>,
        [AGetter](const TObject& AInstance) {
          return TValue::From<V>(std::invoke(AGetter, static_cast<const T&>(AInstance)));
        },
        nullptr));
    return *this;
  }

  // An event held in a std::function member; it is set by binding a method.
  template <class TSig>
  TClassBuilder& Event(std::string AName, std::function<TSig> T::*AField) {
    using F = std::function<TSig>;
    auto LProperty = std::make_unique<TPropertyInfo>(
        std::move(AName), &TypeInfo<F>, nullptr,
        [AField](TObject& AInstance, const TValue& AValue) {
          // Only clearing goes through a plain value; binding goes through BindEvent.
          if (!AValue.IsEmpty()) RaiseInvalidCast();
          static_cast<T&>(AInstance).*AField = nullptr;
        });
    LProperty->FEventBinder = [AField](TObject& AInstance, std::any AHandler) {
      static_cast<T&>(AInstance).*AField = std::any_cast<F>(std::move(AHandler));
    };
    AddProperty(std::move(LProperty));
    return *this;
  }

  // An event kept outside the object's own members (in an object it wraps): ASetter,
  // a callable on (T&, std::function<TSig>), stores it; clearing passes an empty one.
  template <class TSig, class TSet>
    requires std::is_invocable_v<TSet, T&, std::function<TSig>>
  TClassBuilder& Event(std::string AName, TSet ASetter) {
    using F = std::function<TSig>;
    auto LProperty = std::make_unique<TPropertyInfo>(
        std::move(AName), &TypeInfo<F>, nullptr, [ASetter](TObject& AInstance, const TValue& AValue) {
          if (!AValue.IsEmpty()) RaiseInvalidCast();
          std::invoke(ASetter, static_cast<T&>(AInstance), F());
        });
    LProperty->FEventBinder = [ASetter](TObject& AInstance, std::any AHandler) {
      std::invoke(ASetter, static_cast<T&>(AInstance), std::any_cast<F>(std::move(AHandler)));
    };
    AddProperty(std::move(LProperty));
    return *this;
  }

  // The default of the property declared last.
  template <class V>
  TClassBuilder& Default(const V& AValue) {
    TPropertyInfo& LProperty = *FLast;
    LProperty.FDefault = TValue::From(AValue).Cast(LProperty.PropType());
    return *this;
  }
  TClassBuilder& Default(const char* AValue) { return Default(std::string(AValue)); }

  // A default that each object holds itself (a point's own default value): APredicate
  // on T says whether the property declared last has it now.
  template <class TPred>
    requires std::is_invocable_r_v<bool, TPred, const T&>
  TClassBuilder& DefaultWhen(TPred APredicate) {
    FLast->FIsDefault = [APredicate](const TObject& AInstance) {
      return std::invoke(APredicate, static_cast<const T&>(AInstance));
    };
    return *this;
  }

  // Whether the property declared last is written: a constant or a predicate on T.
  TClassBuilder& Stored(bool AStored) {
    FLast->FStored = [AStored](const TObject&) { return AStored; };
    return *this;
  }
  template <class TPred>
    requires std::is_invocable_r_v<bool, TPred, const T&>
  TClassBuilder& Stored(TPred APredicate) {
    FLast->FStored = [APredicate](const TObject& AInstance) {
      return std::invoke(APredicate, static_cast<const T&>(AInstance));
    };
    return *this;
  }

  template <class TResult, class... TArgs>
  TClassBuilder& Method(std::string AName, TResult (T::*AMethod)(TArgs...)) {
    using F = std::function<TResult(TArgs...)>;
    TMethodInfo::TInvoker LInvoker;
    if constexpr ((!std::is_reference_v<TArgs> && ...))
      LInvoker = [AMethod](TObject& AInstance, const std::vector<TValue>& AValues) -> TValue {
        if (AValues.size() != sizeof...(TArgs)) throw EPropertyError("Wrong number of arguments");
        return Call(static_cast<T&>(AInstance), AMethod, AValues, std::index_sequence_for<TArgs...>());
      };
    FInfo->AddMethod(std::make_unique<TMethodInfo>(
        std::move(AName), std::type_index(typeid(F)),
        [AMethod](TObject& AInstance) -> std::any {
          T* LSelf = &static_cast<T&>(AInstance);
          return F([LSelf, AMethod](TArgs... AArgs) { return (LSelf->*AMethod)(std::forward<TArgs>(AArgs)...); });
        },
        std::move(LInvoker)));
    return *this;
  }

  // A field for deep copies: object references (pointers to engine objects), dynamic
  // arrays (std::vector, never copied) and plain values (copied by assignment).
  template <class V>
  TClassBuilder& Field(std::string AName, V T::*AMember, TFieldFlags AFlags = {}) {
    auto LField = std::make_unique<TFieldInfo>();
    LField->FName = std::move(AName);
    LField->FFlags = AFlags;
    if constexpr (value_detail::IsObjectPointer<V>::value) {
      using C = std::remove_pointer_t<V>;
      LField->FKind = TFieldKind::fkObject;
      LField->FDeclaredClass = [] { return C::ClassInfo(); };
      LField->FGetObject = [AMember](const TObject& AInstance) -> TObject* {
        return static_cast<const T&>(AInstance).*AMember;
      };
      LField->FSetObject = [AMember](TObject& AInstance, TObject* AValue) {
        C* LValue = dynamic_cast<C*>(AValue);
        if (AValue && !LValue) RaiseInvalidCast();
        static_cast<T&>(AInstance).*AMember = LValue;
      };
    } else if constexpr (IsOwnedObjectPtr<V>::value) {
      // Reachable like a reference; copies fill it (Assign) instead of replacing it.
      using C = typename V::element_type;
      LField->FKind = TFieldKind::fkObject;
      LField->FDeclaredClass = [] { return C::ClassInfo(); };
      LField->FGetObject = [AMember](const TObject& AInstance) -> TObject* {
        return (static_cast<const T&>(AInstance).*AMember).get();
      };
      const std::string LName = LField->FName;
      LField->FSetObject = [AMember, LName](TObject& AInstance, TObject* AValue) {
        if ((static_cast<T&>(AInstance).*AMember).get() != AValue) RaiseOwnedFieldRelink(LName);
      };
    } else if constexpr (IsStdVector<V>::value) {
      LField->FKind = TFieldKind::fkDynArray;
      LField->FIsGeneric = true;
    } else {
      LField->FKind = TFieldKind::fkValue;
      LField->FIsPointer = std::is_pointer_v<V>;
      LField->FCopyValue = [AMember](TObject& ADest, const TObject& ASource) {
        static_cast<T&>(ADest).*AMember = static_cast<const T&>(ASource).*AMember;
      };
    }
    FInfo->AddField(std::move(LField));
    return *this;
  }

  // The finished description; it lives as long as the program.
  TClass Build();

 private:
  void AddProperty(std::unique_ptr<TPropertyInfo> AProperty) {
    FLast = AProperty.get();
    FInfo->AddProperty(std::move(AProperty));
  }

  template <class TResult, class... TArgs, size_t... I>
  static TValue Call(T& ASelf, TResult (T::*AMethod)(TArgs...), const std::vector<TValue>& AValues,
                     std::index_sequence<I...>) {
    if constexpr (std::is_void_v<TResult>) {
      (ASelf.*AMethod)(AValues[I].template AsType<std::remove_cv_t<TArgs>>()...);
      return TValue();
    } else {
      return TValue::From<std::remove_cvref_t<TResult>>((ASelf.*AMethod)(AValues[I].template AsType<std::remove_cv_t<TArgs>>()...));
    }
  }

  TClassInfo* FInfo;
  TPropertyInfo* FLast = nullptr;
};

template <class T>
TClass TClassBuilder<T>::Build() {
  FInfo->FinishFields();
  return FInfo;
}

// An object of AClass, which must be a T, made in two phases: the bare object, then the
// constructor chain Construct(AArgs...) and AfterConstruction. This is how a class
// reference (a TClass variable that a back end replaces) makes its objects. Raises
// EAbstractError for an abstract class and an invalid cast for a class that is no T; a
// constructor body that raises destroys the object.
template <class T, class... TArgs>
T* NewOfClass(TClass AClass, TArgs&&... AArgs) {
  TObject* LObject = AClass->NewInstance();
  T* LResult = dynamic_cast<T*>(LObject);
  if (!LResult) {
    delete LObject;
    RaiseInvalidCast();
  }
  return Constructed(LResult, std::forward<TArgs>(AArgs)...);
}

// ---------------------------------------------------------------------------
// The class registry.

// Registers AClass under its name and its unit-qualified name. Registering the
// same class again does nothing; another class of the same name raises
// EFilerError "A class named %s already exists".
void RegisterClass(TClass AClass);
void RegisterClasses(std::initializer_list<TClass> AClasses);
void UnRegisterClass(TClass AClass);
// By name or unit-qualified name, case-insensitive; nullptr when unknown.
TClass GetClass(std::string_view AName);
// As GetClass, but raises EClassNotFound "Class %s not found" when unknown.
TClass FindClass(std::string_view AName);

}  // namespace vantrel
