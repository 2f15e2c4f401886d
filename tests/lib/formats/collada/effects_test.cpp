// Effects with their COMMON profile, lights and materials, and the fixed-function
// lighting and material states: a fixture read through the bindings, written back
// and read again, and the departures of these groups (the displacement extension
// of the COMMON technique, the profile getters, value widths of the states).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "binding_walk.h"
#include "lib/formats/collada/schema.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::BindFragment;

// Parses the fixture again on every call, so each test works on its own tree; several tests below
// read absent children through getters, which appends them, and those additions stay out of the
// other tests.
XMLPtr<TXMLCOLLADA> LoadEffects() {
  return LoadCOLLADAFromFile(testing::FixturePath("effects.dae"));
}

// Takes the AIndex-th effect of the first effects library. The tests use index 0 for the effect
// with id "shiny", 1 for the one lacking a CG profile and 2 for the one carrying the bridge and
// GLES profiles.
XMLPtr<TXMLEffect_type> Effect(const XMLPtr<TXMLCOLLADA>& ARoot, int AIndex) {
  return ARoot->Get_Library_effects()->Items(0)->Get_Effect()->Items(AIndex);
}

// DumpBinding yields the names of the classes it met (Classes) and one path-and-value line per
// member (Lines); this test compares those lines across reading, saving and copying.
TEST(COLLADAEffects, FixtureWrittenBackAndThroughTheBindingsReadsEqual) {
  auto LSource = LoadEffects();
  testing::TDump LReference = testing::DumpBinding(*LSource);
  // Requires the fixture to hold each of these classes, so the equality checks further down cover
  // them and do not pass merely because a class never occurs.
  for (const char* LClass :
       {"TXMLEffect_type", "TXMLProfile_common_type_technique_phong", "TXMLProfile_common_type_technique_blinn",
        "TXMLProfile_common_type_technique_constant", "TXMLProfile_common_type_technique_lambert",
        "TXMLProfile_common_type_technique_extra_technique", "TXMLLight_type_technique_common_spot",
        "TXMLLight_type_technique_common_point", "TXMLLight_type_technique_common_directional", "TXMLMaterial_type"})
    EXPECT_TRUE(LReference.Classes.count(LClass)) << LClass;
  // The CG effect holds every class of the CG profile and every kind of Cg value.
  for (const TXMLClassInfo* LInfo : COLLADASchemaClasses()) {
    // Every class whose group starts with "effects.cg." must occur in the dump. List-kind
    // descriptions are skipped, so only node classes are required.
    if (LInfo->Group.starts_with("effects.cg.") && LInfo->Kind != TXMLClassKind::List) {
      EXPECT_TRUE(LReference.Classes.count(std::string(LInfo->Name))) << LInfo->Name;
    }
  }
  // For each child or value member of the Cg setparam class, some dump line under the CG profile's
  // newparam must carry that member. Attribute members are skipped here.
  for (const TXMLMemberInfo& M : TXMLCg_setparam_type::ClassInfo.Members) {
    if (M.Kind == TXMLMemberKind::Attribute) continue;
    // Builds the path piece the dump writes for the member: "/name=" for a value and "/name[" for
    // a child. A value member named float, for example, is searched as "/float=".
    std::string LValue = "/" + std::string(M.Name) + (M.Kind == TXMLMemberKind::Value ? "=" : "[");
    // any_of stops at the first matching line; a member found nowhere under the CG profile's
    // newparam paths fails with its name in the message.
    EXPECT_TRUE(std::any_of(LReference.Lines.begin(), LReference.Lines.end(), [&](const std::string& L) {
      return L.find("/profile_CG[0]/newparam[") != std::string::npos && L.find(LValue) != std::string::npos;
    })) << M.Name;
  }
  // Saves the whole document to text and parses that text again; the re-read tree must give the
  // same dump line for line.
  auto LSaved = LoadCOLLADAFromText(LSource->OwnerDocument()->SaveToXML());
  EXPECT_EQ(testing::DumpBinding(*LSaved).Lines, LReference.Lines);
  // Parsing empty text gives the empty root that the copy is written into.
  auto LCopy = LoadCOLLADAFromText("");
  // The hook runs for each source and target node pair the copy visits. For a technique that has a
  // profile attribute it sets the target's profile through the typed setter; techniques without
  // the attribute get none.
  testing::CopyBinding(*LSource, *LCopy, [](TXMLNode& ASource, TXMLNode& ATarget) {
    if (auto* T = dynamic_cast<TXMLTechnique_type*>(&ASource); T && T->HasAttribute("profile"))
      dynamic_cast<TXMLTechnique_type&>(ATarget).Set_Profile(T->Get_Profile());
  });
  // Dump of the copy, compared with the reference as two one-sided differences so a failure lists
  // exactly the lines lost and the lines gained.
  auto LCopied = testing::DumpBinding(*LCopy).Lines;
  std::vector<std::string> LMissing, LExtra;
  // std::set_difference expects both line lists in ascending order; the output keeps the reference
  // lines that the copy lacks.
  std::set_difference(LReference.Lines.begin(), LReference.Lines.end(), LCopied.begin(), LCopied.end(), std::back_inserter(LMissing));
  std::set_difference(LCopied.begin(), LCopied.end(), LReference.Lines.begin(), LReference.Lines.end(), std::back_inserter(LExtra));
  // Second children of one tag (a second GLSL profile, a second blend_func of a
  // pass's states) come over too, typed by their registrations.
  EXPECT_EQ(LMissing, std::vector<std::string>{});
  // The reverse difference: lines the copy has but the source does not, for example children typed
  // under a different class than in the source.
  EXPECT_EQ(LExtra, std::vector<std::string>{});
}

