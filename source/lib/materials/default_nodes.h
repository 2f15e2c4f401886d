// The language-neutral shader node tree of the default material. A builder holds one
// shader stage as a tree of source nodes together with a dictionary of defines; every node
// carries define conditions and writes its own text. The stage's source is the text of a
// depth-first walk in child order that leaves out each node whose conditions fail, so the
// defines decide which nodes (and which variants inside a node) reach the source: they
// never appear as preprocessor lines. Materials switch features by adding and removing
// defines and by inserting, replacing or removing nodes, then ask the builder for its text.
// The GLSL builder and its node classes (default_glsl.h) derive from these classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/construction.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/value.h"

namespace vantrel {

class TMaterial;
class TVantrelNodeBuilder;
class TVantrelNodeEntity;
class TVantrelCompositeNode;
class TVantrelEntryPointNode;
class TVantrelGlobalsNode;
class TVantrelSurfaceShaderNode;
class TVantrelVariableNode;

enum TVantrelShaderNodeVariableType : uint8_t {
  stCustom,  // the type is the name held in TypeName
  stInt,
  stFloat,
  stBool,
  stBVec2,
  stBVec3,
  stBVec4,
  stIVec2,
  stIVec3,
  stIVec4,
  stUVec2,
  stUVec3,
  stUVec4,
  stVec2,
  stVec3,
  stVec4,
  stMat33,
  stMat44,
  stSampler2D,
  stSamplerCube,
  stSampler3D,
  stStruct
};

enum TVantrelShaderNodeOperator : uint8_t {
  snopUndefined,
  snopGrouping,
  snopArraySubscript,
  snopFuncCall,
  snopFieldSel,
  snopPostInc,
  snopPostDec,
  snopPreInc,
  snopPreDec,
  snopADD,
  snopSUB,
  snopMUL,
  snopDIV,
  snopSignPos,
  snopSignNeg,
  snopNOT,
  snopEQ,
  snopUNEQ,
  snopGT,
  snopGEQ,
  snopLT,
  snopLEQ,
  snopLogAND,
  snopLogOR,
  snopLogXOR,
  snopSelection,
  snopAssign,
  snopAddAssign,
  snopSubAssign,
  snopMulAssign,
  snopDivAssign
};

enum TVantrelDefOp : uint8_t { doEqual, doUnequal, doGreater, doGreaterEqual, doLess, doLessEqual };

// One declared variable.
struct TVantrelShaderNodeVariable {
  std::string Name{};
  TVantrelShaderNodeVariableType _Type = stCustom;
  // The type written when _Type is stCustom (a struct name such as "Light").
  std::string TypeName{};
  // The initialiser; empty means none.
  TValue Value{};
  bool IsArray = false;
  int32_t ArrayCount = 0;
};

// Defines by name (compared exactly), in the order they were added.
using TVantrelDefines = TDictionary<std::string, TValue>;

// A node class, as FindNode and IndexOf take it: true for nodes of the class or of a
// class derived from it. NodeClassOf<T> is the class of T.
using TVantrelNodeClass = bool (*)(const TVantrelNodeEntity* ANode);
template <class T>
bool IsNodeOf(const TVantrelNodeEntity* ANode) {
  return dynamic_cast<const T*>(ANode) != nullptr;
}
template <class T>
inline constexpr TVantrelNodeClass NodeClassOf = &IsNodeOf<T>;

// ---------------------------------------------------------------------------------------
// The builder: one shader stage. Made with New<T>(AMaterial), which runs SetupDefines and
// then Build, so a descendant's tree is complete when construction returns; freed with
// Free (or a TObjectPtr), which frees every node.

class TVantrelNodeBuilder : public TObject {
 public:
  ~TVantrelNodeBuilder() override;

  // Stores the material, makes the root, then SetupDefines and Build.
  virtual void Construct(TMaterial* AMaterial);

  // Both raise the abstract-method error unless a descendant implements them.
  virtual void SetupDefines();
  virtual void Build();
  // Appends AValue as the entry point's last child and makes it the surface shader node;
  // the previous one is removed from the entry point and freed. Null is ignored.
  virtual void SetSurfaceShader(std::unique_ptr<TVantrelSurfaceShaderNode> AValue);

