// The text form format: forms, frames and component trees stored as text.
//
//   object Form1: TForm1
//     Caption = 'Demo'
//     ClientWidth = 1280
//     Color = claBlack
//     OnCreate = FormCreate
//     object Label1: TLabel
//       Align = MostTop
//       Margins.Left = 16.000000000000000000
//       Text = 'Wait ... '#13#10'line two'
//     end
//   end
//
// Values: integers (decimal or $hex), en-US floats, strings in single quotes with
// '' and #nn escapes (joined by '+' across lines), identifiers (enumerations,
// Booleans, colours, component references, method names), sets [a, b], lists
// ( ... ), collections < item ... end >, and binary data {hex}.
//
// Reading goes in two steps: the text is parsed into a tree of TFormObject (syntax
// errors name their line), then TReader builds the components from it. Writing
// builds the tree from the components and prints it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fmx/classes.h"

namespace vantrel {

class EParserError : public Exception {
 public:
  using Exception::Exception;
};

// ---------------------------------------------------------------------------
// The parsed form.

struct TFormProperty;

struct TFormValue {
  enum class TKind : uint8_t { Integer, Float, String, Ident, Set, List, Collection, Binary };
  // One item of a collection: its properties.
  struct TItem {
    std::vector<TFormProperty> Properties;
    int Line = 0;
  };

  TKind Kind = TKind::Integer;
  int Line = 0;
  int64_t Integer = 0;
  double Float = 0;
  std::string Text;                 // String, Ident
  std::vector<std::string> Names;   // Set
  std::vector<TFormValue> List;     // List
  std::vector<TItem> Items;         // Collection
  std::vector<uint8_t> Binary;      // Binary

  static TFormValue MakeInteger(int64_t AValue);
  static TFormValue MakeFloat(double AValue);
  static TFormValue MakeString(std::string AValue);
  static TFormValue MakeIdent(std::string AValue);
};

struct TFormProperty {
  std::string Name;  // may be dotted: "Position.X"
  TFormValue Value;
  int Line = 0;
};

struct TFormObject {
  enum class TKind : uint8_t { Object, Inherited, Inline };
  TKind Kind = TKind::Object;
  std::string Name;
  std::string ClassName;
  int Line = 0;
  std::vector<TFormProperty> Properties;
  std::vector<TFormObject> Children;
};

// Reading errors are EParserError (syntax), EClassNotFound (unknown class) and
// EReadError (anything else); every message ends with "on line N".

// Raises EParserError "<what> on line N" on malformed text.
TFormObject ParseForm(std::string_view AText);
std::string PrintForm(const TFormObject& AObject);

// ---------------------------------------------------------------------------
// Reading components.

class TReader : public TFiler {
 public:
  // Builds the form in AText. With ARoot given (a form the application created),
  // the top object's properties go to ARoot and its components are created with
  // ARoot as owner; otherwise the top object is created by its class name with
  // AOwner as owner. Components are made by registered class name (owner = root,
  // parent = the enclosing object) and flagged csLoading and csReading while their
  // properties are set in file order; component references are resolved after the
  // whole form is read, then Loaded runs in creation order. On any error every
  // component made so far is freed and the error (naming the line) goes on.
  static TComponent* ReadComponent(std::string_view AText, TComponent* ARoot = nullptr,
                                   TComponent* AOwner = nullptr);
  static TComponent* ReadComponent(const TFormObject& AForm, TComponent* ARoot = nullptr,
                                   TComponent* AOwner = nullptr);

  // For DefineProperties readers: the value of the defined property being read.
  std::string ReadString();
  int32_t ReadInteger();
  int64_t ReadInt64();
  double ReadFloat();
  bool ReadBoolean();
  std::string ReadIdent();
  void ReadListBegin();
  bool EndOfList() const;
  void ReadListEnd();
  // A collection in the form's collection notation: ACollection is emptied and gets one
  // item per item read, with its published properties.
  void ReadCollection(TCollection* ACollection);

  void DefineProperty(const std::string& AName, TReaderProc AReadData, TWriterProc AWriteData,
                      bool AHasData) override;
  void DefineBinaryProperty(const std::string& AName, TBinaryReadProc AReadData, TBinaryWriteProc AWriteData,
                            bool AHasData) override;

 private:
  struct TFixup {
    TPersistent* Instance;
    const TPropertyInfo* Property;
    std::string Reference;
    std::string Path;
    int Line;
  };
  TReader() = default;
  TComponent* Run(const TFormObject& AForm, TComponent* ARoot, TComponent* AOwner);
  TComponent* CreateComponent(const TFormObject& AObject, TComponent* AParent);
  void ReadChildren(const TFormObject& AObject, TComponent* AParent);
  void ReadProperties(TPersistent* AInstance, const std::vector<TFormProperty>& AProperties,
                      const std::string& APath);
  void ReadProperty(TPersistent* AInstance, const TFormProperty& AProperty, const std::string& APath);
  void SetPropertyValue(TPersistent* AInstance, const TPropertyInfo& AInfo, const TFormValue& AValue,
                        const std::string& APath, int ALine);
  const TFormValue& Next();
  [[noreturn]] void Error(const std::string& AMessage, int ALine) const;

  std::vector<TComponent*> FLoaded;  // creation order
  std::vector<TFixup> FFixups;
  // DefineProperties dispatch: the property name being looked for, its value, and
  // whether a handler took it.
  std::string FDefinedName;
  const TFormValue* FDefinedValue = nullptr;
  bool FDefinedHandled = false;
  // Values a defined-property reader walks through: the property's value, then the
  // lists it opened, each with the position of its next element.
  struct TOpenValue {
    const TFormValue* Value;
    size_t Pos;
    bool IsList;
  };
  std::vector<TOpenValue> FValueStack;
};

// ---------------------------------------------------------------------------
// Writing components.

class TWriter : public TFiler {
 public:
  // The form text of ARoot and the components it writes (see
  // TComponent::GetChildren): every stored property whose value differs from its
  // default, defined properties with data, events bound by name.
  static std::string WriteComponent(TComponent* ARoot);
  static TFormObject WriteTree(TComponent* ARoot);

  // For DefineProperties writers.
  void WriteString(const std::string& AValue);
  void WriteInteger(int64_t AValue);
  void WriteFloat(double AValue);
  void WriteBoolean(bool AValue);
  void WriteIdent(const std::string& AValue);
  void WriteListBegin();
  void WriteListEnd();
  // Every item of ACollection with its published properties.
  void WriteCollection(TCollection* ACollection);

  void DefineProperty(const std::string& AName, TReaderProc AReadData, TWriterProc AWriteData,
                      bool AHasData) override;
  void DefineBinaryProperty(const std::string& AName, TBinaryReadProc AReadData, TBinaryWriteProc AWriteData,
                            bool AHasData) override;

 private:
  TWriter() = default;
  TFormObject WriteObject(TComponent* AComponent);
  void WriteProperties(TPersistent* AInstance, const std::string& APrefix, std::vector<TFormProperty>& AOut);
  void Emit(TFormValue AValue);

  std::vector<TFormProperty>* FOut = nullptr;
  std::string FPrefix;
  std::vector<TFormValue*> FTargets;  // open lists
  TFormValue* FCurrent = nullptr;      // value of the defined property being written
};

}  // namespace vantrel