// Profile getters each look up one tag; with two children of that tag the getter returns the first
// and leaves the second reachable only through the child list.
TEST(COLLADAEffects, ProfileGettersTakeTheFirstOfTheirTag) {
  auto LRoot = LoadEffects();
  auto LEffect = Effect(LRoot, 0);
  EXPECT_EQ(LEffect->Get_Id(), "shiny");
  EXPECT_EQ(LEffect->Get_Profile_COMMON()->Get_Id(), "common");
  // The first of two GLSL profiles answers; the second is typed in the child nodes.
  auto LChildren = LEffect->ChildNodes();
  // Collects the GLSL profiles by local name straight from the child list, independent of the
  // getter, to compare against what the getter returns.
  std::vector<TXMLNode*> LGlsl;
  for (int I = 0; I < LChildren.Count(); ++I)
    if (LChildren[I]->LocalName() == "profile_GLSL") LGlsl.push_back(LChildren[I].get());
  ASSERT_EQ(LGlsl.size(), 2u);
  // Identity of the raw node pointers shows that the getter returns the existing first child and
  // does not make a new one.
  EXPECT_EQ(LEffect->Get_Profile_GLSL().get(), LGlsl[0]);
  EXPECT_TRUE(dynamic_cast<TXMLProfile_glsl_type*>(LGlsl[1]));
  // Annotations and new parameters are lists; Items(0) throws when the list is empty, so the
  // fixture must hold at least one of each.
  EXPECT_EQ(LEffect->Get_Annotate()->Items(0)->Get_String(), "hand made");
  EXPECT_DOUBLE_EQ(LEffect->Get_Newparam()->Items(0)->Get_Float(), 2);
  // An extra right under an effect is the plain extra.
  auto LExtra = LEffect->Get_Extra()->Items(0);
  // The displacement extension class is registered only under the COMMON technique; an extra
  // directly under an effect is not that class.
  EXPECT_FALSE(dynamic_cast<TXMLProfile_common_type_technique_extra*>(LExtra.get()));
  // An absent profile is made on reading, as any absent child.
  auto LFlat = Effect(LRoot, 1);
  // The second effect has no CG profile, so reading it appends a new one at the end of the
  // children: index LBefore, the old count.
  int LBefore = LFlat->ChildNodes().Count();
  auto LCg = LFlat->Get_Profile_CG();
  EXPECT_EQ(LFlat->ChildNodes().Count(), LBefore + 1);
  EXPECT_EQ(LFlat->ChildNodes()[LBefore].get(), LCg.get());
  // List getters such as annotations and extras only count matching children and, unlike
  // single-child getters, add nothing when there are none.
  EXPECT_EQ(LFlat->Get_Annotate()->Count(), 0);
  EXPECT_EQ(LFlat->Get_Extra()->Count(), 0);
}