  void AddDefine(const std::string& AName) { AddDefine(AName, TValue::From(true)); }
  // Adds the name or replaces its value.
  void AddDefine(const std::string& AName, const TValue& AValue);
  // A missing name is no error.
  void RemoveDefine(const std::string& AName) { FDefines.Remove(AName); }
  // True when the name is defined, whatever its value.
  bool Defined(std::string_view AName) const { return FDefines.ContainsKey(AName); }
  // AValue AOp the stored value (AValue > stored for doGreater). False for a missing name;
  // raises "failed to check define %s: %s" when the two values cannot be compared.
  bool Defined(const std::string& AName, const TValue& AValue, TVantrelDefOp AOp) const;
  // The current count, then one more: the first uniform block gets binding 0.
  int32_t IncNumberOfUBOs() { return FNumberOfUBOs++; }

  // The whole stage source; "" when there is no tree.
  std::string ToString() const;

  TMaterial* Material() const { return FMaterial; }
  const TVantrelDefines& Defines() const { return FDefines; }
  // The whole set at once, as Defines gave it earlier (names and their order).
  void SetDefines(const TVantrelDefines& AValue) { FDefines = AValue; }
  TVantrelCompositeNode* SourceCode() const { return FSourceCode.get(); }
  TVantrelGlobalsNode* Globals() const { return FGlobals; }
  TVantrelEntryPointNode* EntryPoint() const { return FEntryPoint; }
  TVantrelSurfaceShaderNode* SurfaceShader() const { return FSurfaceShader; }
  int32_t NumberOfUBOs() const { return FNumberOfUBOs; }

 protected:
  TMaterial* FMaterial = nullptr;
  TVantrelDefines FDefines;
  std::unique_ptr<TVantrelCompositeNode> FSourceCode;
  TVantrelGlobalsNode* FGlobals = nullptr;
  TVantrelEntryPointNode* FEntryPoint = nullptr;
  TVantrelSurfaceShaderNode* FSurfaceShader = nullptr;
  int32_t FNumberOfUBOs = 0;
};

// ---------------------------------------------------------------------------------------
// Nodes. A node writes its text through WriteText, appending to the stage text being
// built; ToString gives it alone.

class TVantrelNodeEntity : public TObject {
 public:
  explicit TVantrelNodeEntity(TVantrelNodeBuilder* ABuilder) : FBuilder(ABuilder) {}

  TVantrelNodeBuilder* Builder() const { return FBuilder; }
  const std::string& Id() const { return FId; }
  void SetId(std::string AValue) { FId = std::move(AValue); }
  // Names that must all be defined / none of which may be defined for the node to be written.
  const std::vector<std::string>& Defines() const { return FDefines; }
  const std::vector<std::string>& NotDefines() const { return FNotDefines; }
  void AddDefine(std::string ADefine) { FDefines.push_back(std::move(ADefine)); }
  void AddNotDefine(std::string ADefine) { FNotDefines.push_back(std::move(ADefine)); }
  // The condition tests (values of defines play no part).
  bool Defined() const;
  bool NotDefined() const;
  bool ConditionsHold() const { return Defined() && NotDefined(); }

  // Lets a caller tag the nodes that belong to one of its objects; 0 when not set.
  uintptr_t ReferenceID() const { return FReferenceID; }
  void SetReferenceID(uintptr_t AValue) { FReferenceID = AValue; }
  void SetReferenceIDByObject(const void* AObject) { FReferenceID = reinterpret_cast<uintptr_t>(AObject); }

  std::string ToString() const {
    std::string LText;
    WriteText(LText);
    return LText;
  }
  // Appends the node's text (the base writes nothing).
  virtual void WriteText(std::string& AText) const { (void)AText; }

 protected:
  // True when the builder defines AName.
  bool Has(std::string_view AName) const { return FBuilder && FBuilder->Defined(AName); }

 private:
  TVantrelNodeBuilder* FBuilder;
  std::string FId;
  std::vector<std::string> FDefines;
  std::vector<std::string> FNotDefines;
  uintptr_t FReferenceID = 0;
};

using TVantrelNodeEntityPtr = std::unique_ptr<TVantrelNodeEntity>;

// A node with an owning, ordered list of children; its text is that of the children
// whose conditions hold.
class TVantrelCompositeNode : public TVantrelNodeEntity {
 public:
  using TVantrelNodeEntity::TVantrelNodeEntity;

