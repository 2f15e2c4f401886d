// The COLLADA root, the loaders and the core element types: a fixture with every
// core type read in each namespace form, written back through the bindings and read
// again; the departures from the binding pattern; bad documents.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "binding_walk.h"
#include "lib/formats/collada/schema.h"
#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::DumpBinding;

// The fixture's own root namespace; the 1.4.1 variant replaces every match of it with kNS141, and
// the dots in this text, read as a regex pattern, also match themselves.
constexpr const char* kNS15 = "http://www.collada.org/2008/03/COLLADASchema";
constexpr const char* kNS141 = "http://www.collada.org/2005/11/COLLADASchema";

// Copies each character of the text into a byte, so a byte stream can be built over the same text
// that the text loader gets.
std::vector<uint8_t> TextBytes(const std::string& AText) { return {AText.begin(), AText.end()}; }

// Reads the whole fixture from the source tree; a file that cannot be opened yields an empty
// string, which the first test stops on with ASSERT_FALSE.
std::string FixtureText() {
  std::ifstream LFile(testing::SourceDir() / "tests/lib/formats/collada/fixtures/core.dae");
  std::stringstream LText;
  LText << LFile.rdbuf();
  return LText.str();
}

// The core types whose real owners live in other groups are bound under the
// fixture technique by hand.
void BindFixtureTechnique(TXMLNode& ATechnique) {
  // Only a technique whose profile attribute is exactly "fixture" gets the extra child bindings;
  // any other node, or a technique with another profile, returns unchanged.
  auto* LTechnique = dynamic_cast<TXMLTechnique_type*>(&ATechnique);
  // HasAttribute comes first because a typed string read of an absent attribute adds it empty (see
  // version="" in ReadsCreateWhatIsAbsent), which would change the dump and the saved text.
  if (!LTechnique || !LTechnique->HasAttribute("profile") || LTechnique->Get_Profile() != "fixture") return;
  // Each tag is paired with the factory of the core type its children should bind to; "input" and
  // "local_input" give the two input types separate tags under the same technique.
  const std::pair<const char*, TXMLNodeFactory> kTags[] = {
      {"source", &CreateXMLNode<TXMLSource_type>},
      {"input", &CreateXMLNode<TXMLInput_local_offset_type>},
      {"local_input", &CreateXMLNode<TXMLInput_local_type>},
      {"pcurves", &CreateXMLNode<TXMLPcurves_type>},
      {"p", &CreateXMLNode<TXMLP_type>},
      {"matrix", &CreateXMLNode<TXMLMatrix_type>},
      {"rotate", &CreateXMLNode<TXMLRotate_type>},
      {"translate", &CreateXMLNode<TXMLTranslate_type>},
      {"xfov", &CreateXMLNode<TXMLTargetable_float_type>},
      {"color", &CreateXMLNode<TXMLTargetable_float3_type>},
      {"logic_op", &CreateXMLNode<TXMLLogic_op>},
      {"logic_op_enable", &CreateXMLNode<TXMLLogic_op_enable>},
      {"model_view_matrix", &CreateXMLNode<TXMLModel_view_matrix>},
      {"projection_matrix", &CreateXMLNode<TXMLProjection_matrix>},
      {"value", &CreateXMLNode<TXMLCommon_float_or_param_type>},
      {"active", &CreateXMLNode<TXMLCommon_bool_or_param_type>},
      {"int_value", &CreateXMLNode<TXMLCommon_int_or_param_type>},
      {"speed", &CreateXMLNode<TXMLCommon_float2_or_param_type>},
      {"axis", &CreateXMLNode<TXMLCommon_sidref_or_param_type>},
      {"bind_material", &CreateXMLNode<TXMLBind_material_type>},
      {"bind_kinematics_model", &CreateXMLNode<TXMLBind_kinematics_model_type>},
      {"bind_joint_axis", &CreateXMLNode<TXMLBind_joint_axis_type>},
  };
  // The registration is made on this node instance, so every freshly loaded or reloaded document
  // must bind its own technique again before its children are read.
  for (auto [LTag, LFactory] : kTags) LTechnique->RegisterChildNode(LTag, LFactory);
}