// Reads the COMMON profile's shading models of the first two effects down to their colours,
// textures, parameter references and attributes.
TEST(COLLADAEffects, CommonShadingModels) {
  auto LRoot = LoadEffects();
  auto LTechnique = Effect(LRoot, 0)->Get_Profile_COMMON()->Get_Technique();
  EXPECT_EQ(LTechnique->Get_Sid(), "standard");
  auto LPhong = LTechnique->Get_Phong();
  // Text() returns the element's raw text, so colours compare as the exact strings written in the
  // fixture.
  EXPECT_EQ(LPhong->Get_Emission()->Get_Color()->Text(), "0 0 0 1");
  EXPECT_EQ(LPhong->Get_Diffuse()->Get_Texture()->Get_Texture(), "diffuse-sampler");
  EXPECT_EQ(LPhong->Get_Diffuse()->Get_Texture()->Get_Texcoord(), "UV0");
  EXPECT_EQ(LPhong->Get_Specular()->Get_Param()->Get_Ref(), "tint");
  EXPECT_EQ(LPhong->Get_Shininess()->Get_Float()->Get_Sid(), "s");
  EXPECT_EQ(LPhong->Get_Transparent()->Get_Opaque(), "A_ONE");
  EXPECT_EQ(LPhong->Get_Transparent()->Get_Color()->Text(), "1 1 1 1");
  // Both shading models present: each answers from its own child.
  EXPECT_EQ(LTechnique->Get_Lambert()->Get_Diffuse()->Get_Color()->Text(), "0.2 0.2 0.2 1");
  // A float3 parameter is read as its text; nothing splits it into numbers.
  EXPECT_EQ(Effect(LRoot, 0)->Get_Profile_COMMON()->Get_Newparam()->Items(0)->Get_Float3(), "1 0.5 0.25");
  auto LFlat = Effect(LRoot, 1)->Get_Profile_COMMON()->Get_Technique();
  // The second effect's technique holds constant and blinn models; reflectivity and index of
  // refraction are compared as text too.
  EXPECT_EQ(LFlat->Get_Constant()->Get_Reflectivity()->Get_Float()->Text(), "0.5");
  EXPECT_EQ(LFlat->Get_Blinn()->Get_Index_of_refraction()->Get_Float()->Text(), "1.5");
  EXPECT_EQ(LFlat->Get_Blinn()->Get_Ambient()->Get_Color()->Text(), "0.1 0.1 0.1 1");
}

// The displacement element exists only in the extension class of extras inside the COMMON
// technique; the same markup elsewhere is plain.
TEST(COLLADAEffects, DisplacementOnlyInsideTheCommonTechnique) {
  auto LRoot = LoadEffects();
  auto LProfile = Effect(LRoot, 0)->Get_Profile_COMMON();
  auto LExtras = LProfile->Get_Technique()->Get_Extra();
  // The fixture puts two extras under the technique, each holding two techniques, so four profile
  // names are collected in document order.
  ASSERT_EQ(LExtras->Count(), 2);
  std::vector<std::string> LProfiles;
  for (int E = 0; E < LExtras->Count(); ++E) {
    auto LTechniques = LExtras->Items(E)->Get_Technique();
    ASSERT_EQ(LTechniques->Count(), 2);
    for (int T = 0; T < LTechniques->Count(); ++T) {
      auto LItem = LTechniques->Items(T);
      // Every technique inside such an extra is typed as the extension, whatever its profile
      // attribute says.
      EXPECT_TRUE(dynamic_cast<TXMLProfile_common_type_technique_extra_technique*>(LItem.get()));
      LProfiles.push_back(LItem->Get_Profile());
    }
  }
  EXPECT_EQ(LProfiles, (std::vector<std::string>{"ANY", "OTHER", "A", "B"}));
  // Downcast to the extension class, since only that class offers the displacement getter.
  auto LFirst = std::dynamic_pointer_cast<TXMLProfile_common_type_technique_extra_technique>(
      LExtras->Items(0)->Get_Technique()->Items(0));
  auto LMap = LFirst->Get_Displacement()->Get_Texture();
  EXPECT_EQ(LMap->Get_Texture(), "height-sampler");
  EXPECT_EQ(LMap->Get_Texcoord(), "UV1");
  // A technique without a displacement gets an empty one on reading.
  auto LOther = std::dynamic_pointer_cast<TXMLProfile_common_type_technique_extra_technique>(
      LExtras->Items(0)->Get_Technique()->Items(1));
  // Reading the absent displacement makes an empty one; the technique's child count of 1
  // afterwards shows that element is its only child.
  EXPECT_EQ(LOther->Get_Displacement()->ChildNodes().Count(), 0);
  EXPECT_EQ(LOther->ChildNodes().Count(), 1);
  // New extras and techniques made through the lists are the extension too.
  auto LAdded = LExtras->Add();
  EXPECT_TRUE(dynamic_cast<TXMLProfile_common_type_technique_extra*>(LAdded.get()));
  EXPECT_TRUE(dynamic_cast<TXMLProfile_common_type_technique_extra_technique*>(LAdded->Get_Technique()->Add().get()));
  // The same fragment under the profile itself is plain.
  auto LPlain = LProfile->Get_Extra()->Items(0)->Get_Technique()->Items(0);
  EXPECT_FALSE(dynamic_cast<TXMLProfile_common_type_technique_extra_technique*>(LPlain.get()));
}

