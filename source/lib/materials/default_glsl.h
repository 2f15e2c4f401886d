// The GLSL form of the default material's shader node tree. The GLSL builder turns a tree
// into GLSL 4.30 source; its two stage builders create the fixed skeleton of a stage (the
// types, the uniform block "ShaderData", the varyings, the outputs, the function library
// and the ordered statements of main), in which every node writes its text from the
// builder's defines. One fixed tree therefore yields every combination of material
// features. Generated text ends its lines with CR LF and is plain ASCII.
//
// Names in the text: uniforms begin with "_" (set by name without it), attributes with
// "a_", varyings are members of the struct instance "vars", outputs begin with "o_",
// locals with "l_", constants with "c_" and parameters with "p_".
#pragma once

#include <cstdint>
#include <string>

#include "lib/defs/def_types_texture.h"
#include "lib/materials/default_nodes.h"

namespace vantrel {

// ---------------------------------------------------------------------------------------
// Text of declarations and literals.

// The declaration of AVariable: with AWithType its type word and a blank first, then the
// name, "[count]" for arrays ("{}" for a struct), and with AWithValue " = " and the literal
// of AValue (or of the definition's own value when AValue is empty). Raises "failed to
// serialize variable type - invalid variable type" for a type outside the enumeration.
std::string FormatGLSLDeclaration(const TVantrelShaderNodeVariable& AVariable, const TValue& AValue, bool AWithType,
                                  bool AWithValue);
// The GLSL literal of a value: integers in decimal, "true"/"false", floats with at least
// one decimal ("1.0", "2.5", "1.0E-6"), points, vectors, colours and matrices as
// constructors with two decimals per number ("vec3(1.00, 2.00, 3.00)"). Other values raise
// "failed to serialize constant value: invalid constant value type ...".
std::string FormatGLSLConstant(const TValue& AValue);

// ---------------------------------------------------------------------------------------
// Builders.

class TVantrelGLSLLocalsStructNode;
enum class TVantrelGLSLInOutMode : uint8_t;

class TVantrelGLSLNodeBuilder : public TVantrelNodeBuilder {
 public:
  // "MSWINDOWS", then the context's vendor, renderer, the first word of its version and
  // every extension name, each upper-cased (ASCII), all holding true.
  void SetupDefines() override;

  const std::string& Vendor() const { return FVendor; }
  const std::string& Renderer() const { return FRenderer; }
  const std::string& Version() const { return FVersion; }
  // The extension names in the context's order (split at every single blank, so a
  // trailing blank gives an empty name).
  const TStringList& Extensions() const { return FExtensions; }

 protected:
  void ReadContextInfo();
  // The parts both stages share: the version line, the globals with the types (ALocals
  // last), the attributes of a vertex stage (varyings out), the uniform block and the
  // varyings, and the main node. Returns the locals struct.
  TVantrelGLSLLocalsStructNode* BuildSkeleton(std::unique_ptr<TVantrelGLSLLocalsStructNode> ALocals,
                                              TVantrelGLSLInOutMode AVaryings);