// Takes the first technique of the first extra of the root, so the fixture must have both;
// Items(0) on an empty list throws EListError.
XMLPtr<TXMLTechnique_type> FixtureTechnique(TXMLCOLLADA& ARoot) {
  auto LTechnique = ARoot.Get_Extra()->Items(0)->Get_Technique()->Items(0);
  BindFixtureTechnique(*LTechnique);
  return LTechnique;
}

// Binds the fixture technique before dumping, so the walk meets its children as the registered
// core types.
testing::TDump DumpDocument(const XMLPtr<TXMLCOLLADA>& ARoot) {
  FixtureTechnique(*ARoot);
  return DumpBinding(*ARoot);
}

// Saves the owner document to XML and loads that text as a new root, so comparing dumps checks a
// write followed by a read.
XMLPtr<TXMLCOLLADA> Reload(const XMLPtr<TXMLCOLLADA>& ARoot) {
  return LoadCOLLADAFromText(ARoot->OwnerDocument()->SaveToXML());
}

// A name for failure messages and a transform that turns the fixture text into one namespace form
// of it.
struct TVariant {
  const char* Name;
  std::string (*Make)(const std::string&);
};

// The four forms: the text unchanged, the namespace URI swapped, the default xmlns attribute
// removed (double-quoted values only), and every element prefixed.
const TVariant kVariants[] = {
    {"default namespace 1.5", [](const std::string& T) { return T; }},
    {"namespace 1.4.1", [](const std::string& T) { return std::regex_replace(T, std::regex(kNS15), kNS141); }},
    {"no namespace", [](const std::string& T) { return std::regex_replace(T, std::regex(" xmlns=\"[^\"]*\""), ""); }},
    {"prefixed",
     [](const std::string& T) {
       // Any tag whose name starts with a letter or underscore gets "c:", so "</asset>" becomes
       // "</c:asset>"; "<?xml" and "<!" do not match and stay.
       std::string LText = std::regex_replace(T, std::regex("<(/?)([A-Za-z_])"), "<$1c:$2");
       // Turns the default declaration into one for the prefix, so `<COLLADA xmlns="...">` ends as
       // `<c:COLLADA xmlns:c="...">` in the same namespace.
       return std::regex_replace(LText, std::regex(" xmlns="), " xmlns:c=");
     }},
};

TEST(COLLADACore, FixtureReadsAlikeInEveryNamespaceForm) {
  const std::string LText = FixtureText();
  ASSERT_FALSE(LText.empty());
  // The dump of the unchanged text is the expected result for every variant and for every reload.
  testing::TDump LReference = DumpDocument(LoadCOLLADAFromText(LText));
  // Every element and collection type of the core groups (the root among them) is met.
  for (const TXMLClassInfo* LInfo : COLLADASchemaClasses()) {
    // Only classes in a group starting with "core." that are elements or collections must appear;
    // other kinds are not required in the fixture.
    if (LInfo->Group.starts_with("core.") && (LInfo->Kind == TXMLClassKind::Element || LInfo->Kind == TXMLClassKind::Collection)) {
      EXPECT_TRUE(LReference.Classes.count(std::string(LInfo->Name))) << LInfo->Name << " not in the fixture";
    }
  }
  for (const TVariant& V : kVariants) {
    auto LRoot = LoadCOLLADAFromText(V.Make(LText));
    EXPECT_EQ(DumpDocument(LRoot).Lines, LReference.Lines) << V.Name;
    // The reloaded variant must dump the same, so saving keeps whatever the read side understood
    // in each namespace form.
    EXPECT_EQ(DumpDocument(Reload(LRoot)).Lines, LReference.Lines) << V.Name << ", saved and read again";
  }
}

