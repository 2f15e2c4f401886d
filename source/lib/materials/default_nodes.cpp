/*
 * Implements the builder and node classes declared in default_nodes.h. Construct makes the root
 * composite and then runs the descendant's SetupDefines and Build. Nodes read the builder's define
 * dictionary through Has to decide whether they are written. Text is produced by WriteText calls
 * that append to one string: composites recurse through their children, operations lay out their
 * operand children by operator, and references, statements and hook functions write their own
 * pieces with CR LF line ends. Define values are compared only through Defined, which delegates to
 * CompareDefineValues.
 */
#include "lib/materials/default_nodes.h"

#include <algorithm>

namespace vantrel {

namespace {

// Messages for the Exceptions raised below; Format fills the %s ones with the define or attribute
// name and, for SCheckDefineFailed, with the inner exception's message.
constexpr char SUnsupportedValue[] = "unsupported definition value: only Integer, Int64, Boolean and Float supported";
constexpr char SValueTypesDiffer[] =
    "unsupported definition value: definition value type and supplied value type not equal";
constexpr char SCheckDefineFailed[] = "failed to check define %s: %s";
constexpr char SAttributeExists[] = "attribute %s already exists";
constexpr char SOwnerNotAssigned[] = "failed to create reference to different node - owner node not assigned";
constexpr char SInvalidNodesListSize[] = "failed to build source code for operator - invalid nodes list size";
constexpr char SInvalidOperator[] = "failed to build source code for operator - invalid operator found";

// ASupplied AOp AStored.
template <class T>
bool CompareDefine(T ASupplied, T AStored, TVantrelDefOp AOp, const char* AInvalidOperator) {
  // Each of the six TVantrelDefOp values returns here; only a value outside the enum reaches the
  // throw, whose message names the value type, e.g. "invalid float operator".
  switch (AOp) {
    case doEqual: return ASupplied == AStored;
    case doUnequal: return ASupplied != AStored;
    case doGreater: return ASupplied > AStored;
    case doGreaterEqual: return ASupplied >= AStored;
    case doLess: return ASupplied < AStored;
    case doLessEqual: return ASupplied <= AStored;
  }
  throw Exception(AInvalidOperator);
}

bool CompareDefineValues(const TValue& ASupplied, const TValue& AStored, TVantrelDefOp AOp) {
  // Kinds must match exactly, so an Integer supplied against a stored Int64 raises
  // SValueTypesDiffer even though both are compared as int64 below.
  if (ASupplied.Kind() != AStored.Kind()) throw Exception(SValueTypesDiffer);
  switch (AStored.Kind()) {
    case TTypeKind::tkInteger:
      // Integer and Int64 values are both read as int64, so each comparison runs in a single type.
      return CompareDefine(ASupplied.AsInt64(), AStored.AsInt64(), AOp, "invalid integer operator");
    case TTypeKind::tkEnumeration:
      // Booleans are the only enumeration a define may hold; false is below true.
      if (!ASupplied.IsBoolean() || !AStored.IsBoolean()) throw Exception(SUnsupportedValue);
      // Read as uint8_t so the ordered operators apply: supplied true, stored false and doGreater
      // give 1 > 0, which is true.
      return CompareDefine<uint8_t>(ASupplied.AsBoolean(), AStored.AsBoolean(), AOp, "invalid boolean operator");
    case TTypeKind::tkFloat:
      return CompareDefine(ASupplied.AsDouble(), AStored.AsDouble(), AOp, "invalid float operator");
    case TTypeKind::tkInt64:
      return CompareDefine(ASupplied.AsInt64(), AStored.AsInt64(), AOp, "invalid int64 operator");
    // Every other kind, such as strings, raises SUnsupportedValue.
    default:
      throw Exception(SUnsupportedValue);
  }
}

// Least operand count of each operator, in the order of TVantrelShaderNodeOperator.
constexpr int8_t OperandsNeeded[] = {1, 1, 2, 1, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1,
                                     2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2};
// The table has one entry per operator, 31 in all. Once WriteText has checked FOperator <=
// snopDivAssign, indexing OperandsNeeded[FOperator] stays in range; for example, snopSelection at
// index 25 needs 3.
static_assert(std::size(OperandsNeeded) == snopDivAssign + 1);

}  // namespace

// ---- builder --------------------------------------------------------------------------

TVantrelNodeBuilder::~TVantrelNodeBuilder() = default;

void TVantrelNodeBuilder::Construct(TMaterial* AMaterial) {
  FMaterial = AMaterial;
  // The root is created before SetupDefines and Build, so Build can hang nodes under it. Every
  // node made through AddNew shares this builder.
  FSourceCode = std::make_unique<TVantrelCompositeNode>(this);
  SetupDefines();
  Build();
}

// The base versions raise, so a descendant that leaves either one out makes Construct fail.
void TVantrelNodeBuilder::SetupDefines() { RaiseAbstractError(); }
void TVantrelNodeBuilder::Build() { RaiseAbstractError(); }

void TVantrelNodeBuilder::SetSurfaceShader(std::unique_ptr<TVantrelSurfaceShaderNode> AValue) {
  if (!AValue) return;
  if (FEntryPoint && FSurfaceShader) {
    // FSurfaceShader is cleared before Remove frees the old node, so it never holds a freed
    // address.
    TVantrelSurfaceShaderNode* LOld = FSurfaceShader;
    FSurfaceShader = nullptr;
    FEntryPoint->Remove(LOld);
  }
  // Without an entry point, AValue is freed when it goes out of scope and FSurfaceShader keeps its
  // old value.
  if (!FEntryPoint) return;
  // The raw pointer is taken before the move, because AValue is empty afterwards.
  TVantrelSurfaceShaderNode* LNew = AValue.get();
  FEntryPoint->Add(std::move(AValue));
  FSurfaceShader = LNew;
}

void TVantrelNodeBuilder::AddDefine(const std::string& AName, const TValue& AValue) {
  // Keeps one entry per name; re-adding a name replaces its value and keeps its place in the
  // order.
  FDefines.AddOrSetValue(AName, AValue);
}

bool TVantrelNodeBuilder::Defined(const std::string& AName, const TValue& AValue, TVantrelDefOp AOp) const {
  const TValue* LStored = FDefines.Find(AName);
  // A missing name gives false rather than an error.
  if (!LStored) return false;
  try {
    return CompareDefineValues(AValue, *LStored, AOp);
  } catch (const Exception& E) {
    // The comparison error is rewrapped with the define's name, giving "failed to check define
    // <name>: <inner message>".
    throw Exception(Format(SCheckDefineFailed, AName, E.Message()));
  }
}

std::string TVantrelNodeBuilder::ToString() const { return FSourceCode ? FSourceCode->ToString() : std::string(); }

// ---- entity ---------------------------------------------------------------------------

bool TVantrelNodeEntity::Defined() const {
  // all_of on an empty list is true, so a node without required defines passes. Has is false when
  // there is no builder, so in that case any required define fails.
  return std::all_of(FDefines.begin(), FDefines.end(), [this](const std::string& N) { return Has(N); });
}

bool TVantrelNodeEntity::NotDefined() const {
  // none_of on an empty list is true; with no builder, no forbidden define can block the node.
  return std::none_of(FNotDefines.begin(), FNotDefines.end(), [this](const std::string& N) { return Has(N); });
}

// ---- composite ------------------------------------------------------------------------

TVantrelNodeEntity* TVantrelCompositeNode::Node(int32_t AIndex) const {
  // Raises the list-index error for a negative index or one at or past Count.
  if (AIndex < 0 || AIndex >= Count()) RaiseListIndexError(AIndex);
  return FNodes[static_cast<size_t>(AIndex)].get();
}

int32_t TVantrelCompositeNode::Add(TVantrelNodeEntityPtr ANode) {
  // Null children are stored as given; the searches and WriteChildren skip them.
  FNodes.push_back(std::move(ANode));
  return Count() - 1;
}

void TVantrelCompositeNode::Insert(int32_t AIndex, TVantrelNodeEntityPtr ANode) {
  // AIndex == Count is allowed and appends.
  if (AIndex < 0 || AIndex > Count()) RaiseListIndexError(AIndex);
  FNodes.insert(FNodes.begin() + AIndex, std::move(ANode));
}

void TVantrelCompositeNode::Remove(const TVantrelNodeEntity* ANode) {
  // Matches by address. Only the first match is erased, and erasing the unique_ptr destroys the
  // node.
  const auto LIt =
      std::find_if(FNodes.begin(), FNodes.end(), [ANode](const TVantrelNodeEntityPtr& N) { return N.get() == ANode; });
  if (LIt != FNodes.end()) FNodes.erase(LIt);
}

void TVantrelCompositeNode::Delete(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) RaiseListIndexError(AIndex);
  FNodes.erase(FNodes.begin() + AIndex);
}