// The fixture holds three lights in this order: directional, point and spot.
TEST(COLLADALights, KindsAndTheirValues) {
  auto LLights = LoadEffects()->Get_Library_lights()->Items(0)->Get_Light();
  ASSERT_EQ(LLights->Count(), 3);
  EXPECT_EQ(LLights->Items(0)->Get_Name(), "Sun");
  EXPECT_EQ(LLights->Items(0)->Get_Technique_common()->Get_Directional()->Get_Color()->Text(), "1 1 0.9");
  auto LBulb = LLights->Items(1);
  // One technique and two extras on the point light; the repeated Get_Extra must hand out the same
  // list object, compared by pointer.
  EXPECT_EQ(LBulb->Get_Technique()->Count(), 1);
  EXPECT_EQ(LBulb->Get_Extra()->Count(), 2);
  EXPECT_EQ(LBulb->Get_Extra().get(), LBulb->Get_Extra().get());
  auto LCommon = LBulb->Get_Technique_common();
  auto LPoint = LCommon->Get_Point();
  EXPECT_EQ(LPoint->Get_Quadratic_attenuation()->Text(), "0.01");
  EXPECT_EQ(LPoint->Get_Quadratic_attenuation()->Get_Sid(), "q");
  // The kinds are looked up independently; an absent one is appended empty.
  auto LDirectional = LCommon->Get_Directional();
  EXPECT_EQ(LCommon->ChildNodes().Count(), 2);
  EXPECT_EQ(LCommon->ChildNodes()[1].get(), LDirectional.get());
  EXPECT_EQ(LDirectional->ChildNodes().Count(), 0);
  // Falloff angle is read from its text. The exponent read as an empty string, and the final count
  // of three includes any child these getters added.
  auto LSpot = LLights->Items(2)->Get_Technique_common()->Get_Spot();
  EXPECT_EQ(LSpot->Get_Falloff_angle()->Text(), "45");
  EXPECT_EQ(LSpot->Get_Falloff_exponent()->Text(), "");
  EXPECT_EQ(LSpot->ChildNodes().Count(), 3);
}

// Two materials; the first points at the effect with id "shiny" and has no extras.
TEST(COLLADAMaterials, InstanceEffectAndExtras) {
  auto LMaterials = LoadEffects()->Get_Library_materials()->Items(0)->Get_Material();
  ASSERT_EQ(LMaterials->Count(), 2);
  EXPECT_EQ(LMaterials->Items(0)->Get_Instance_effect()->Get_Url(), "#shiny");
  EXPECT_EQ(LMaterials->Items(0)->Get_Extra()->Count(), 0);
  auto LSecond = LMaterials->Items(1);
  EXPECT_EQ(LSecond->Get_Id(), "m2");
  // The technique hint list of the second material's instance_effect supplies the ref "t".
  EXPECT_EQ(LSecond->Get_Instance_effect()->Get_Technique_hint()->Items(0)->Get_Ref(), "t");
  EXPECT_EQ(LSecond->Get_Extra()->Count(), 1);
  // A material made through Add has no instance_effect; the getter creates it, and reading its url
  // adds that attribute with an empty value, which HasAttribute then confirms.
  auto LNew = LMaterials->Add();
  EXPECT_EQ(LNew->Get_Instance_effect()->Get_Url(), "");
  EXPECT_TRUE(LNew->Get_Instance_effect()->HasAttribute("url"));
}

