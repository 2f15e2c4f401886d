// The MathML bindings: kinematics formulas in content and in presentation markup read
// typed down to their leaves in every namespace form and written back equal; the
// shared child model and its two orders; the rows only their own parents type; the
// boolean, unsigned and signed attributes; the piece list; nodes that are absent; the
// errors callers catch; a formula's math with and without a namespace of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "binding_walk.h"
#include "lib/formats/collada/schema.h"

namespace vantrel {
namespace {

using testing::DumpBinding;
using testing::InfoOf;

// The MathML namespace URI; Formulas tries it before a lookup without a namespace.
constexpr const char* kMathML = "http://www.w3.org/1998/Math/MathML";

// Reads a fixture file whole into a string, so tests can rewrite its text before parsing.
std::string FixtureText(std::string_view AName) {
  std::ifstream LFile(testing::FixturePath(AName));
  std::stringstream LText;
  LText << LFile.rdbuf();
  return LText.str();
}

// The content-markup fixture as text.
std::string FormulasText() { return FixtureText("formulas.dae"); }

// Returns one entry per formula of the first formulas library, null where the technique holds no
// math or the math found is untyped.
std::vector<XMLPtr<TXMLMathtype>> Formulas(TXMLCOLLADA& ARoot) {
  std::vector<XMLPtr<TXMLMathtype>> LMath;
  auto LFormulas = ARoot.Get_Library_formulas()->Items(0)->Get_Formula();
  for (int I = 0; I < LFormulas->Count(); ++I) {
    auto LTechnique = LFormulas->Items(I)->Get_Technique_common();
    // The math element in whatever namespace it was written in (read without creating).
    XMLPtr<TXMLNode> LNode = LTechnique->ChildNodes().FindNode("math", kMathML);
    // Falls back to a lookup by tag alone when no math in the MathML namespace is present.
    if (!LNode) LNode = LTechnique->ChildNodes().FindNode("math");
    // The cast gives null for an untyped node; the callers then fail on ASSERT_TRUE or on a null
    // access.
    LMath.push_back(std::dynamic_pointer_cast<TXMLMathtype>(LNode));
  }
  return LMath;
}

// The elements under a node, depth first in document order.
std::vector<TXMLNode*> Elements(TXMLNode& ARoot) {
  // Uses an explicit stack: each popped node is recorded, then its element children are pushed,
  // which gives a pre-order walk with the root first.
  std::vector<TXMLNode*> LResult, LWork{&ARoot};
  while (!LWork.empty()) {
    TXMLNode* LNode = LWork.back();
    LWork.pop_back();
    LResult.push_back(LNode);
    TXMLNodeList LChildren = LNode->ChildNodes();
    // Children are pushed last to first so the first child is popped next; text and other
    // non-element nodes are left out.
    for (int I = LChildren.Count() - 1; I >= 0; --I)
      if (LChildren[I]->NodeType() == TNodeType::ntElement) LWork.push_back(LChildren[I].get());
  }
  return LResult;
}

bool InsideAnnotation(TXMLNode* ANode) {
  // Only ancestors are tested, so an annotation or annotation-xml element itself counts as
  // outside; only its descendants count as inside.
  for (auto P = ANode->ParentNode(); P; P = P->ParentNode())
    if (P->LocalName() == "annotation" || P->LocalName() == "annotation-xml") return true;
  return false;
}

// The text without the declarations " xmlns=..." whose value starts with AURI.
std::string WithoutNamespace(std::string AText, std::string_view AURI) {
  // The key includes the opening quote, so only default declarations match; prefixed ones such as
  // xmlns:m are left alone. With an empty AURI every default declaration matches.
  const std::string LKey = " xmlns=\"" + std::string(AURI);
  for (size_t At; (At = AText.find(LKey)) != std::string::npos;)
    AText.erase(At, AText.find('"', At + LKey.size()) + 1 - At);
  return AText;
}

// Every element of the math parts written with the prefix m, bound on math.
std::string Prefixed(const std::string& AText) {
  // Copies the text outside math parts unchanged and rewrites each math part tag by tag.
  std::string LResult;
  size_t LAt = 0;
  // Only math elements declared with a default namespace are rewritten; each must have a closing
  // tag, since the end is found by searching for one.
  for (size_t LStart; (LStart = AText.find("<math xmlns=", LAt)) != std::string::npos;) {
    // Adding 7, the length of "</math>", puts the end just after the closing tag.
    size_t LEnd = AText.find("</math>", LStart) + 7;
    LResult += AText.substr(LAt, LStart - LAt);
    for (size_t I = LStart; I < LEnd; ++I) {
      LResult += AText[I];
      if (AText[I] != '<') continue;
      // For a closing tag the slash is copied first, so the prefix goes between "</" and the name:
      // "</mi>" becomes "</m:mi>".
      if (AText[I + 1] == '/') LResult += AText[++I];
      // Only names starting with a lowercase letter get the prefix; attributes and text are not
      // touched because the check runs only right after "<".
      if (std::islower(static_cast<unsigned char>(AText[I + 1]))) LResult += "m:";
    }
    LAt = LEnd;
  }
  LResult += AText.substr(LAt);
  size_t LRoot;
  while ((LRoot = LResult.find("<m:math xmlns=")) != std::string::npos) LResult.replace(LRoot, 14, "<m:math xmlns:m=");
  return LResult;
}

// One namespace form: a label for failure messages and the rewrite that turns fixture text into
// that form.
struct TForm {
  const char* Name;
  std::string (*Make)(const std::string&);
};

// The first form is the fixture text as it stands; EveryNamespaceFormReadsAlike requires each
// other form to change the text.
const TForm kForms[] = {
    {"own default namespace", [](const std::string& T) { return T; }},
    {"no namespace of its own", [](const std::string& T) { return WithoutNamespace(T, kMathML); }},
    {"no namespace at all", [](const std::string& T) { return WithoutNamespace(T, ""); }},
    {"prefixed", &Prefixed},
};

// The two fixtures: content markup (every content element) and presentation markup
// (every presentation element), each with the class group whose classes it holds all of.
struct TFixture {
  // The fixture file name; the test name is derived from it.
  const char* File;
  // Expected number of formulas in the fixture.
  size_t Formulas;
  // Number of elements lying under an annotation, which must be left untyped.
  int Plain;  // elements inside annotations
  // Class group prefix; every element class of these groups must occur in the fixture.
  std::string_view Groups;  // the groups whose names start so
};

// The two parameter sets, one per fixture, with the counts the typing test expects.
const TFixture kFixtures[] = {
    {"formulas.dae", 9, 5, "mathml.content."},
    {"presentation.dae", 6, 12, "mathml.presentation."},
};

// gtest looks up this overload when it prints a test parameter, so messages name the fixture file.
void PrintTo(const TFixture& AFixture, std::ostream* AStream) { *AStream << AFixture.File; }

class MathMLFixture : public ::testing::TestWithParam<TFixture> {};

// Names each instance after the file name up to its first dot: "formulas.dae" gives "formulas". A
// dot is not allowed in a gtest name.
INSTANTIATE_TEST_SUITE_P(Fixtures, MathMLFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<TFixture>& AInfo) {
                           return std::string(AInfo.param.File).substr(0, std::string(AInfo.param.File).find('.'));
                         });

// Walks every element of every formula: annotation content must be untyped, everything else typed,
// and the classes met must cover the fixture's group.
TEST_P(MathMLFixture, EveryElementIsTypedDownToTheLeaves) {
  auto LRoot = LoadCOLLADAFromText(FixtureText(GetParam().File));
  auto LFormulas = Formulas(*LRoot);
  ASSERT_EQ(LFormulas.size(), GetParam().Formulas);
  std::set<std::string_view> LMet;
  int LPlain = 0;
  for (const auto& LMath : LFormulas) {
    ASSERT_TRUE(LMath);
    for (TXMLNode* E : Elements(*LMath)) {
      const TXMLClassInfo* LInfo = InfoOf(*E);
      // Elements under annotations count towards Plain and are kept out of the set of classes met.
      if (InsideAnnotation(E)) {
        EXPECT_EQ(LInfo, nullptr) << E->NodeName() << ": nothing inside an annotation is typed";
        ++LPlain;
        continue;
      }
      // ASSERT ends the test at the first untyped element, naming it.
      ASSERT_NE(LInfo, nullptr) << E->NodeName() << " is untyped";
      LMet.insert(LInfo->Name);
    }
  }
  EXPECT_EQ(LPlain, GetParam().Plain);
  // Every class of the fixture's groups is met.
  for (const TXMLClassInfo* LInfo : COLLADASchemaClasses()) {
    // Only element classes must be met; descriptions of other kinds are skipped.
    if (LInfo->Group.starts_with(GetParam().Groups) && LInfo->Kind == TXMLClassKind::Element) {
      EXPECT_TRUE(LMet.count(LInfo->Name)) << LInfo->Name << " not in the fixture";
    }
  }
}

TEST_P(MathMLFixture, WrittenBackAndCopiedReadEqual) {
  auto LSource = LoadCOLLADAFromText(FixtureText(GetParam().File));
  testing::TDump LReference = DumpBinding(*LSource);
  // Saved and read again, the dump must equal the reference.
  auto LSaved = LoadCOLLADAFromText(LSource->OwnerDocument()->SaveToXML());
  EXPECT_EQ(DumpBinding(*LSaved).Lines, LReference.Lines);
  // Order matters in MathML (an apply's operator comes first): the text is the same.
  auto LBefore = Formulas(*LSource), LAfter = Formulas(*LSaved);
  // Compares each formula's XML text, math by math, in order.
  for (size_t I = 0; I < LBefore.size(); ++I) EXPECT_EQ(LAfter[I]->XML(), LBefore[I]->XML());

  // Copies the bindings into an empty document; the dump must match both directly and after that
  // copy is saved and read again.
  auto LCopy = LoadCOLLADAFromText("");
  testing::CopyBinding(*LSource, *LCopy);
  EXPECT_EQ(DumpBinding(*LCopy).Lines, LReference.Lines);
  EXPECT_EQ(DumpBinding(*LoadCOLLADAFromText(LCopy->OwnerDocument()->SaveToXML())).Lines, LReference.Lines);
}

TEST_P(MathMLFixture, EveryNamespaceFormReadsAlike) {
  const std::string LText = FixtureText(GetParam().File);
  testing::TDump LReference = DumpBinding(*LoadCOLLADAFromText(LText));
  // For each form the fixture text is rewritten, parsed, dumped, then saved and parsed once more.
  for (const TForm& F : kForms) {
    std::string LForm = F.Make(LText);
    // The identity form must be non-empty; every other form must change the text, so the fixture
    // does contain something that form rewrites.
    ASSERT_NE(LForm, F.Name == kForms[0].Name ? "" : LText) << F.Name;
    auto LRoot = LoadCOLLADAFromText(LForm);
    EXPECT_EQ(DumpBinding(*LRoot).Lines, LReference.Lines) << F.Name;
    EXPECT_EQ(DumpBinding(*LoadCOLLADAFromText(LRoot->OwnerDocument()->SaveToXML())).Lines, LReference.Lines)
        << F.Name << ", saved and read again";
  }
}

TEST(MathMLFormulas, TypedValuesOfTheFixture) {
  auto LMath = Formulas(*LoadCOLLADAFromText(FormulasText()));
  // First formula: display attribute and an apply whose operator and numbers are reached through
  // typed getters.
  EXPECT_EQ(LMath[0]->GetDisplay(), "block");
  auto LApply = LMath[0]->GetApply();
  EXPECT_EQ(LApply->GetId(), "sum");
  EXPECT_EQ(LApply->GetPlus()->GetDefinitionURL(), "http://example.com/plus");
  auto LCn = LApply->GetCn();
  // base is unsigned: the number 16 comes back as 16u, with the number text "1F" left as written.
  EXPECT_EQ(LCn->GetBase(), 16u);
  EXPECT_EQ(LCn->GetType(), "integer");
  EXPECT_EQ(LCn->Text(), "1F");
  EXPECT_EQ(LApply->GetCsymbol()->GetDefinitionURL(), "http://example.com/gravity");
  // The second cn of the apply is reached through the child list, typed.
  auto LSecond = std::dynamic_pointer_cast<TXMLCntype>(LApply->ChildNodes()[3]);
  ASSERT_TRUE(LSecond);
  EXPECT_EQ(LSecond->GetType(), "complex-cartesian");
  EXPECT_TRUE(std::dynamic_pointer_cast<TXMLSeptype>(LSecond->GetSep()));

  // Second formula: a piecewise with two pieces and an otherwise carrying the id "rest".
  auto LPieces = LMath[1]->GetPiecewise()->GetPiece();
  EXPECT_EQ(LPieces->Count(), 2);
  EXPECT_EQ(LPieces->Items(1)->GetCn()->Text(), "0");
  EXPECT_EQ(LMath[1]->GetPiecewise()->GetOtherwise()->GetId(), "rest");

  // Third and fourth formulas: a lambda with bound variable and degree, and a declare whose nargs
  // is unsigned.
  auto LLambda = LMath[2]->GetLambda();
  EXPECT_EQ(LLambda->GetBvar()->GetCi()->Text(), "x");
  EXPECT_EQ(LLambda->GetApply()->GetDegree()->GetCn()->Text(), "3");

  auto LDeclare = LMath[3]->GetDeclare();
  EXPECT_EQ(LDeclare->GetNargs(), 2u);
  EXPECT_EQ(LDeclare->GetOccurrence(), "prefix");

  // The matrix getter returns the first row; counting the children that cast to the row class
  // finds all three.
  auto LMatrix = LMath[4]->GetApply()->GetMatrix();
  EXPECT_EQ(LMatrix->GetMatrixrow()->GetCn()->Text(), "1");
  int LRows = 0;
  for (int I = 0; I < LMatrix->ChildNodes().Count(); ++I)
    LRows += bool(std::dynamic_pointer_cast<TXMLMatrixrowtype>(LMatrix->ChildNodes()[I]));
  EXPECT_EQ(LRows, 3);

  // Sixth formula: semantics with both annotation kinds; the presentation markup inside
  // annotation-xml is reached by tag and compared as text.
  auto LSemantics = LMath[5]->GetSemantics();
  EXPECT_EQ(LSemantics->GetAnnotation()->GetEncoding(), "text/plain");
  EXPECT_EQ(LSemantics->GetAnnotationxml()->GetEncoding(), "MathML-Presentation");
  EXPECT_EQ(LSemantics->GetAnnotationxml()->ChildNodes()["mfrac"]->XML(), "<mfrac><mi>a</mi><mi>b</mi></mfrac>");

  // Seventh formula: interval, list, condition and set attributes; and and forall are typed as
  // their shared group classes.
  auto LSets = LMath[6]->GetApply();
  EXPECT_EQ(LSets->GetInterval()->GetClosure(), "open-closed");
  EXPECT_EQ(LSets->GetList()->GetOrder(), "numeric");
  EXPECT_EQ(LSets->GetCondition()->GetApply()->GetSet()->GetType(), "normal");
  EXPECT_TRUE(std::dynamic_pointer_cast<TXMLElementaryfunctionstype>(LSets->GetAnd()));
  EXPECT_TRUE(std::dynamic_pointer_cast<TXMLLogictype>(LSets->GetForall()));

  // Eighth formula: an upper limit and a nested condition whose tendsto type is "above".
  auto LCalculus = LMath[7]->GetApply();
  EXPECT_EQ(LCalculus->GetUplimit()->GetCi()->Text(), "T");
  EXPECT_EQ(LCalculus->GetApply()->GetCondition()->GetApply()->GetTendsto()->GetType(), "above");
}

// Presentation fixture, read formula by formula down to attribute values.
TEST(MathMLFormulas, PresentationValuesOfTheFixture) {
  auto LMath = Formulas(*LoadCOLLADAFromText(FixtureText("presentation.dae")));
  // The quadratic formula: fraction, square root, superscript, operator booleans.
  auto LRow = LMath[0]->GetMrow();
  EXPECT_EQ(LRow->GetMi()->GetMathvariant(), "italic");
  EXPECT_EQ(LRow->GetMo()->GetLspace(), "thickmathspace");
  auto LFrac = LRow->GetMfrac();
  // Boolean attributes read as bool; linethickness stays text.
  EXPECT_FALSE(LFrac->GetBevelled());
  EXPECT_EQ(LFrac->GetLinethickness(), "1px");
  // The third child of the numerator row is the plus-minus operator, reached by position and
  // downcast.
  auto LPlusMinus = std::dynamic_pointer_cast<TXMLMotype>(LFrac->GetMrow()->ChildNodes()[2]);
  ASSERT_TRUE(LPlusMinus);
  EXPECT_FALSE(LPlusMinus->GetStretchy());
  EXPECT_TRUE(LPlusMinus->GetSymmetric());
  EXPECT_EQ(LFrac->GetMrow()->GetMsqrt()->GetMsup()->GetMn()->Text(), "2");
  // The rotation matrix: a fenced table with rows, a labelled row and a spanning cell.
  auto LFenced = LMath[1]->GetMrow()->GetMfenced();
  EXPECT_EQ(LFenced->GetOpen(), "[");
  EXPECT_EQ(LFenced->GetSeparators(), "");
  auto LTable = LFenced->GetMtable();
  EXPECT_TRUE(LTable->GetEqualrows());
  EXPECT_TRUE(LTable->GetEqualcolumns());
  EXPECT_FALSE(LTable->GetDisplaystyle());
  EXPECT_EQ(LTable->GetColumnalign(), "center center right");
  EXPECT_EQ(LTable->GetMtr()->GetRowalign(), "top");
  EXPECT_EQ(LTable->GetMtr()->GetMtd()->GetMrow()->GetMi()->Text(), "cos");
  auto LLabeled = LTable->GetMlabeledtr();
  EXPECT_EQ(LLabeled->GetMtd()->GetMtext()->Text(), "(3)");
  // The second child of the labelled row is a cell spanning two columns and one row, both
  // unsigned.
  auto LSpan = std::dynamic_pointer_cast<TXMLMtdtype>(LLabeled->ChildNodes()[1]);
  ASSERT_TRUE(LSpan);
  EXPECT_EQ(LSpan->GetColumnspan(), 2u);
  EXPECT_EQ(LSpan->GetRowspan(), 1u);
  // Sums with limits and accents.
  auto LSums = LMath[2]->GetMrow();
  EXPECT_TRUE(LSums->GetMunderover()->GetMo()->GetLargeop());
  EXPECT_EQ(LSums->GetMsubsup()->GetSuperscriptshift(), "2pt");
  EXPECT_TRUE(LSums->GetMunder()->GetAccentunder());
  EXPECT_TRUE(LSums->GetMover()->GetAccent());
  EXPECT_FALSE(LSums->GetMover()->GetMo()->GetSeparator());
  // A tensor with pre-scripts.
  auto LTensor = LMath[3]->GetMmultiscripts();
  EXPECT_TRUE(std::dynamic_pointer_cast<TXMLNonetype>(LTensor->GetNone()));
  EXPECT_TRUE(std::dynamic_pointer_cast<TXMLMprescriptstype>(LTensor->GetMprescripts()));
  // Styles, spaces, glyphs and marks.
  auto LStyle = LMath[4]->GetMstyle();
  // scriptlevel is signed: -1 outside and 2 in the nested style.
  EXPECT_EQ(LStyle->GetScriptlevel(), -1);
  EXPECT_EQ(LStyle->GetMstyle()->GetScriptlevel(), 2);
  EXPECT_TRUE(LStyle->GetDisplaystyle());
  EXPECT_EQ(LStyle->GetMaxsize(), "infinity");
  EXPECT_EQ(LStyle->GetMaction()->GetSelection(), 2u);
  // The glyph index holds the unsigned 32-bit maximum.
  EXPECT_EQ(LStyle->GetMtext()->GetMglyph()->GetIndex(), 4294967295u);
  EXPECT_EQ(LStyle->GetMo()->GetMglyph()->GetFontfamily(), "Symbols");
  EXPECT_EQ(LStyle->GetMn()->GetMalignmark()->GetEdge(), "left");
  EXPECT_EQ(LStyle->GetMalignmark()->GetId(), "mark");
  EXPECT_EQ(LStyle->GetMs()->GetLquote(), "\u201C");
  EXPECT_EQ(LStyle->GetMpadded()->GetLspace(), "1em");
  EXPECT_EQ(LStyle->GetMenclose()->GetNotation(), "roundedbox updiagonalstrike");
  EXPECT_EQ(LStyle->GetMspace()->GetLinebreak(), "auto");
  EXPECT_EQ(LStyle->GetMaligngroup()->GetGroupalign(), "decimalpoint");
  EXPECT_EQ(LStyle->GetMroot()->GetMn()->Text(), "3");
  EXPECT_EQ(LStyle->GetMerror()->GetMtext()->Text(), "missing operand");
}

// ---------------------------------------------------------------------------
// The child model, its two orders and the rows outside it.

// The tags of a class's child members, in their order.
std::vector<std::string_view> ChildTags(const TXMLClassInfo& AInfo) {
  // Keeps the member order of the class description, dropping attributes and values.
  std::vector<std::string_view> LTags;
  for (const TXMLMemberInfo& M : AInfo.Members)
    if (M.Kind == TXMLMemberKind::Child) LTags.push_back(M.Name);
  return LTags;
}

TEST(MathMLBindings, TheChildModelInItsTwoOrders) {
  // Expected number of child tags and the tags at positions 0, 27, 139 and the last, per class.
  struct TCase {
    const TXMLClassInfo* Info;
    size_t Count;
    std::string_view First, At28, At140, Last;
  } kCases[] = {
      {&TXMLListtype::ClassInfo, 166, "cn", "codomain", "mi", "mstyle"},
      {&TXMLApplytype::ClassInfo, 166, "cn", "codomain", "mi", "mstyle"},
      {&TXMLSemanticstype::ClassInfo, 168, "cn", "codomain", "mi", "annotation-xml"},
      {&TXMLCitype::ClassInfo, 166, "mi", "cn", "determinant", "semantics"},
      {&TXMLCsymboltype::ClassInfo, 166, "mi", "cn", "determinant", "semantics"},
      {&TXMLMathtype::ClassInfo, 166, "mi", "cn", "determinant", "semantics"},
      {&TXMLCntype::ClassInfo, 167, "mi", "cn", "determinant", "sep"},
  };
  // Two orders occur: list, apply and semantics start with cn, while ci, csymbol, math and cn
  // start with mi. Semantics adds two annotation tags to reach 168, and cn adds sep to reach 167.
  for (const TCase& C : kCases) {
    SCOPED_TRACE(std::string(C.Info->Name));
    std::vector<std::string_view> LTags = ChildTags(*C.Info);
    ASSERT_EQ(LTags.size(), C.Count);
    EXPECT_EQ(LTags[0], C.First);
    EXPECT_EQ(LTags[27], C.At28);
    EXPECT_EQ(LTags[139], C.At140);
    EXPECT_EQ(LTags.back(), C.Last);
    // Each child member has one registration, in the same order and with the same tag.
    ASSERT_EQ(C.Info->Registrations.size(), C.Count);
    for (size_t I = 0; I < C.Count; ++I) EXPECT_EQ(C.Info->Registrations[I].Tag, LTags[I]);
  }
  // The containers of one order share one registration table.
  EXPECT_EQ(TXMLListtype::ClassInfo.Registrations.data(), TXMLApplytype::ClassInfo.Registrations.data());
  EXPECT_EQ(TXMLCitype::ClassInfo.Registrations.data(), TXMLMathtype::ClassInfo.Registrations.data());
}

// Parses AXml into a new document and binds its root, under whatever tag it has, with AFactory.
// ADocument, when given, receives the document so the caller can change its options or save it.
XMLPtr<TXMLNode> Bind(const std::string& AXml, TXMLNodeFactory AFactory, XMLPtr<TXMLDocument>* ADocument = nullptr) {
  auto LDocument = TXMLDocument::Create();
  LDocument->LoadFromXML(AXml);
  if (ADocument) *ADocument = LDocument;
  return LDocument->GetDocBinding(LDocument->DocumentElement()->NodeName(), AFactory);
}

template <class T>
XMLPtr<T> BindAs(const std::string& AXml, XMLPtr<TXMLDocument>* ADocument = nullptr) {
  // The cast gives null when the factory makes a class other than T.
  return std::dynamic_pointer_cast<T>(Bind(AXml, &T::CreateNode, ADocument));
}

// The class each child of a bound element gets, by tag.
std::string ClassOfChild(TXMLNode& AParent, std::string_view ATag) {
  // Looks at the first child whose qualified name equals ATag: "plain" when it is untyped,
  // "absent" when there is none.
  TXMLNodeList LChildren = AParent.ChildNodes();
  for (int I = 0; I < LChildren.Count(); ++I)
    if (LChildren[I]->NodeName() == ATag) {
      const TXMLClassInfo* LInfo = InfoOf(*LChildren[I]);
      return LInfo ? std::string(LInfo->Name) : "plain";
    }
  return "absent";
}

TEST(MathMLBindings, RowsTypedOnlyUnderTheirOwnParents) {
  // One row per parent markup, factory, child tag and expected class name, "plain" meaning
  // untyped.
  struct TCase {
    std::string Xml;
    TXMLNodeFactory Parent;
    const char* Tag;
    const char* Class;
  } kCases[] = {
      {"<cn>1<sep/>2</cn>", &TXMLCntype::CreateNode, "sep", "TXMLSeptype"},
      {"<ci>a<sep/>b</ci>", &TXMLCitype::CreateNode, "sep", "plain"},
      {"<piecewise><piece/><otherwise/></piecewise>", &TXMLPiecewisetype::CreateNode, "otherwise", "TXMLOtherwisetype"},
      {"<piecewise><piece/><otherwise/></piecewise>", &TXMLPiecewisetype::CreateNode, "piece", "TXMLPiecetype"},
      {"<apply><piece/><otherwise/></apply>", &TXMLApplytype::CreateNode, "piece", "plain"},
      {"<apply><piece/><otherwise/></apply>", &TXMLApplytype::CreateNode, "otherwise", "plain"},
      {"<matrix><matrixrow/><cn/></matrix>", &TXMLMatrixtype::CreateNode, "matrixrow", "TXMLMatrixrowtype"},
      {"<matrix><matrixrow/><cn/></matrix>", &TXMLMatrixtype::CreateNode, "cn", "plain"},
      {"<vector><matrixrow/></vector>", &TXMLVectortype::CreateNode, "matrixrow", "plain"},
      {"<semantics><annotation/><annotation-xml/></semantics>", &TXMLSemanticstype::CreateNode, "annotation-xml",
       "TXMLAnnotationxmltype"},
      {"<apply><annotation/></apply>", &TXMLApplytype::CreateNode, "annotation", "plain"},
      {"<apply><math/></apply>", &TXMLApplytype::CreateNode, "math", "plain"},
      {"<apply><Plus/><and/><or/></apply>", &TXMLApplytype::CreateNode, "Plus", "plain"},
      {"<apply><Plus/><and/><or/></apply>", &TXMLApplytype::CreateNode, "and", "TXMLElementaryfunctionstype"},
      {"<apply><Plus/><and/><or/></apply>", &TXMLApplytype::CreateNode, "or", "TXMLLogictype"},
      {"<lambda><lambda/><bvar/></lambda>", &TXMLLambdatype::CreateNode, "lambda", "TXMLLambdatype"},
      {"<otherwise><piecewise/></otherwise>", &TXMLOtherwisetype::CreateNode, "piecewise", "TXMLPiecewisetype"},
      {"<diff><ci/></diff>", &TXMLDifftype::CreateNode, "ci", "plain"},
      {"<mi>x<mglyph/><malignmark/></mi>", &TXMLMitype::CreateNode, "mglyph", "TXMLMglyphtype"},
      {"<mi>x<mglyph/><malignmark/></mi>", &TXMLMitype::CreateNode, "malignmark", "TXMLMalignmarktype"},
      {"<mi><mi/></mi>", &TXMLMitype::CreateNode, "mi", "plain"},
      {"<mrow><mglyph/><malignmark/></mrow>", &TXMLMrowtype::CreateNode, "mglyph", "plain"},
      {"<mrow><mglyph/><malignmark/></mrow>", &TXMLMrowtype::CreateNode, "malignmark", "TXMLMalignmarktype"},
      {"<math><mglyph/><annotation/></math>", &TXMLMathtype::CreateNode, "mglyph", "plain"},
      {"<mtable><mtr/><mlabeledtr/><mtd/></mtable>", &TXMLMtabletype::CreateNode, "mtr", "TXMLMtrtype"},
      {"<mtable><mtr/><mlabeledtr/><mtd/></mtable>", &TXMLMtabletype::CreateNode, "mlabeledtr", "TXMLMlabeledtrtype"},
      {"<mtable><mtr/><mlabeledtr/><mtd/></mtable>", &TXMLMtabletype::CreateNode, "mtd", "plain"},
      {"<mlabeledtr><mtd/></mlabeledtr>", &TXMLMlabeledtrtype::CreateNode, "mtd", "TXMLMtdtype"},
      {"<mtd><mtd/><mtable/></mtd>", &TXMLMtdtype::CreateNode, "mtd", "plain"},
      {"<mtd><mtd/><mtable/></mtd>", &TXMLMtdtype::CreateNode, "mtable", "TXMLMtabletype"},
      {"<mrow><mtr/><none/></mrow>", &TXMLMrowtype::CreateNode, "mtr", "plain"},
      {"<merror><none/><mprescripts/></merror>", &TXMLMerrortype::CreateNode, "none", "plain"},
      {"<mmultiscripts><none/><mprescripts/></mmultiscripts>", &TXMLMmultiscriptstype::CreateNode, "none",
       "TXMLNonetype"},
      {"<mmultiscripts><none/><mprescripts/></mmultiscripts>", &TXMLMmultiscriptstype::CreateNode, "mprescripts",
       "TXMLMprescriptstype"},
      {"<mspace><mi/></mspace>", &TXMLMspacetype::CreateNode, "mi", "plain"},
  };
  // Each parent is bound alone, so a child's class depends only on its parent's registrations.
  for (const TCase& C : kCases) {
    auto LParent = Bind(C.Xml, C.Parent);
    EXPECT_EQ(ClassOfChild(*LParent, C.Tag), C.Class) << C.Xml << " / " << C.Tag;
  }
  // "none" has its class, with nothing of its own; only multiscripts register it.
  EXPECT_TRUE(TXMLNonetype::ClassInfo.Registrations.empty());
  EXPECT_TRUE(TXMLNonetype::ClassInfo.Members.empty());
  EXPECT_TRUE(TXMLSeptype::ClassInfo.Members.empty());
}

// Every boolean, unsigned and signed attribute of the MathML classes, through the
// class descriptions, with the texts its kind reads and writes.
TEST(MathMLBindings, NonStringAttributesConvertByTheirKind) {
  // Every boolean, unsigned and signed attribute of the MathML classes, as class.member; the final
  // comparison fails if one is added or removed without this list changing.
  const std::set<std::string> kExpected = {
      "TXMLCntype.base", "TXMLDeclaretype.nargs", "TXMLMglyphtype.index", "TXMLMtdtype.columnspan",
      "TXMLMtdtype.rowspan", "TXMLMactiontype.selection", "TXMLMstyletype.scriptlevel",
      "TXMLMotype.fence", "TXMLMotype.separator", "TXMLMotype.stretchy", "TXMLMotype.symmetric",
      "TXMLMotype.movablelimits", "TXMLMotype.accent", "TXMLMotype.largeop", "TXMLMfractype.bevelled",
      "TXMLMundertype.accentunder", "TXMLMovertype.accent", "TXMLMunderovertype.accent",
      "TXMLMunderovertype.accentunder", "TXMLMtabletype.equalrows", "TXMLMtabletype.equalcolumns",
      "TXMLMtabletype.displaystyle", "TXMLMstyletype.displaystyle", "TXMLMstyletype.fence",
      "TXMLMstyletype.separator", "TXMLMstyletype.stretchy", "TXMLMstyletype.symmetric",
      "TXMLMstyletype.movablelimits", "TXMLMstyletype.accent", "TXMLMstyletype.largeop"};
  // Texts read, with the value (as text) or the error: C cast, O overflow.
  struct TRead {
    const char* Text;
    const char* Result;
  };
  // Booleans accept true in any case, 1 and 0; "yes" and empty text fail the cast.
  const std::vector<TRead> kBoolean = {{"true", "true"}, {"TRUE", "true"}, {"1", "true"}, {"false", "false"},
                                       {"0", "false"}, {"yes", "C"}, {"", "C"}};
  // Unsigned reads take "-1" as 4294967295 and overflow at 4294967296.
  const std::vector<TRead> kUnsigned = {{"42", "42"}, {"4294967295", "4294967295"}, {"-1", "4294967295"},
                                        {"4294967296", "O"}, {"x", "C"}, {"", "C"}};
  // Signed reads overflow one step beyond either end of the 32-bit range.
  const std::vector<TRead> kSigned = {{"-5", "-5"}, {"+2", "2"}, {"2147483647", "2147483647"},
                                      {"2147483648", "O"}, {"-2147483649", "O"}, {"", "C"}};
  // Values written, with the text stored.
  const std::vector<std::pair<TXMLTypedValue, const char*>> kWrites = {
      {true, "true"}, {false, "false"}, {uint32_t(4294967295u), "4294967295"},
      {uint32_t(2147483648u), "2147483648"}, {int32_t(-5), "-5"}, {int32_t(2147483647), "2147483647"}};
  std::set<std::string> LFound;
  for (const TXMLClassInfo* LInfo : COLLADASchemaClasses()) {
    if (!LInfo->Group.starts_with("mathml.")) continue;
    for (const TXMLMemberInfo& M : LInfo->Members) {
      // Child members and string attributes are skipped; the rest must be one of the three kinds.
      if (M.Kind != TXMLMemberKind::Attribute || M.Type == TXMLValueType::String) continue;
      std::string LName = std::string(LInfo->Name) + "." + std::string(M.Name);
      SCOPED_TRACE(LName);
      LFound.insert(LName);
      // The ternary picks the signed table for any remaining kind; the assert right after reports
      // a kind outside the three.
      const auto& LReads = M.Type == TXMLValueType::Boolean  ? kBoolean
                           : M.Type == TXMLValueType::UInt32 ? kUnsigned
                                                             : kSigned;
      ASSERT_TRUE(M.Type == TXMLValueType::Boolean || M.Type == TXMLValueType::UInt32 ||
                  M.Type == TXMLValueType::Int32);
      for (const TRead& R : LReads) {
        // The root tag is always "e"; Bind types it with the class's own factory, so the attribute
        // is read through the class's member.
        auto LNode = Bind("<e " + std::string(M.Name) + "='" + R.Text + "'/>", LInfo->Create);
        if (R.Result == std::string("C")) {
          EXPECT_THROW(XMLMemberValue(*LNode, M), EVariantTypeCastError) << R.Text;
        } else if (R.Result == std::string("O")) {
          EXPECT_THROW(XMLMemberValue(*LNode, M), EVariantOverflowError) << R.Text;
        } else {
          EXPECT_EQ(testing::TypedText(XMLMemberValue(*LNode, M)), R.Result) << R.Text;
        }
      }
      for (const auto& [LValue, LText] : kWrites) {
        // Takes only the written values whose variant alternative has the index of the member's
        // type, which relies on TXMLTypedValue listing its alternatives in the order of
        // TXMLValueType.
        if (LValue.index() != size_t(M.Type)) continue;
        auto LNode = Bind("<e/>", LInfo->Create);
        // Each write goes through the generic member access; the stored text and the value read
        // back must both be the listed text.
        SetXMLMemberValue(*LNode, M, LValue);
        EXPECT_EQ(LNode->AttributeNodeText(M.Name), LText);
        EXPECT_EQ(testing::TypedText(XMLMemberValue(*LNode, M)), LText);
      }
    }
  }
  // Compares the attributes found in the class descriptions with the expected list.
  EXPECT_EQ(LFound, kExpected);
}

TEST(MathMLBindings, UnsignedAttributes) {
  // Read: digits in range; "-1" as earlier writers stored 4294967295; fractions round.
  struct TRead {
    const char* Text;
    uint32_t Value;  // when no error
    int Error;       // 0 none, 1 type cast, 2 overflow
  } kReads[] = {
      {"16", 16, 0},          {" 7 ", 7, 0},        {"4294967295", 4294967295u, 0}, {"-1", 4294967295u, 0},
      {"2.5", 2, 0},          {"true", 1, 0},       {"4294967296", 0, 2},           {"4294967298", 0, 2},
      {"-2147483649", 0, 2},  {"", 0, 1},           {"sixteen", 0, 1},
  };
  for (const TRead& R : kReads) {
    SCOPED_TRACE(R.Text);
    // The same text is read through two classes, base of cn and nargs of declare, which must
    // agree.
    auto LCn = BindAs<TXMLCntype>(std::string("<cn base='") + R.Text + "'>1</cn>");
    auto LDeclare = BindAs<TXMLDeclaretype>(std::string("<declare nargs='") + R.Text + "'/>");
    if (R.Error == 0) {
      EXPECT_EQ(LCn->GetBase(), R.Value);
      EXPECT_EQ(LDeclare->GetNargs(), R.Value);
    } else if (R.Error == 1) {
      EXPECT_THROW(LCn->GetBase(), EVariantTypeCastError);
      EXPECT_THROW(LDeclare->GetNargs(), EVariantTypeCastError);
    } else {
      EXPECT_THROW(LCn->GetBase(), EVariantOverflowError);
      EXPECT_THROW(LDeclare->GetNargs(), EVariantOverflowError);
    }
    // A failed read does not remove the attribute.
    EXPECT_TRUE(LCn->HasAttribute("base"));
  }
  // Written as unsigned digits, so a schema-valid document results and reads back.
  auto LCn = BindAs<TXMLCntype>("<cn/>");
  // Written values include 2147483648 and the unsigned maximum, stored in plain digits and read
  // back equal.
  for (uint32_t V : {0u, 5u, 2147483648u, 4294967295u}) {
    LCn->SetBase(V);
    EXPECT_EQ(LCn->AttributeNodeText("base"), std::to_string(V));
    EXPECT_EQ(LCn->GetBase(), V);
  }
  // An absent attribute fails to read, and the read leaves nothing behind.
  auto LDeclare = BindAs<TXMLDeclaretype>("<declare/>");
  // Reading an absent unsigned attribute throws and adds nothing, so the element's XML stays
  // "<declare/>".
  EXPECT_THROW(LDeclare->GetNargs(), EVariantTypeCastError);
  EXPECT_FALSE(LDeclare->HasAttribute("nargs"));
  EXPECT_EQ(LDeclare->XML(), "<declare/>");
}

TEST(MathMLBindings, PieceListFollowsTheDocument) {
  XMLPtr<TXMLDocument> LDocument;
  auto LPiecewise = BindAs<TXMLPiecewisetype>("<piecewise><otherwise/><piece><cn>1</cn></piece></piecewise>", &LDocument);
  auto LPieces = LPiecewise->GetPiece();
  // The piece list is one object, returned again by every call.
  EXPECT_EQ(LPiecewise->GetPiece(), LPieces) << "one list object";
  ASSERT_EQ(LPieces->Count(), 1);
  // Insert counts all children: the new piece goes before the old one, and so does
  // its place in the list.
  auto LInserted = LPieces->Insert(1);
  ASSERT_EQ(LPieces->Count(), 2);
  EXPECT_EQ(LPieces->Items(0), LInserted);
  EXPECT_EQ(LPieces->Items(1)->GetCn()->Text(), "1");
  // Add appends after every child, the otherwise included.
  auto LAdded = LPieces->Add();
  EXPECT_EQ(LPieces->Items(2), LAdded);
  EXPECT_EQ(LDocument->SaveToXML(), "<piecewise><otherwise/><piece/><piece><cn>1</cn></piece><piece/></piecewise>");
  // Three pieces exist, so index 3 is out of range.
  EXPECT_THROW(LPieces->Items(3), EListError);
  // Clear removes the pieces only; the otherwise element stays.
  LPieces->Clear();
  EXPECT_EQ(LPieces->Count(), 0);
  EXPECT_EQ(LDocument->SaveToXML(), "<piecewise><otherwise/></piecewise>");
}

TEST(MathMLBindings, AbsentNodes) {
  XMLPtr<TXMLDocument> LDocument;
  auto LLambda = BindAs<TXMLLambdatype>("<lambda><apply/></lambda>", &LDocument);
  // With auto-creation off, reading an absent child or attribute throws and leaves the document as
  // it was.
  LDocument->SetOption(TXMLDocOption::doNodeAutoCreate, false);
  EXPECT_THROW(LLambda->GetBvar(), EXMLDocError);
  EXPECT_THROW(LLambda->GetId(), EXMLDocError);
  EXPECT_EQ(LDocument->SaveToXML(), "<lambda><apply/></lambda>");
  LDocument->SetOption(TXMLDocOption::doNodeAutoCreate, true);
  // With the default options a read adds what it reads: after the body, typed.
  auto LBvar = LLambda->GetBvar();
  EXPECT_TRUE(std::dynamic_pointer_cast<TXMLBvartype>(LLambda->ChildNodes()[1]));
  EXPECT_EQ(LLambda->GetBvar(), LBvar);
  // The id read as empty adds id="" to the element, as the saved text shows.
  EXPECT_EQ(LLambda->GetId(), "");
  EXPECT_EQ(LDocument->SaveToXML(), "<lambda id=\"\"><apply/><bvar/></lambda>");
  // A child in another namespace is not found; the getter adds one in the parent's.
  auto LApply = BindAs<TXMLApplytype>("<m:apply xmlns:m='" + std::string(kMathML) +
                                      "'><ci xmlns='urn:other'/></m:apply>", &LDocument);
  auto LCi = LApply->GetCi();
  EXPECT_EQ(LCi->NodeName(), "m:ci");
  EXPECT_EQ(LApply->ChildNodes().Count(), 2);
}

// A child typed through a registration of its tag in another namespace (a caller's) is
// still not found by the getter of the tag: not found without creating, and a new child
// in the parent's namespace with it.
TEST(MathMLBindings, TagsRegisteredInAnotherNamespaceStayUnfound) {
  // The COLLADA namespace declared on the root of each case.
  const std::string kCOLLADANamespace = "http://www.collada.org/2008/03/COLLADASchema";
  struct TCase {
    const char* What;
    std::string Body;  // inside the COLLADA root
    // Registers the tag's class for urn:x, so the child written in that namespace gets typed.
    std::function<XMLPtr<TXMLNode>(TXMLCOLLADA&)> Parent;  // registers the tag in urn:x
    std::function<XMLPtr<TXMLNode>(TXMLNode&)> Get;
    const char* Tag;
  };
  // Two cases, a MathML row and a COLLADA mesh, each with one child of the getter's tag in urn:x.
  const TCase kCases[] = {
      {"mi of a row", "<library_formulas><formula><technique_common><math><mrow><mi xmlns='urn:x'>f</mi>"
                      "</mrow></math></technique_common></formula></library_formulas>",
       [](TXMLCOLLADA& R) -> XMLPtr<TXMLNode> {
         auto LRow = R.Get_Library_formulas()->Items(0)->Get_Formula()->Items(0)->Get_Technique_common()
                         ->Get_Math()->GetMrow();
         LRow->RegisterChildNode("mi", &TXMLMitype::CreateNode, "urn:x");
         return LRow;
       },
       [](TXMLNode& N) -> XMLPtr<TXMLNode> { return static_cast<TXMLMrowtype&>(N).GetMi(); }, "mi"},
      {"vertices of a mesh", "<library_geometries><geometry><mesh><vertices xmlns='urn:x' id='f'/></mesh>"
                             "</geometry></library_geometries>",
       [](TXMLCOLLADA& R) -> XMLPtr<TXMLNode> {
         auto LMesh = R.Get_Library_geometries()->Items(0)->Get_Geometry()->Items(0)->Get_Mesh();
         LMesh->RegisterChildNode("vertices", &TXMLVertices_type::CreateNode, "urn:x");
         return LMesh;
       },
       [](TXMLNode& N) -> XMLPtr<TXMLNode> { return static_cast<TXMLMesh_type&>(N).Get_Vertices(); }, "vertices"},
  };
  for (const TCase& C : kCases) {
    SCOPED_TRACE(C.What);
    auto LRoot = LoadCOLLADAFromText("<COLLADA xmlns='" + kCOLLADANamespace + "'>" + C.Body + "</COLLADA>");
    TXMLDocument& LDocument = *LRoot->OwnerDocument();
    auto LParent = C.Parent(*LRoot);
    // The foreign child is typed, which shows the caller's registration applied.
    ASSERT_NE(InfoOf(*LParent->ChildNodes()[0]), nullptr) << "typed by the caller's registration";
    // Text before the failed read, to show the read changed nothing.
    const std::string LText = LDocument.SaveToXML();
    LDocument.SetOption(TXMLDocOption::doNodeAutoCreate, false);
    try {
      C.Get(*LParent);
      ADD_FAILURE() << "found";
    } catch (const EXMLDocError& E) {
      // The platform's not-found message names the tag.
      EXPECT_EQ(E.Message(), "Knoten \"" + std::string(C.Tag) + "\" nicht gefunden");
    }
    EXPECT_EQ(LDocument.SaveToXML(), LText);
    LDocument.SetOption(TXMLDocOption::doNodeAutoCreate, true);
    // With auto-creation on, the getter adds a new child in the COLLADA namespace after the
    // foreign one, at index 1.
    auto LNew = C.Get(*LParent);
    EXPECT_EQ(LNew->NamespaceURI(), kCOLLADANamespace);
    EXPECT_EQ(LParent->ChildNodes().Count(), 2);
    EXPECT_EQ(LParent->ChildNodes()[1], LNew);
  }
}

// The errors a caller of the bindings catches come from the platform with its own texts.
TEST(MathMLBindings, PlatformErrorsReachTheCallerInThePlatformsWords) {
  XMLPtr<TXMLDocument> LDocument;
  // bevelled='yes' is not a boolean text, and an empty index reads as a null value; both cases
  // below depend on this markup.
  auto LFrac = BindAs<TXMLMfractype>("<mfrac bevelled='yes'><mi/></mfrac>", &LDocument);
  auto LGlyph = BindAs<TXMLMglyphtype>("<mglyph index=''/>");
  struct TCase {
    const char* What;
    std::function<void()> Action;
    const char* Message;
  };
  const TCase kCases[] = {
      {"boolean attribute", [&] { LFrac->GetBevelled(); },
       "Variante des Typs (String) konnte nicht in Typ (Boolean) konvertiert werden"},
      {"empty unsigned attribute", [&] { LGlyph->GetIndex(); },
       "Variante des Typs (Null) konnte nicht in Typ (Cardinal) konvertiert werden"},
      {"absent attribute", [&] { LFrac->GetLinethickness(); }, "Knoten \"linethickness\" nicht gefunden"},
      {"absent child", [&] { LFrac->GetMn(); }, "Knoten \"mn\" nicht gefunden"},
      {"child of another class", [&] {
         // Re-registering mi with the mn factory gives the child a class the mi getter cannot cast
         // to, so the platform raises an interface cast error. This case runs last, after the
         // others have read the mfrac.
         LFrac->RegisterChildNode("mi", &TXMLMntype::CreateNode);
         LFrac->GetMi();
       }, "Interface nicht unterstützt"},
  };
  // Without auto-creation the absent attribute and the absent child raise not-found errors.
  LDocument->SetOption(TXMLDocOption::doNodeAutoCreate, false);
  for (const TCase& C : kCases) {
    // Each platform error type is caught separately; the message must be the exact platform text.
    try {
      C.Action();
      ADD_FAILURE() << C.What << ": no error";
    } catch (const EXMLDocError& E) {
      EXPECT_EQ(E.Message(), C.Message) << C.What;
    } catch (const EVariantTypeCastError& E) {
      EXPECT_EQ(E.Message(), C.Message) << C.What;
    } catch (const EIntfCastError& E) {
      EXPECT_EQ(E.Message(), C.Message) << C.What;
    }
  }
  // None of the failed reads changed the document text.
  EXPECT_EQ(LDocument->SaveToXML(), "<mfrac bevelled=\"yes\"><mi/></mfrac>");
}

// A document of one formula whose technique holds AMath (APrefix: that of the COLLADA
// elements, declared on the root with ARootNamespace; "" for none).
std::string FormulaDocument(const std::string& APrefix, const std::string& ARootNamespace, const std::string& AMath) {
  // With prefix "c" each COLLADA tag is written as c:tag and the root declares xmlns:c; with no
  // prefix the declaration is a default one, and with no namespace there is none.
  const std::string P = APrefix.empty() ? "" : APrefix + ":";
  const std::string LDeclaration =
      ARootNamespace.empty() ? "" : " xmlns" + (APrefix.empty() ? "" : ":" + APrefix) + "=\"" + ARootNamespace + "\"";
  return "<" + P + "COLLADA" + LDeclaration + "><" + P + "library_formulas><" + P + "formula><" + P +
         "technique_common>" + AMath + "</" + P + "technique_common></" + P + "formula></" + P + "library_formulas></" +
         P + "COLLADA>";
}

XMLPtr<TXMLFormula_technique_type> FormulaTechnique(TXMLCOLLADA& ARoot) {
  // The first formula's common technique, where the math sits.
  return ARoot.Get_Library_formulas()->Items(0)->Get_Formula()->Items(0)->Get_Technique_common();
}

// Same URI as kCOLLADANamespace in the test above; FormulaDocument declares it on the root.
constexpr const char* kCOLLADA = "http://www.collada.org/2008/03/COLLADASchema";

// The technique types its math written without a namespace of its own and written in
// the MathML namespace, in documents with and without the COLLADA namespace; its getter
// (and the generic member access) finds that math, with its values, whether absent
// nodes are created or not, and a read changes nothing. Elsewhere math stays plain.
TEST(MathMLBindings, MathOnlyUnderAFormulaTechnique) {
  const std::string LMathML(kMathML);
  struct TCase {
    const char* What;
    std::string Prefix, RootNamespace, Math;
    // Index of the child the getter must return; Count is the technique's number of children.
    int Found = 0;  // the child that is the math found
    int Count = 1;
  };
  // A decoy math in the MathML namespace with display "other" and content y; a getter returning it
  // would fail the display and content checks.
  const std::string LOther = "<math xmlns=\"" + LMathML + "\" display=\"other\"><mi>y</mi></math>";
  const TCase kCases[] = {
      {"no namespace anywhere", "", "", "<math display=\"block\"><mi>x</mi></math>"},
      {"MathML in a document without namespace", "", "",
       "<math xmlns=\"" + LMathML + "\" display=\"block\"><mi>x</mi></math>"},
      {"no namespace of its own under COLLADA", "", kCOLLADA, "<math display=\"block\"><mi>x</mi></math>"},
      {"MathML under COLLADA", "", kCOLLADA, "<math xmlns=\"" + LMathML + "\" display=\"block\"><mi>x</mi></math>"},
      {"prefixed MathML under COLLADA", "", kCOLLADA,
       "<m:math xmlns:m=\"" + LMathML + "\" display=\"block\"><m:mi>x</m:mi></m:math>"},
      {"under prefixed COLLADA with its prefix", "c", kCOLLADA, "<c:math display=\"block\"><c:mi>x</c:mi></c:math>"},
      {"MathML under prefixed COLLADA", "c", kCOLLADA,
       "<math xmlns=\"" + LMathML + "\" display=\"block\"><mi>x</mi></math>"},
      // Both forms: the one in the technique's own namespace, wherever it stands.
      {"both forms under COLLADA, MathML first", "", kCOLLADA, LOther + "<math display=\"block\"><mi>x</mi></math>", 1,
       2},
      {"both forms under COLLADA, MathML last", "", kCOLLADA, "<math display=\"block\"><mi>x</mi></math>" + LOther, 0,
       2},
      {"both forms under prefixed COLLADA", "c", kCOLLADA,
       LOther + "<c:math display=\"block\"><c:mi>x</c:mi></c:math>", 1, 2},
      // Without a namespace of the technique every math qualifies: the first.
      {"both forms in a document without namespace", "", "", "<math display=\"block\"><mi>x</mi></math>" + LOther, 0,
       2},
  };
  // Member 0 of the technique's description is taken as math; the next line asserts it.
  const TXMLMemberInfo& LMember = TXMLFormula_technique_type::ClassInfo.Members[0];
  ASSERT_EQ(LMember.Name, "math");
  for (const TCase& C : kCases) {
    // Each case runs with and without auto-creation; the getter must find the math either way
    // without adding a node.
    for (bool LAutoCreate : {true, false}) {
      SCOPED_TRACE(std::string(C.What) + (LAutoCreate ? ", creating absent nodes" : ", creating nothing"));
      const std::string LText = FormulaDocument(C.Prefix, C.RootNamespace, C.Math);
      auto LRoot = LoadCOLLADAFromText(LText);
      TXMLDocument& LDocument = *LRoot->OwnerDocument();
      LDocument.SetOption(TXMLDocOption::doNodeAutoCreate, LAutoCreate);
      auto LTechnique = FormulaTechnique(*LRoot);
      // The expected math is taken by position and must be typed.
      auto LThere = std::dynamic_pointer_cast<TXMLMathtype>(LTechnique->ChildNodes()[C.Found]);
      ASSERT_TRUE(LThere) << "typed";
      EXPECT_EQ(LTechnique->Get_Math(), LThere);
      EXPECT_EQ(LTechnique->Get_Math()->GetDisplay(), "block");
      EXPECT_EQ(LTechnique->Get_Math()->GetMi()->Text(), "x");
      // The generic member access must return the same node as the typed getter.
      EXPECT_EQ(XMLMemberNode(*LTechnique, LMember), LThere.get());
      EXPECT_EQ(LTechnique->ChildNodes().Count(), C.Count);
      // Reading changed nothing: the saved text equals the input.
      EXPECT_EQ(LDocument.SaveToXML(), LText);
      // Written and read again, the same math is found.
      auto LAgain = LoadCOLLADAFromText(LDocument.SaveToXML());
      EXPECT_EQ(FormulaTechnique(*LAgain)->Get_Math()->GetMi()->Text(), "x");
      EXPECT_EQ(LAgain->OwnerDocument()->SaveToXML(), LText);
    }
  }
  // A math anywhere else is a plain node, and so are its children.
  auto LRoot = LoadCOLLADAFromText(FormulaDocument("", "", "<math><mi>x</mi></math>"));
  // A technique made through the formula's technique list, not technique_common; math added there
  // with AddChild is untyped, and so is its mi.
  auto LTechnique = LRoot->Get_Library_formulas()->Items(0)->Get_Formula()->Items(0)->Get_Technique()->Add();
  auto LElsewhere = LTechnique->AddChild("math");
  EXPECT_FALSE(std::dynamic_pointer_cast<TXMLMathtype>(LElsewhere));
  EXPECT_EQ(InfoOf(*LElsewhere->AddChild("mi")), nullptr);
}

// A formula without math gets a new one from the getter in the technique's own namespace
// and prefix, as every absent child (formulas carry MathML without a namespace of its
// own): found again afterwards, and typed when the document is read again. Without
// creating, the getter raises the platform's error and changes nothing.
TEST(MathMLBindings, NewMathInTheTechniquesNamespace) {
  struct TCase {
    const char* Prefix;
    const char* RootNamespace;
    const char* Created;
  };
  // Three documents: no namespace, default COLLADA namespace, and COLLADA under prefix c.
  const TCase kCases[] = {
      {"", "", "<math><mi/></math>"},
      {"", kCOLLADA, "<math><mi/></math>"},
      {"c", kCOLLADA, "<c:math><c:mi/></c:math>"},
  };
  for (const TCase& C : kCases) {
    SCOPED_TRACE(std::string(C.Prefix) + " " + C.RootNamespace);
    // The technique is empty, so the math is absent.
    auto LRoot = LoadCOLLADAFromText(FormulaDocument(C.Prefix, C.RootNamespace, ""));
    TXMLDocument& LDocument = *LRoot->OwnerDocument();
    auto LTechnique = FormulaTechnique(*LRoot);
    const std::string LText = LDocument.SaveToXML();
    // Without auto-creation the getter throws not-found and the text stays as saved before.
    LDocument.SetOption(TXMLDocOption::doNodeAutoCreate, false);
    try {
      LTechnique->Get_Math();
      ADD_FAILURE() << "no error";
    } catch (const EXMLDocError& E) {
      EXPECT_EQ(E.Message(), "Knoten \"math\" nicht gefunden");
    }
    EXPECT_EQ(LDocument.SaveToXML(), LText);
    LDocument.SetOption(TXMLDocOption::doNodeAutoCreate, true);
    // With auto-creation the getter makes math in the technique's namespace and prefix; GetMi adds
    // mi the same way, giving the expected XML.
    auto LCreated = LTechnique->Get_Math();
    LCreated->GetMi();
    EXPECT_EQ(LCreated->XML(), C.Created);
    // The new math's namespace is the root's, empty when the document has none.
    EXPECT_EQ(LCreated->NamespaceURI(), C.RootNamespace);
    EXPECT_EQ(LTechnique->Get_Math(), LCreated);
    EXPECT_EQ(LTechnique->ChildNodes().Count(), 1);
    // Read again from saved text, the created math and its mi are typed.
    auto LAgain = LoadCOLLADAFromText(LDocument.SaveToXML());
    auto LRead = FormulaTechnique(*LAgain)->ChildNodes()[0];
    ASSERT_TRUE(std::dynamic_pointer_cast<TXMLMathtype>(LRead));
    EXPECT_TRUE(std::dynamic_pointer_cast<TXMLMitype>(LRead->ChildNodes()[0]));
  }
}

}  // namespace
}  // namespace vantrel