  const std::vector<TVantrelNodeEntityPtr>& Nodes() const { return FNodes; }
  TVantrelNodeEntity* Node(int32_t AIndex) const;
  // Appends; returns the new index.
  int32_t Add(TVantrelNodeEntityPtr ANode);
  // Makes a T for this node's builder, appends it and returns it.
  template <class T, class... TArgs>
  T* AddNew(TArgs&&... AArgs) {
    auto LNode = std::make_unique<T>(Builder(), std::forward<TArgs>(AArgs)...);
    T* LResult = LNode.get();
    Add(std::move(LNode));
    return LResult;
  }
  // Inserts before AIndex (Count appends).
  void Insert(int32_t AIndex, TVantrelNodeEntityPtr ANode);
  // Removes and frees ANode; nothing when it is no child.
  void Remove(const TVantrelNodeEntity* ANode);
  // Removes and frees the child at AIndex.
  void Delete(int32_t AIndex);
  int32_t Count() const { return static_cast<int32_t>(FNodes.size()); }
  void Clear() { FNodes.clear(); }

  // The first child of AType (or a class derived from it) whose Id is AId ("" matches any
  // id). A child that does not match is searched first when ARecursive and it is a
  // composite, before the next sibling. Null when nothing matches.
  TVantrelNodeEntity* FindNode(TVantrelNodeClass AType, std::string_view AId, bool ARecursive) const;
  template <class T>
  T* FindNode(std::string_view AId = {}, bool ARecursive = false) const {
    return static_cast<T*>(FindNode(NodeClassOf<T>, AId, ARecursive));
  }
  // Index of the first direct child matching as in FindNode; -1 when none.
  int32_t IndexOf(TVantrelNodeClass AType, std::string_view AId) const;
  template <class T>
  int32_t IndexOf(std::string_view AId = {}) const {
    return IndexOf(NodeClassOf<T>, AId);
  }
  // Index of the first direct child of AType whose ReferenceID is AReferenceId (0 matches
  // any); -1 when none.
  int32_t IndexOfReference(TVantrelNodeClass AType, uintptr_t AReferenceId) const;

  void WriteText(std::string& AText) const override;

 protected:
  // Appends the texts of the children whose conditions hold.
  void WriteChildren(std::string& AText) const;

 private:
  std::vector<TVantrelNodeEntityPtr> FNodes;
};

// The body of the stage's entry function; its Id is "main".
class TVantrelEntryPointNode : public TVantrelCompositeNode {
 public:
  explicit TVantrelEntryPointNode(TVantrelNodeBuilder* ABuilder) : TVantrelCompositeNode(ABuilder) { SetId("main"); }
};

// One statement: the texts of all children (conditions are not tested), then ";".
class TVantrelStatementNode : public TVantrelCompositeNode {
 public:
  using TVantrelCompositeNode::TVantrelCompositeNode;
  void WriteText(std::string& AText) const override;
};

// An expression: operands are the children, written by the operator's form.
class TVantrelOperationNode : public TVantrelCompositeNode {
 public:
  using TVantrelCompositeNode::TVantrelCompositeNode;

  TVantrelShaderNodeOperator _Operator() const { return FOperator; }
  void Set_Operator(TVantrelShaderNodeOperator AValue) { FOperator = AValue; }

  // A new operation with the operands that are given (an absent operand is not added).
  static std::unique_ptr<TVantrelOperationNode> Build(TVantrelNodeBuilder* ABuilder, TVantrelShaderNodeOperator AOp,
                                                      TVantrelNodeEntityPtr ALeft, TVantrelNodeEntityPtr ARight = {});

  // Raises "failed to build source code for operator - invalid nodes list size" with too
  // few operands and "... - invalid operator found" for an operator outside the table.
  void WriteText(std::string& AText) const override;

 private:
  TVantrelShaderNodeOperator FOperator = snopADD;
};

// A loop: the loop variable, condition and loop operation are owned; the body statements
// are the children. Its text is written by the GLSL descendant.
class TVantrelForLoopNode : public TVantrelStatementNode {
 public:
  using TVantrelStatementNode::TVantrelStatementNode;

  TVantrelOperationNode* LoopVariable() const { return FLoopVariable.get(); }
  void SetLoopVariable(std::unique_ptr<TVantrelOperationNode> AValue) { FLoopVariable = std::move(AValue); }
  TVantrelOperationNode* Condition() const { return FCondition.get(); }
  void SetCondition(std::unique_ptr<TVantrelOperationNode> AValue) { FCondition = std::move(AValue); }
  TVantrelOperationNode* LoopOp() const { return FLoopOp.get(); }
  void SetLoopOp(std::unique_ptr<TVantrelOperationNode> AValue) { FLoopOp = std::move(AValue); }