TEST(COLLADACore, DocumentWrittenThroughTheBindingsReadsEqual) {
  auto LSource = LoadCOLLADAFromText(FixtureText());
  testing::TDump LReference = DumpDocument(LSource);
  // An empty text gives a new document with an empty COLLADA root as the copy target.
  auto LTarget = LoadCOLLADAFromText("");
  // For each technique pair the profile is copied before the target is bound, because
  // BindFixtureTechnique checks the profile; bound earlier, the target technique would not get the
  // fixture tags.
  testing::CopyBinding(*LSource, *LTarget, [](TXMLNode& ASource, TXMLNode& ATarget) {
    if (dynamic_cast<TXMLTechnique_type*>(&ASource)) {
      BindFixtureTechnique(ASource);
      if (ASource.HasAttribute("profile")) dynamic_cast<TXMLTechnique_type&>(ATarget).Set_Profile(ASource.AttributeNodeText("profile"));
      BindFixtureTechnique(ATarget);
    }
  });
  EXPECT_EQ(DumpDocument(LTarget).Lines, LReference.Lines);
  EXPECT_EQ(DumpDocument(Reload(LTarget)).Lines, LReference.Lines);
}

TEST(COLLADACore, TypedValuesOfTheFixture) {
  auto LRoot = LoadCOLLADAFromText(FixtureText());
  auto LAsset = LRoot->Get_Asset();
  EXPECT_EQ(LRoot->Get_Version(), "1.5.0");
  EXPECT_EQ(LRoot->Get_Xml_base(), "file:///models/");
  EXPECT_EQ(LAsset->Get_Contributor()->Count(), 2);
  EXPECT_EQ(LAsset->Get_Contributor()->Items(0)->Get_Comments(), "uses < & > in CDATA");
  EXPECT_FLOAT_EQ(LAsset->Get_Coverage()->Get_Geographic_location()->Get_Latitude(), 40.017f);
  EXPECT_EQ(LAsset->Get_Coverage()->Get_Geographic_location()->Get_Altitude()->Get_Mode(), "relativeToGround");
  // Writing the same value back must give the text "0.0254", checked through the raw attribute
  // text.
  EXPECT_DOUBLE_EQ(LAsset->Get_Unit()->Get_Meter(), 0.0254);
  LAsset->Get_Unit()->Set_Meter(0.0254);
  EXPECT_EQ(LAsset->Get_Unit()->AttributeNodeText("meter"), "0.0254");

  auto LTechnique = FixtureTechnique(*LRoot);
  auto LSource = std::dynamic_pointer_cast<TXMLSource_type>(LTechnique->ChildNodes()["source"]);
  ASSERT_TRUE(LSource);
  auto LFloats = LSource->Get_Float_array();
  // 3000000000 is larger than a 32-bit int can hold (2147483647), so the count must be read into a
  // wider type.
  EXPECT_EQ(LFloats->Get_Count(), 3000000000);
  EXPECT_EQ(LFloats->Get_Digits(), 7);
  EXPECT_EQ(LFloats->Get_Magnitude(), -10);
  // A negative magnitude must survive the write as "-10".
  LFloats->Set_Magnitude(-10);
  EXPECT_EQ(LFloats->AttributeNodeText("magnitude"), "-10");
  auto LAccessor = LSource->Get_Technique_common()->Get_Accessor();
  EXPECT_EQ(LAccessor->Count(), 3);
  EXPECT_EQ(LAccessor->Get_Param(2)->Get_Name(), "Z");
  EXPECT_EQ(LSource->Get_Technique()->Count(), 2);
  auto LInt = std::dynamic_pointer_cast<TXMLCommon_int_or_param_type>(LTechnique->ChildNodes()["int_value"]);
  // The smallest 64-bit value must read back without overflow.
  EXPECT_EQ(LInt->Get_Int(), INT64_MIN);
  auto LEnable = std::dynamic_pointer_cast<TXMLLogic_op_enable>(LTechnique->ChildNodes()["logic_op_enable"]);
  EXPECT_TRUE(LEnable->Get_Value());
  LEnable->Set_Value(false);
  EXPECT_EQ(LEnable->AttributeNodeText("value"), "false");
  auto LBinding = std::dynamic_pointer_cast<TXMLBind_kinematics_model_type>(LTechnique->ChildNodes()["bind_kinematics_model"]);
  EXPECT_EQ(LBinding->Get_Node(), "kscene/node");
  EXPECT_EQ(LBinding->Get_SIDREF(), "kmodel");  // inherited member
  auto LMaterial = std::dynamic_pointer_cast<TXMLBind_material_type>(LTechnique->ChildNodes()["bind_material"]);
  // bind_material holds lists of technique_common, param and extra; item 1 of extra is the second
  // one, typed "e2".
  EXPECT_EQ(LMaterial->Get_Technique_common()->Count(), 2);
  EXPECT_EQ(LMaterial->Get_Param()->Count(), 2);
  EXPECT_EQ(LMaterial->Get_Extra()->Items(1)->Get_Type(), "e2");
}