  std::string FVendor;
  std::string FRenderer;
  std::string FVersion;
  TStringList FExtensions;
};

// The vertex stage: defines VERTEXSHADER, VARYING_STRUCTS and INOUTVARS.
class TVantrelGLSLVertexShader : public TVantrelGLSLNodeBuilder {
 public:
  void SetupDefines() override;
  void Build() override;
};

// The fragment stage: defines FRAGMENTSHADER, VARYING_STRUCTS, INOUTVARS and USE_EMISSIVE.
class TVantrelGLSLFragmentShader : public TVantrelGLSLNodeBuilder {
 public:
  void SetupDefines() override;
  void Build() override;
};

// ---------------------------------------------------------------------------------------
// Declaration nodes.

// "#version 430" and two empty lines ("#version 430 compatibility" under DEPRECATED, whose
// old built-ins only a compatibility profile has).
class TVantrelGLSLPragma : public TVantrelNodeEntity {
 public:
  using TVantrelNodeEntity::TVantrelNodeEntity;
  void WriteText(std::string& AText) const override;
};

// A variable that writes its own declaration ("int i", "int i = 0"); int until told otherwise.
class TVantrelGLSLVariable : public TVantrelVariableNode {
 public:
  explicit TVantrelGLSLVariable(TVantrelNodeBuilder* ABuilder);
  static std::unique_ptr<TVantrelGLSLVariable> Build(TVantrelNodeBuilder* ABuilder, const std::string& AName,
                                                     TVantrelShaderNodeVariableType AType);
  void WriteText(std::string& AText) const override;
};

// A literal.
class TVantrelGLSLConstantValue : public TVantrelConstantNode {
 public:
  using TVantrelConstantNode::TVantrelConstantNode;
  static std::unique_ptr<TVantrelGLSLConstantValue> Build(TVantrelNodeBuilder* ABuilder, const std::string& AName,
                                                          const TValue& AValue);
  void WriteText(std::string& AText) const override;
};

enum class TVantrelGLSLLayoutKind : uint8_t { LayoutInput, LayoutOutput };

// "layout (location = N) out <variable>;" (or in), followed by an empty line.
class TVantrelGLSLLayoutLocation : public TVantrelNodeEntity {
 public:
  using TVantrelNodeEntity::TVantrelNodeEntity;
  TVantrelGLSLLayoutKind Kind() const { return FKind; }
  void SetKind(TVantrelGLSLLayoutKind AValue) { FKind = AValue; }
  bool IsLayout() const { return FIsLayout; }
  void SetIsLayout(bool AValue) { FIsLayout = AValue; }
  int32_t Index() const { return FIndex; }
  void SetIndex(int32_t AValue) { FIndex = AValue; }
  TVantrelGLSLVariable* Variable() const { return FVariable.get(); }
  void SetVariable(std::unique_ptr<TVantrelGLSLVariable> AValue) { FVariable = std::move(AValue); }
  // Raises "layout location, missing variable declaration" without a variable and
  // "invalid kind of layout location" for a kind outside the enumeration.
  void WriteText(std::string& AText) const override;

 private:
  TVantrelGLSLLayoutKind FKind = TVantrelGLSLLayoutKind::LayoutOutput;
  bool FIsLayout = true;
  int32_t FIndex = 0;
  std::unique_ptr<TVantrelGLSLVariable> FVariable;
};

// "struct <Id>{", a line per member whose conditions hold, "};" and an empty line.
class TVantrelGLSLStructType : public TVantrelStructTypeNode {
 public:
  using TVantrelStructTypeNode::TVantrelStructTypeNode;
  void WriteText(std::string& AText) const override;
};

// The GPU form of a light (144 bytes in std140).
class TVantrelGLSLLightType : public TVantrelGLSLStructType {
 public:
  explicit TVantrelGLSLLightType(TVantrelNodeBuilder* ABuilder);
};

// One texture slot of the material: "_Feature" and "_Tiling" (32 bytes in std140).
class TVantrelGLSLTextureType : public TVantrelGLSLStructType {
 public:
  explicit TVantrelGLSLTextureType(TVantrelNodeBuilder* ABuilder);
};

// The material block (656 bytes in std140).
class TVantrelGLSLMaterialType : public TVantrelGLSLStructType {
 public:
  explicit TVantrelGLSLMaterialType(TVantrelNodeBuilder* ABuilder);
};

// The matrices and factors of the render passes (672 bytes in std140).
class TVantrelGLSLPassDataType : public TVantrelGLSLStructType {
 public:
  explicit TVantrelGLSLPassDataType(TVantrelNodeBuilder* ABuilder);
};

// "TLocals": the working values of a stage's main, handed to the user's hooks.
class TVantrelGLSLLocalsStructNode : public TVantrelGLSLStructType {
 public:
  explicit TVantrelGLSLLocalsStructNode(TVantrelNodeBuilder* ABuilder) : TVantrelGLSLStructType(ABuilder) {
    SetId("TLocals");
  }
};

class TVantrelGLSLVertexShaderLocalsStructNode : public TVantrelGLSLLocalsStructNode {
 public:
  explicit TVantrelGLSLVertexShaderLocalsStructNode(TVantrelNodeBuilder* ABuilder);
};

class TVantrelGLSLFragmentShaderLocalsStructNode : public TVantrelGLSLLocalsStructNode {
 public:
  explicit TVantrelGLSLFragmentShaderLocalsStructNode(TVantrelNodeBuilder* ABuilder);
};

enum class TVantrelGLSLInOutMode : uint8_t { VaryingIn, VaryingOut };

// The varyings: with VARYING_STRUCTS the struct "TVaryingStruct" and its instance "vars",
// else one declaration per member; "in"/"out" with INOUTVARS, else "varying".
class TVantrelGLSLInOutNode : public TVantrelGLSLStructType {
 public:
  TVantrelGLSLInOutNode(TVantrelNodeBuilder* ABuilder, TVantrelGLSLInOutMode AMode);
  TVantrelGLSLInOutMode Mode() const { return FMode; }
  void SetMode(TVantrelGLSLInOutMode AValue) { FMode = AValue; }
  // Raises "invalid output/input indicator" for a mode outside the enumeration.
  void WriteText(std::string& AText) const override;