TVantrelNodeEntity* TVantrelCompositeNode::FindNode(TVantrelNodeClass AType, std::string_view AId,
                                                    bool ARecursive) const {
  for (const TVantrelNodeEntityPtr& LNode : FNodes) {
    if (!LNode) continue;
    // The match test runs before recursion, so a matching composite is returned rather than
    // anything inside it. For example, FindNode<TVantrelCompositeNode>("", true) on a globals node
    // returns its Constants section, its first child.
    if (AType(LNode.get()) && (AId.empty() || LNode->Id() == AId)) return LNode.get();
    if (!ARecursive) continue;
    if (const auto* LComposite = dynamic_cast<const TVantrelCompositeNode*>(LNode.get()))
      if (TVantrelNodeEntity* LFound = LComposite->FindNode(AType, AId, true)) return LFound;
  }
  return nullptr;
}

int32_t TVantrelCompositeNode::IndexOf(TVantrelNodeClass AType, std::string_view AId) const {
  for (size_t I = 0; I < FNodes.size(); ++I)
    if (FNodes[I] && AType(FNodes[I].get()) && (AId.empty() || FNodes[I]->Id() == AId)) return static_cast<int32_t>(I);
  return -1;
}

int32_t TVantrelCompositeNode::IndexOfReference(TVantrelNodeClass AType, uintptr_t AReferenceId) const {
  for (size_t I = 0; I < FNodes.size(); ++I)
    if (FNodes[I] && AType(FNodes[I].get()) && (AReferenceId == 0 || FNodes[I]->ReferenceID() == AReferenceId))
      return static_cast<int32_t>(I);
  return -1;
}