// Checks how the light and material states convert their value and index attributes: booleans,
// unsigned 32-bit indices, doubles and colour text.
TEST(COLLADAStates, LightAndMaterialValueWidths) {
  auto LEnable = BindFragment<TXMLLight_enable>("<light_enable value='true' index='3'/>");
  EXPECT_TRUE(LEnable->Get_Value());
  EXPECT_EQ(LEnable->Get_Index(), 3u);
  // The light index is unsigned 32-bit: the full range is written as it is.
  LEnable->Set_Index(3000000000u);
  EXPECT_EQ(LEnable->AttributeNodeText("index"), "3000000000");
  EXPECT_EQ(LEnable->Get_Index(), 3000000000u);
  // 4294967296 is one past the unsigned 32-bit maximum, so the typed read raises an overflow error
  // and does not wrap to 0.
  LEnable->SetAttribute("index", std::string("4294967296"));
  EXPECT_THROW(LEnable->Get_Index(), EVariantOverflowError);

  // The cutoff value is a double and its param attribute is a string; setting 22.5 writes the
  // shortest text "22.5".
  auto LCutoff = BindFragment<TXMLLight_spot_cutoff>("<light_spot_cutoff value='45' param='cut'/>");
  EXPECT_DOUBLE_EQ(LCutoff->Get_Value(), 45);
  EXPECT_EQ(LCutoff->Get_Param(), "cut");
  LCutoff->Set_Value(22.5);
  EXPECT_EQ(LCutoff->AttributeNodeText("value"), "22.5");
  EXPECT_EQ(BindFragment<TXMLLight_ambient>("<light_ambient value='0.1 0.2 0.3 1' index='0'/>")->Get_Value(), "0.1 0.2 0.3 1");
  // The text "1" is accepted as true for a boolean value.
  EXPECT_TRUE(BindFragment<TXMLLight_model_two_side_enable>("<light_model_two_side_enable value='1'/>")->Get_Value());

  auto LShininess = BindFragment<TXMLMaterial_shininess>("<material_shininess value='16'/>");
  EXPECT_DOUBLE_EQ(LShininess->Get_Value(), 16);
  LShininess->Set_Value(0.5);
  EXPECT_EQ(LShininess->AttributeNodeText("value"), "0.5");
  // With the value attribute absent, the typed read throws a type cast error and does not add the
  // attribute, unlike reads of absent string attributes and children.
  auto LBare = BindFragment<TXMLMaterial_shininess>("<material_shininess/>");
  EXPECT_THROW(LBare->Get_Value(), EVariantTypeCastError);
  EXPECT_FALSE(LBare->HasAttribute("value"));
  EXPECT_EQ(BindFragment<TXMLMaterial_diffuse>("<material_diffuse value='1 0 0 1'/>")->Get_Value(), "1 0 0 1");
}

// Pipeline state values differ in width: the stencil mask is unsigned 32-bit, the stencil
// reference one byte, and the point size 64-bit floating point.
TEST(COLLADAStates, PipelineStateValueWidths) {
  // The stencil mask holds a full 32-bit mask; the stencil reference is a byte and
  // refuses what does not fit instead of wrapping.
  auto LMask = BindFragment<TXMLStencil_mask>("<stencil_mask value='4294967295'/>");
  EXPECT_EQ(LMask->Get_Value(), 4294967295);
  auto LRef = BindFragment<TXMLStencil_func_ref>("<ref value='255'/>");
  EXPECT_EQ(LRef->Get_Value(), 255);
  // 300 does not fit in a byte, so the read raises an overflow error and does not wrap to 44.
  LRef->SetAttribute("value", std::string("300"));
  EXPECT_THROW(LRef->Get_Value(), EVariantOverflowError);
  auto LPointSize = BindFragment<TXMLPoint_size>("<point_size value='1.0000000001'/>");
  // A 32-bit float would round 1.0000000001 to 1, so this equality shows the double width.
  EXPECT_DOUBLE_EQ(LPointSize->Get_Value(), 1.0000000001);  // 64-bit
  // alpha_func holds two children, func and value, each carrying its own value attribute;
  // Get_Value here is the child, and its Get_Value the float.
  auto LAlpha = BindFragment<TXMLAlpha_func>("<alpha_func><func value='GREATER'/><value value='0.1'/></alpha_func>");
  EXPECT_EQ(LAlpha->Get_Func()->Get_Value(), "GREATER");
  EXPECT_FLOAT_EQ(LAlpha->Get_Value()->Get_Value(), 0.1f);
  // texture2D has a child named value; its getter returns that existing first child, compared by
  // pointer with ChildNodes()[0].
  auto LTexture = BindFragment<TXMLTexture2D>("<texture2D index='1'><value/><param>diffuse</param></texture2D>");
  EXPECT_EQ(LTexture->Get_Index(), 1u);
  EXPECT_EQ(LTexture->Get_Param(), "diffuse");
  EXPECT_EQ(LTexture->Get_Value().get(), LTexture->ChildNodes()[0].get());
}

// The texture pipeline's value holds combiner and texenv commands in document order; unknown
// children such as <other/> sit among them untyped.
TEST(COLLADAStates, GlesTexturePipeline) {
  auto LState = BindFragment<TXMLTexture_pipeline>(
      "<texture_pipeline><value sid='tp'>"
      "<texcombiner><constant value='1 0 0 1'/><RGB operator='MODULATE' scale='2'>"
      "<argument source='TEXTURE' operand='SRC_COLOR' sampler='s0'/><other/><argument source='PREVIOUS'/></RGB>"
      "<alpha operator='REPLACE'><argument source='CONSTANT'/></alpha></texcombiner>"
      "<texenv operator='ADD' sampler='s1'/><texcombiner/></value></texture_pipeline>");
  auto LPipeline = LState->Get_Value();
  EXPECT_EQ(LPipeline->Get_Sid(), "tp");
  // Two combiners, the second empty; the list counts combiners only, not the texenv between them.
  ASSERT_EQ(LPipeline->Get_Texcombiner()->Count(), 2);
  auto LCommand = LPipeline->Get_Texcombiner()->Items(0);
  EXPECT_EQ(LCommand->Get_Constant()->Get_Value(), "1 0 0 1");
  auto LRgb = LCommand->Get_RGB();
  EXPECT_FLOAT_EQ(LRgb->Get_Scale(), 2.0f);
  // Count of an RGB combiner counts its arguments alone, skipping <other/>; Get_Argument(1) is
  // therefore the second argument, whose source is PREVIOUS.
  ASSERT_EQ(LRgb->Count(), 2);  // the arguments only
  EXPECT_EQ(LRgb->Get_Argument(1)->Get_Source(), "PREVIOUS");
  EXPECT_EQ(LCommand->Get_Alpha()->Get_Argument(0)->Get_Source(), "CONSTANT");
  // The texenv list is separate from the combiner list, and its first item carries sampler "s1".
  EXPECT_EQ(LPipeline->Get_Texenv()->Items(0)->Get_Sampler(), "s1");
}