 private:
  TVantrelGLSLInOutMode FMode;
};

// A std140 uniform block at the binding the builder hands out when the node is made.
class TVantrelGLSLUBO : public TVantrelDeclarationNode {
 public:
  explicit TVantrelGLSLUBO(TVantrelNodeBuilder* ABuilder);
  TVantrelGLSLUBO(TVantrelNodeBuilder* ABuilder, uintptr_t AReferenceId);
  int32_t Binding() const { return FBinding; }
  void SetBinding(int32_t AValue) { FBinding = AValue; }
  void WriteText(std::string& AText) const override;

 private:
  int32_t FBinding = 0;
};

// The block "ShaderData" (6352 bytes; the record TVantrelShaderData has its layout).
class TVantrelGLSLUBOShaderData : public TVantrelGLSLUBO {
 public:
  explicit TVantrelGLSLUBOShaderData(TVantrelNodeBuilder* ABuilder);
};

// Initialises locals: with a struct, "LOCALS.<member> = <value>;" for each member of the
// struct whose conditions hold and that has a value; without one, a declaration per own
// member.
class TVantrelGLSLLocalsNode : public TVantrelDeclarationNode {
 public:
  TVantrelGLSLLocalsNode(TVantrelNodeBuilder* ABuilder, TVantrelGLSLLocalsStructNode* AStruct)
      : TVantrelDeclarationNode(ABuilder), FStruct(AStruct) {}
  TVantrelGLSLLocalsStructNode* Struct() const { return FStruct; }
  void SetStruct(TVantrelGLSLLocalsStructNode* AValue) { FStruct = AValue; }
  void WriteText(std::string& AText) const override;

 private:
  TVantrelGLSLLocalsStructNode* FStruct;
};

class TVantrelGLSLVertexShaderLocalsNode : public TVantrelGLSLLocalsNode {
 public:
  using TVantrelGLSLLocalsNode::TVantrelGLSLLocalsNode;
};

class TVantrelGLSLLightingLocalsNode : public TVantrelGLSLLocalsNode {
 public:
  using TVantrelGLSLLocalsNode::TVantrelGLSLLocalsNode;
};

// The vertex inputs: "in" with INOUTVARS, else "attribute"; then an empty line.
class TVantrelGLSLAttributesNode : public TVantrelDeclarationNode {
 public:
  explicit TVantrelGLSLAttributesNode(TVantrelNodeBuilder* ABuilder);
  void WriteText(std::string& AText) const override;
};

// "void main(){", "  TLocals LOCALS;", the statements, "}".
class TVantrelGLSLMainNode : public TVantrelEntryPointNode {
 public:
  using TVantrelEntryPointNode::TVantrelEntryPointNode;
  void WriteText(std::string& AText) const override;
};

// A sampler (or image) uniform "_<Id>" of the kind of the texture bound to it; the
// material adds one per texture to the Textures section of the uniforms.
class TVantrelGLSLTextureUniformNode : public TVantrelNodeEntity {
 public:
  explicit TVantrelGLSLTextureUniformNode(TVantrelNodeBuilder* ABuilder) : TVantrelNodeEntity(ABuilder) {
    SetId("Texture0");
  }
  TVantrelTextureKind TextureKind() const { return FTextureKind; }
  void SetTextureKind(TVantrelTextureKind AValue) { FTextureKind = AValue; }
  bool IsUnsigned() const { return FIsUnsigned; }
  void SetIsUnsigned(bool AValue) { FIsUnsigned = AValue; }
  void WriteText(std::string& AText) const override;