void TVantrelCompositeNode::WriteChildren(std::string& AText) const {
  for (const TVantrelNodeEntityPtr& LNode : FNodes)
    if (LNode && LNode->ConditionsHold()) LNode->WriteText(AText);
}

// A plain composite writes nothing of its own, only its children.
void TVantrelCompositeNode::WriteText(std::string& AText) const { WriteChildren(AText); }

// ---- statements and expressions -------------------------------------------------------

void TVantrelStatementNode::WriteText(std::string& AText) const {
  // Unlike WriteChildren, every non-null child is written whatever its conditions.
  for (const TVantrelNodeEntityPtr& LNode : Nodes())
    if (LNode) LNode->WriteText(AText);
  AText += ";\r\n";
}

std::unique_ptr<TVantrelOperationNode> TVantrelOperationNode::Build(TVantrelNodeBuilder* ABuilder,
                                                                    TVantrelShaderNodeOperator AOp,
                                                                    TVantrelNodeEntityPtr ALeft,
                                                                    TVantrelNodeEntityPtr ARight) {
  auto LNode = std::make_unique<TVantrelOperationNode>(ABuilder);
  LNode->Set_Operator(AOp);
  // Left is added before right, so it becomes operand 0; an absent left makes right operand 0.
  if (ALeft) LNode->Add(std::move(ALeft));
  if (ARight) LNode->Add(std::move(ARight));
  return LNode;
}