// ---------------------------------------------------------------------------
// Departures from the pattern and the read side effects the importer must know.

TEST(COLLADACore, InputSetReadsZeroWhenAbsentAndCreatesNothing) {
  auto LRoot = LoadCOLLADAFromText(FixtureText());
  auto LPcurves = std::dynamic_pointer_cast<TXMLPcurves_type>(FixtureTechnique(*LRoot)->ChildNodes()["pcurves"]);
  auto LInputs = LPcurves->Get_Input();
  ASSERT_EQ(LInputs->Count(), 2);
  // An absent set reads 0 and, unlike other typed reads, leaves no attribute behind.
  EXPECT_EQ(LInputs->Items(0)->Get_Set(), 0);
  EXPECT_FALSE(LInputs->Items(0)->HasAttribute("set"));
  EXPECT_EQ(LInputs->Items(1)->Get_Set(), 0);
  LInputs->Items(0)->Set_Set(1);
  EXPECT_EQ(LInputs->Items(0)->Get_Set(), 1);
  // Every other typed read of an absent attribute fails, and takes back the empty
  // attribute that its lookup created.
  LInputs->Items(0)->SetAttribute("offset", std::nullopt);
  // After the offset attribute is removed, the typed read throws and the attribute it looked up
  // does not stay.
  EXPECT_THROW(LInputs->Items(0)->Get_Offset(), EVariantTypeCastError);
  EXPECT_FALSE(LInputs->Items(0)->HasAttribute("offset"));
  LInputs->Items(1)->SetAttribute("set", std::string(""));
  // A present but empty set throws instead of reading 0, so only a missing attribute gives the
  // default.
  EXPECT_THROW(LInputs->Items(1)->Get_Set(), EVariantTypeCastError);
}

TEST(COLLADACore, ReadsCreateWhatIsAbsent) {
  auto LRoot = LoadCOLLADAFromText("<COLLADA xmlns='" + std::string(kNS15) + "'><asset/></COLLADA>");
  auto LAsset = LRoot->Get_Asset();
  // Reading a missing element's text gives "" and adds the element, as the saved text below shows.
  EXPECT_EQ(LAsset->Get_Up_axis(), "");
  // The unit element is created even though the meter read throws; no meter attribute is left.
  EXPECT_THROW(LAsset->Get_Unit()->Get_Meter(), EVariantTypeCastError);
  EXPECT_EQ(LRoot->Get_Version(), "");
  // Counting an absent collection adds nothing; library_geometries is missing from the saved text.
  EXPECT_EQ(LRoot->Get_Library_geometries()->Count(), 0);
  EXPECT_THROW(LRoot->Get_Library_geometries()->Items(0), EListError);
  auto LScene = LRoot->Get_Scene();
  // Get_Scene adds the scene element, while counting its instance_physics_scene list adds nothing
  // inside it.
  EXPECT_EQ(LScene->Get_Instance_physics_scene()->Count(), 0);
  // The saved text records every node the reads above created, and nothing else.
  EXPECT_EQ(LRoot->OwnerDocument()->SaveToXML(),
            "<COLLADA xmlns=\"" + std::string(kNS15) +
                "\" version=\"\"><asset><up_axis></up_axis><unit/></asset><scene/></COLLADA>");
}