 private:
  std::unique_ptr<TVantrelOperationNode> FLoopVariable;
  std::unique_ptr<TVantrelOperationNode> FCondition;
  std::unique_ptr<TVantrelOperationNode> FLoopOp;
};

// A declaration: its children are member variables (TVantrelVariableNode), and it keeps
// values to use while a define is set.
class TVantrelDeclarationNode : public TVantrelCompositeNode {
 public:
  using TVantrelCompositeNode::TVantrelCompositeNode;

  // Appends a member variable named AName; raises "attribute %s already exists" when the
  // name is already declared here. The member is returned so that the caller can give it
  // conditions or conditional values.
  virtual TVantrelVariableNode* AddDeclaration(const std::string& AName, TVantrelShaderNodeVariableType AType,
                                               const std::string& ACustomTypeName = {}, bool AIsArray = false,
                                               int32_t AArrayCount = 0, const TValue& AValue = {});
  // Deletes that member when present.
  virtual void RemoveDeclaration(std::string_view AName);
  // Index of the member whose definition is named AName exactly; -1 when none.
  virtual int32_t IndexOfDeclaration(std::string_view AName) const;
  // The value to use while ADefine is defined (added or replaced).
  virtual void SetConditionalValue(const std::string& ADefine, const TValue& AValue);
  // The value of the first entry whose define is set in the builder; empty when none is.
  virtual TValue GetConditionalValue() const;
  const TVantrelDefines& ConditionalValues() const { return FConditionalValues; }

 private:
  TVantrelDefines FConditionalValues;
};

class TVantrelTypeNode : public TVantrelDeclarationNode {
 public:
  using TVantrelDeclarationNode::TVantrelDeclarationNode;
};

class TVantrelStructTypeNode : public TVantrelTypeNode {
 public:
  using TVantrelTypeNode::TVantrelTypeNode;
};

class TVantrelSurfaceInputNode : public TVantrelStructTypeNode {
 public:
  using TVantrelStructTypeNode::TVantrelStructTypeNode;
};

class TVantrelSurfaceOutputNode : public TVantrelStructTypeNode {
 public:
  using TVantrelStructTypeNode::TVantrelStructTypeNode;
};

// A declared variable. Its own text is empty: the container that lists it writes its
// declaration.
class TVantrelVariableNode : public TVantrelDeclarationNode {
 public:
  using TVantrelDeclarationNode::TVantrelDeclarationNode;

  const TVantrelShaderNodeVariable& Definition() const { return FDefinition; }
  TVantrelShaderNodeVariable& Definition() { return FDefinition; }
  void SetDefinition(TVantrelShaderNodeVariable AValue) { FDefinition = std::move(AValue); }
  // The conditional value while its define is set, else the definition's own value.
  TValue EffectiveValue() const;

  // Implemented by the language's variable class; raises here.
  static std::unique_ptr<TVantrelVariableNode> Build(TVantrelNodeBuilder* ABuilder, const std::string& AName,
                                                     TVantrelShaderNodeVariableType AType);

 private:
  TVantrelShaderNodeVariable FDefinition;
};

// A literal value.
class TVantrelConstantNode : public TVantrelNodeEntity {
 public:
  using TVantrelNodeEntity::TVantrelNodeEntity;
  const TValue& Value() const { return FValue; }
  void SetValue(const TValue& AValue) { FValue = AValue; }

  // Implemented by the language's constant class; raises here.
  static std::unique_ptr<TVantrelConstantNode> Build(TVantrelNodeBuilder* ABuilder, const std::string& AName,
                                                     const TValue& AValue);

 private:
  TValue FValue;
};

// A use of another node: writes the referenced node's Id ("<undefined>" without one).
class TVantrelReferenceNode : public TVantrelNodeEntity {
 public:
  using TVantrelNodeEntity::TVantrelNodeEntity;
  TVantrelNodeEntity* Owner() const { return FOwner; }
  // Raises "failed to create reference to different node - owner node not assigned" for null.
  void SetOwner(TVantrelNodeEntity* AValue);
  static std::unique_ptr<TVantrelReferenceNode> Build(TVantrelNodeBuilder* ABuilder, TVantrelNodeEntity* AOwner);
  void WriteText(std::string& AText) const override;

 private:
  TVantrelNodeEntity* FOwner = nullptr;
};

// The section of the entry point that holds the surface (material) statements.
class TVantrelSurfaceShaderNode : public TVantrelCompositeNode {
 public:
  using TVantrelCompositeNode::TVantrelCompositeNode;
  TVantrelSurfaceInputNode* Input() const { return FInput; }
  TVantrelSurfaceOutputNode* Output() const { return FOutput; }

