// Scene-level bindings: one tag bound to different classes by its parent, value
// lists, collection elements, a MathML child, and a walk of the whole fixture.
#include <gtest/gtest.h>

#include "binding_walk.h"
#include "lib/formats/collada/schema.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

// The namespace the math element read from the fixture must carry, as distinct from the COLLADA
// namespace of the surrounding elements.
constexpr const char* kMathMLNamespace = "http://www.w3.org/1998/Math/MathML";

// Each test loads its own copy of the fixture, so children created by a read in one test cannot
// affect another.
XMLPtr<TXMLCOLLADA> LoadScene() {
  return LoadCOLLADAFromFile((testing::SourceDir() / "tests/lib/formats/collada/fixtures/scene.dae").string());
}

// The same tag, init_from, binds to a different class under each parent. It is a single child of a
// plain image, a list under create_2d and a list under create_cube.
TEST(COLLADAScene, InitFromBindsByItsParent) {
  auto LImages = LoadScene()->Get_Library_images()->Items(0)->Get_Image();
  ASSERT_EQ(LImages->Count(), 3);
  auto LDirect = LImages->Items(0)->Get_Init_from();
  EXPECT_EQ(LDirect->Get_Ref(), "textures/direct.png");
  EXPECT_TRUE(LDirect->Get_Mips_generate());
  auto LCreate = LImages->Items(1)->Get_Create_2d();
  EXPECT_EQ(LCreate->Get_Size_exact()->Get_Width(), 256u);
  EXPECT_EQ(LCreate->Get_Mips()->Get_Levels(), 4u);
  EXPECT_EQ(LCreate->Get_Format()->Get_Hint()->Get_Space(), "sRGB");
  auto LLevels = LCreate->Get_Init_from();
  ASSERT_EQ(LLevels->Count(), 2);
  EXPECT_EQ(LLevels->Items(1)->Get_Mip_index(), 1u);
  EXPECT_EQ(LLevels->Items(1)->Get_Hex()->Get_Format(), "R8G8B8A8");
  EXPECT_EQ(LLevels->Items(1)->Get_Hex()->Text(), "FF00FF00");
  auto LFace = LImages->Items(2)->Get_Create_cube()->Get_Init_from()->Items(0);
  EXPECT_EQ(LFace->Get_Face(), "POSITIVE_X");
  // All three are image sources underneath.
  for (TXMLNode* N : {static_cast<TXMLNode*>(LDirect.get()), static_cast<TXMLNode*>(LLevels->Items(0).get()),
                      static_cast<TXMLNode*>(LFace.get())})
    EXPECT_TRUE(IsXMLNodeOf<TXMLImage_source_type>(N));
  // The init_from text form (of older documents) has no single text with a ref child.
  EXPECT_THROW(LDirect->Text(), EXMLDocError);
}

TEST(COLLADAScene, NodesTransformsAndValueLists) {
  auto LScene = LoadScene()->Get_Library_visual_scenes()->Items(0)->Get_Visual_scene()->Items(0);
  auto LRoot = LScene->Get_Node()->Items(0);
  EXPECT_EQ(LRoot->Get_Layer(), "a b");  // the attribute is one string
  EXPECT_EQ(LRoot->Get_Translate()->Count(), 2);
  EXPECT_EQ(LRoot->Get_Rotate()->Count(), 1);
  // An absent list reads as empty. The read succeeds with count 0 rather than failing.
  EXPECT_EQ(LRoot->Get_Matrix()->Count(), 0);
  auto LArm = LRoot->Get_Node()->Items(0);
  EXPECT_EQ(LArm->Get_Matrix()->Count(), 1);
  EXPECT_EQ(LArm->Get_Instance_camera()->Items(0)->Get_Url(), "#cam");
  auto LController = LRoot->Get_Instance_controller()->Items(0);
  auto LSkeletons = LController->Get_Skeleton();
  ASSERT_EQ(LSkeletons->Count(), 2);
  // Items of a value list are the element texts, compared here as strings.
  EXPECT_EQ(LSkeletons->Items(1), "#arm");
  // The instance_material accessor takes an index directly, with no intermediate list object.
  EXPECT_EQ(LController->Get_Bind_material()->Get_Technique_common()->Get_Instance_material(0)->Get_Symbol(), "m");
  auto LRender = LScene->Get_Evaluate_scene()->Items(0)->Get_Render()->Items(0);
  EXPECT_TRUE(LScene->Get_Evaluate_scene()->Items(0)->Get_Enable());
  ASSERT_EQ(LRender->Get_Layer()->Count(), 2);
  EXPECT_EQ(LRender->Get_Layer()->Items(0), "a");
}