TEST(COLLADACore, ValueListsTakeAndGiveText) {
  // Value lists have no owner among the core types; a small owner stands in.
  class TOwner : public TXMLNode {
   public:
    TXMLAnyURIList* FSkeleton = nullptr;

   protected:
    // The collection covers the owner's skeleton children only, so other children are skipped by
    // index.
    void AfterConstruction() override { FSkeleton = CreateCollection<TXMLAnyURIList>(nullptr, "skeleton"); }
  };
  auto LDocument = TXMLDocument::Create();
  // Three skeleton items with an unrelated child between the first two, and an empty third.
  LDocument->LoadFromXML("<owner><skeleton>#a</skeleton><other/><skeleton>#b</skeleton><skeleton/></owner>");
  auto LOwner = std::dynamic_pointer_cast<TOwner>(LDocument->GetDocBinding("owner", &CreateXMLNode<TOwner>));
  TXMLAnyURIList& LList = *LOwner->FSkeleton;
  // 3 because the other child is not counted.
  EXPECT_EQ(LList.Count(), 3);
  EXPECT_EQ(LList.Items(1), "#b");
  EXPECT_THROW(LList.Items(2), EVariantTypeCastError);  // an empty item has no value
  // Add places the new element after the last skeleton, so it becomes item 3.
  LList.Add("#root");
  EXPECT_EQ(LList.Items(3), "#root");
  LList.Insert(0, "#first");
  EXPECT_EQ(LList.Items(0), "#first");
  // The insert lands before "#a", the add after the empty item, and the other child keeps its
  // place; the empty item, after its failed read, is written as an open and close pair.
  EXPECT_EQ(LDocument->SaveToXML(), "<owner><skeleton>#first</skeleton><skeleton>#a</skeleton><other/>"
                                    "<skeleton>#b</skeleton><skeleton></skeleton><skeleton>#root</skeleton></owner>");
}

TEST(COLLADACore, ValueOrParamAlternatives) {
  auto LDocument = TXMLDocument::Create();
  LDocument->LoadFromXML("<value><param>p1</param></value>");
  auto LValue = std::dynamic_pointer_cast<TXMLCommon_float_or_param_type>(
      LDocument->GetDocBinding("value", &CreateXMLNode<TXMLCommon_float_or_param_type>));
  EXPECT_EQ(LValue->Get_Param()->Text(), "p1");
  // Only the param alternative is present, so reading the float alternative throws.
  EXPECT_THROW(LValue->Get_Float(), EVariantTypeCastError);
  // The failed float read adds nothing to the document.
  EXPECT_EQ(LDocument->SaveToXML(), "<value><param>p1</param></value>");
}

TEST(COLLADACore, ChildInAForeignNamespaceIsNotFound) {
  auto LRoot = LoadCOLLADAFromText("<COLLADA xmlns='" + std::string(kNS15) +
                                   "'><v:asset xmlns:v='urn:vendor'><title>v</title></v:asset></COLLADA>");
  // The vendor asset is in another namespace, so the read does not find it and appends a new one.
  auto LAsset = LRoot->Get_Asset();  // a new asset in the root's namespace
  EXPECT_EQ(LAsset->NamespaceURI(), kNS15);
  // Two children: the vendor element, kept, and the new asset.
  EXPECT_EQ(LRoot->ChildNodes().Count(), 2);
  // The new asset's title is empty rather than the vendor's "v".
  EXPECT_EQ(LAsset->Get_Title(), "");
}