// A GLES newparam: float1x1 reads as a double, float2x3 stays text, and sampler2D binds to the
// GLES sampler class.
TEST(COLLADAStates, GlesParameterAndItsSampler) {
  auto LParam = BindFragment<TXMLGles_newparam_type>(
      "<newparam sid='p'><float1x1>0.25</float1x1><float2x3>1 2 3 4 5 6</float2x3>"
      "<sampler2D><texcoord semantic='UV0'/><mip_max_level>12</mip_max_level><mip_bias>-0.5</mip_bias></sampler2D>"
      "</newparam>");
  EXPECT_DOUBLE_EQ(LParam->Get_Float1x1(), 0.25);
  EXPECT_EQ(LParam->Get_Float2x3(), "1 2 3 4 5 6");
  auto LSampler = LParam->Get_Sampler2D();  // the GLES sampler, not the FX one
  EXPECT_EQ(LSampler->Get_Texcoord()->Get_Semantic(), "UV0");
  EXPECT_EQ(LSampler->Get_Mip_max_level(), 12);
  EXPECT_FLOAT_EQ(LSampler->Get_Mip_bias(), -0.5f);
  // 255 is written and read back as the mip max level.
  LSampler->Set_Mip_max_level(255);
  EXPECT_EQ(LSampler->Get_Mip_max_level(), 255);
}

