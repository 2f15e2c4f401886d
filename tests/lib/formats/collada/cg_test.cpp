// The CG profile bindings: the Cg value group carried whole by four classes, Cg
// parameter values nested to any depth, the user type and the pass program as lists
// of their own children, and a CG effect read from the fixture down to its shaders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding_walk.h"
#include "lib/formats/collada/schema.h"

namespace vantrel {
namespace {

using testing::BindFragment;

// Loads effects.dae and returns the CG profile of the fourth effect of the first effects library.
// The id check is an EXPECT, so a mismatch is reported but the profile is still returned for the
// calling test to use.
XMLPtr<TXMLProfile_cg_type> FixtureProfile() {
  auto LRoot = LoadCOLLADAFromFile(testing::FixturePath("effects.dae"));
  auto LEffect = LRoot->Get_Library_effects()->Items(0)->Get_Effect()->Items(3);
  EXPECT_EQ(LEffect->Get_Id(), "cg");
  return LEffect->Get_Profile_CG();
}

// One expected entry of the Cg value group. Only one of Type and Class is compared per entry: Type
// when Kind is Value, Class otherwise, so the other field's content is never checked.
struct TGroupMember {
  std::string Name;
  TXMLMemberKind Kind;
  TXMLValueType Type;         // value members
  const TXMLClassInfo* Class;  // element members
};

// The Cg value group written out from its rules: five numeric runs of a scalar
// and the same fifteen vector and matrix tags, six samplers (RECT before CUBE),
// string, enum, array and usertype.
std::vector<TGroupMember> CgValueGroup() {
  std::vector<TGroupMember> LGroup;
  // Each run gives sixteen tags: the scalar, three vectors and twelve matrices. The five runs make
  // 80 members; with six samplers and string, enum, array and usertype the group has 90, of which
  // 82 are values (80 plus string and enum).
  const std::pair<const char*, TXMLValueType> kRuns[] = {{"bool", TXMLValueType::Boolean},
                                                         {"float", TXMLValueType::Double},
                                                         {"int", TXMLValueType::Int64},
                                                         {"half", TXMLValueType::Double},
                                                         {"fixed", TXMLValueType::Double}};
  for (auto [LBase, LType] : kRuns) {
    // Only the scalar tag takes the run's own type; the vector and matrix tags added after it are
    // String, so their text is kept unparsed.
    LGroup.push_back({LBase, TXMLMemberKind::Value, LType, nullptr});
    for (const char* LShape : {"2", "3", "4"})
      LGroup.push_back({std::string(LBase) + LShape, TXMLMemberKind::Value, TXMLValueType::String, nullptr});
    // Rows run 2 to 4 and columns 1 to 4, giving 3 x 4 = 12 tags, from bool2x1 up to fixed4x4,
    // with no row count of 1. Appending the chars builds each name: "half" + '3' + 'x' + '2' is
    // "half3x2".
    for (char LRows = '2'; LRows <= '4'; ++LRows)
      for (char LColumns = '1'; LColumns <= '4'; ++LColumns)
        LGroup.push_back({std::string(LBase) + LRows + 'x' + LColumns, TXMLMemberKind::Value,
                          TXMLValueType::String, nullptr});
  }
  // The order of this array is the group's order for the samplers, and it is checked against both
  // the members and the registrations.
  const TXMLClassInfo* kSamplers[] = {&TXMLFx_sampler1D_type::ClassInfo,   &TXMLFx_sampler2D_type::ClassInfo,
                                      &TXMLFx_sampler3D_type::ClassInfo,   &TXMLFx_samplerRECT_type::ClassInfo,
                                      &TXMLFx_samplerCUBE_type::ClassInfo, &TXMLFx_samplerDEPTH_type::ClassInfo};
  for (const TXMLClassInfo* LSampler : kSamplers) {
    // The tag comes from the class name: "TXMLFx_samplerRECT_type" loses its prefix to give
    // "samplerRECT_type", and cutting at "_type" leaves "samplerRECT".
    std::string LTag(LSampler->Name.substr(std::string_view("TXMLFx_").size()));
    LGroup.push_back({LTag.substr(0, LTag.find("_type")), TXMLMemberKind::Child, TXMLValueType::String, LSampler});
  }
  LGroup.push_back({"string", TXMLMemberKind::Value, TXMLValueType::String, nullptr});
  LGroup.push_back({"enum", TXMLMemberKind::Value, TXMLValueType::String, nullptr});
  LGroup.push_back({"array", TXMLMemberKind::Child, TXMLValueType::String, &TXMLCg_array_type::ClassInfo});
  LGroup.push_back({"usertype", TXMLMemberKind::Child, TXMLValueType::String, &TXMLCg_user_type::ClassInfo});
  return LGroup;
}

TEST(COLLADACg, EveryCarrierEndsWithTheWholeValueGroup) {
  const std::vector<TGroupMember> LGroup = CgValueGroup();
  // 80 run tags, 6 samplers and the 4 closing entries.
  ASSERT_EQ(LGroup.size(), 90u);
  struct TCarrier {
    const TXMLClassInfo* Info;
    std::vector<std::string_view> OwnTags;  // its own registrations, before the group's
  } kCarriers[] = {{&TXMLCg_newparam_type::ClassInfo, {"annotate"}},
                   {&TXMLCg_array_type::ClassInfo, {}},
                   {&TXMLCg_setparam_type::ClassInfo, {}},
                   {&TXMLCg_pass_type_program_shader_bind_uniform::ClassInfo, {"param"}}};
  for (const TCarrier& C : kCarriers) {
    SCOPED_TRACE(std::string(C.Info->Name));
    // Checked first so that last() is only asked for a count the member list holds. The group is
    // compared with the last 90 members, which leaves room for each carrier's own members before
    // it.
    ASSERT_GE(C.Info->Members.size(), LGroup.size());
    auto LTail = C.Info->Members.last(LGroup.size());
    int LSetters = 0;
    for (size_t I = 0; I < LGroup.size(); ++I) {
      const TGroupMember& G = LGroup[I];
      const TXMLMemberInfo& M = LTail[I];
      EXPECT_EQ(M.Name, G.Name);
      EXPECT_EQ(M.Kind, G.Kind) << G.Name;
      // Value members count toward the 82 setters and compare their value type; element members
      // compare their class instead.
      if (G.Kind == TXMLMemberKind::Value) {
        EXPECT_EQ(M.Type, G.Type) << G.Name;
        ++LSetters;
      } else {
        EXPECT_EQ(M.Class, G.Class) << G.Name;
      }
    }
    EXPECT_EQ(LSetters, 82);
    // Own registrations first, then the group's element members in group order.
    std::vector<std::string_view> LExpected = C.OwnTags;
    // The expected registrations are the own tags followed by the group's eight element tags: the
    // six samplers, array and usertype, in group order.
    for (const TGroupMember& G : LGroup)
      if (G.Kind == TXMLMemberKind::Child) LExpected.push_back(G.Name);
    std::vector<std::string_view> LRegistered;
    for (const TXMLRegistration& R : C.Info->Registrations) LRegistered.push_back(R.Tag);
    EXPECT_EQ(LRegistered, LExpected);
  }
}

TEST(COLLADACg, ParameterValuesConvertOnlyTheScalars) {
  // The children come in an order unlike the group's, and modifier holds arbitrary text; the reads
  // that follow show that neither is rejected.
  auto LParam = BindFragment<TXMLCg_newparam_type>(
      "<newparam sid='p'><modifier>no such keyword</modifier><float3> 1, 2 ,3 </float3>"
      "<half>0.5</half><fixed>-0.125</fixed><int>5000000000</int><float>1.5</float>"
      "<samplerRECT/><sampler2D/><enum>whatever</enum></newparam>");
  EXPECT_EQ(LParam->Get_Float3(), " 1, 2 ,3 ");  // the text as it stands
  EXPECT_DOUBLE_EQ(LParam->Get_Half(), 0.5);
  EXPECT_DOUBLE_EQ(LParam->Get_Fixed(), -0.125);
  // 5000000000 lies beyond the 32-bit range, so this read holds only because the run gives int the
  // Int64 type.
  EXPECT_EQ(LParam->Get_Int(), 5000000000);
  // Two members at once: each answers from its own child.
  EXPECT_DOUBLE_EQ(LParam->Get_Float(), 1.5);
  EXPECT_EQ(LParam->Get_Modifier(), "no such keyword");
  EXPECT_EQ(LParam->Get_Enum(), "whatever");
  // Each sampler tag is bound to the class of its own tag.
  EXPECT_EQ(testing::InfoOf(*LParam->Get_SamplerRECT()), &TXMLFx_samplerRECT_type::ClassInfo);
  EXPECT_EQ(testing::InfoOf(*LParam->Get_Sampler2D()), &TXMLFx_sampler2D_type::ClassInfo);

  // The setters change the tree, and rebinding its serialized XML checks that each value survives
  // a trip through text. Bool4x4 was absent from the fragment, so it exists in the copy only
  // through its setter.
  LParam->Set_Float3("not, checked");
  LParam->Set_Half(0.1);
  LParam->Set_Int(-9000000000);
  LParam->Set_Bool4x4("true");
  auto LCopy = BindFragment<TXMLCg_newparam_type>(LParam->XML());
  EXPECT_EQ(LCopy->Get_Float3(), "not, checked");
  EXPECT_DOUBLE_EQ(LCopy->Get_Half(), 0.1);
  EXPECT_EQ(LCopy->Get_Int(), -9000000000);
  EXPECT_EQ(LCopy->Get_Bool4x4(), "true");
  // A scalar member refuses text that is no number.
  EXPECT_THROW(BindFragment<TXMLCg_newparam_type>("<newparam><half>half</half></newparam>")->Get_Half(),
               EVariantTypeCastError);
}

TEST(COLLADACg, NestedValuesAreTypedAtEveryLevel) {
  // Two arrays nest, the inner one holding a user type whose member setting carries a value and an
  // empty array of its own. The last setparam sits directly in the newparam.
  auto LParam = BindFragment<TXMLCg_newparam_type>(
      "<newparam><float>1</float><array length='1'><float>2</float><array length='2' resizable='true'>"
      "<usertype typename='T' source='t.cg'><setparam ref='m'><float>3</float><array length='3'/></setparam>"
      "</usertype></array></array><setparam ref='stray'/></newparam>");
  auto LOuter = LParam->Get_Array();
  auto LInner = LOuter->Get_Array();
  // length reads as an unsigned number and resizable as a boolean.
  EXPECT_EQ(LInner->Get_Length(), 2u);
  EXPECT_TRUE(LInner->Get_Resizable());
  auto LType = LInner->Get_Usertype();
  EXPECT_EQ(LType->Get_Typename(), "T");
  EXPECT_EQ(LType->Get_Source(), "t.cg");
  auto LMember = LType->Get_Setparam(0);
  EXPECT_EQ(LMember->Get_Ref(), "m");
  EXPECT_EQ(LMember->Get_Array()->Get_Length(), 3u);
  // The group reads the same way in the declaration, an array and a member setting.
  EXPECT_DOUBLE_EQ(LParam->Get_Float(), 1);
  EXPECT_DOUBLE_EQ(LOuter->Get_Float(), 2);
  EXPECT_DOUBLE_EQ(LMember->Get_Float(), 3);
  // setparam is bound only under a user type.
  auto LStray = LParam->ChildNodes()[2];
  EXPECT_EQ(LStray->LocalName(), "setparam");
  // InfoOf gives null for a node with no binding class, so the stray setparam stays a plain node.
  EXPECT_FALSE(testing::InfoOf(*LStray));
  auto LUnderArray = BindFragment<TXMLCg_array_type>("<array><setparam ref='x'/></array>");
  EXPECT_FALSE(testing::InfoOf(*LUnderArray->ChildNodes()[0]));
}

TEST(COLLADACg, UserTypeIsTheListOfItsMemberSettings) {
  auto LType = BindFragment<TXMLCg_user_type>(
      "<usertype typename='Light'><setparam ref='a'/><note/><setparam ref='b'/></usertype>");
  // The note element between the two settings is not an item, so the count is 2.
  ASSERT_EQ(LType->Count(), 2);
  EXPECT_EQ(LType->Get_Setparam(0)->Get_Ref(), "a");
  EXPECT_EQ(LType->Get_Setparam(1)->Get_Ref(), "b");
  LType->Add()->Set_Ref("last");
  // Insert(0) puts the new setting before "a", while Add put "last" after "b". The saved text
  // shows both, with the note kept where it was.
  LType->Insert(0)->Set_Float(0.5);
  EXPECT_EQ(LType->Count(), 4);
  EXPECT_DOUBLE_EQ(LType->Get_Setparam(0)->Get_Float(), 0.5);
  EXPECT_EQ(LType->Get_Setparam(3)->Get_Ref(), "last");
  LType->Set_Source("lights.cg");
  // The fragment's root is the user type, so the whole document's text is this element. source
  // follows typename because it was set later.
  EXPECT_EQ(LType->OwnerDocument()->SaveToXML(),
            "<usertype typename=\"Light\" source=\"lights.cg\"><setparam><float>0.5</float></setparam>"
            "<setparam ref=\"a\"/><note/><setparam ref=\"b\"/><setparam ref=\"last\"/></usertype>");
}

TEST(COLLADACg, ProgramIsTheListOfItsShaders) {
  auto LPass = BindFragment<TXMLCg_pass_type>("<pass><program/><program><shader/></program></pass>");
  auto LProgram = LPass->Get_Program();  // the first of two
  // Get_Program reaches the first program, which is empty; the shader in the second one is never
  // seen here.
  EXPECT_EQ(LProgram->Count(), 0);
  auto LShader = LProgram->Add();
  EXPECT_EQ(LProgram->Count(), 1);
  // Add returns the new item itself, the same object the list then yields at index 0.
  EXPECT_EQ(LProgram->Get_Shader(0).get(), LShader.get());
  EXPECT_EQ(LShader->Get_Compiler()->Count(), 0);
  EXPECT_EQ(LShader->Get_Bind_uniform()->Count(), 0);
  // Stage takes any text, with no check against stage names.
  LShader->Set_Stage("any text at all");
  EXPECT_EQ(LShader->Get_Stage(), "any text at all");
  EXPECT_EQ(LPass->Get_Annotate()->Count(), 0);
}

TEST(COLLADACg, PassStatesReadAsTheGlslOnes) {
  // The same markup is bound under the Cg and the GLSL pass states, and each child must get the
  // same class under both.
  const std::string kStates =
      "<states><light_enable index='1' value='true'/><texture_pipeline/><blend_func/>"
      "<light_enable index='2' value='false'/><stencil_mask value='4294967295'/></states>";
  auto LCg = BindFragment<TXMLCg_pass_type_states>(kStates);
  auto LGlsl = BindFragment<TXMLProfile_glsl_type_technique_pass_states>(kStates);
  // Both trees come from the same text, so their children pair up index by index.
  for (int I = 0; I < LCg->ChildNodes().Count(); ++I)
    EXPECT_EQ(testing::InfoOf(*LCg->ChildNodes()[I]), testing::InfoOf(*LGlsl->ChildNodes()[I])) << I;
  EXPECT_FALSE(testing::InfoOf(*LCg->ChildNodes()[1]));  // texture_pipeline is no GL state
  EXPECT_EQ(LCg->Get_Light_enable()->Get_Index(), 1u);   // the first of two
  // 4294967295 is the largest 32-bit unsigned value, and it reads back whole.
  EXPECT_EQ(LCg->Get_Stencil_mask()->Get_Value(), 4294967295);
}

TEST(COLLADACg, FixtureProfileDownToTheShaders) {
  auto LProfile = FixtureProfile();
  EXPECT_EQ(LProfile->Get_Platform(), "PC-OGL");
  EXPECT_EQ(LProfile->Get_Code()->Count(), 2);  // code and include are separate lists
  EXPECT_EQ(LProfile->Get_Code()->Items(1)->Get_Sid(), "main");
  EXPECT_EQ(LProfile->Get_Include()->Items(0)->Get_Url(), "common.cg");
  auto LParams = LProfile->Get_Newparam();
  // The fixture's newparams are read by position, so the indexes used here depend on their order
  // in effects.dae.
  ASSERT_EQ(LParams->Count(), 7);
  EXPECT_EQ(LParams->Items(1)->Get_Float4x4(), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
  EXPECT_EQ(LParams->Items(2)->Get_Int(), 5000000000);
  // The sixth parameter carries an annotation, a sampler and a string value together.
  EXPECT_EQ(LParams->Items(5)->Get_Annotate()->Items(0)->Get_String(), "texture set");
  EXPECT_EQ(LParams->Items(5)->Get_Sampler2D()->Get_Instance_image()->Get_Url(), "#diffuse");
  EXPECT_EQ(LParams->Items(5)->Get_String(), "layers, two");
  // The seventh parameter nests array in array down to a user type with two member settings.
  auto LLight = LParams->Items(6)->Get_Array()->Get_Array()->Get_Usertype();
  ASSERT_EQ(LLight->Count(), 2);
  EXPECT_DOUBLE_EQ(LLight->Get_Setparam(1)->Get_Array()->Get_Half(), 0.5);

  auto LTechnique = LProfile->Get_Technique()->Items(0);
  EXPECT_EQ(LTechnique->Get_Id(), "cg-technique");
  ASSERT_EQ(LTechnique->Get_Pass()->Count(), 2);
  auto LPass = LTechnique->Get_Pass()->Items(0);
  EXPECT_TRUE(LPass->Get_States()->Get_Depth_test_enable()->Get_Value());
  EXPECT_EQ(LPass->Get_States()->Get_Light_enable()->Get_Index(), 1u);
  auto LProgram = LPass->Get_Program();
  ASSERT_EQ(LProgram->Count(), 2);
  auto LVertex = LProgram->Get_Shader(0);
  EXPECT_EQ(LVertex->Get_Stage(), "VERTEX");
  // The shader's sources: the FX sources with an entry point.
  auto LSources = LVertex->Get_Sources();
  EXPECT_EQ(LSources->Get_Entry(), "vmain");
  EXPECT_EQ(LSources->Get_Inline_()->Items(0), "float4 vmain() : POSITION { return 0; }");
  EXPECT_EQ(LSources->Get_Import()->Items(0)->Get_Ref(), "lib");
  ASSERT_EQ(LVertex->Get_Compiler()->Count(), 2);
  EXPECT_EQ(LVertex->Get_Compiler()->Items(0)->Get_Options(), "-O3");
  auto LWorld = LVertex->Get_Bind_uniform()->Items(0);  // a parameter and a value at once
  EXPECT_EQ(LWorld->Get_Param()->Get_Ref(), "transform");
  EXPECT_EQ(LWorld->Get_Float4x4(), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
  EXPECT_DOUBLE_EQ(LVertex->Get_Bind_uniform()->Items(1)->Get_Fixed(), 0.5);
  // The second shader's first uniform binding holds an array whose int and user type are both
  // read.
  auto LRamp = LProgram->Get_Shader(1)->Get_Bind_uniform()->Items(0)->Get_Array();
  EXPECT_EQ(LRamp->Get_Int(), -7);
  EXPECT_DOUBLE_EQ(LRamp->Get_Usertype()->Get_Setparam(0)->Get_Float(), 0.5);
  auto LEvaluate = LPass->Get_Evaluate();
  ASSERT_EQ(LEvaluate->Get_Color_target()->Count(), 2);
  EXPECT_EQ(LEvaluate->Get_Color_target()->Items(1)->Get_Param()->Get_Ref(), "glow");
  EXPECT_EQ(LEvaluate->Get_Draw(), "FULL_SCREEN_QUAD");
  EXPECT_EQ(LTechnique->Get_Pass()->Items(1)->Get_Annotate()->Count(), 0);
  // A profile without techniques has an empty list.
  EXPECT_EQ(BindFragment<TXMLProfile_cg_type>("<profile_CG/>")->Get_Technique()->Count(), 0);
  // An empty technique likewise gives an empty pass list rather than a missing one.
  EXPECT_EQ(BindFragment<TXMLProfile_cg_type_technique>("<technique/>")->Get_Pass()->Count(), 0);
}

}  // namespace
}  // namespace vantrel
