#include "lib/materials/default_glsl.h"

#include <cmath>
#include <cstring>

#include "lib/context/context.h"
#include "platform/fmx/record_types.h"

namespace vantrel {

namespace {

// Error texts for the Exceptions thrown below; SSerializeConstantFailed is a format that wraps the
// message of any inner failure.
constexpr char SInvalidVariableType[] = "failed to serialize variable type - invalid variable type";
constexpr char SInvalidConstantType[] = "invalid constant value type";
constexpr char SSerializeConstantFailed[] = "failed to serialize constant value: %s";
constexpr char SMissingLayoutVariable[] = "layout location, missing variable declaration";
constexpr char SInvalidLayoutKind[] = "invalid kind of layout location";
constexpr char SInvalidInOutMode[] = "invalid output/input indicator";

// GLSL type words indexed by the numeric value of TVantrelShaderNodeVariableType, with index 0
// left blank.
constexpr const char* TypeWords[] = {"",      "int",   "float", "bool",  "bvec2", "bvec3",     "bvec4",
                                     "ivec2", "ivec3", "ivec4", "uvec2", "uvec3", "uvec4",     "vec2",
                                     "vec3",  "vec4",  "mat3",  "mat4",  "sampler2D", "samplerCube", "sampler3D",
                                     "struct"};
// If a variable type is added before stStruct without a matching word, this fails at compile time
// instead of shifting every later word.
static_assert(std::size(TypeWords) == stStruct + 1);

// ACount numbers with two decimals, separated by ", ".
void AppendNumbers(std::string& AText, const float* AValues, size_t ACount) {
  // Writes a ", " separator only before the second and later numbers. For example, 1 and 0.5 give
  // "1.00, 0.50", and a zero count appends nothing.
  for (size_t I = 0; I < ACount; ++I) {
    if (I > 0) AText += ", ";
    AText += Format("%.2f", AValues[I]);
  }
}

// Turns a record of N packed floats into a GLSL constructor. For example, a TPointF of (1, 2)
// becomes "vec2(1.00, 2.00)". Values keep two decimals.
template <class R, size_t N>
std::string Constructor(const char* AType, const TValue& AValue) {
  const R LRecord = AValue.AsType<R>();
  // The memcpy below copies exactly N floats, so the record must hold nothing else; a size
  // mismatch stops compilation.
  static_assert(sizeof(R) == N * sizeof(float));
  float LNumbers[N];
  std::memcpy(LNumbers, &LRecord, sizeof(LNumbers));
  std::string LText = AType;
  LText += '(';
  AppendNumbers(LText, LNumbers, N);
  LText += ')';
  return LText;
}

// A float as GLSL reads it: the shortest text of 15 digits with a decimal point, also in
// exponent form ("1.0E-6": "1E-6" is no GLSL literal). GLSL has no literal for infinities
// and NaN.
std::string FloatLiteral(double AValue) {
  // GLSL cannot express a non-finite value, so it is rejected here rather than written as text the
  // GLSL compiler would refuse.
  if (!std::isfinite(AValue)) throw Exception(SInvalidConstantType);
  std::string LText = FloatToStr(AValue);
  const size_t LExponent = LText.find('E');
  // Inserts ".0" before the exponent, or at the end when there is none. For example, "1" becomes
  // "1.0" and "1E-6" becomes "1.0E-6". Text that already has a point, such as "0.5", is left as it
  // is.
  if (LText.find('.') == std::string::npos) LText.insert(LExponent == std::string::npos ? LText.size() : LExponent, ".0");
  return LText;
}

// Chooses the literal form by the value's kind. Integers are written in decimal, enumerations only
// when they are booleans, and records only when they match one of the listed types exactly. Every
// other kind throws.
std::string ConstantText(const TValue& AValue) {
  switch (AValue.Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: return IntToStr(AValue.AsInt64());
    case TTypeKind::tkFloat: return FloatLiteral(AValue.AsDouble());
    case TTypeKind::tkEnumeration:
      if (!AValue.IsBoolean()) throw Exception(SInvalidConstantType);
      return AValue.AsBoolean() ? "true" : "false";
    case TTypeKind::tkRecord: {
      const TTypeInfo* LType = AValue.TypeInfo();
      // TPoint holds integers, so it is formatted with %d instead of going through the float
      // Constructor.
      if (LType == TypeInfo<TPoint>()) {
        const TPoint P = AValue.AsType<TPoint>();
        return Format("ivec2(%d, %d)", P.X, P.Y);
      }
      if (LType == TypeInfo<TPointF>()) return Constructor<TPointF, 2>("vec2", AValue);
      if (LType == TypeInfo<TPoint3D>()) return Constructor<TPoint3D, 3>("vec3", AValue);
      // TVector3D and TAlphaColorF both hold four floats, so both are written as vec4.
      if (LType == TypeInfo<TVector3D>()) return Constructor<TVector3D, 4>("vec4", AValue);
      if (LType == TypeInfo<TAlphaColorF>()) return Constructor<TAlphaColorF, 4>("vec4", AValue);
      // The matrix floats are written in their memory order, for example 9 floats for mat3 and 16
      // for mat4.
      if (LType == TypeInfo<TMatrix>()) return Constructor<TMatrix, 9>("mat3", AValue);
      if (LType == TypeInfo<TMatrix3D>()) return Constructor<TMatrix3D, 16>("mat4", AValue);
      throw Exception(SInvalidConstantType);
    }
    default:
      // The message carries the type name and the numeric kind, which helps find the value that
      // could not be written.
      throw Exception(Format("%s \"%s\" [%d]", SInvalidConstantType, AValue.TypeName(), int(AValue.Kind())));
  }
}

// Writes "  <declaration>;" for each member variable of ANode whose conditions hold.
void WriteMembers(std::string& AText, const TVantrelCompositeNode& ANode, bool AWithValue) {
  // Skips children that are not variables and variables whose define conditions fail. When
  // AWithValue is false, no initializer is written, which is the form used for struct members.
  // When it is true, each member's effective value becomes its initializer.
  for (const TVantrelNodeEntityPtr& LNode : ANode.Nodes()) {
    const auto* LMember = dynamic_cast<const TVantrelVariableNode*>(LNode.get());
    if (!LMember || !LMember->ConditionsHold()) continue;
    AText += "  ";
    AText += FormatGLSLDeclaration(LMember->Definition(), AWithValue ? LMember->EffectiveValue() : TValue(), true,
                                   AWithValue);
    AText += ";\r\n";
  }
}

// Shorthands for initial values. Vec4 wraps a TAlphaColorF, so ConstantText writes it as a vec4.
TValue Vec2(float X, float Y) { return TValue::From(TPointF(X, Y)); }
TValue Vec3(float X, float Y, float Z) { return TValue::From(TPoint3D(X, Y, Z)); }
TValue Vec4(float X, float Y, float Z, float W) { return TValue::From(TAlphaColorF(X, Y, Z, W)); }
TValue Float(double AValue) { return TValue::From(AValue); }

// One member of a declaration: name, type, and the names it needs.
struct TMemberDef {
  // Each name in Defines is passed to AddDefine and each name in NotDefines to AddNotDefine on the
  // declared variable, so the member is written only when those conditions hold.
  const char* Name;
  TVantrelShaderNodeVariableType Type;
  std::initializer_list<const char*> Defines = {};
  std::initializer_list<const char*> NotDefines = {};
};

TVantrelVariableNode* Declare(TVantrelDeclarationNode& ANode, const TMemberDef& AMember, const TValue& AValue = {}) {
  // Declares a plain member: no custom type name, not an array, a count of 0, and an optional
  // initial value. An empty TValue means no initializer is written.
  TVantrelVariableNode* LVariable = ANode.AddDeclaration(AMember.Name, AMember.Type, {}, false, 0, AValue);
  for (const char* LDefine : AMember.Defines) LVariable->AddDefine(LDefine);
  for (const char* LDefine : AMember.NotDefines) LVariable->AddNotDefine(LDefine);
  return LVariable;
}

// Declares members in list order. That order is also the order they are written, which fixes the
// field layout of the emitted struct or block.
void DeclareAll(TVantrelDeclarationNode& ANode, std::initializer_list<TMemberDef> AMembers) {
  for (const TMemberDef& LMember : AMembers) Declare(ANode, LMember);
}

// Adds an output layout location (not under DEPRECATED, whose colour is the built-in one).
void AddOutput(TVantrelCompositeNode& ASection, int32_t AIndex, const char* AName,
               TVantrelShaderNodeVariableType AType, const char* ADefine = nullptr) {
  // Outputs are written as GLSL "out" declarations at the given location index. With ADefine set,
  // the output also needs that define to be present.
  TVantrelGLSLLayoutLocation* LOutput = ASection.AddNew<TVantrelGLSLLayoutLocation>();
  LOutput->SetKind(TVantrelGLSLLayoutKind::LayoutOutput);
  LOutput->SetIndex(AIndex);
  LOutput->SetVariable(TVantrelGLSLVariable::Build(ASection.Builder(), AName, AType));
  LOutput->AddNotDefine("DEPRECATED");
  if (ADefine) LOutput->AddDefine(ADefine);
}

}  // namespace

// Any failure inside ConstantText is rethrown with a common prefix. For example, a string value
// yields "failed to serialize constant value: invalid constant value type" followed by its type
// details.
std::string FormatGLSLConstant(const TValue& AValue) {
  try {
    return ConstantText(AValue);
  } catch (const Exception& E) {
    throw Exception(Format(SSerializeConstantFailed, E.Message()));
  }
}

// Builds "[type ]name[array][ = value]". For example, a stCustom array of 32 with TypeName "Light"
// gives "Light _Lights[32]". A float with value 1.0 gives "float Attenuation = " followed by the
// literal.
std::string FormatGLSLDeclaration(const TVantrelShaderNodeVariable& AVariable, const TValue& AValue, bool AWithType,
                                  bool AWithValue) {
  std::string LText;
  if (AWithType) {
    // Values above stStruct are rejected here, before they are used as an index into TypeWords.
    // stCustom takes the variable's own TypeName instead of a word from the table.
    if (AVariable._Type > stStruct) throw Exception(SInvalidVariableType);
    LText += AVariable._Type == stCustom ? AVariable.TypeName : std::string(TypeWords[AVariable._Type]);
    LText += ' ';
  }
  LText += AVariable.Name;
  // An array count takes the place of the "{}" suffix, so a struct-typed array gets only the
  // brackets.
  if (AVariable.IsArray)
    LText += Format("[%d]", AVariable.ArrayCount);
  else if (AVariable._Type == stStruct)
    LText += "{}";
  if (AWithValue) {
    // A non-empty AValue overrides the variable's own Value. If both are empty, no " = " is
    // written at all.
    const TValue& LValue = AValue.IsEmpty() ? AVariable.Value : AValue;
    if (!LValue.IsEmpty()) {
      LText += " = ";
      LText += FormatGLSLConstant(LValue);
    }
  }
  return LText;
}

// Returns the first entry of ToneMappingDefines that the builder has defined, so when several are
// defined, the list order decides. Returns nullptr when none is defined.
const char* ToneMappingDefine(const TVantrelNodeBuilder& ABuilder) {
  for (const char* LDefine : ToneMappingDefines)
    if (ABuilder.Defined(LDefine)) return LDefine;
  return nullptr;
}

// ---- builders -------------------------------------------------------------------------

void TVantrelGLSLNodeBuilder::ReadContextInfo() {
  // The extension list is rebuilt on each call, so calling it again does not add duplicate
  // entries.
  FVendor = TVantrelContext::GetVendorName();
  FRenderer = TVantrelContext::GetRendererName();
  FVersion = TVantrelContext::GetVersion();
  FExtensions.Clear();
  const std::string LExtensions = TVantrelContext::GetExtensionString();
  // An empty extension string returns early, so it adds no single empty entry.
  if (LExtensions.empty()) return;
  // Splits the string on single spaces. "A B" gives "A" and "B"; at the last word, find returns
  // npos and substr takes the rest. Two spaces in a row, or a trailing space, give an empty entry.
  for (size_t LStart = 0;;) {
    const size_t LEnd = LExtensions.find(' ', LStart);
    FExtensions.Add(std::string_view(LExtensions).substr(LStart, LEnd == std::string::npos ? LEnd : LEnd - LStart));
    if (LEnd == std::string::npos) break;
    LStart = LEnd + 1;
  }
}

// Adds the context defines shared by both stages. ReadContextInfo must run before the vendor,
// renderer, version and extension fields are read.
void TVantrelGLSLNodeBuilder::SetupDefines() {
  AddDefine("MSWINDOWS");
  ReadContextInfo();
  // Define names are compared exactly: the same ASCII upper-casing on every machine.
  AddDefine(UpperCase(FVendor));
  AddDefine(UpperCase(FRenderer));
  // Keeps only the first word of the version text. For example, "4.6.0 Build 1" gives "4.6.0".
  // With no space, find returns npos and the whole string is kept; an empty version adds no
  // define.
  const std::string LVersionWord = FVersion.substr(0, FVersion.find(' '));
  if (!LVersionWord.empty()) AddDefine(UpperCase(LVersionWord));
  for (int32_t I = 0; I < FExtensions.Count(); ++I) AddDefine(UpperCase(FExtensions[I]));
}

// Calls the base first so that the context defines are present, then adds the vertex stage
// defines.
void TVantrelGLSLVertexShader::SetupDefines() {
  TVantrelGLSLNodeBuilder::SetupDefines();
  AddDefine("VERTEXSHADER");
  AddDefine("VARYING_STRUCTS");
  AddDefine("INOUTVARS");
}

// Same as the vertex stage, plus USE_EMISSIVE.
void TVantrelGLSLFragmentShader::SetupDefines() {
  TVantrelGLSLNodeBuilder::SetupDefines();
  AddDefine("FRAGMENTSHADER");
  AddDefine("VARYING_STRUCTS");
  AddDefine("INOUTVARS");
  AddDefine("USE_EMISSIVE");
}

TVantrelGLSLLocalsStructNode* TVantrelGLSLNodeBuilder::BuildSkeleton(
    std::unique_ptr<TVantrelGLSLLocalsStructNode> ALocals, TVantrelGLSLInOutMode AVaryings) {
  FSourceCode->AddNew<TVantrelGLSLPragma>();
  FGlobals = FSourceCode->AddNew<TVantrelGlobalsNode>();
  FEntryPoint = FSourceCode->AddNew<TVantrelGLSLMainNode>();
  TVantrelCompositeNode* LTypes = FGlobals->Types();
  LTypes->AddNew<TVantrelGLSLLightType>();
  LTypes->AddNew<TVantrelGLSLTextureType>();
  LTypes->AddNew<TVantrelGLSLMaterialType>();
  LTypes->AddNew<TVantrelGLSLPassDataType>();
  // The raw pointer is taken before the unique_ptr is moved into the type list; after the move,
  // ALocals is empty, and the tree owns the node.
  TVantrelGLSLLocalsStructNode* LLocals = ALocals.get();
  LTypes->Add(std::move(ALocals));
  if (AVaryings == TVantrelGLSLInOutMode::VaryingOut) FGlobals->Attributes()->AddNew<TVantrelGLSLAttributesNode>();
  FGlobals->Uniforms()->AddNew<TVantrelGLSLUBOShaderData>();
  FGlobals->Varying()->AddNew<TVantrelGLSLInOutNode>(AVaryings);
  return LLocals;
}

// The vertex stage's functions go into globals. Main's statements are then written in the order
// added: locals initialisation, matrices, position, displacement, clipping, output and point size.
void TVantrelGLSLVertexShader::Build() {
  TVantrelGLSLLocalsStructNode* LLocals = BuildSkeleton(
      std::make_unique<TVantrelGLSLVertexShaderLocalsStructNode>(this), TVantrelGLSLInOutMode::VaryingOut);
  TVantrelCompositeNode* LFunctions = FGlobals->Functions();
  LFunctions->AddNew<TVantrelGLSLTransformFuncsNode>();
  LFunctions->AddNew<TVantrelGLSLGetTextureFuncsNode>();
  LFunctions->AddNew<TVantrelVertexShaderFuncNode>();

  // Gets the locals struct, so it writes "LOCALS.<name> = value" for each member with an initial
  // value.
  FEntryPoint->AddNew<TVantrelGLSLVertexShaderLocalsNode>(LLocals);
  FEntryPoint->AddNew<TVantrelGLSLMatricesOutNode>();
  FEntryPoint->AddNew<TVantrelGLSLGetVertexPositionNode>();
  FEntryPoint->AddNew<TVantrelGLSLDisplacementMappingGetNode>();
  FEntryPoint->AddNew<TVantrelGLSLDisplacementMappingApplyNode>();
  FEntryPoint->AddNew<TVantrelGLSLClippingPlaneGetNode>();
  FEntryPoint->AddNew<TVantrelGLSLVertexShaderOutputNode>();
  FEntryPoint->AddNew<TVantrelGLSLAdjustPointSizeNode>();
  auto LSurface = std::make_unique<TVantrelSurfaceShaderNode>(this);
  LSurface->AddNew<TVantrelGLSLVertexShaderExec>();
  LSurface->AddNew<TVantrelGLSLVertexPositionOutputNode>();
  SetSurfaceShader(std::move(LSurface));
}

// The fragment stage adds the lighting, texture, shadow, bump, parallax, PBR, tone-mapping and fog
// functions, then the outputs, then main's statements and the per-light loop.
void TVantrelGLSLFragmentShader::Build() {
  TVantrelGLSLLocalsStructNode* LLocals = BuildSkeleton(
      std::make_unique<TVantrelGLSLFragmentShaderLocalsStructNode>(this), TVantrelGLSLInOutMode::VaryingIn);
  TVantrelCompositeNode* LFunctions = FGlobals->Functions();
  LFunctions->AddNew<TVantrelGLSLPackingFuncsNode>();
  LFunctions->AddNew<TVantrelGLSLGetDirLightDirectionFuncNode>();
  LFunctions->AddNew<TVantrelGLSLGetPointLightDirectionFuncNode>();
  LFunctions->AddNew<TVantrelGLSLGetSpotLightDirectionFuncNode>();
  LFunctions->AddNew<TVantrelGLSLGetLightDirectionFuncNode>();
  LFunctions->AddNew<TVantrelGLSLGetSpotFalloffFuncNode>();
  LFunctions->AddNew<TVantrelGLSLGetLightAttenuationFuncNode>();
  LFunctions->AddNew<TVantrelGLSLGetShadingFuncsNode>();
  LFunctions->AddNew<TVantrelGLSLGetTextureFuncsNode>();
  LFunctions->AddNew<TVantrelGLSLGetTextureAtlasFuncNode>();
  LFunctions->AddNew<TVantrelGLSLBasicShadowFuncsNode>();
  LFunctions->AddNew<TVantrelGLSLBumpFuncsNode>();
  LFunctions->AddNew<TVantrelGLSLPOMFuncsNode>();
  LFunctions->AddNew<TVantrelGLSLPBRFuncsNode>();
  LFunctions->AddNew<TVantrelGLSLToneMappingFuncsNode>();
  LFunctions->AddNew<TVantrelGLSLFogFuncNode>();
  LFunctions->AddNew<TVantrelSurfaceShaderFuncNode>();
  // The outputs follow the functions.
  AddOutput(*FGlobals, 0, "o_Albedo", stVec4);
  AddOutput(*FGlobals, 1, "o_Alpha", stFloat);
  AddOutput(*FGlobals, 2, "o_Position", stVec4);
  AddOutput(*FGlobals, 3, "o_Normals", stVec3);
  AddOutput(*FGlobals, 4, "o_Emissive", stVec3);
  AddOutput(*FGlobals, 5, "o_Components", stVec4, "DEFERRED");
  AddOutput(*FGlobals, 6, "o_Ambient", stVec3, "DEFERRED");
  AddOutput(*FGlobals, 7, "o_Specular", stVec3, "DEFERRED");

  FEntryPoint->AddNew<TVantrelGLSLClippingPlaneNode>();
  FEntryPoint->AddNew<TVantrelGLSLMatricesOutNode>();
  FEntryPoint->AddNew<TVantrelGLSLLightingLocalsNode>(LLocals);
  FEntryPoint->AddNew<TVantrelGLSLSpecularColorNode>();
  FEntryPoint->AddNew<TVantrelGLSLEmissiveColorNode>();
  FEntryPoint->AddNew<TVantrelGLSLGetTransfVertPosNode>();
  FEntryPoint->AddNew<TVantrelGLSLGetNormalNode>();
  FEntryPoint->AddNew<TVantrelGLSLGetFragViewDirNode>();
  FEntryPoint->AddNew<TVantrelGLSLTextureCoordsNode>();
  FEntryPoint->AddNew<TVantrelGLSLPOMApplyNode>();
  FEntryPoint->AddNew<TVantrelGLSLGetBumpNormalNode>();
  FEntryPoint->AddNew<TVantrelGLSLPBRPrepareNode>();
  // The children of the loop form its body and run once for each light.
  auto* LLoop = FEntryPoint->AddNew<TVantrelGLSLLightsLoopNode>();
  LLoop->AddNew<TVantrelGLSLGetLightShadingNode>();
  LLoop->AddNew<TVantrelGLSLLightingSumNode>();
  LLoop->AddNew<TVantrelGLSLAddShadowNode>();
  // The surface shader receives the colour steps in the order they are applied, from base colour
  // through tone mapping, fog and blending.
  auto LSurface = std::make_unique<TVantrelSurfaceShaderNode>(this);
  LSurface->AddNew<TVantrelGLSLGetBaseColorNode>();
  LSurface->AddNew<TVantrelGLSLAlphaCutoffNode>();
  LSurface->AddNew<TVantrelGLSLSpecularMapNode>();
  LSurface->AddNew<TVantrelGLSLAddEnvironmentNode>();
  LSurface->AddNew<TVantrelGLSLAddReflectionNode>();
  LSurface->AddNew<TVantrelGLSLAddRefractionNode>();
  LSurface->AddNew<TVantrelGLSLSurfaceShaderExec>();
  LSurface->AddNew<TVantrelGLSLMergedColorOutputNode>();
  LSurface->AddNew<TVantrelGLSLTonemappingNode>();
  LSurface->AddNew<TVantrelGLSLBrightnessColorNode>();
  LSurface->AddNew<TVantrelGLSLFragColorOutputNode>();
  LSurface->AddNew<TVantrelGLSLColorClipNode>();
  LSurface->AddNew<TVantrelGLSLFogApplyNode>();
  LSurface->AddNew<TVantrelGLSLWeightedBlendedOITNode>();
  SetSurfaceShader(std::move(LSurface));
}

// ---- declaration nodes ----------------------------------------------------------------

void TVantrelGLSLPragma::WriteText(std::string& AText) const {
  // DEPRECATED selects the compatibility profile; otherwise the core 430 profile is used.
  AText += Has("DEPRECATED") ? "#version 430 compatibility\r\n\r\n\r\n" : "#version 430\r\n\r\n\r\n";
}

TVantrelGLSLVariable::TVantrelGLSLVariable(TVantrelNodeBuilder* ABuilder) : TVantrelVariableNode(ABuilder) {
  // A variable built without a type defaults to int.
  Definition()._Type = stInt;
}

std::unique_ptr<TVantrelGLSLVariable> TVantrelGLSLVariable::Build(TVantrelNodeBuilder* ABuilder,
                                                                  const std::string& AName,
                                                                  TVantrelShaderNodeVariableType AType) {
  auto LNode = std::make_unique<TVantrelGLSLVariable>(ABuilder);
  // The node's id and the GLSL name are set to the same string.
  LNode->SetId(AName);
  LNode->Definition().Name = AName;
  LNode->Definition()._Type = AType;
  return LNode;
}

void TVantrelGLSLVariable::WriteText(std::string& AText) const {
  AText += FormatGLSLDeclaration(Definition(), EffectiveValue(), true, true);
}

std::unique_ptr<TVantrelGLSLConstantValue> TVantrelGLSLConstantValue::Build(TVantrelNodeBuilder* ABuilder,
                                                                            const std::string& AName,
                                                                            const TValue& AValue) {
  auto LNode = std::make_unique<TVantrelGLSLConstantValue>(ABuilder);
  LNode->SetId(AName);
  LNode->SetValue(AValue);
  return LNode;
}

void TVantrelGLSLConstantValue::WriteText(std::string& AText) const { AText += FormatGLSLConstant(Value()); }

void TVantrelGLSLLayoutLocation::WriteText(std::string& AText) const {
  // The direction comes from FKind; any value that is neither input nor output leaves LDirection
  // null and throws. When FIsLayout is set, an output at index 0 named o_Albedo is written as
  // "layout (location = 0) out vec4 o_Albedo;".
  if (!FVariable) throw Exception(SMissingLayoutVariable);
  const char* LDirection = nullptr;
  switch (FKind) {
    case TVantrelGLSLLayoutKind::LayoutInput: LDirection = "in"; break;
    case TVantrelGLSLLayoutKind::LayoutOutput: LDirection = "out"; break;
  }
  if (!LDirection) throw Exception(SInvalidLayoutKind);
  if (FIsLayout) AText += Format("layout (location = %d) ", FIndex);
  AText += LDirection;
  AText += ' ';
  FVariable->WriteText(AText);
  AText += ";\r\n\r\n";
}

void TVantrelGLSLStructType::WriteText(std::string& AText) const {
  // Writes "struct <Id>{", the members without initializers, then "};".
  AText += "struct ";
  AText += Id();
  AText += "{\r\n";
  WriteMembers(AText, *this, false);
  AText += "};\r\n\r\n";
}

TVantrelGLSLLightType::TVantrelGLSLLightType(TVantrelNodeBuilder* ABuilder) : TVantrelGLSLStructType(ABuilder) {
  // The member order here is the order written into the struct. Since the struct is used in the
  // ShaderData block, that order also sets its std140 layout.
  SetId("Light");
  DeclareAll(*this, {{"_LightType", stInt},
                     {"_Position", stVec4},
                     {"_Direction", stVec4},
                     {"_Ambient", stVec4},
                     {"_Diffuse", stVec4},
                     {"_Specular", stVec4},
                     {"_Scattering", stVec4},
                     {"_SpotCutOff", stFloat},
                     {"_SpotCosCutoff", stFloat},
                     {"_SpotExponent", stFloat},
                     {"_ConstantAttenuation", stFloat},
                     {"_LinearAttenuation", stFloat},
                     {"_QuadraticAttenuation", stFloat},
                     {"_Intensity", stFloat},
                     {"_Enabled", stInt}});
}

TVantrelGLSLTextureType::TVantrelGLSLTextureType(TVantrelNodeBuilder* ABuilder) : TVantrelGLSLStructType(ABuilder) {
  SetId("Texture");
  DeclareAll(*this, {{"_Feature", stVec4}, {"_Tiling", stVec2}});
}

TVantrelGLSLMaterialType::TVantrelGLSLMaterialType(TVantrelNodeBuilder* ABuilder) : TVantrelGLSLStructType(ABuilder) {
  SetId("Material");
  DeclareAll(*this, {{"_Emissive", stVec4},
                     {"_Ambient", stVec4},
                     {"_Diffuse", stVec4},
                     {"_Specular", stVec4},
                     {"_Clipping", stVec4},
                     {"_AlphaCutoff", stVec2},
                     {"_ToneMapExp", stFloat},
                     {"_Displacement", stVec4},
                     {"_Features", stVec4},
                     {"_Shininess", stFloat},
                     {"_Textures", stInt},
                     {"_PoolTexturesOffset", stInt},
                     {"_PoolTextures", stInt}});
  // Sixteen Texture records follow the plain members as one array.
  AddDeclaration("_Texture", stCustom, "Texture", true, 16);
}

TVantrelGLSLPassDataType::TVantrelGLSLPassDataType(TVantrelNodeBuilder* ABuilder) : TVantrelGLSLStructType(ABuilder) {
  SetId("PassData");
  // Eight shadow map matrices come first in PassData, before the other members.
  AddDeclaration("_ShadowMapMatrix", stMat44, {}, true, 8);
  DeclareAll(*this, {{"_ReflectTextureMatrix", stMat44},
                     {"_RefractTextureMatrix", stMat44},
                     {"_ReflectionPower", stFloat},
                     {"_RefractionPower", stFloat},
                     {"_TranslucentDistance", stFloat},
                     {"_NormalIntensity", stFloat},
                     {"_ParallaxLevels", stInt},
                     {"_PBRMetallic", stFloat},
                     {"_PBRRoughness", stFloat},
                     {"_PBRAO", stFloat}});
}

TVantrelGLSLVertexShaderLocalsStructNode::TVantrelGLSLVertexShaderLocalsStructNode(TVantrelNodeBuilder* ABuilder)
    : TVantrelGLSLLocalsStructNode(ABuilder) {
  // Every member needs VERTEXSHADER; TexCoord1 to TexCoord3, Displace and ClippingPlane also need
  // their own feature define.
  DeclareAll(*this, {{"Position", stVec4, {"VERTEXSHADER"}},
                     {"TransfVertexPos", stVec4, {"VERTEXSHADER"}},
                     {"WorldViewProjVertPos", stVec4, {"VERTEXSHADER"}},
                     {"TexCoord0", stVec2, {"VERTEXSHADER"}},
                     {"TexCoord1", stVec2, {"VERTEXSHADER", "USE_TEXCOORD1"}},
                     {"TexCoord2", stVec2, {"VERTEXSHADER", "USE_TEXCOORD2"}},
                     {"TexCoord3", stVec2, {"VERTEXSHADER", "USE_TEXCOORD3"}},
                     {"Color0", stVec4, {"VERTEXSHADER"}},
                     {"Normal", stVec3, {"VERTEXSHADER"}},
                     {"Tangent", stVec3, {"VERTEXSHADER"}},
                     {"Binormal", stVec3, {"VERTEXSHADER"}},
                     {"Displace", stVec4, {"VERTEXSHADER", "DISPLACEMENT"}},
                     {"ClippingPlane", stVec4, {"VERTEXSHADER", "CLIPPINGPLANE"}}});
}

TVantrelGLSLFragmentShaderLocalsStructNode::TVantrelGLSLFragmentShaderLocalsStructNode(TVantrelNodeBuilder* ABuilder)
    : TVantrelGLSLLocalsStructNode(ABuilder) {
  // Lighting terms need LIGHTING. Members given a value here are initialised in main by the locals
  // node; the rest are only declared.
  Declare(*this, {"LightDir", stVec4, {"LIGHTING"}});
  Declare(*this, {"LightVec", stVec3, {"LIGHTING"}});
  Declare(*this, {"LightType", stInt, {"LIGHTING"}});
  Declare(*this, {"LightDist", stFloat, {"LIGHTING"}});
  Declare(*this, {"Attenuation", stFloat, {"LIGHTING"}}, Float(1.0));
  Declare(*this, {"SceneAttenuation", stFloat, {"LIGHTING"}}, Float(0.0));
  // Deferred shading sums the lights later: the terms start as white there.
  for (const char* LName : {"Ambient", "Diffuse", "Specular"})
    Declare(*this, {LName, stVec3, {"LIGHTING"}}, Vec3(0, 0, 0))->SetConditionalValue("DEFERRED", Vec3(1, 1, 1));
  // Emissive starts at zero with or without DEFERRED.
  Declare(*this, {"Emissive", stVec3}, Vec3(0, 0, 0))->SetConditionalValue("DEFERRED", Vec3(0, 0, 0));
  // Texture coordinates need USE_TEXTURE, and the higher sets also need USE_TEXCOORDn.
  Declare(*this, {"TexCoord0", stVec2, {"USE_TEXTURE"}});
  Declare(*this, {"TexCoord1", stVec2, {"USE_TEXCOORD1", "USE_TEXTURE"}});
  Declare(*this, {"TexCoord2", stVec2, {"USE_TEXCOORD2", "USE_TEXTURE"}});
  Declare(*this, {"TexCoord3", stVec2, {"USE_TEXCOORD3", "USE_TEXTURE"}});
  Declare(*this, {"TransfVertPos", stVec3});
  Declare(*this, {"FragDepth", stFloat});
  Declare(*this, {"Normal", stVec3});
  Declare(*this, {"FragViewDir", stVec3});
  Declare(*this, {"SpecularColor", stVec3, {"LIGHTING"}}, Vec3(0, 0, 0));
  Declare(*this, {"BaseColor", stVec4}, Vec4(1, 1, 1, 1));
  Declare(*this, {"SumColor", stVec3}, Vec3(1, 1, 1));
  Declare(*this, {"Alpha", stFloat}, Float(1.0));
  Declare(*this, {"Shading", stVec2, {"LIGHTING"}});
  // The shadow sum is present only when both lighting and shadows are defined.
  Declare(*this, {"ShadowSum", stFloat, {"LIGHTING", "SHADOW"}}, Float(0.0));
  Declare(*this, {"BumpSum", stVec2}, Vec2(1, 1));
}

TVantrelGLSLInOutNode::TVantrelGLSLInOutNode(TVantrelNodeBuilder* ABuilder, TVantrelGLSLInOutMode AMode)
    : TVantrelGLSLStructType(ABuilder), FMode(AMode) {
  SetId("TVaryingStruct");
  // v_ModelMatrix, v_Displace and the particle members need VARYING_STRUCTS, while v_ViewDir needs
  // it to be absent. So v_ViewDir is written only in the flat form, and those other members only
  // in the struct form.
  DeclareAll(*this, {{"v_VertPos", stVec4},
                     {"v_TransfVertPos", stVec3},
                     {"v_WorldViewProjVertPos", stVec4},
                     {"v_TexCoord0", stVec2},
                     {"v_TexCoord1", stVec2, {"USE_TEXCOORD1"}},
                     {"v_TexCoord2", stVec2, {"USE_TEXCOORD2"}},
                     {"v_TexCoord3", stVec2, {"USE_TEXCOORD3"}},
                     {"v_Color0", stVec4},
                     {"v_TBN", stMat33},
                     {"v_TBN_UT", stMat33},
                     {"v_ModelMatrix", stMat44, {"VARYING_STRUCTS"}},
                     {"v_ReflProjTextureCoords", stVec4, {"REFLECTION"}},
                     {"v_ClipDistance", stFloat, {"CLIPPINGPLANE"}},
                     {"v_Displace", stVec4, {"DISPLACEMENT", "DISPLACE_VAR", "VARYING_STRUCTS"}},
                     {"v_ViewDir", stVec3, {}, {"VARYING_STRUCTS"}},
                     {"v_ParticleSettings", stVec4, {"USE_POINTSPRITE", "VARYING_STRUCTS"}},
                     {"v_ParticleTimeInfo", stVec4, {"USE_POINTSPRITE", "VARYING_STRUCTS"}}});
}

void TVantrelGLSLInOutNode::WriteText(std::string& AText) const {
  const char* LQualifier = nullptr;
  // The mode is checked first, so an invalid mode throws even when "varying " would replace the
  // qualifier.
  switch (FMode) {
    case TVantrelGLSLInOutMode::VaryingIn: LQualifier = "in "; break;
    case TVantrelGLSLInOutMode::VaryingOut: LQualifier = "out "; break;
  }
  if (!LQualifier) throw Exception(SInvalidInOutMode);
  if (!Has("INOUTVARS")) LQualifier = "varying ";
  // With VARYING_STRUCTS, the members go into one struct and a single variable. For example, the
  // out mode gives "out TVaryingStruct vars;".
  if (Has("VARYING_STRUCTS")) {
    AText += "struct TVaryingStruct{\r\n";
    WriteMembers(AText, *this, false);
    AText += "};\r\n";
    AText += LQualifier;
    AText += "TVaryingStruct vars;\r\n\r\n";
    return;
  }
  // Without VARYING_STRUCTS, each member whose conditions hold gets its own line, such as "in vec4
  // v_VertPos;", without an initializer.
  for (const TVantrelNodeEntityPtr& LNode : Nodes()) {
    const auto* LMember = dynamic_cast<const TVantrelVariableNode*>(LNode.get());
    if (!LMember || !LMember->ConditionsHold()) continue;
    AText += LQualifier;
    AText += FormatGLSLDeclaration(LMember->Definition(), {}, true, false);
    AText += ";\r\n";
  }
  AText += "\r\n";
}

TVantrelGLSLUBO::TVantrelGLSLUBO(TVantrelNodeBuilder* ABuilder) : TVantrelDeclarationNode(ABuilder) {
  // Each UBO built with a builder takes the number that IncNumberOfUBOs returns as its binding;
  // without a builder, the binding is 0.
  FBinding = ABuilder ? ABuilder->IncNumberOfUBOs() : 0;
}

TVantrelGLSLUBO::TVantrelGLSLUBO(TVantrelNodeBuilder* ABuilder, uintptr_t AReferenceId)
    : TVantrelDeclarationNode(ABuilder) {
  SetReferenceID(AReferenceId);
  FBinding = ABuilder ? ABuilder->IncNumberOfUBOs() : 0;
}

void TVantrelGLSLUBO::WriteText(std::string& AText) const {
  // A block with binding 0 and id ShaderData starts "layout (binding=0, std140) uniform
  // ShaderData{".
  AText += Format("layout (binding=%d, std140) uniform ", FBinding);
  AText += Id();
  AText += "{\r\n";
  WriteMembers(AText, *this, true);
  AText += "};\r\n\r\n";
}

TVantrelGLSLUBOShaderData::TVantrelGLSLUBOShaderData(TVantrelNodeBuilder* ABuilder) : TVantrelGLSLUBO(ABuilder) {
  SetId("ShaderData");
  // The member order sets the std140 layout of the block. Material, the 32 lights and PassData
  // fall at fixed points in that order.
  DeclareAll(*this, {{"_ModelViewProjectionMatrix", stMat44},
                     {"_ViewMatrix", stMat44},
                     {"_ProjectionMatrix", stMat44},
                     {"_TimeInfo", stVec4},
                     {"_EyePos", stVec4},
                     {"_ViewDir", stVec3},
                     {"_ShadingModel", stInt}});
  // ShaderData uses the Material, Light and PassData struct types, which BuildSkeleton adds among
  // the types.
  AddDeclaration("_Material", stCustom, "Material", true, 1);
  AddDeclaration("_Lights", stCustom, "Light", true, 32);
  DeclareAll(*this, {{"_LightsCount", stInt},
                     {"_Options", stInt},
                     {"_ShadingIntensity", stFloat},
                     {"_Brightness", stFloat},
                     {"_FogMode", stInt},
                     {"_FogDensity", stFloat},
                     {"_FogStart", stFloat},
                     {"_FogEnd", stFloat},
                     {"_FogColor", stVec4},
                     {"_FrustumMin", stVec4},
                     {"_FrustumMax", stVec4},
                     {"_SceneMin", stVec4},
                     {"_SceneMax", stVec4},
                     {"_BoundaryMin", stVec4},
                     {"_BoundaryMax", stVec4},
                     {"_ViewSize", stVec4},
                     {"_ClippingPlane", stVec4}});
  AddDeclaration("_PassData", stCustom, "PassData", true, 1);
}

void TVantrelGLSLLocalsNode::WriteText(std::string& AText) const {
  // With no struct attached, the node writes its own members as declarations with values.
  if (!FStruct) {
    WriteMembers(AText, *this, true);
    return;
  }
  // With a struct attached, only assignments are written, such as "  LOCALS.Attenuation = " plus
  // the literal. Members whose conditions fail, or whose effective value is empty, are skipped.
  // This relies on main declaring LOCALS first.
  for (const TVantrelNodeEntityPtr& LNode : FStruct->Nodes()) {
    const auto* LMember = dynamic_cast<const TVantrelVariableNode*>(LNode.get());
    if (!LMember || !LMember->ConditionsHold()) continue;
    const TValue LValue = LMember->EffectiveValue();
    if (LValue.IsEmpty()) continue;
    AText += "  LOCALS.";
    AText += LMember->Definition().Name;
    AText += " = ";
    AText += FormatGLSLConstant(LValue);
    AText += ";\r\n";
  }
}

TVantrelGLSLAttributesNode::TVantrelGLSLAttributesNode(TVantrelNodeBuilder* ABuilder)
    : TVantrelDeclarationNode(ABuilder) {
  // Every attribute is written with no define condition; the list order is the order of the
  // declarations.
  DeclareAll(*this, {{"a_Position", stVec3},
                     {"a_Normal", stVec3},
                     {"a_Color", stVec4},
                     {"a_Color1", stVec4},
                     {"a_Color2", stVec4},
                     {"a_Color3", stVec4},
                     {"a_TexCoord0", stVec2},
                     {"a_TexCoord1", stVec2},
                     {"a_TexCoord2", stVec2},
                     {"a_TexCoord3", stVec2},
                     {"a_Binormal", stVec3},
                     {"a_Tangent", stVec3},
                     {"a_ModelMatrix", stMat44}});
}

void TVantrelGLSLAttributesNode::WriteText(std::string& AText) const {
  // INOUTVARS selects the "in" qualifier; without it, the "attribute" qualifier is used.
  const char* LQualifier = Has("INOUTVARS") ? "in " : "attribute ";
  for (const TVantrelNodeEntityPtr& LNode : Nodes()) {
    const auto* LMember = dynamic_cast<const TVantrelVariableNode*>(LNode.get());
    if (!LMember || !LMember->ConditionsHold()) continue;
    AText += LQualifier;
    AText += FormatGLSLDeclaration(LMember->Definition(), LMember->EffectiveValue(), true, true);
    AText += ";\r\n";
  }
  AText += "\r\n";
}

void TVantrelGLSLMainNode::WriteText(std::string& AText) const {
  // Declares the LOCALS variable that the locals node's assignments write to, before any child
  // statement runs.
  AText += "void main(){\r\n  TLocals LOCALS;\r\n";
  WriteChildren(AText);
  AText += "}\r\n";
}

void TVantrelGLSLTextureUniformNode::WriteText(std::string& AText) const {
  // The uniform name is "_" followed by the id. For example, an unsigned Texture3D with id "Vol"
  // gives "uniform usampler3D _Vol;". Kinds not listed fall to sampler2D.
  switch (FTextureKind) {
    case TVantrelTextureKind::Texture3D:
      AText += FIsUnsigned ? "uniform usampler3D _" : "uniform sampler3D _";
      break;
    case TVantrelTextureKind::CubeMap: AText += "uniform samplerCube _"; break;
    case TVantrelTextureKind::ImageTexture3D:
      // An unsigned image takes the unsigned form of the format: rgba8 is no format of uimage3D.
      AText += FIsUnsigned ? "layout(rgba8ui) uniform uimage3D _" : "layout(rgba8) uniform image3D _";
      AText += Id();
      AText += ';';
      return;
    case TVantrelTextureKind::Array2D: AText += "uniform sampler2DArray _"; break;
    default: AText += "uniform sampler2D _"; break;
  }
  AText += Id();
  AText += ";\r\n";
}

void TVantrelGLSLForLoopNode::WriteText(std::string& AText) const { WriteLoop(AText, nullptr); }

void TVantrelGLSLForLoopNode::WriteLoop(std::string& AText, const char* ALastStatement) const {
  // Writes "for(<init>; <cond>; <op>){", then the body, then the optional last statement, then
  // "}". A missing part leaves its slot empty, as in "for(; ; )".
  AText += "  for(";
  if (LoopVariable()) LoopVariable()->WriteText(AText);
  AText += "; ";
  if (Condition()) Condition()->WriteText(AText);
  AText += "; ";
  if (LoopOp()) LoopOp()->WriteText(AText);
  AText += "){\r\n";
  WriteChildren(AText);
  if (ALastStatement) AText += ALastStatement;
  AText += "  }\r\n";
}

TVantrelGLSLLightsLoopNode::TVantrelGLSLLightsLoopNode(TVantrelNodeBuilder* ABuilder)
    : TVantrelGLSLForLoopNode(ABuilder) {
  // The counter is declared in the loop header as "int i = 0". The raw pointer lets the condition
  // and the increment refer to the same variable node after it moves into the assignment.
  auto LVariable = TVantrelGLSLVariable::Build(ABuilder, "i", stInt);
  TVantrelGLSLVariable* LCounter = LVariable.get();
  SetLoopVariable(TVantrelOperationNode::Build(ABuilder, snopAssign, std::move(LVariable),
                                               TVantrelGLSLConstantValue::Build(ABuilder, "", TValue::From(0))));
  // The light count is looked up in globals when they exist. With no builder or no globals, the
  // condition's right side refers to a null node.
  TVantrelNodeEntity* LCount = ABuilder && ABuilder->Globals()
                                   ? ABuilder->Globals()->FindNode<TVantrelVariableNode>("_LightsCount", true)
                                   : nullptr;
  SetCondition(TVantrelOperationNode::Build(ABuilder, snopLT, TVantrelReferenceNode::Build(ABuilder, LCounter),
                                            TVantrelReferenceNode::Build(ABuilder, LCount)));
  SetLoopOp(TVantrelOperationNode::Build(ABuilder, snopPostInc, TVantrelReferenceNode::Build(ABuilder, LCounter)));
}

void TVantrelGLSLLightsLoopNode::WriteText(std::string& AText) const {
  // A software rasteriser tests the loop's condition at the head and then runs the rest of
  // the body once more with every pixel masked off: as costly as one more light. Leaving
  // after the last light's body ends the loop before that run.
  if (Has("LIGHTING") && !Has("DEFERRED")) WriteLoop(AText, "    if (i + 1 >= _LightsCount)\r\n      break;\r\n");
}

}  // namespace vantrel