void TVantrelOperationNode::WriteText(std::string& AText) const {
  // Checked before OperandsNeeded is indexed.
  if (FOperator > snopDivAssign) throw Exception(SInvalidOperator);
  // Only a shortfall raises; extra operands pass, and the binary forms use just the first two. For
  // example, snopSelection with two children raises SInvalidNodesListSize.
  if (Count() < OperandsNeeded[FOperator]) throw Exception(SInvalidNodesListSize);
  const auto LOperand = [&](int32_t AIndex) {
    // A null operand writes nothing.
    if (const TVantrelNodeEntity* LNode = Nodes()[static_cast<size_t>(AIndex)].get()) LNode->WriteText(AText);
  };
  // Operands AFrom onward, separated by ", ".
  const auto LList = [&](int32_t AFrom) {
    for (int32_t I = AFrom; I < Count(); ++I) {
      // The separator goes before every operand after the first: children a, b, c listed from 1
      // give "b, c".
      if (I > AFrom) AText += ", ";
      LOperand(I);
    }
  };
  const auto LBinary = [&](const char* AOp) {
    LOperand(0);
    AText += AOp;
    LOperand(1);
  };
  const auto LPrefix = [&](const char* AOp) {
    AText += AOp;
    LOperand(0);
  };
  const auto LPostfix = [&](const char* AOp) {
    LOperand(0);
    AText += AOp;
  };
  switch (FOperator) {
    case snopUndefined:
      // Operands are written back to back with no separator.
      for (int32_t I = 0; I < Count(); ++I) LOperand(I);
      break;
    case snopGrouping:
      AText += '(';
      LList(0);
      AText += ')';
      break;
    case snopArraySubscript:
      // Children x and i give "x[i]".
      LOperand(0);
      AText += '[';
      LList(1);
      AText += ']';
      break;
    case snopFuncCall:
      // Children f, a, b give "f(a, b)"; f alone gives "f()", since one operand is enough.
      LOperand(0);
      AText += '(';
      LList(1);
      AText += ')';
      break;
    case snopFieldSel: LBinary("."); break;
    case snopPostInc: LPostfix("++"); break;
    case snopPostDec: LPostfix("--"); break;
    case snopPreInc: LPrefix("++"); break;
    case snopPreDec: LPrefix("--"); break;
    case snopADD: LBinary(" + "); break;
    case snopSUB: LBinary(" - "); break;
    case snopMUL: LBinary(" * "); break;
    case snopDIV: LBinary(" / "); break;
    case snopSignPos: LPrefix("+"); break;
    case snopSignNeg: LPrefix("-"); break;
    case snopNOT: LPrefix("!"); break;
    case snopEQ: LBinary(" == "); break;
    case snopUNEQ: LBinary(" != "); break;
    case snopGT: LBinary(" > "); break;
    case snopGEQ: LBinary(" >= "); break;
    case snopLT: LBinary(" < "); break;
    case snopLEQ: LBinary(" <= "); break;
    case snopLogAND: LBinary(" && "); break;
    case snopLogOR: LBinary(" || "); break;
    case snopLogXOR: LBinary(" ^^ "); break;
    // Children c, a, b give "c ? a : b".
    case snopSelection:
      LBinary(" ? ");
      AText += " : ";
      LOperand(2);
      break;
    case snopAssign: LBinary(" = "); break;
    case snopAddAssign: LBinary(" += "); break;
    case snopSubAssign: LBinary(" -= "); break;
    case snopMulAssign: LBinary(" *= "); break;
    case snopDivAssign: LBinary(" /= "); break;
  }
}

// ---- declarations ---------------------------------------------------------------------

TVantrelVariableNode* TVantrelDeclarationNode::AddDeclaration(const std::string& AName,
                                                              TVantrelShaderNodeVariableType AType,
                                                              const std::string& ACustomTypeName, bool AIsArray,
                                                              int32_t AArrayCount, const TValue& AValue) {
  // The duplicate test looks only at variable children, comparing their definition names.
  if (IndexOfDeclaration(AName) >= 0) throw Exception(Format(SAttributeExists, AName));
  auto LMember = std::make_unique<TVantrelVariableNode>(Builder());
  // The Id is the name, so a reference to this member writes it.
  LMember->SetId(AName);
  // Aggregate fields in struct order: Name, _Type, TypeName, Value, IsArray, ArrayCount.
  LMember->SetDefinition({AName, AType, ACustomTypeName, AValue, AIsArray, AArrayCount});
  TVantrelVariableNode* LResult = LMember.get();
  Add(std::move(LMember));
  return LResult;
}

int32_t TVantrelDeclarationNode::IndexOfDeclaration(std::string_view AName) const {
  // Children that are not variables are skipped by the dynamic_cast.
  for (int32_t I = 0; I < Count(); ++I)
    if (const auto* LMember = dynamic_cast<const TVantrelVariableNode*>(Nodes()[static_cast<size_t>(I)].get()))
      if (LMember->Definition().Name == AName) return I;
  return -1;
}