 private:
  TVantrelTextureKind FTextureKind = TVantrelTextureKind::Texture2D;
  bool FIsUnsigned = false;
};

// "  for(<variable>; <condition>; <operation>){", the body statements whose conditions
// hold, "  }".
class TVantrelGLSLForLoopNode : public TVantrelForLoopNode {
 public:
  using TVantrelForLoopNode::TVantrelForLoopNode;
  void WriteText(std::string& AText) const override;

 protected:
  // The loop with ALastStatement (a whole line, or null) after the body statements.
  void WriteLoop(std::string& AText, const char* ALastStatement) const;
};

// The loop over the lights of the block: "for(int i = 0; i < _LightsCount; i++)", left
// after the last light's body, written only with LIGHTING and without DEFERRED. Made after the uniform block: raises "failed to
// create reference to different node - owner node not assigned" when the builder's globals
// declare no "_LightsCount".
class TVantrelGLSLLightsLoopNode : public TVantrelGLSLForLoopNode {
 public:
  explicit TVantrelGLSLLightsLoopNode(TVantrelNodeBuilder* ABuilder);
  void WriteText(std::string& AText) const override;
};

// ---------------------------------------------------------------------------------------
// Statement snippets: each writes the statements of one step of main, chosen from the
// builder's defines every time the text is made (default_glsl_snippets.cpp).

#define VANTREL_GLSL_TEXT_NODE(AName, ABase)                       \
  class AName : public ABase {                                     \
   public:                                                         \
    using ABase::ABase;                                            \
    void WriteText(std::string& AText) const override;             \
  }

// Vertex stage, in the order of main.
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLMatricesOutNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetVertexPositionNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLDisplacementMappingGetNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLDisplacementMappingApplyNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLClippingPlaneGetNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLVertexShaderOutputNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLAdjustPointSizeNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLVertexPositionOutputNode, TVantrelNodeEntity);

// Fragment stage, in the order of main.
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLClippingPlaneNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLSpecularColorNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLEmissiveColorNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetTransfVertPosNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetNormalNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetFragViewDirNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLTextureCoordsNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLPOMApplyNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetBumpNormalNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLPBRPrepareNode, TVantrelNodeEntity);
// The body of the light loop.
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetLightShadingNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLLightingSumNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLAddShadowNode, TVantrelNodeEntity);
// The surface section.
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetBaseColorNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLAlphaCutoffNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLSpecularMapNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLAddEnvironmentNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLAddReflectionNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLAddRefractionNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLMergedColorOutputNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLTonemappingNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLBrightnessColorNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLFragColorOutputNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLColorClipNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLFogApplyNode, TVantrelNodeEntity);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLWeightedBlendedOITNode, TVantrelNodeEntity);

// ---------------------------------------------------------------------------------------
// The function library: each node writes its function definitions only when the defines
// that need them are set (default_glsl_functions.cpp).

VANTREL_GLSL_TEXT_NODE(TVantrelGLSLTransformFuncsNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLPackingFuncsNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetDirLightDirectionFuncNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetPointLightDirectionFuncNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetSpotLightDirectionFuncNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetLightDirectionFuncNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetSpotFalloffFuncNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetLightAttenuationFuncNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetShadingFuncsNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetTextureFuncsNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLGetTextureAtlasFuncNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLBasicShadowFuncsNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLBumpFuncsNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLPOMFuncsNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLPBRFuncsNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLToneMappingFuncsNode, TVantrelDeclarationNode);
VANTREL_GLSL_TEXT_NODE(TVantrelGLSLFogFuncNode, TVantrelDeclarationNode);

#undef VANTREL_GLSL_TEXT_NODE

// The tone-mapping defines in the order in which the first one set is taken.
inline constexpr const char* ToneMappingDefines[] = {
    "TONEMAP_EXPOSURE",           "TONEMAP_ACES_NARKOWICZ",        "TONEMAP_ACES_HILL",
    "TONEMAP_ACES_HILL_EXPOSURE_BOOST", "TONEMAP_REINHARD",        "TONEMAP_LUMABASED_REINHARD",
    "TONEMAP_WP_LUMABASED_REINHARD", "TONEMAP_ROMBINDAHOUSE",       "TONEMAP_FILMIC",
    "TONEMAP_UNCHARTED2"};

// The first tone-mapping define the builder sets; null when none is.
const char* ToneMappingDefine(const TVantrelNodeBuilder& ABuilder);

}  // namespace vantrel