// Skin has a source attribute and source child elements. The attribute keeps Get_Source and the
// elements come through Get_SourceList, so both can be read.
TEST(COLLADAScene, SkinSourceAttributeAndList) {
  auto LSkin = LoadScene()->Get_Library_controllers()->Items(0)->Get_Controller()->Items(0)->Get_Skin();
  EXPECT_EQ(LSkin->Get_Source(), "#mesh");
  EXPECT_EQ(LSkin->Get_SourceList()->Count(), 2);
  EXPECT_EQ(LSkin->Get_Vertex_weights()->Get_Count(), 2);
  // The v content is read as one string, spaces included, not split into numbers.
  EXPECT_EQ(LSkin->Get_Vertex_weights()->Get_V(), "0 0 1 1");
}

// The sampler itself is the collection: Count and Get_Input work on it directly.
TEST(COLLADAScene, SamplerIsTheListOfItsInputs) {
  auto LOuter = LoadScene()->Get_Library_animations()->Items(0)->Get_Animation()->Items(0);
  auto LSampler = LOuter->Get_Animation()->Items(0)->Get_Sampler()->Items(0);
  ASSERT_EQ(LSampler->Count(), 2);
  EXPECT_EQ(LSampler->Get_Input(1)->Get_Semantic(), "OUTPUT");
}

TEST(COLLADAScene, MathInItsOwnNamespace) {
  auto LFormula = LoadScene()->Get_Library_formulas()->Items(0)->Get_Formula()->Items(0);
  auto LMath = LFormula->Get_Technique_common()->Get_Math();
  EXPECT_EQ(LMath->NamespaceURI(), kMathMLNamespace);
  EXPECT_TRUE(LMath->HasChildNodes());
  // The technique holds only the math element, so the MathML content stays inside math and is not
  // spread among the technique's children.
  EXPECT_EQ(LFormula->Get_Technique_common()->ChildNodes().Count(), 1);
  // An absent math is created as every absent child, in the technique's namespace.
  auto LEmpty = LoadCOLLADAFromText("<COLLADA xmlns='http://www.collada.org/2008/03/COLLADASchema'/>");
  // Each Add creates an element in a document that had none, and Get_Math then creates the absent
  // math.
  auto LCreated = LEmpty->Get_Library_formulas()->Add()->Get_Formula()->Add()->Get_Technique_common()->Get_Math();
  EXPECT_EQ(LCreated->NamespaceURI(), "http://www.collada.org/2008/03/COLLADASchema");
  // The created math has no children and no attributes, unlike the one loaded from the fixture.
  EXPECT_EQ(LCreated->XML(), "<math/>");
}

TEST(COLLADAScene, JointLimitsAndCameraWithoutXfov) {
  auto LRoot = LoadScene();
  auto LLimits = LRoot->Get_Library_joints()->Items(0)->Get_Joint()->Items(0)->Get_Revolute()->Items(0)->Get_Limits();
  EXPECT_EQ(LLimits->Get_Min()->Text(), "-90");
  EXPECT_EQ(LLimits->Get_Max()->Text(), "90");
  auto LPerspective = LRoot->Get_Library_cameras()->Items(0)->Get_Camera()->Items(0)->Get_Optics()
                          ->Get_Technique_common()->Get_Perspective();
  EXPECT_FALSE(LPerspective->ChildNodes().FindNode("xfov"));  // test first: a read would create it
  // The sid is read off the yfov element the fixture contains.
  EXPECT_EQ(LPerspective->Get_Yfov()->Get_Sid(), "yfov");
}

// Copies the fixture through the binding accessors into a new root, then saves and reloads the
// copy. Both the copy and the reloaded document must dump the same lines as the source.
TEST(COLLADAScene, CopiedThroughTheBindingsReadsEqual) {
  auto LSource = LoadScene();
  auto LTarget = LoadCOLLADAFromText("");
  testing::CopyBinding(*LSource, *LTarget);
  auto LSaved = LoadCOLLADAFromText(LTarget->OwnerDocument()->SaveToXML());
  auto LExpected = testing::DumpBinding(*LSource).Lines;
  // The copy is written without namespace; the math subtree keeps its own.
  EXPECT_EQ(testing::DumpBinding(*LTarget).Lines, LExpected);
  EXPECT_EQ(testing::DumpBinding(*LSaved).Lines, LExpected);
}

}  // namespace
}  // namespace vantrel