TEST(COLLADACore, DerivedClassRebindsATagOfItsBase) {
  // A derived extra that rebinds technique: its technique children get the derived
  // class and still count as items of the inherited list.
  class TDerivedTechnique : public TXMLTechnique_type {};
  class TDerivedExtra : public TXMLExtra_type {
   protected:
    void AfterConstruction() override {
      // The base registrations and lists must exist first; the later registration for "technique"
      // replaces the base's factory.
      TXMLExtra_type::AfterConstruction();
      RegisterChildNode("technique", &CreateXMLNode<TDerivedTechnique>);
    }
  };
  auto LDocument = TXMLDocument::Create();
  LDocument->LoadFromXML("<extra><technique profile='a'/><technique profile='b'/></extra>");
  auto LExtra = std::dynamic_pointer_cast<TDerivedExtra>(
      LDocument->GetDocBinding("extra", &CreateXMLNode<TDerivedExtra>));
  ASSERT_EQ(LExtra->Get_Technique()->Count(), 2);
  // The child built by the derived factory is still reached as an item of the inherited technique
  // list.
  EXPECT_TRUE(dynamic_cast<TDerivedTechnique*>(LExtra->Get_Technique()->Items(1).get()));
  EXPECT_EQ(LExtra->Get_Technique()->Items(1)->Get_Profile(), "b");
}

// ---------------------------------------------------------------------------
// Loaders.