void TVantrelDeclarationNode::RemoveDeclaration(std::string_view AName) {
  const int32_t LIndex = IndexOfDeclaration(AName);
  // An absent name changes nothing.
  if (LIndex >= 0) Delete(LIndex);
}

void TVantrelDeclarationNode::SetConditionalValue(const std::string& ADefine, const TValue& AValue) {
  FConditionalValues.AddOrSetValue(ADefine, AValue);
}

TValue TVantrelDeclarationNode::GetConditionalValue() const {
  // Entries are tried in the order they were added, and the first one whose define is set wins.
  // With values for A then B and both defined, A's value is returned.
  for (const auto& LPair : FConditionalValues)
    if (Has(LPair.Key)) return LPair.Value;
  return {};
}

TValue TVantrelVariableNode::EffectiveValue() const {
  TValue LValue = GetConditionalValue();
  // An empty result falls back to the definition's value, so a stored conditional value that is
  // itself empty never overrides it.
  return LValue.IsEmpty() ? FDefinition.Value : LValue;
}

std::unique_ptr<TVantrelVariableNode> TVantrelVariableNode::Build(TVantrelNodeBuilder*, const std::string&,
                                                                  TVantrelShaderNodeVariableType) {
  // The base version always raises.
  throw Exception("TVantrelVariableNode.Build needs to be overwritten");
}

std::unique_ptr<TVantrelConstantNode> TVantrelConstantNode::Build(TVantrelNodeBuilder*, const std::string&,
                                                                  const TValue&) {
  // The base version always raises.
  throw Exception("TVantrelConstantNode.Build needs to be overwritten");
}

// ---- references -----------------------------------------------------------------------

void TVantrelReferenceNode::SetOwner(TVantrelNodeEntity* AValue) {
  if (!AValue) throw Exception(SOwnerNotAssigned);
  FOwner = AValue;
}

std::unique_ptr<TVantrelReferenceNode> TVantrelReferenceNode::Build(TVantrelNodeBuilder* ABuilder,
                                                                    TVantrelNodeEntity* AOwner) {
  // Checked before allocation, so no node is made for a null owner.
  if (!AOwner) throw Exception(SOwnerNotAssigned);
  auto LNode = std::make_unique<TVantrelReferenceNode>(ABuilder);
  LNode->SetOwner(AOwner);
  return LNode;
}

// The owner's Id is read at write time, so renaming the owner changes every reference's text.
void TVantrelReferenceNode::WriteText(std::string& AText) const { AText += FOwner ? FOwner->Id() : "<undefined>"; }

// ---- sections -------------------------------------------------------------------------

TVantrelUniformsNode::TVantrelUniformsNode(TVantrelNodeBuilder* ABuilder) : TVantrelCompositeNode(ABuilder) {
  // Textures is the first child, so children added to the uniforms node later are written after
  // it.
  FTextures = AddNew<TVantrelCompositeNode>();
}

TVantrelGlobalsNode::TVantrelGlobalsNode(TVantrelNodeBuilder* ABuilder) : TVantrelCompositeNode(ABuilder) {
  // The child order fixed here is the order of the text: constants, types, attributes, uniforms,
  // varying, functions, variables. The pointers do not own; the children do.
  FConstants = AddNew<TVantrelCompositeNode>();
  FTypes = AddNew<TVantrelCompositeNode>();
  FAttributes = AddNew<TVantrelCompositeNode>();
  FUniforms = AddNew<TVantrelUniformsNode>();
  FVarying = AddNew<TVantrelCompositeNode>();
  FFunctions = AddNew<TVantrelCompositeNode>();
  FVariables = AddNew<TVantrelCompositeNode>();
}

// ---- hooks ----------------------------------------------------------------------------

TVantrelHookFuncNode::TVantrelHookFuncNode(TVantrelNodeBuilder* ABuilder, std::string_view AHead)
    : TVantrelNodeEntity(ABuilder) {
  // WriteText joins these three lines as "head\r\n\r\n}\r\n".
  FSourceCode.Add(AHead);
  FSourceCode.Add("");
  FSourceCode.Add("}");
}

void TVantrelHookFuncNode::WriteText(std::string& AText) const {
  // Every line, including the last one, ends with CR LF.
  for (int32_t I = 0; I < FSourceCode.Count(); ++I) {
    AText += FSourceCode[I];
    AText += "\r\n";
  }
}

}  // namespace vantrel