// The third effect carries a bridge profile and a GLES2 profile; the pass walk below covers their
// states, evaluate and program parts.
TEST(COLLADAEffects, BridgeAndGles2Profiles) {
  auto LEffect = Effect(LoadEffects(), 2);
  auto LBridge = LEffect->Get_Profile_BRIDGE();
  EXPECT_EQ(LBridge->Get_Platform(), "PC-OGL");
  EXPECT_EQ(LBridge->Get_Url(), "shaders/fancy.cgfx");
  EXPECT_EQ(LBridge->Get_Extra()->Items(0)->Get_Type(), "b");
  auto LProfile = LEffect->Get_Profile_GLES2();
  // The platforms value comes back as the full text, spaces included.
  EXPECT_EQ(LProfile->Get_Platforms(), "PowerVR SGX");  // one string, not split
  ASSERT_EQ(LProfile->Get_Code()->Count(), 2);
  EXPECT_EQ(LProfile->Get_Code()->Items(1)->Text(), "float f;");
  EXPECT_EQ(LProfile->Get_Include()->Count(), 1);
  auto LPasses = LProfile->Get_Technique()->Items(0)->Get_Pass();
  ASSERT_EQ(LPasses->Count(), 2);
  EXPECT_EQ(LPasses->Items(1)->Get_Sid(), "p1");
  auto LStates = LPasses->Items(0)->Get_States();
  // The first pass's states hold two blend_func elements; the getter answers with the first, whose
  // source is ONE.
  EXPECT_EQ(LStates->Get_Blend_func()->Get_Src()->Get_Value(), "ONE");  // the first of two
  EXPECT_EQ(LStates->Get_Stencil_mask()->Get_Value(), 255);
  auto LEvaluate = LPasses->Items(0)->Get_Evaluate();
  // Stencil and depth clears are lists; the draw value reads as an empty string in this pass.
  EXPECT_EQ(LEvaluate->Get_Stencil_clear()->Count(), 1);
  EXPECT_EQ(LEvaluate->Get_Depth_clear()->Items(0)->Text(), "1");
  EXPECT_EQ(LEvaluate->Get_Draw(), "");
  auto LProgram = LPasses->Items(0)->Get_Program();
  auto LSources = LProgram->Get_Shader()->Items(0)->Get_Sources();
  EXPECT_EQ(LSources->Get_Entry(), "main");
  EXPECT_EQ(LSources->Get_Import()->Items(0)->Get_Ref(), "lib");  // inherited
  // Linker, bind_attribute and bind_uniform are lists under the program; the uniform carries both
  // a float value and a param reference.
  EXPECT_EQ(LProgram->Get_Linker()->Items(0)->Get_Platform(), "ES2");
  EXPECT_EQ(LProgram->Get_Bind_attribute()->Items(0)->Get_Symbol(), "aPos");
  EXPECT_DOUBLE_EQ(LProgram->Get_Bind_uniform()->Items(0)->Get_Float(), 0.5);
  EXPECT_EQ(LProgram->Get_Bind_uniform()->Items(0)->Get_Param()->Get_Ref(), "gain");
  EXPECT_EQ(LProfile->Get_Technique()->Items(0)->Get_Annotate()->Count(), 1);

  // Nested values are typed at every level: array, array, usertype, setparam, array.
  auto LParams = LProfile->Get_Newparam();
  // Two parameters: a weights parameter with nested arrays and a flag parameter.
  ASSERT_EQ(LParams->Count(), 2);
  auto LWeights = LParams->Items(0);
  EXPECT_TRUE(dynamic_cast<TXMLGles2_newparam_type*>(LWeights.get()));
  EXPECT_EQ(LWeights->Get_Semantic(), "WEIGHTS");
  // Outer array of length 2, whose inner array holds a user type with two setparams, the second of
  // which holds yet another array.
  auto LOuter = LWeights->Get_Array();
  EXPECT_EQ(LOuter->Get_Length(), 2u);
  auto LType = LOuter->Get_Array()->Get_Usertype();
  EXPECT_EQ(LType->Get_Typename(), "Light");
  ASSERT_EQ(LType->Count(), 2);
  EXPECT_DOUBLE_EQ(LType->Get_Setparam(0)->Get_Float(), 0.75);
  auto LRings = LType->Get_Setparam(1)->Get_Array();
  EXPECT_EQ(LRings->Get_Length(), 3u);
  // 5000000000 exceeds 32 bits, so the int value is read at 64-bit width.
  EXPECT_EQ(LRings->Get_Int(), 5000000000);  // 64-bit
  EXPECT_EQ(LRings->Get_Vec3(), "1, 2, 3");   // text unchanged
  auto LFlag = LParams->Items(1);
  EXPECT_TRUE(LFlag->Get_Bool());
  // Setters on the flag parameter round-trip: mat2 as text, and an int below the signed 32-bit
  // minimum.
  LFlag->Set_Mat2("0 1 1 0");
  EXPECT_EQ(LFlag->Get_Mat2(), "0 1 1 0");
  LFlag->Set_Int(-5000000000);
  EXPECT_EQ(LFlag->Get_Int(), -5000000000);
}