TEST(COLLADALoad, FileAndStreams) {
  auto LFromFile = LoadCOLLADAFromFile((testing::SourceDir() / "tests/lib/formats/collada/fixtures/core.dae").string());
  EXPECT_EQ(LFromFile->Get_Asset()->Get_Title(), "Core");
  TBytesStream LStream(TextBytes(FixtureText()));
  // A stream positioned at 100 still loads the whole document.
  LStream.SetPosition(100);
  EXPECT_EQ(LoadCOLLADAFromStream(LStream)->Get_Asset()->Get_Title(), "Core");
  TStringStream LStringStream(FixtureText());
  LStringStream.Seek(0, soEnd);
  EXPECT_EQ(LoadCOLLADAFromStream(LStringStream)->Get_Asset()->Get_Title(), "Core");
  EXPECT_EQ(LStringStream.Position(), LStringStream.Size()) << "a string stream's position stays";
  // Text: the declared encoding goes unless it is a 16-bit one, which names UTF-8 then, as
  // the text is.
  auto LText = LoadCOLLADAFromText("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><COLLADA/>");
  EXPECT_EQ(LText->OwnerDocument()->SaveToXML(), "<?xml version=\"1.0\"?><COLLADA/>");
  auto LWide = LoadCOLLADAFromText("<?xml version=\"1.0\" encoding=\"UTF-16\"?><COLLADA/>");
  // A UTF-16 declaration over 8-bit text is written back naming UTF-8.
  EXPECT_EQ(LWide->OwnerDocument()->SaveToXML(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><COLLADA/>");
  // Two byte-order marks before the declaration, as documents have always been read, by
  // every loader.
  const std::string LTwoMarks = "\xEF\xBB\xBF\xEF\xBB\xBF" + FixtureText();
  testing::TempDir LDir;
  const std::string LPath = (LDir / "two_marks.dae").string();
  // Written in binary, so the file holds exactly the bytes of the string, both marks included.
  std::ofstream(LPath, std::ios::binary) << LTwoMarks;
  TBytesStream LTwoMarksStream(TextBytes(LTwoMarks));
  EXPECT_EQ(LoadCOLLADAFromFile(LPath)->Get_Asset()->Get_Title(), "Core");
  EXPECT_EQ(LoadCOLLADAFromStream(LTwoMarksStream)->Get_Asset()->Get_Title(), "Core");
  EXPECT_EQ(LoadCOLLADAFromText(LTwoMarks)->Get_Asset()->Get_Title(), "Core");
  // An empty text is a new document with an empty root; an empty stream is an error.
  auto LNew = LoadCOLLADAFromText("");
  EXPECT_EQ(LNew->NodeName(), "COLLADA");
  EXPECT_EQ(LNew->OwnerDocument()->SaveToXML(), "<COLLADA/>");
  TBytesStream LEmpty;
  // An empty byte stream is a parse error, while an empty string stream below gives a root with no
  // children.
  EXPECT_THROW(LoadCOLLADAFromStream(LEmpty), EDOMParseError);
  TStringStream LEmptyText;
  EXPECT_EQ(LoadCOLLADAFromStream(LEmptyText)->ChildNodes().Count(), 0);
}

TEST(COLLADALoad, TheRootHandleKeepsTheDocument) {
  XMLPtr<TXMLAsset_type_contributor> LContributor;
  std::weak_ptr<TXMLDocument> LDocument;
  {
    auto LRoot = LoadCOLLADAFromText(FixtureText());
    // A weak pointer, so the test itself does not keep the document alive.
    LDocument = LRoot->OwnerDocument()->shared_from_this();
    LContributor = LRoot->Get_Asset()->Get_Contributor()->Items(1);
  }
  // The root handle has gone out of scope; the contributor handle alone keeps the document.
  EXPECT_FALSE(LDocument.expired());
  EXPECT_EQ(LContributor->Get_Author(), "B. Author");
  LContributor.reset();
  // Releasing the last node handle frees the document.
  EXPECT_TRUE(LDocument.expired());
}

TEST(COLLADALoad, BadDocumentsFailClearly) {
  std::string LDeep;
  // MaxDepth+1 nested nodes inside COLLADA, extra and technique give MaxDepth+4 levels.
  for (int I = 0; I <= TXMLDocument::MaxDepth; ++I) LDeep += "<node>";
  for (int I = 0; I <= TXMLDocument::MaxDepth; ++I) LDeep += "</node>";
  struct TCase {
    const char* What;
    std::string Text;
    // Well-formed documents whose root is not COLLADA throw EIntfCastError; malformed ones throw
    // EDOMParseError.
    bool CastError;  // else a parse error
  } kCases[] = {
      {"not XML", "COLLADA, but not XML", false},
      {"truncated", FixtureText().substr(0, 900), false},
      {"wrong root", "<collada version='1.5.0'/>", true},
      {"other root", "<?xml version='1.0'?><svg xmlns='http://www.w3.org/2000/svg'/>", true},
      {"undeclared prefix", "<c:COLLADA version='1.5.0'/>", false},
      {"absurd nesting", "<COLLADA><extra><technique profile='x'>" + LDeep + "</technique></extra></COLLADA>", false},
      {"two roots", "<COLLADA/><COLLADA/>", false},
      // Found by fuzzing: a declaration behind other text, naming an encoding that does not
      // exist, was taken and then written first, so the saved document did not load.
      {"declaration not at the start",
       "\xFF" "eulera<?xml version=\"1.0\" encoding=\"utf-amma$8\"?>\n<COLLADA version=\"1.5.0\"/>", false},
  };
  for (const TCase& C : kCases) {
    // Every case goes through the stream loader as raw bytes.
    TBytesStream LStream(TextBytes(C.Text));
    if (C.CastError) {
      EXPECT_THROW(LoadCOLLADAFromStream(LStream), EIntfCastError) << C.What;
    } else {
      EXPECT_THROW(LoadCOLLADAFromStream(LStream), EDOMParseError) << C.What;
    }
  }
  testing::TempDir LDir;
  // A missing file gives the same EDOMParseError as malformed content.
  EXPECT_THROW(LoadCOLLADAFromFile((LDir / "missing.dae").string()), EDOMParseError);
}

}  // namespace
}  // namespace vantrel
