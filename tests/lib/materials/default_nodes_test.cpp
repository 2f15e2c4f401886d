// The language-neutral shader node tree: define conditions decide which nodes reach the
// text, defines compare by kind, expressions write by operator, and nodes are found by
// class, id and reference.
#include "lib/materials/default_nodes.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/context/context_gles_test_support.h"
#include "platform/fmx/record_types.h"
#include "platform/fmx/types3d.h"

namespace vantrel {
namespace {

// A node that writes its id.
class TTextNode : public TVantrelNodeEntity {
 public:
  // The id doubles as the written text, so lookups by id in the FindNode and IndexOf tests use the
  // same strings the tree writes.
  TTextNode(TVantrelNodeBuilder* ABuilder, const std::string& AText) : TVantrelNodeEntity(ABuilder) { SetId(AText); }
  // Appends rather than assigns, so sibling output joins in tree order; the four text nodes of the
  // test tree give "ABCD".
  void WriteText(std::string& AText) const override { AText += Id(); }
};

// A builder whose tree is "A", a composite holding "B" and "C", then "D".
class TTestBuilder : public TVantrelNodeBuilder {
 public:
  // Kept after Build so tests can put conditions on the composite and its children and edit them
  // later.
  TVantrelCompositeNode* FInner = nullptr;
  // Every builder made here starts with "BASE" defined; that is why the Defines count after adding
  // "X" is two.
  void SetupDefines() override { AddDefine("BASE"); }
  // The entry point is added last and writes nothing while it is empty, so it leaves "ABCD"
  // unchanged until the surface shader test fills it.
  void Build() override {
    FSourceCode->AddNew<TTextNode>("A");
    FInner = FSourceCode->AddNew<TVantrelCompositeNode>();
    FInner->AddNew<TTextNode>("B");
    FInner->AddNew<TTextNode>("C");
    FSourceCode->AddNew<TTextNode>("D");
    FEntryPoint = FSourceCode->AddNew<TVantrelEntryPointNode>();
  }
};

// Each test gets a fresh builder, so defines and tree edits never carry over from one test to the
// next.
TObjectPtr<TTestBuilder> MakeTestBuilder() { return TObjectPtr<TTestBuilder>(New<TTestBuilder>(nullptr)); }

// Trace: "HIDE" is absent, so the composite's not-define holds; "SHOW_B" is missing, so "B" is
// left out, giving "ACD". Defining "HIDE" then drops the composite with both its children, giving
// "AD".
TEST(NodeTree, ConditionsLeaveOutANodeWithItsSubtree) {
  auto B = MakeTestBuilder();
  EXPECT_EQ(B->ToString(), "ABCD");
  EXPECT_TRUE(B->Defined("BASE"));  // SetupDefines ran before Build
  B->FInner->AddNotDefine("HIDE");
  B->FInner->Node(0)->AddDefine("SHOW_B");
  EXPECT_EQ(B->ToString(), "ACD");
  B->AddDefine("SHOW_B");
  EXPECT_EQ(B->ToString(), "ABCD");
  B->AddDefine("HIDE", TValue::From(false));  // the value plays no part in conditions
  EXPECT_EQ(B->ToString(), "AD");
  B->RemoveDefine("HIDE");
  B->RemoveDefine("NEVER_THERE");
  EXPECT_EQ(B->ToString(), "ABCD");
}

// The checks read as supplied operator stored: stored 2, supplied 3 passes doGreater because 3 >
// 2, and fails doLessEqual.
TEST(NodeTree, DefinesAreReplacedAndComparedByKind) {
  auto B = MakeTestBuilder();
  B->AddDefine("X", TValue::From(int32_t(2)));
  // Adding the same name again replaces the entry, so "BASE" and "X" make two.
  B->AddDefine("X", TValue::From(int32_t(2)));
  EXPECT_EQ(B->Defines().Count(), 2);
  EXPECT_TRUE(B->Defined("X", TValue::From(int32_t(3)), doGreater));
  EXPECT_FALSE(B->Defined("X", TValue::From(int32_t(3)), doLessEqual));
  EXPECT_TRUE(B->Defined("X", TValue::From(int32_t(2)), doEqual));
  EXPECT_FALSE(B->Defined("x", TValue::From(int32_t(2)), doEqual));  // names compare exactly
  B->AddDefine("F", TValue::From(2.0));
  EXPECT_TRUE(B->Defined("F", TValue::From(1.5), doLess));
  B->AddDefine("L", TValue::From(int64_t(1) << 40));
  // 2^41 >= 2^40, so 64-bit values compare without being cut down to 32 bits.
  EXPECT_TRUE(B->Defined("L", TValue::From(int64_t(1) << 41), doGreaterEqual));
  B->AddDefine("T");
  EXPECT_TRUE(B->Defined("T", TValue::From(false), doLess));  // false is below true
  EXPECT_TRUE(B->Defined("T", TValue::From(true), doEqual));

  // A missing name is false for every operator, without an error.
  for (TVantrelDefOp LOp : {doEqual, doUnequal, doGreater, doGreaterEqual, doLess, doLessEqual})
    EXPECT_FALSE(B->Defined("MISSING", TValue::From(std::string("x")), LOp));

  // Each case stores a value and then checks it with doGreater; the message wraps the inner reason
  // with the define's name.
  const struct {
    const char* Name;
    TValue Stored;
    TValue Supplied;
    const char* Message;
  } LFailures[] = {
      {"X", TValue::From(2.0), TValue::From(int32_t(3)),
       "failed to check define X: unsupported definition value: definition value type and supplied value type not "
       "equal"},
      {"S", TValue::From(std::string("a")), TValue::From(std::string("b")),
       "failed to check define S: unsupported definition value: only Integer, Int64, Boolean and Float supported"},
      {"P", TValue::From(TPoint3D(1, 2, 3)), TValue::From(TPoint3D(1, 2, 3)),
       "failed to check define P: unsupported definition value: only Integer, Int64, Boolean and Float supported"},
  };
  // "X" is added again here with a float, replacing the integer entry, so a mismatch of kinds is
  // reported rather than a comparison being made.
  for (const auto& L : LFailures) {
    B->AddDefine(L.Name, L.Stored);
    EXPECT_EQ(testing::RaisedMessage([&] { B->Defined(L.Name, L.Supplied, doGreater); }), L.Message) << L.Name;
  }
  // An operator value outside the six listed ones raises once "X" holds a float, through the float
  // branch.
  EXPECT_EQ(testing::RaisedMessage([&] { B->Defined("X", TValue::From(2.0), static_cast<TVantrelDefOp>(9)); }),
            "failed to check define X: invalid float operator");
}

TEST(NodeTree, OperatorsWriteTheirForms) {
  auto B = MakeTestBuilder();
  // Builds a standalone operation node on the stack, adds the operands as children in order and
  // returns its text, so each case can be checked on its own.
  const auto LOp = [&](TVantrelShaderNodeOperator AOp, std::initializer_list<const char*> AOperands) {
    TVantrelOperationNode LNode(B.get());
    LNode.Set_Operator(AOp);
    for (const char* LOperand : AOperands) LNode.AddNew<TTextNode>(LOperand);
    return LNode.ToString();
  };
  // An undefined operator joins its operands with no separator.
  EXPECT_EQ(LOp(snopUndefined, {"a", "b"}), "ab");
  EXPECT_EQ(LOp(snopGrouping, {"a", "b"}), "(a, b)");
  // The first operand is the base; the remaining operands are joined with ", " inside the
  // brackets.
  EXPECT_EQ(LOp(snopArraySubscript, {"m", "1", "2"}), "m[1, 2]");
  EXPECT_EQ(LOp(snopFuncCall, {"f", "x", "y"}), "f(x, y)");
  EXPECT_EQ(LOp(snopFuncCall, {"f"}), "f()");
  EXPECT_EQ(LOp(snopFieldSel, {"v", "x"}), "v.x");
  EXPECT_EQ(LOp(snopPostInc, {"i"}), "i++");
  EXPECT_EQ(LOp(snopPreDec, {"i"}), "--i");
  // A binary operator writes only its first two operands; a third is dropped without an error.
  EXPECT_EQ(LOp(snopDIV, {"a", "b", "ignored"}), "a / b");
  EXPECT_EQ(LOp(snopSignNeg, {"a"}), "-a");
  EXPECT_EQ(LOp(snopNOT, {"a"}), "!a");
  EXPECT_EQ(LOp(snopGEQ, {"a", "b"}), "a >= b");
  EXPECT_EQ(LOp(snopLogXOR, {"a", "b"}), "a ^^ b");
  EXPECT_EQ(LOp(snopSelection, {"c", "a", "b"}), "c ? a : b");
  EXPECT_EQ(LOp(snopMulAssign, {"a", "b"}), "a *= b");

  // Too few operands raise instead of writing partial text: addition needs two and selection needs
  // three.
  EXPECT_EQ(testing::RaisedMessage([&] { LOp(snopADD, {"a"}); }), "failed to build source code for operator - invalid nodes list size");
  EXPECT_EQ(testing::RaisedMessage([&] { LOp(snopSelection, {"a", "b"}); }),
            "failed to build source code for operator - invalid nodes list size");
  // Three operands are supplied so that the size check passes and the unknown operator is what
  // fails.
  EXPECT_EQ(testing::RaisedMessage([&] { LOp(static_cast<TVantrelShaderNodeOperator>(31), {"a", "b", "c"}); }),
            "failed to build source code for operator - invalid operator found");

  // A statement writes its children whatever their conditions, then ";".
  TVantrelStatementNode LStatement(B.get());
  LStatement.AddNew<TTextNode>("x = 1")->AddDefine("NOT_SET");
  // The statement ends with ";" followed by CR LF.
  EXPECT_EQ(LStatement.ToString(), "x = 1;\r\n");
}

TEST(NodeTree, ReferencesNeedAnOwner) {
  auto B = MakeTestBuilder();
  TTextNode LTarget(B.get(), "counter");
  // Build makes the target the reference's owner, and the reference writes the owner's id.
  auto LReference = TVantrelReferenceNode::Build(B.get(), &LTarget);
  EXPECT_EQ(LReference->ToString(), "counter");
  // A reference with no owner writes a placeholder instead of raising.
  EXPECT_EQ(TVantrelReferenceNode(B.get()).ToString(), "<undefined>");
  const char* LNoOwner = "failed to create reference to different node - owner node not assigned";
  EXPECT_EQ(testing::RaisedMessage([&] { TVantrelReferenceNode::Build(B.get(), nullptr); }), LNoOwner);
  // The failed SetOwner leaves the earlier owner in place, as the next check shows.
  EXPECT_EQ(testing::RaisedMessage([&] { LReference->SetOwner(nullptr); }), LNoOwner);
  EXPECT_EQ(LReference->Owner(), &LTarget);
  // The base Build of constant and variable nodes raises, so only their subclasses can build them.
  EXPECT_EQ(testing::RaisedMessage([&] { TVantrelConstantNode::Build(B.get(), "c", TValue::From(1)); }),
            "TVantrelConstantNode.Build needs to be overwritten");
  EXPECT_EQ(testing::RaisedMessage([&] { TVantrelVariableNode::Build(B.get(), "v", stInt); }),
            "TVantrelVariableNode.Build needs to be overwritten");
  // An operation built with one absent operand holds only the other.
  auto LOperation = TVantrelOperationNode::Build(B.get(), snopPostInc, std::make_unique<TTextNode>(B.get(), "i"));
  EXPECT_EQ(LOperation->Count(), 1);
  // With one operand, post-increment writes just that operand followed by "++".
  EXPECT_EQ(LOperation->ToString(), "i++");
}

TEST(NodeTree, FindNodeDescendsIntoACompositeBeforeLaterSiblings) {
  auto B = MakeTestBuilder();
  TVantrelCompositeNode& LRoot = *B->SourceCode();
  EXPECT_EQ(LRoot.FindNode<TTextNode>()->Id(), "A");  // any id, direct children only
  // Without the recursive flag, the search does not look inside the composite.
  EXPECT_EQ(LRoot.FindNode<TTextNode>("C"), nullptr);
  EXPECT_EQ(LRoot.FindNode<TTextNode>("C", true)->Id(), "C");
  // "B" inside the composite is found before the later sibling "D" would be looked at.
  B->FInner->Node(1)->SetId("D");
  // After the rename both "D" nodes exist, and the depth-first search returns the inner one rather
  // than the root's child at index 2.
  EXPECT_EQ(LRoot.FindNode<TTextNode>("D", true), B->FInner->Node(1));
  EXPECT_EQ(LRoot.FindNode<TVantrelCompositeNode>("", false), B->FInner);  // a class and its descendants
  // The entry point is found by its id "main".
  EXPECT_EQ(LRoot.FindNode<TVantrelEntryPointNode>("main"), B->EntryPoint());
  // Root children are A=0, composite=1, D=2 and entry point=3; IndexOf looks only at direct
  // children.
  EXPECT_EQ(LRoot.IndexOf<TTextNode>("D"), 2);
  EXPECT_EQ(LRoot.IndexOf<TTextNode>("Z"), -1);

  int LTag = 0;
  // The reference id is the address of LTag, compared as a uintptr_t.
  LRoot.Node(2)->SetReferenceIDByObject(&LTag);
  EXPECT_EQ(LRoot.IndexOfReference(NodeClassOf<TTextNode>, reinterpret_cast<uintptr_t>(&LTag)), 2);
  // 0 matches the first TTextNode, "A".
  EXPECT_EQ(LRoot.IndexOfReference(NodeClassOf<TTextNode>, 0), 0);  // 0 matches any
  // The class filter applies as well: the entry point carries no such reference.
  EXPECT_EQ(LRoot.IndexOfReference(NodeClassOf<TVantrelEntryPointNode>, reinterpret_cast<uintptr_t>(&LTag)), -1);
}

TEST(NodeTree, CompositesOwnAndEditTheirChildren) {
  auto B = MakeTestBuilder();
  TVantrelCompositeNode& LRoot = *B->SourceCode();
  // Inserting at 1 moves the composite and every later child up by one.
  LRoot.Insert(1, std::make_unique<TTextNode>(B.get(), "x"));
  EXPECT_EQ(B->ToString(), "AxBCD");
  // Remove takes the node itself, here "x", and Delete takes an index, here "A".
  LRoot.Remove(LRoot.Node(1));
  LRoot.Delete(0);
  EXPECT_EQ(B->ToString(), "BCD");
  // Only three children remain, so index 7 throws EListError.
  EXPECT_THROW(LRoot.Delete(7), EListError);
  // Clear empties FInner only; the composite stays in the tree and writes nothing.
  B->FInner->Clear();
  EXPECT_EQ(B->ToString(), "D");
}

TEST(NodeTree, DeclarationsRefuseADuplicateAndTakeConditionalValues) {
  auto B = MakeTestBuilder();
  TVantrelDeclarationNode LDeclaration(B.get());
  // 1.0 becomes the member's own value, which EffectiveValue returns while no conditional define
  // is set.
  TVantrelVariableNode* LMember = LDeclaration.AddDeclaration("Ambient", stVec3, {}, false, 0, TValue::From(1.0));
  EXPECT_EQ(LMember->Id(), "Ambient");
  EXPECT_EQ(LMember->Definition()._Type, stVec3);
  // A duplicate name raises instead of replacing, and lookup is case-sensitive, as the "ambient"
  // check shows.
  EXPECT_EQ(testing::RaisedMessage([&] { LDeclaration.AddDeclaration("Ambient", stFloat); }), "attribute Ambient already exists");
  EXPECT_EQ(LDeclaration.IndexOfDeclaration("Ambient"), 0);
  EXPECT_EQ(LDeclaration.IndexOfDeclaration("ambient"), -1);

  // The member's value while a define is set, else its own.
  LMember->SetConditionalValue("DEFERRED", TValue::From(2.0));
  // "DEFERRED" is not yet defined, so the member's own value 1.0 is used.
  EXPECT_EQ(LMember->EffectiveValue().AsDouble(), 1.0);
  B->AddDefine("DEFERRED");
  EXPECT_EQ(LMember->EffectiveValue().AsDouble(), 2.0);
  // Setting a value again for the same define replaces the old one.
  LMember->SetConditionalValue("DEFERRED", TValue::From(3.0));
  EXPECT_EQ(LMember->GetConditionalValue().AsDouble(), 3.0);

  LDeclaration.AddDeclaration("Diffuse", stVec3);
  LDeclaration.RemoveDeclaration("Ambient");
  // A missing name is ignored, and removing "Ambient" moves "Diffuse" to index 0.
  LDeclaration.RemoveDeclaration("Missing");
  EXPECT_EQ(LDeclaration.IndexOfDeclaration("Diffuse"), 0);
}

TEST(NodeTree, SurfaceShaderReplacesTheOldOneAtTheEndOfTheEntryPoint) {
  auto B = MakeTestBuilder();
  B->EntryPoint()->AddNew<TTextNode>("s1");
  auto LFirst = std::make_unique<TVantrelSurfaceShaderNode>(B.get());
  LFirst->AddNew<TTextNode>("first");
  // The first shader lands after "s1", and "s2", added later, comes after it.
  B->SetSurfaceShader(std::move(LFirst));
  B->EntryPoint()->AddNew<TTextNode>("s2");
  EXPECT_EQ(B->EntryPoint()->ToString(), "s1firsts2");
  auto LSecond = std::make_unique<TVantrelSurfaceShaderNode>(B.get());
  LSecond->AddNew<TTextNode>("second");
  TVantrelSurfaceShaderNode* LSecondNode = LSecond.get();
  // Replacing the shader takes the old one out and appends the new one after "s2".
  B->SetSurfaceShader(std::move(LSecond));
  EXPECT_EQ(B->EntryPoint()->ToString(), "s1s2second");
  EXPECT_EQ(B->SurfaceShader(), LSecondNode);
  // nullptr is ignored, and the previous shader stays in place.
  B->SetSurfaceShader(nullptr);
  EXPECT_EQ(B->SurfaceShader(), LSecondNode);
}

TEST(NodeTree, SectionsAndHooks) {
  auto B = MakeTestBuilder();
  TVantrelGlobalsNode LGlobals(B.get());
  // The globals node starts with seven fixed sections: uniforms is section 3, and textures is the
  // first child of uniforms.
  ASSERT_EQ(LGlobals.Count(), 7);
  EXPECT_EQ(LGlobals.Node(3), LGlobals.Uniforms());
  EXPECT_EQ(LGlobals.Uniforms()->Node(0), LGlobals.Uniforms()->Textures());
  LGlobals.Functions()->AddNew<TTextNode>("f");
  LGlobals.Uniforms()->AddNew<TTextNode>("u");
  LGlobals.Uniforms()->Textures()->AddNew<TTextNode>("t");
  // Textures are the first child of uniforms, and uniforms come before the functions section,
  // giving "t", then "u", then "f".
  EXPECT_EQ(LGlobals.ToString(), "tuf");  // texture uniforms first
  LGlobals.ClearFunctions();
  LGlobals.Uniforms()->ClearTextures();
  EXPECT_EQ(LGlobals.ToString(), "u");

  TVantrelSurfaceShaderFuncNode LHook(B.get());
  // Each hook is written as an empty function taking the locals by inout, with CR LF line ends.
  EXPECT_EQ(LHook.ToString(), "void SurfaceShader(inout TLocals DATA){\r\n\r\n}\r\n");
  EXPECT_EQ(TVantrelVertexShaderFuncNode(B.get()).ToString(), "void VertexShader(inout TLocals DATA){\r\n\r\n}\r\n");
  // The exec nodes write an indented call that passes LOCALS.
  EXPECT_EQ(TVantrelGLSLVertexShaderExec(B.get()).ToString(), "  VertexShader(LOCALS);\r\n");
  EXPECT_EQ(TVantrelGLSLSurfaceShaderExec(B.get()).ToString(), "  SurfaceShader(LOCALS);\r\n");
  // IncNumberOfUBOs returns the count before incrementing, so two calls return 0 and then 1 and
  // leave the count at 2.
  EXPECT_EQ(B->IncNumberOfUBOs(), 0);
  EXPECT_EQ(B->IncNumberOfUBOs(), 1);
  EXPECT_EQ(B->NumberOfUBOs(), 2);
}

TEST(NodeTree, TheBaseBuilderHasNoTree) {
  // Constructing the base builder, which has no tree of its own, raises EAbstractError.
  EXPECT_THROW(New<TVantrelNodeBuilder>(nullptr), EAbstractError);
}

}  // namespace
}  // namespace vantrel