 private:
  TVantrelSurfaceInputNode* FInput = nullptr;
  TVantrelSurfaceOutputNode* FOutput = nullptr;
};

// The uniforms section; texture uniforms come first, in their own section.
class TVantrelUniformsNode : public TVantrelCompositeNode {
 public:
  explicit TVantrelUniformsNode(TVantrelNodeBuilder* ABuilder);
  TVantrelCompositeNode* Textures() const { return FTextures; }
  void ClearTextures() {
    if (FTextures) FTextures->Clear();
  }

 private:
  TVantrelCompositeNode* FTextures = nullptr;
};

// The stage's global declarations, in seven sections written in this order.
class TVantrelGlobalsNode : public TVantrelCompositeNode {
 public:
  explicit TVantrelGlobalsNode(TVantrelNodeBuilder* ABuilder);
  TVantrelCompositeNode* Constants() const { return FConstants; }
  TVantrelCompositeNode* Types() const { return FTypes; }
  TVantrelCompositeNode* Attributes() const { return FAttributes; }
  TVantrelUniformsNode* Uniforms() const { return FUniforms; }
  TVantrelCompositeNode* Varying() const { return FVarying; }
  TVantrelCompositeNode* Functions() const { return FFunctions; }
  TVantrelCompositeNode* Variables() const { return FVariables; }
  void ClearAttributes() { ClearSection(FAttributes); }
  void ClearConstants() { ClearSection(FConstants); }
  void ClearFunctions() { ClearSection(FFunctions); }
  void ClearTypes() { ClearSection(FTypes); }
  void ClearUniforms() { ClearSection(FUniforms); }
  void ClearVariables() { ClearSection(FVariables); }
  void ClearVarying() { ClearSection(FVarying); }

 private:
  static void ClearSection(TVantrelCompositeNode* ASection) {
    if (ASection) ASection->Clear();
  }
  TVantrelCompositeNode* FConstants = nullptr;
  TVantrelCompositeNode* FTypes = nullptr;
  TVantrelCompositeNode* FAttributes = nullptr;
  TVantrelUniformsNode* FUniforms = nullptr;
  TVantrelCompositeNode* FVarying = nullptr;
  TVantrelCompositeNode* FFunctions = nullptr;
  TVantrelCompositeNode* FVariables = nullptr;
};

// The user's hook functions, as lines of source; written line by line.
class TVantrelHookFuncNode : public TVantrelNodeEntity {
 public:
  TVantrelHookFuncNode(TVantrelNodeBuilder* ABuilder, std::string_view AHead);
  TStringList& SourceCode() { return FSourceCode; }
  const TStringList& SourceCode() const { return FSourceCode; }
  void SetSourceCode(const TStringList& AValue) { FSourceCode = AValue; }
  void WriteText(std::string& AText) const override;

 private:
  TStringList FSourceCode;
};

// "void VertexShader(inout TLocals DATA){", "", "}" until the user gives another.
class TVantrelVertexShaderFuncNode : public TVantrelHookFuncNode {
 public:
  explicit TVantrelVertexShaderFuncNode(TVantrelNodeBuilder* ABuilder)
      : TVantrelHookFuncNode(ABuilder, "void VertexShader(inout TLocals DATA){") {}
};

// "void SurfaceShader(inout TLocals DATA){", "", "}" until the user gives another.
class TVantrelSurfaceShaderFuncNode : public TVantrelHookFuncNode {
 public:
  explicit TVantrelSurfaceShaderFuncNode(TVantrelNodeBuilder* ABuilder)
      : TVantrelHookFuncNode(ABuilder, "void SurfaceShader(inout TLocals DATA){") {}
};

// The calls of the hooks from the entry point.
class TVantrelGLSLVertexShaderExec : public TVantrelNodeEntity {
 public:
  using TVantrelNodeEntity::TVantrelNodeEntity;
  void WriteText(std::string& AText) const override { AText += "  VertexShader(LOCALS);\r\n"; }
};

class TVantrelGLSLSurfaceShaderExec : public TVantrelNodeEntity {
 public:
  using TVantrelNodeEntity::TVantrelNodeEntity;
  void WriteText(std::string& AText) const override { AText += "  SurfaceShader(LOCALS);\r\n"; }
};

}  // namespace vantrel