// The GLSL profile of the first effect down to its passes: evaluate, states, program and nested
// parameter arrays.
TEST(COLLADAEffects, GlslProfileDownToThePass) {
  auto LProfile = Effect(LoadEffects(), 0)->Get_Profile_GLSL();
  EXPECT_EQ(LProfile->Get_Platform(), "PC");
  EXPECT_EQ(LProfile->Get_Code()->Count(), 1);
  EXPECT_EQ(LProfile->Get_Newparam()->Count(), 1);
  auto LPasses = LProfile->Get_Technique()->Items(0)->Get_Pass();
  ASSERT_EQ(LPasses->Count(), 2);
  auto LEvaluate = LPasses->Items(0)->Get_Evaluate();
  // Two colour clears; the second carries index 1 as an unsigned value.
  ASSERT_EQ(LEvaluate->Get_Color_clear()->Count(), 2);
  EXPECT_EQ(LEvaluate->Get_Color_clear()->Items(1)->Get_Index(), 1u);
  EXPECT_EQ(LEvaluate->Get_Depth_clear()->Items(0)->Text(), "1");
  EXPECT_EQ(LEvaluate->Get_Draw(), "SCENE_GEOMETRY");
  // The draw value is stored as text without checking, so any string reads back unchanged.
  LEvaluate->Set_Draw("anything at all");  // text, unchecked
  EXPECT_EQ(LEvaluate->Get_Draw(), "anything at all");
  EXPECT_EQ(LPasses->Items(1)->Get_Sid(), "p1");
  EXPECT_EQ(LPasses->Items(1)->Get_Annotate()->Count(), 0);
  EXPECT_TRUE(LPasses->Items(0)->Get_States()->Get_Depth_test_enable()->Get_Value());
  auto LProgram = LPasses->Items(0)->Get_Program();
  EXPECT_EQ(LProgram->Get_Shader()->Items(0)->Get_Stage(), "VERTEX");
  EXPECT_EQ(LProgram->Get_Shader()->Items(0)->Get_Extra()->Count(), 1);
  EXPECT_EQ(LProgram->Get_Bind_attribute()->Items(0)->Get_Semantic(), "POSITION");
  auto LUniform = LProgram->Get_Bind_uniform()->Items(0);
  // The uniform's param reference and its float3 value are read independently from the same
  // element.
  EXPECT_EQ(LUniform->Get_Param()->Get_Ref(), "tint");  // both a parameter and a value
  EXPECT_EQ(LUniform->Get_Float3(), "1 1 1");
  auto LParam = LProfile->Get_Newparam()->Items(0);
  EXPECT_EQ(LParam->Get_Modifier(), "UNIFORM");
  // A signed int of -3 in the outer array; the inner array is read through the same GLSL array
  // class.
  EXPECT_EQ(LParam->Get_Array()->Get_Int(), -3);
  auto LInner = LParam->Get_Array()->Get_Array();  // a GLSL array again
  EXPECT_EQ(LInner->Get_Length(), 7u);
  EXPECT_EQ(LInner->Get_Float2x2(), "1 0 0 1");

  // A state given twice answers with the first; a tag outside the group stays plain.
  auto LStates = BindFragment<TXMLProfile_glsl_type_technique_pass_states>(
      "<states><light_enable index='1' value='true'/><texture_pipeline/><light_enable index='2' value='false'/></states>");
  // The states getter returns the first light_enable (index 1); the second one, at child index 2,
  // is still typed as a light_enable.
  EXPECT_EQ(LStates->Get_Light_enable()->Get_Index(), 1u);
  EXPECT_TRUE(dynamic_cast<TXMLLight_enable*>(LStates->ChildNodes()[2].get()));
  // texture_pipeline is not registered among the GLSL pass states, so that child has no class
  // info.
  EXPECT_FALSE(testing::InfoOf(*LStates->ChildNodes()[1]));
}

// The GLES profile of the third effect: a float1x1 parameter, a light index of 0 and a texenv
// operator reached through the texture pipeline state.
TEST(COLLADAEffects, GlesProfileDownToThePass) {
  auto LProfile = Effect(LoadEffects(), 2)->Get_Profile_GLES();
  EXPECT_EQ(LProfile->Get_Platform(), "OpenGL ES");
  EXPECT_DOUBLE_EQ(LProfile->Get_Newparam()->Items(0)->Get_Float1x1(), 0.5);
  auto LPass = LProfile->Get_Technique()->Items(0)->Get_Pass()->Items(0);
  auto LStates = LPass->Get_States();
  EXPECT_EQ(LStates->Get_Light_enable()->Get_Index(), 0u);
  EXPECT_EQ(LStates->Get_Texture_pipeline()->Get_Value()->Get_Texenv()->Items(0)->Get_Operator(), "MODULATE");
  EXPECT_EQ(LPass->Get_Evaluate()->Get_Draw(), "ALL");
  EXPECT_EQ(LPass->Get_Annotate()->Count(), 0);
}

// A user type acts as a list of its setparams: Count, Get_Setparam, Add and Insert see setparam
// children only and skip <other/>.
TEST(COLLADAEffects, UsertypeIsTheListOfItsSetparams) {
  auto LType = BindFragment<TXMLUsertype>("<usertype typename='T'><setparam ref='a'/><other/><setparam ref='b'/></usertype>");
  ASSERT_EQ(LType->Count(), 2);
  EXPECT_EQ(LType->Get_Setparam(1)->Get_Ref(), "b");
  // Add appends after every child; Insert(0) places the new setparam before the first child, so
  // the saved text shows both at the ends, with <other/> kept in place.
  LType->Add()->Set_Ref("last");
  LType->Insert(0)->Set_Ref("first");
  EXPECT_EQ(LType->Get_Setparam(0)->Get_Ref(), "first");
  EXPECT_EQ(LType->Get_Setparam(3)->Get_Ref(), "last");
  EXPECT_EQ(LType->OwnerDocument()->SaveToXML(),
            "<usertype typename=\"T\"><setparam ref=\"first\"/><setparam ref=\"a\"/><other/><setparam ref=\"b\"/>"
            "<setparam ref=\"last\"/></usertype>");
  // A setparam outside a user type is no member of the value group.
  auto LArray = BindFragment<TXMLArray_>("<array length='1'><setparam ref='x'/></array>");
  EXPECT_FALSE(dynamic_cast<TXMLUsertype_setparam*>(LArray->ChildNodes()[0].get()));
}

}  // namespace
}  // namespace vantrel
