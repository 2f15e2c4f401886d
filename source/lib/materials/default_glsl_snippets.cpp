// The statements of the two main functions: one node per step of the vertex and fragment
// pipelines, each choosing its text from the builder's defines whenever the tree is
// written. Statements in main are indented by two blanks, inside the light loop by four.
#include "lib/materials/default_glsl.h"
#include "lib/materials/default_glsl_text.h"

namespace vantrel {

using glsl_text::Line;
using glsl_text::Put;

namespace {

// The texture coordinates of set 0 as the fragment statements read them: the tiled locals
// where texturing is on, else the interpolated ones.
const char* TexCoord0(const TVantrelNodeBuilder& ABuilder) {
  // USE_TEXTURE is the same define under which TVantrelGLSLTextureCoordsNode writes
  // LOCALS.TexCoord0 in the fragment stage, so the tiled local is picked only where that node
  // fills it.
  return ABuilder.Defined("USE_TEXTURE") ? "LOCALS.TexCoord0" : "vars.v_TexCoord0";
}

// The colour output: the built-in one in the old form.
const char* ColorOutput(const TVantrelNodeBuilder& ABuilder) {
  // The old form has no named outputs, and TVantrelGLSLWeightedBlendedOITNode writes nothing under
  // DEPRECATED while reading o_Albedo by name, so the two choices agree.
  return ABuilder.Defined("DEPRECATED") ? "gl_FragColor" : "o_Albedo";
}

// Sets 1 to 3 are optional. Each string is appended to USE_TEXCOORD to form its define, as in
// "USE_TEXCOORD2", and to the local, attribute and varying names. Set 0 is written outside these
// loops.
constexpr const char* TexCoordSets[] = {"1", "2", "3"};

// The base colour without lighting, or with it (where the vertex colour also scales alpha).
void WriteBaseColor(std::string& AText, const TVantrelNodeBuilder& ABuilder, bool ALit) {
  // Three sources are checked in order: the base texture (only when both texture defines are set),
  // else the vertex colour, else the material diffuse colour. A defined vertex colour also tints
  // the texture.
  const bool LVertexColor = ABuilder.Defined("USE_VERTEXCOLOR");
  if (ABuilder.Defined("USE_TEXTURE") && ABuilder.Defined("USE_TEXTURE0")) {
    Line(AText, "  LOCALS.BaseColor = tex2D(_Texture0, LOCALS.TexCoord0);");
    if (LVertexColor) Line(AText, "  LOCALS.BaseColor *= vars.v_Color0;");
    Line(AText, "  LOCALS.Alpha = LOCALS.BaseColor.a;");
    // When lit, the vertex alpha is applied again on top of the tinted texel. A texel alpha of 0.5
    // and a vertex alpha of 0.8 give 0.4 from the line above, then 0.32 here.
    if (ALit && LVertexColor) Line(AText, "  LOCALS.Alpha *= vars.v_Color0.a;");
  } else if (LVertexColor) {
    Line(AText, "  LOCALS.BaseColor = vars.v_Color0;");
    // BaseColor was just set to v_Color0, so both spellings read the same alpha. ALit changes only
    // the text here, and the same holds for the diffuse branch below.
    Line(AText, "  LOCALS.Alpha = ", ALit ? "vars.v_Color0.a;" : "LOCALS.BaseColor.a;");
  } else {
    Line(AText, "  LOCALS.BaseColor = _Material[0]._Diffuse;");
    Line(AText, "  LOCALS.Alpha = ", ALit ? "_Material[0]._Diffuse.a;" : "LOCALS.BaseColor.a;");
  }
}

}  // namespace

// ---- vertex stage ---------------------------------------------------------------------

void TVantrelGLSLMatricesOutNode::WriteText(std::string& AText) const {
  // Emits only line breaks: one in the vertex stage, and a second when SHADOW is also defined. In
  // the fragment stage nothing is written.
  if (!Has("VERTEXSHADER")) return;
  AText += "\r\n";
  if (Has("SHADOW")) AText += "\r\n";
}

void TVantrelGLSLGetVertexPositionNode::WriteText(std::string& AText) const {
  // w is 1 so that the translation in the model and view matrices applies. Displacement later adds
  // a vector whose w is 0, which keeps w at 1.
  Line(AText, "  LOCALS.Position = vec4(a_Position, 1.0);");
}

void TVantrelGLSLDisplacementMappingGetNode::WriteText(std::string& AText) const {
  // The displacement is the map's rgb at set 0, multiplied component by component by the
  // object-space normal and the material's per-axis scale, then by the scale's w as overall
  // strength. Its w stays 0, so adding it moves the point without changing its w. It is only
  // stored here: the apply node adds it and the output node reads LOCALS.Position, so get must
  // precede apply, and apply must precede output.
  if (!Has("DISPLACEMENT")) return;
  Put(AText,
      "  LOCALS.Displace = vec4(tex2D(_DisplacementMapTexture, a_TexCoord0.xy).rgb, 0.0);\n"
      "  LOCALS.Displace = _Material[0]._Displacement.w * (vec4(a_Normal, 0.0) * LOCALS.Displace * "
      "vec4(_Material[0]._Displacement.xyz, 0.0));\n");
}

void TVantrelGLSLDisplacementMappingApplyNode::WriteText(std::string& AText) const {
  // Uses the same define as the get node, so LOCALS.Displace is never read unset.
  if (Has("DISPLACEMENT")) Line(AText, "  LOCALS.Position += LOCALS.Displace;");
}

void TVantrelGLSLClippingPlaneGetNode::WriteText(std::string& AText) const {
  // Copied into a local so that TVantrelGLSLVertexPositionOutputNode, under the same define, can
  // compute the clip distance from it.
  if (Has("CLIPPINGPLANE")) Line(AText, "  LOCALS.ClippingPlane = _ClippingPlane;");
}

void TVantrelGLSLVertexShaderOutputNode::WriteText(std::string& AText) const {
  // TransfVertexPos is the world position after the divide by w; with an affine model matrix w is
  // 1 and the divide changes nothing. WorldViewProjVertPos is the clip position that becomes
  // gl_Position. The model matrix comes from a vertex attribute, not a uniform.
  Put(AText,
      "  LOCALS.TransfVertexPos = a_ModelMatrix * LOCALS.Position;\n"
      "  LOCALS.TransfVertexPos.xyz /= LOCALS.TransfVertexPos.w;\n"
      "  LOCALS.WorldViewProjVertPos = _ProjectionMatrix * _ViewMatrix * a_ModelMatrix * LOCALS.Position;\n"
      "  LOCALS.TexCoord0 = a_TexCoord0;\n"
      "  LOCALS.Color0 = a_Color;\n");
  // Only the sets whose define is on are copied from their attributes.
  for (const char* N : TexCoordSets)
    if (Has(std::string("USE_TEXCOORD") + N)) Line(AText, "  LOCALS.TexCoord", N, " = a_TexCoord", N, ";");
  // With a normal map or parallax mapping, normal and tangent go through the model matrix itself
  // (w 0 drops translation) and are normalized as vec4 before xyz is taken. Otherwise they go
  // through the inverse transpose, which keeps the normal perpendicular to the surface under
  // non-uniform scale; that inverse is computed per vertex.
  if (Has("POM") || Has("NORMALMAP")) {
    Put(AText,
        "  LOCALS.Normal = normalize(a_ModelMatrix * vec4(a_Normal, 0.0)).xyz;\n"
        "  LOCALS.Tangent = normalize(a_ModelMatrix * vec4(a_Tangent, 0.0)).xyz;\n");
  } else {
    Put(AText,
        "  mat4 l_TIMMat = transpose(inverse(a_ModelMatrix));\n"
        "  mat3 l_NormalMatrix = mat3(l_TIMMat);\n"
        "  LOCALS.Normal = normalize(l_NormalMatrix * a_Normal);\n"
        "  LOCALS.Tangent = normalize(l_NormalMatrix * a_Tangent);\n");
  }
  // In both branches above, the binormal is built from the untransformed normal and tangent and
  // then moved by the model matrix.
  Put(AText,
      "  LOCALS.Binormal = cross(a_Normal, a_Tangent);\n"
      "  LOCALS.Binormal = normalize(a_ModelMatrix * vec4(LOCALS.Binormal, 0.0)).xyz;\n");
  // Written straight to the varying, skipping the locals. TVantrelGLSLAddReflectionNode reads it
  // with tex2DProj under the same define.
  if (Has("REFLECTION"))
    Line(AText, "  vars.v_ReflProjTextureCoords = (_PassData[0]._ReflectTextureMatrix * a_ModelMatrix) * LOCALS.Position;");
}

void TVantrelGLSLAdjustPointSizeNode::WriteText(std::string& AText) const {
  // The clip w stands for distance and is clamped to [0.00001, 1000], so the division never
  // divides by zero. A zero a_Color2 means size 1; otherwise its x is the size. The result is size
  // × 2 × aspect² ÷ distance: size 1 in a 16:9 view (aspect ≈ 1.778) at distance 10 gives 2 ×
  // 1.778 ÷ 10 × 1.778 ≈ 0.632. a_Color2 also goes on as v_ParticleSettings, which the atlas
  // lookup in TVantrelGLSLGetBaseColorNode reads.
  if (!Has("USE_POINTSPRITE")) return;
  Put(AText,
      "  const float SIZE_MULTIPLIER = 2.0;\n"
      "  float l_PointDist = clamp(LOCALS.WorldViewProjVertPos.w, 0.00001, 1000.0);\n"
      "  float l_PointSize = (length(a_Color2) < 0.00001) ? 1.0 : a_Color2.x;\n"
      "  float l_Aspect = _ViewSize.x / _ViewSize.y;\n"
      "  gl_PointSize = ((l_PointSize * SIZE_MULTIPLIER * l_Aspect) / l_PointDist) * l_Aspect;\n"
      "  vars.v_ParticleSettings = a_Color2;\n"
      "  vars.v_ParticleTimeInfo = a_Color3;\n");
}

void TVantrelGLSLVertexPositionOutputNode::WriteText(std::string& AText) const {
  // A point on the plane's negative side gets a negative distance. TVantrelGLSLClippingPlaneNode
  // discards such fragments when option bit 0x01 is set.
  if (Has("CLIPPINGPLANE"))
    Line(AText, "  vars.v_ClipDistance = dot(vec4(LOCALS.TransfVertexPos.xyz, 1.0), LOCALS.ClippingPlane);");
  // The matrix columns are tangent, binormal and normal, so fragment code takes column 2 as the
  // interpolated normal. v_TBN_UT holds the same frame before the model matrix is applied.
  Put(AText,
      "  vars.v_TBN = mat3(LOCALS.Tangent, LOCALS.Binormal, LOCALS.Normal);\n"
      "  vars.v_TBN_UT = mat3(a_Tangent, cross(a_Normal, a_Tangent), a_Normal);\n"
      "  vars.v_TexCoord0 = LOCALS.TexCoord0;\n");
  // Only the sets whose define is on get a varying, matching the locals copied in
  // TVantrelGLSLVertexShaderOutputNode.
  for (const char* N : TexCoordSets)
    if (Has(std::string("USE_TEXCOORD") + N)) Line(AText, "  vars.v_TexCoord", N, " = LOCALS.TexCoord", N, ";");
  Put(AText,
      "  vars.v_Color0 = LOCALS.Color0;\n"
      "  vars.v_VertPos = LOCALS.Position;\n"
      "  vars.v_TransfVertPos = LOCALS.TransfVertexPos.xyz;\n"
      "  vars.v_WorldViewProjVertPos = LOCALS.WorldViewProjVertPos;\n"
      "  gl_Position = LOCALS.WorldViewProjVertPos;\n"
      "  vars.v_ModelMatrix = a_ModelMatrix;\n");
  // DISPLACE_VAR alone does nothing, because the local exists only under DISPLACEMENT.
  if (Has("DISPLACEMENT") && Has("DISPLACE_VAR")) Line(AText, "  vars.v_Displace = LOCALS.Displace;");
}

// ---- fragment stage: before the light loop --------------------------------------------

void TVantrelGLSLClippingPlaneNode::WriteText(std::string& AText) const {
  // Both defines are needed: the clip distance varying exists only under CLIPPINGPLANE, and
  // discard belongs only in a fragment shader. Bit 0x01 of _Options switches clipping on per draw.
  if (!Has("FRAGMENTSHADER") || !Has("CLIPPINGPLANE")) return;
  Put(AText,
      "  const int c_ClipPlaneFlag = 0x01;\n"
      "  if (((_Options & c_ClipPlaneFlag) == c_ClipPlaneFlag) && (vars.v_ClipDistance < 0.0))\n"
      "    discard;\n");
}

void TVantrelGLSLSpecularColorNode::WriteText(std::string& AText) const {
  if (!Has("LIGHTING")) return;
  // Without USE_SPECULAR the colour is black, and TVantrelGLSLSpecularMapNode may still add a
  // map's colour to it afterwards.
  Line(AText, Has("USE_SPECULAR") ? "  LOCALS.SpecularColor = _Material[0]._Specular.rgb;"
                                   : "  LOCALS.SpecularColor = vec3(0.0);");
}

void TVantrelGLSLEmissiveColorNode::WriteText(std::string& AText) const {
  // The emissive alpha acts as strength: rgb (1, 0.5, 0) with alpha 0.4 gives (0.4, 0.2, 0). The
  // PBR preparation scales this local again.
  Line(AText, Has("USE_EMISSIVE") ? "  LOCALS.Emissive = (_Material[0]._Emissive.rgb * _Material[0]._Emissive.a);"
                                   : "  LOCALS.Emissive = vec3(0.0);");
}

void TVantrelGLSLGetTransfVertPosNode::WriteText(std::string& AText) const {
  // Later fragment nodes (view direction, fog, the output targets) read these locals rather than
  // the varyings. FragDepth is the window-space depth used for the position target outside
  // deferred rendering.
  Put(AText,
      "  LOCALS.TransfVertPos = vars.v_TransfVertPos.xyz;\n"
      "  LOCALS.FragDepth = gl_FragCoord.z;\n");
}

void TVantrelGLSLGetNormalNode::WriteText(std::string& AText) const {
  // A bump-mapped normal replaces the interpolated one only where the bump step runs (it
  // needs lighting and a normal map); elsewhere the normal must not stay unset.
  if (Has("BUMP") && Has("LIGHTING") && Has("NORMALMAP")) return;
  Line(AText, "  LOCALS.Normal = vars.v_TBN[2];");
}

void TVantrelGLSLGetFragViewDirNode::WriteText(std::string& AText) const {
  // Points from the fragment towards the eye. It reads the local set by
  // TVantrelGLSLGetTransfVertPosNode, which has to be written first.
  Line(AText, "  LOCALS.FragViewDir = normalize(_EyePos.xyz - LOCALS.TransfVertPos.xyz);");
}

void TVantrelGLSLTextureCoordsNode::WriteText(std::string& AText) const {
  if (!Has("USE_TEXTURE")) return;
  // Each set gets its own l_Tiling name, so up to four declarations sit side by side in main
  // without clashing. mod wraps the tiled coordinate into [0, 1): 0.7 with tiling 3 is 2.1, which
  // wraps to 0.1.
  const auto LSet = [&AText](const char* N) {
    Line(AText, "  LOCALS.TexCoord", N, " = vars.v_TexCoord", N, ";");
    // The first texture's tiling applies to every set.
    Line(AText, "  vec2 l_Tiling", N, " = _Material[0]._Texture[0]._Tiling;");
    Line(AText, "  LOCALS.TexCoord", N, " = vec2(mod(LOCALS.TexCoord", N, ".x * l_Tiling", N, ".x, 1.0), mod(LOCALS.TexCoord",
         N, ".y * l_Tiling", N, ".y, 1.0));");
  };
  // Set 0 is always written under USE_TEXTURE; sets 1 to 3 follow their own defines, as in the
  // vertex stage.
  LSet("0");
  for (const char* N : TexCoordSets)
    if (Has(std::string("USE_TEXCOORD") + N)) LSet(N);
}

void TVantrelGLSLPOMApplyNode::WriteText(std::string& AText) const {
  // POM sets the normal from the interpolated frame itself. Multiplying a vector by the matrix
  // from the left uses the matrix's transpose, projecting the eye and fragment positions onto
  // tangent, binormal and normal. The view direction is therefore in tangent space.
  if (!Has("POM")) return;
  Put(AText,
      "  LOCALS.Normal = vars.v_TBN[2];\n"
      "  mat3 l_TBN2 = vars.v_TBN;\n"
      "  vec3 l_TangentEyePos = _EyePos.xyz * l_TBN2;\n"
      "  vec3 l_TangentFragPos = LOCALS.TransfVertPos.xyz * l_TBN2;\n"
      "  vec3 l_POMViewDir = normalize(l_TangentEyePos - l_TangentFragPos);\n");
  // Without texturing there are no coordinates to shift, so the node stops after the view
  // direction.
  if (!Has("USE_TEXTURE")) return;
  // The y flip turns the tiled coordinates round before the parallax search. Its result replaces
  // LOCALS.TexCoord0, which the later texture reads in this tree use.
  Put(AText,
      "  vec2 l_POM_UV = vec2(LOCALS.TexCoord0.x, 1.0 - LOCALS.TexCoord0.y);\n"
      "  LOCALS.TexCoord0 = ParallaxOcclusionMapping(_PassData[0]._NormalIntensity, _PassData[0]._ParallaxLevels, "
      "_POMTexture, l_POM_UV, l_POMViewDir.xyz, 0.0);\n");
  // Tiling placed the coordinates in [0, 1), but the parallax shift can push them outside. With
  // POM_DISCARD those fragments are dropped, cutting the silhouette.
  if (Has("POM_DISCARD"))
    Put(AText,
        "  if ((LOCALS.TexCoord0.x > 1.0) || (LOCALS.TexCoord0.y > 1.0) || (LOCALS.TexCoord0.x < 0.0) || "
        "(LOCALS.TexCoord0.y < 0.0))\n"
        "    discard;\n");
}

void TVantrelGLSLGetBumpNormalNode::WriteText(std::string& AText) const {
  // These are exactly the defines for which TVantrelGLSLGetNormalNode skips, so in every tree one
  // of the two writes LOCALS.Normal.
  if (!Has("LIGHTING") || !Has("NORMALMAP") || !Has("BUMP")) return;
  Line(AText, "  LOCALS.Normal = CalcBumpedNormal(vars.v_TBN, _PassData[0]._NormalIntensity, _NormalMapTexture, ",
       TexCoord0(*Builder()), ");");
}

void TVantrelGLSLPBRPrepareNode::WriteText(std::string& AText) const {
  // Runs only with both LIGHTING and PBR, the same condition as the PBR path of the light loop.
  // That loop reads N, V, F0, F90, l_CDiff, l_AlphaRoughness and l_SpecularWeight declared here.
  // The merge and environment nodes read l_AO, l_Roughness, l_Shininess and l_NdotV.
  if (!Has("LIGHTING") || !Has("PBR")) return;
  const std::string LTexCoord = TexCoord0(*Builder());
  const bool LMaps = Has("PBR_TEX");
  // 1. The albedo: the base texture in linear colour, else the material's diffuse colour;
  // without PBR maps the white of the locals stays.
  if (LMaps) {
    if (Has("PBR_TEX_ALBEDO") && Has("USE_TEXTURE0"))
      Line(AText, "  LOCALS.BaseColor = sRGBToLinear(tex2D(_Texture0, ", LTexCoord, "));");
    else
      Line(AText, "  LOCALS.BaseColor = _Material[0]._Diffuse;");
    Line(AText, "  LOCALS.Alpha = LOCALS.BaseColor.a;");
  }
  Line(AText, "  vec3 l_Albedo = LOCALS.BaseColor.rgb;");
  const bool LMetallicMap = LMaps && Has("PBR_TEX_METALLIC");
  const bool LRoughnessMap = LMaps && Has("PBR_TEX_ROUGHNESS");
  const bool LAOMap = LMaps && Has("PBR_TEX_AO");
  // The grey value is needed only when at least one factor falls back, so it is left out when all
  // three maps are present. It is a luma sum times 2.25: white gives 2.25 and a mid grey of 0.5
  // gives 1.125, which then scales the metallic and roughness factors.
  if (!(LMetallicMap && LRoughnessMap && LAOMap))
    Line(AText, "  float l_GrayScaleFlt = (0.299 * l_Albedo.r + 0.587 * l_Albedo.g + 0.114 * l_Albedo.b) * 2.25;");
  // 2. Metallic, roughness and occlusion: a map channel scaled by the factor, or the factor.
  const auto LFactor = [&](const char* AName, bool AMap, const char* ATexture, const char* AChannel,
                           const char* AFactor, const char* AFallback) {
    // A map sample is scaled by its factor only when above PBR_Epsilon. Every result, sampled or
    // fallback, is then raised to at least PBR_Epsilon, so a black channel ends exactly at the
    // epsilon. Metallic reads blue, roughness green and occlusion red. The occlusion fallback is
    // the plain factor, with no grey value.
    if (AMap) {
      Line(AText, "  float ", AName, " = tex2D(", ATexture, ", ", LTexCoord, ").", AChannel, ";");
      Line(AText, "  if (", AName, " > PBR_Epsilon)");
      Line(AText, "    ", AName, " *= _PassData[0].", AFactor, ";");
    } else {
      Line(AText, "  float ", AName, " = ", AFallback, ";");
    }
    Line(AText, "  ", AName, " = max(", AName, ", PBR_Epsilon);");
  };
  LFactor("l_Metallic", LMetallicMap, "_MetalnessTexture", "b", "_PBRMetallic",
          "l_GrayScaleFlt * _PassData[0]._PBRMetallic");
  LFactor("l_Roughness", LRoughnessMap, "_RoughnessTexture", "g", "_PBRRoughness",
          "l_GrayScaleFlt * _PassData[0]._PBRRoughness");
  LFactor("l_AO", LAOMap, "_AmbientOcclusionTexture", "r", "_PBRAO", "_PassData[0]._PBRAO");
  // 3. Emissive.
  if (LMaps && Has("PBR_TEX_EMISSIVE"))
    Line(AText, "  LOCALS.Emissive = LOCALS.Emissive * tex2D(_EmissiveTexture, ", LTexCoord, ").rgb * PBR_EmissiveFac;");
  else
    Line(AText, "  LOCALS.Emissive *= PBR_EmissiveFac;");
  // 4. The shading frame.
  Put(AText,
      "  vec3 N = LOCALS.Normal.xyz;\n"
      "  vec3 V = LOCALS.FragViewDir.xyz;\n"
      "  float l_NdotV = max(0.0, dot(N, V));\n"
      "  float l_Shininess = _Material[0]._Shininess;\n"
      "  if (l_Shininess > 1.0)\n"
      "    l_Shininess /= 100.0;\n"
      "  float l_SpecularWeight = 1.0;\n"
      "  vec3 F90 = vec3(1.0);\n"
      "  float ior = 1.5;\n"
      "  LOCALS.Shading = vec2(1.0, 1.0);\n"
      "  float l_LightIntensity = 0.0;\n");
  // 5. Specular-glossiness from a specular map, else metallic-roughness.
  if (Has("SpecularMapTexture")) {
    // Specular-glossiness: the material's specular colour is F0 and its shininess (already divided
    // by 100 when above 1, so 80 becomes 0.8) is the gloss, overwriting the roughness from step 2.
    // The map's rgb tints F0, and its alpha scales the gloss before inversion: gloss 0.8 with
    // alpha 0.5 gives 0.4, hence roughness 0.6. The diffuse colour keeps 1 minus the largest F0
    // channel.
    Line(AText, "  vec3 F0 = _Material[0]._Specular.rgb;");
    Line(AText, "  l_Roughness = l_Shininess;");
    Line(AText, "  vec4 l_SpecularSample = sRGBToLinear(tex2D(_SpecularMapTexture, ", LTexCoord, "));");
    Put(AText,
        "  l_Roughness *= l_SpecularSample.a;\n"
        "  F0 *= l_SpecularSample.rgb;\n"
        "  float l_F0Max = max(max(F0.r, F0.g), F0.b);\n"
        "  l_Roughness = 1.0 - l_Roughness;\n"
        "  vec3 l_CDiff = l_Albedo.rgb * (1.0 - l_F0Max);\n");
  } else {
    // Metallic-roughness: as metallic goes from 0 to 1, the diffuse colour fades to black and F0
    // moves from Fdielectric to the albedo. The roughness is adjusted for the fixed index of
    // refraction 1.5.
    Put(AText,
        "  vec3 l_CDiff = mix(l_Albedo, vec3(0.0), l_Metallic);\n"
        "  l_Roughness = applyIorToRoughness(l_Roughness, ior);\n"
        "  vec3 F0 = mix(Fdielectric, l_Albedo, l_Metallic);\n");
  }
  // The GGX term takes the squared roughness, so 0.6 becomes 0.36. The three sums start at zero
  // here because the PBR light loop adds to them.
  Put(AText,
      "  float l_AlphaRoughness = l_Roughness * l_Roughness;\n"
      "  LOCALS.Diffuse = vec3(0.0);\n"
      "  LOCALS.Specular = vec3(0.0);\n"
      "  LOCALS.Ambient = vec3(0.0);\n");
}

// ---- fragment stage: the light loop ---------------------------------------------------

void TVantrelGLSLGetLightShadingNode::WriteText(std::string& AText) const {
  // Lines are indented four blanks because they sit inside the loop over lights indexed by i.
  // SceneAttenuation sums over all lights and is clamped to [0, 1] in the colour merge. Light type
  // 0 keeps full attenuation, and only type 2 applies the spot falloff.
  if (!Has("LIGHTING")) return;
  // The spot falloff and the attenuation are computed for every light and the light's kind
  // keeps or drops them: a driver that runs both sides of a branch computes them anyway. Both
  // take a spot light's own direction and half vector (what GetLightDir gives a spot light),
  // spelled as GetLightDir spells them, so that the compiler shares the square roots and
  // divisions with GetLightDir and getAttenuation, and the point light's half vector is
  // computed only where something reads it; no other kind's result depends on them.
  Put(AText,
      "    LOCALS.LightType = _Lights[i]._LightType;\n"
      "    LOCALS.LightDist = GetLightDir(_Lights[i], vars.v_TransfVertPos, LOCALS.LightDir, LOCALS.LightVec);\n"
      "    vec3 l_SpotHalfVector = normalize(_Lights[i]._Position.xyz - vars.v_TransfVertPos);\n"
      "    float l_SpotFalloff = computeSpotFalloff(-_Lights[i]._Direction, l_SpotHalfVector);\n"
      "    float l_Falloff = LOCALS.LightType == 2 ? l_SpotFalloff : 1.0;\n"
      "    float l_LightAttenuation = getAttenuation(_Lights[i], LOCALS.LightDist, l_SpotHalfVector);\n"
      "    LOCALS.Attenuation = LOCALS.LightType == 0 ? 1.0 : l_LightAttenuation;\n"
      "    LOCALS.SceneAttenuation += LOCALS.Attenuation;\n");
  // For each light, the PBR path takes the radiance (light colour times attenuation times NdotL).
  // It adds that to diffuse through the Lambert BRDF and to specular through GGX, and sums
  // intensities for the average taken in the merge. Shading is multiplied across lights, so it
  // ends as the product of their attenuation and falloff.
  if (Has("PBR")) {
    Put(AText,
        "    vec3 L = LOCALS.LightDir.xyz;\n"
        "    vec3 H = normalize(V + L);\n"
        "    l_LightIntensity += _Lights[i]._Intensity;\n"
        "    float NdotL = max(dot(N, L), 0.0);\n"
        "    float NdotH = max(dot(N, H), 0.0);\n"
        "    float VdotH = max(dot(V, H), 0.0);\n"
        "    vec3 l_Radiance = _Lights[i]._Diffuse.rgb * LOCALS.Attenuation * NdotL;\n"
        "    LOCALS.Diffuse += l_Radiance * BRDF_lambertian(F0, F90, l_CDiff, l_SpecularWeight, VdotH);\n"
        "    LOCALS.Specular += l_Radiance * BRDF_specularGGX(F0, F90, l_AlphaRoughness, l_SpecularWeight, VdotH, "
        "NdotL, l_NdotV, NdotH);\n"
        "    LOCALS.Shading *= (vec2(LOCALS.Attenuation) * vec2(l_Falloff));\n");
    // Stops here so the Blinn-Phong shading below is not written into a PBR tree.
    return;
  }
  // x holds the diffuse cosine term and y the specular term, which stays 0 for Lambert.
  Put(AText,
      "    LOCALS.Shading.x = lightComputeDiffuse(LOCALS.Normal, LOCALS.LightDir.xyz);\n"
      "    LOCALS.Shading.y = 0.0;\n");
  // Phong wins over Blinn-Phong, as in the function library; Lambert has no specular term.
  const char* LSpecular = Has("PHONG") ? "lightComputeSpecularPhong" : Has("BLINNPHONG") ? "lightComputeSpecular" : nullptr;
  if (LSpecular) {
    // Computed whatever the shininess, as the attenuation above.
    Line(AText, "    float l_Specular = ", LSpecular,
         "(LOCALS.Normal, LOCALS.FragViewDir, LOCALS.LightDir.xyz, _Material[0]._Shininess);");
    // A shininess at or below 0.001 turns specular off: the value is still computed but dropped.
    Put(AText, "    LOCALS.Shading.y = _Material[0]._Shininess <= 0.001 ? 0.0 : l_Specular;\n");
  }
  Line(AText, "    LOCALS.Shading = LOCALS.Shading * vec2(LOCALS.Attenuation) * vec2(l_Falloff);");
}

void TVantrelGLSLLightingSumNode::WriteText(std::string& AText) const {
  // The PBR loop accumulates its own sums, so this node writes nothing there. _ShadingIntensity
  // scales both shading terms before use, while the ambient is summed unscaled, once per light.
  if (!Has("LIGHTING") || Has("PBR")) return;
  Put(AText,
      "    LOCALS.Shading *= _ShadingIntensity;\n"
      "    LOCALS.Ambient += _Lights[i]._Ambient.rgb;\n"
      "    LOCALS.Diffuse += _Lights[i]._Diffuse.rgb * _Lights[i]._Intensity * LOCALS.Shading.x;\n");
  if (Has("USE_SPECULAR")) Line(AText, "    LOCALS.Specular += _Lights[i]._Specular.rgb * LOCALS.Shading.y;");
}

void TVantrelGLSLAddShadowNode::WriteText(std::string& AText) const {
  // Shadow mapping passes the light direction to ShadowCalculation and the variance form does not.
  // With neither define set, SHADOW adds nothing here.
  if (!Has("LIGHTING") || !Has("SHADOW")) return;
  // Only the first shadow map takes part; the sum is clamped in the colour merge.
  if (Has("SHADOWMAPPING"))
    Line(AText,
         "    LOCALS.ShadowSum += ShadowCalculation(_ShadowMapTexture0, _PassData[0]._ShadowMapMatrix[0], "
         "vars.v_ModelMatrix, LOCALS.LightDir);");
  else if (Has("VARIANCESHADOWMAPPING"))
    Line(AText,
         "    LOCALS.ShadowSum += ShadowCalculation(_ShadowMapTexture0, _PassData[0]._ShadowMapMatrix[0], "
         "vars.v_ModelMatrix);");
}

// ---- fragment stage: the surface ------------------------------------------------------

void TVantrelGLSLGetBaseColorNode::WriteText(std::string& AText) const {
  // Four cases are tested, and the first match wins: bump with PBR, bump alone, texture atlas,
  // then the common base colour.
  const bool LLighting = Has("LIGHTING");
  if (Has("BUMP") && Has("PBR")) {
    // Lit PBR takes its colour from the PBR preparation.
    if (!LLighting) WriteBaseColor(AText, *Builder(), false);
    return;
  }
  // Bump without PBR runs the base texture through BumpSum with LOCALS.Normal, which the normal
  // nodes write.
  if (Has("BUMP")) {
    if (Has("USE_TEXTURE") && Has("USE_TEXTURE0"))
      Line(AText, "  LOCALS.BaseColor = BumpSum(_Texture0, LOCALS.TexCoord0, LOCALS.Normal);");
    else
      Line(AText, "  LOCALS.BaseColor = _Material[0]._Diffuse;");
    Line(AText, "  LOCALS.Alpha = LOCALS.BaseColor.a;");
    return;
  }
  if (Has("USE_TEXTURE_ATLAS")) {
    const std::string LTexCoord = TexCoord0(*Builder());
    // Point sprites find the atlas cell from the particle settings and gl_PointCoord. Other
    // geometry offsets the coordinate instead: 0.5 with size 4 and offset 0.25 gives 0.5 / 4 +
    // 0.25 = 0.375 per axis. A false return discards the fragment.
    if (Has("USE_POINTSPRITE")) {
      Line(AText, "  if (!GetTextureAtlasColor(_Texture0, ", LTexCoord,
           ", vars.v_ParticleSettings, gl_PointCoord, _TextureSize, LOCALS.BaseColor))");
    } else {
      Line(AText, "  vec2 l_OfsTexCoord0 = (", LTexCoord, " / _TextureSize) + _TextureOfs;");
      Line(AText,
           "  if (!GetTextureAtlasColor(_Texture0, l_OfsTexCoord0, vec4(0.0, 1.0, 0.0, 1.0), vec2(0.0, 0.0), "
           "_TextureSize, LOCALS.BaseColor))");
    }
    Line(AText, "    discard;");
    // The unlit atlas colour goes to the output at once.
    Line(AText, "  ", ColorOutput(*Builder()), " = LOCALS.BaseColor;");
    Line(AText, "  LOCALS.Alpha = LOCALS.BaseColor.a;");
    return;
  }
  // Lit or unlit changes only the alpha's spelling or, with a texture and a vertex colour, whether
  // the vertex alpha scales the textured alpha a second time.
  WriteBaseColor(AText, *Builder(), LLighting);
}

void TVantrelGLSLAlphaCutoffNode::WriteText(std::string& AText) const {
  if (!Has("USE_ALPHACUTOFF")) return;
  // x acts as the switch (above 0.01) and y as the threshold: with x 1 and y 0.5, a base alpha of
  // 0.3 is discarded. The test reads BaseColor.a, not LOCALS.Alpha.
  Put(AText,
      "  if ((_Material[0]._AlphaCutoff.x > 0.01) && (LOCALS.BaseColor.a < _Material[0]._AlphaCutoff.y))\n"
      "    discard;\n");
}

void TVantrelGLSLSpecularMapNode::WriteText(std::string& AText) const {
  // Adds to the colour TVantrelGLSLSpecularColorNode set; the non-PBR merge multiplies the
  // specular sum by it.
  if (Has("LIGHTING") && Has("SPECULARMAP"))
    Line(AText, "  LOCALS.SpecularColor += tex2D(_SpecularMapTexture, ", TexCoord0(*Builder()), ").rgb;");
}

void TVantrelGLSLAddEnvironmentNode::WriteText(std::string& AText) const {
  if (!Has("ENVIRONMENT")) return;
  const bool LPBR = Has("PBR");
  // Unlit PBR returns because l_Roughness, F0, l_AO and the other values the PBR branch reads are
  // declared only by the PBR preparation, which needs LIGHTING.
  if (LPBR && !Has("LIGHTING")) return;
  // refract takes the ratio of indices, so 1/1.52 bends the eye ray as on entering a medium of
  // index 1.52. The lookups use the interpolated normal, not a bumped one.
  Put(AText,
      "  vec3 l_EyeRay = -normalize(LOCALS.FragViewDir.xyz);\n"
      "  vec3 l_EnvNormal = vars.v_TBN[2];\n"
      "  float l_RefrRatio = 1.0 / 1.52;\n");
  // The cube map is drawn from the centre of its target and seen as infinitely far: the
  // lookups are the directions of the eye's ray bounced off the surface or bent through it,
  // the same for both shading models.
  if (LPBR) {
    // Image-based light from the cube map, blurred by roughness through its mip levels.
    Put(AText,
        "  float l_MipMapLevel = l_Roughness * 8.0;\n"
        "  if (_PassData[0]._RefractionPower > 0.0) {\n"
        "    vec3 l_RefrDir = refract(l_EyeRay, l_EnvNormal, l_RefrRatio);\n"
        "    vec4 l_RefrSample = texture(_EnvironmentTexture, l_RefrDir, l_MipMapLevel);\n"
        "    LOCALS.Diffuse += (l_RefrSample.rgb * _PassData[0]._RefractionPower) * l_AO;\n"
        "  }\n"
        "  if (_PassData[0]._ReflectionPower > 0.0) {\n"
        "    vec3 l_ReflDir = reflect(l_EyeRay, l_EnvNormal);\n"
        "    vec4 l_ReflSample = texture(_EnvironmentTexture, l_ReflDir, l_MipMapLevel);\n"
        "    l_ReflSample.rgb *= _PassData[0]._ReflectionPower;\n"
        "    LOCALS.Specular += getIBLRadianceGGX(l_ReflSample.rgb, l_NdotV, l_Roughness, F0, l_SpecularWeight);\n"
        "  }\n");
    // The PBR branch adds into the diffuse and specular sums, blurring by mip level roughness × 8
    // (roughness 0.5 samples level 4). It returns so the base-colour mixing below is not also
    // written.
    return;
  }
  // The classic path mixes the base colour towards the cube samples, refraction first and
  // reflection over it. With both powers at 0.5, the result is a quarter base, a quarter refracted
  // and half reflected.
  Put(AText,
      "  if (_PassData[0]._RefractionPower > 0.0) {\n"
      "    vec3 l_RefrDir = refract(l_EyeRay, l_EnvNormal, l_RefrRatio);\n"
      "    LOCALS.BaseColor = mix(LOCALS.BaseColor, texCube(_EnvironmentTexture, l_RefrDir), "
      "_PassData[0]._RefractionPower);\n"
      "  }\n"
      "  if (_PassData[0]._ReflectionPower > 0.0) {\n"
      "    vec3 l_ReflDir = reflect(l_EyeRay, l_EnvNormal);\n"
      "    LOCALS.BaseColor = mix(LOCALS.BaseColor, texCube(_EnvironmentTexture, l_ReflDir), "
      "_PassData[0]._ReflectionPower);\n"
      "  }\n");
}

void TVantrelGLSLAddReflectionNode::WriteText(std::string& AText) const {
  // The coordinates are projective, written by the vertex node under the same define, and
  // tex2DProj divides by their w. The power is shared with the environment node's reflection, so
  // with both on the base colour is mixed twice.
  if (!Has("REFLECTION")) return;
  Put(AText,
      "  if (_PassData[0]._ReflectionPower > 0.0) {\n"
      "    vec4 l_ReflTex = tex2DProj(_ReflectionTexture, vars.v_ReflProjTextureCoords);\n"
      "    LOCALS.BaseColor = mix(LOCALS.BaseColor, l_ReflTex, _PassData[0]._ReflectionPower);\n"
      "  }\n");
}

void TVantrelGLSLAddRefractionNode::WriteText(std::string& AText) const {
  // Samples at the untiled interpolated set 0, not at the tiled local.
  if (!Has("REFRACTION")) return;
  Put(AText,
      "  if (_PassData[0]._RefractionPower > 0.0) {\n"
      "    vec4 l_RefrTex = tex2D(_RefractionTexture, vars.v_TexCoord0);\n"
      "    LOCALS.BaseColor = mix(LOCALS.BaseColor, l_RefrTex, _PassData[0]._RefractionPower);\n"
      "  }\n");
}

void TVantrelGLSLMergedColorOutputNode::WriteText(std::string& AText) const {
  // Unlit, the material's emissive, ambient, diffuse and specular colours are summed and tint the
  // base colour; no light sums exist to read.
  if (!Has("LIGHTING")) {
    Line(AText,
         "  LOCALS.SumColor = (_Material[0]._Emissive.rgb * _Material[0]._Emissive.a + _Material[0]._Ambient.rgb + "
         "_Material[0]._Diffuse.rgb + _Material[0]._Specular.rgb) * LOCALS.BaseColor.rgb;");
    return;
  }
  if (!Has("PBR")) {
    // Specular is tinted before the sum. SceneAttenuation, clamped to [0, 1], darkens the lit
    // colour. Emissive is added last so it is not darkened: with no light reaching the surface,
    // the result is the emissive alone.
    Put(AText,
        "  LOCALS.Specular *= LOCALS.SpecularColor;\n"
        "  LOCALS.SumColor = _Material[0]._Ambient.rgb * LOCALS.Ambient + _Material[0]._Diffuse.rgb * LOCALS.Diffuse + "
        "LOCALS.Specular;\n"
        "  LOCALS.SumColor = clamp(LOCALS.SceneAttenuation, 0.0, 1.0) * (LOCALS.SumColor * LOCALS.BaseColor.rgb);\n"
        "  LOCALS.SumColor += LOCALS.Emissive;\n");
  } else {
    // In specular-glossiness, F0 already carries the material's specular colour, so only occlusion
    // scales the specular sum. Metallic-roughness multiplies by the specular colour and shininess
    // too.
    if (Has("SpecularMapTexture"))
      Put(AText,
          "  LOCALS.Diffuse *= _Material[0]._Diffuse.rgb * l_AO;\n"
          "  LOCALS.Specular *= l_AO;\n");
    else
      Put(AText,
          "  LOCALS.Diffuse *= _Material[0]._Diffuse.rgb * l_AO;\n"
          "  LOCALS.Specular *= _Material[0]._Specular.rgb * l_Shininess * l_AO;\n");
    // Ambient is derived from the lit diffuse, not from the lights' ambient colours.
    Line(AText, "  LOCALS.Ambient = LOCALS.Diffuse * (_Material[0]._Ambient.rgb * l_AO);");
    // Without an environment map a constant ambient specular stands in for it.
    if (!Has("ENVIRONMENT"))
      Put(AText,
          "  vec3 l_Radiance = getIBLRadianceGGX(F0, l_NdotV, l_Roughness, F0, l_SpecularWeight);\n"
          "  LOCALS.Specular += l_Radiance;\n");
    // The summed light intensities become an average, and with no lights it is 1, so no division
    // by zero occurs. Specular and ambient (scaled by Shading.y) fold into diffuse, and Shading.x
    // with _ShadingIntensity scales the whole.
    Put(AText,
        "  if (_LightsCount > 0)\n"
        "    l_LightIntensity = l_LightIntensity / float(_LightsCount);\n"
        "  else\n"
        "    l_LightIntensity = 1.0;\n"
        "  LOCALS.Diffuse += LOCALS.Specular;\n"
        "  LOCALS.Diffuse += LOCALS.Ambient * LOCALS.Shading.y;\n"
        "  LOCALS.SumColor = LOCALS.Diffuse * _ShadingIntensity * LOCALS.Shading.x;\n");
    // Tone mapping replaces the plain linear-to-sRGB conversion. TVantrelGLSLTonemappingNode skips
    // PBR trees, so it is never applied twice.
    Line(AText, ToneMappingDefine(*Builder()) ? "  LOCALS.SumColor = toneMap(LOCALS.SumColor, _Material[0]._ToneMapExp);"
                                              : "  LOCALS.SumColor = linearTosRGB(LOCALS.SumColor);");
    // The average intensity and the clamped scene attenuation scale the colour after conversion,
    // and emissive again comes last.
    Put(AText,
        "  LOCALS.SumColor *= l_LightIntensity;\n"
        "  LOCALS.SumColor *= clamp(LOCALS.SceneAttenuation, 0.0, 1.0);\n"
        "  LOCALS.SumColor += LOCALS.Emissive;\n");
  }
  // The shadow is applied after emissive is added, so a shadowed emissive surface also darkens.
  // The sum from the light loop is clamped here.
  if (Has("SHADOW"))
    Put(AText,
        "  LOCALS.ShadowSum = clamp(LOCALS.ShadowSum, 0.0, 1.0);\n"
        "  LOCALS.SumColor *= LOCALS.ShadowSum;\n");
}

void TVantrelGLSLTonemappingNode::WriteText(std::string& AText) const {
  // Only non-PBR trees are affected, since the PBR merge already chose tone mapping or sRGB.
  if (!Has("PBR") && ToneMappingDefine(*Builder()))
    Line(AText, "  LOCALS.SumColor = toneMap(LOCALS.SumColor, _Material[0]._ToneMapExp);");
}

void TVantrelGLSLBrightnessColorNode::WriteText(std::string& AText) const {
  // Written for every tree, lit or not.
  Line(AText, "  LOCALS.SumColor *= _Brightness;");
}

void TVantrelGLSLFragColorOutputNode::WriteText(std::string& AText) const {
  // _Features.x scales opacity. The output receives the summed colour, replacing anything written
  // to it earlier.
  Line(AText, "  LOCALS.Alpha *= _Material[0]._Features.x;");
  Line(AText, "  ", ColorOutput(*Builder()), " = vec4(LOCALS.SumColor, LOCALS.Alpha);");
}

void TVantrelGLSLColorClipNode::WriteText(std::string& AText) const {
  if (!Has("USE_COLORCLIP")) return;
  const std::string C = ColorOutput(*Builder());
  // Discards when every channel lies within Clipping.a of Clipping.rgb: clipping (0, 1, 0) with
  // tolerance 0.1 drops (0.05, 0.95, 0.02) but keeps (0.2, 0.95, 0.02). It tests the colour
  // output, so it sees whatever was written there before.
  Line(AText, "  if ((abs(", C, ".r - _Material[0]._Clipping.r) < _Material[0]._Clipping.a) && (abs(", C,
       ".g - _Material[0]._Clipping.g) < _Material[0]._Clipping.a) && (abs(", C,
       ".b - _Material[0]._Clipping.b) < _Material[0]._Clipping.a))");
  Line(AText, "    discard;");
}

void TVantrelGLSLFogApplyNode::WriteText(std::string& AText) const {
  const std::string C = ColorOutput(*Builder());
  // computeFog's result is the share of colour kept: 1 leaves the colour, 0 gives the fog colour,
  // and 0.7 gives 70% colour and 30% fog.
  Line(AText, "  ", C, " = mix(", C,
       ", _FogColor, 1.0 - computeFog(_FogMode, _FogStart, _FogEnd, _FogDensity, LOCALS.TransfVertPos.xyz, "
       "_EyePos.xyz));");
}

void TVantrelGLSLWeightedBlendedOITNode::WriteText(std::string& AText) const {
  // The old form has no o_ targets, so nothing is written.
  if (Has("DEPRECATED")) return;
  // Option bit 0x02 marks a translucent draw. Translucent fragments with alpha below 0.003 are
  // discarded; the rest write position and normal.
  Put(AText,
      "  const int c_IsTranslucent = 0x02;\n"
      "  if ((_Options & c_IsTranslucent) == c_IsTranslucent) {\n"
      "    if (LOCALS.Alpha >= 0.003) {\n");
  // Deferred rendering stores the clip z as position w and fills the ambient, emissive, specular
  // and components targets for every fragment.
  if (Has("DEFERRED")) {
    Put(AText,
        "      o_Position = vec4(LOCALS.TransfVertPos.xyz, vars.v_WorldViewProjVertPos.z);\n"
        "      o_Normals = LOCALS.Normal.xyz;\n"
        "    } else {\n"
        "      discard;\n"
        "    }\n"
        "  }\n"
        "  o_Ambient  = _Material[0]._Ambient.rgb;\n"
        "  o_Emissive = LOCALS.Emissive;\n");
    // The specular term exists only where lighting is on.
    Line(AText, Has("LIGHTING") ? "  o_Specular = LOCALS.Specular.rgb;" : "  o_Specular = vec3(0.0);");
    // The local coordinates need both the atlas and texturing; otherwise the interpolated set 0 is
    // used.
    Line(AText, "  o_Components = vec4(",
         Has("USE_TEXTURE_ATLAS") && Has("USE_TEXTURE") ? "LOCALS.TexCoord0" : "vars.v_TexCoord0", ".x, ",
         Has("USE_TEXTURE_ATLAS") && Has("USE_TEXTURE") ? "LOCALS.TexCoord0" : "vars.v_TexCoord0", ".y, 1.0, 1.0);");
  } else {
    // Outside deferred rendering, the window depth goes in w. The block below then weights
    // translucent colour. d is clip z over eye z, and the factor 0.03 / (1e-5 + d^4) is clamped to
    // [0.01, 3000]: d 1 gives 0.03, d 0.5 gives 0.48, and d 0.1 gives about 273. The premultiplied
    // colour times the weight replaces o_Albedo, which must already hold the fragment colour, and
    // opaque fragments write alpha 1.
    Put(AText,
        "      o_Position = vec4(LOCALS.TransfVertPos.xyz, LOCALS.FragDepth);\n"
        "      o_Normals  = LOCALS.Normal.xyz;\n"
        "      o_Emissive = LOCALS.Emissive;\n"
        "    } else {\n"
        "      discard;\n"
        "    }\n"
        "  }\n");
  }
  // Weighted blended order-independent translucency: colour and coverage weighted by
  // opacity and distance; opaque fragments write the geometry targets.
  Put(AText,
      "  if ((_Options & c_IsTranslucent) == c_IsTranslucent) {\n"
      "    vec4 l_Color = o_Albedo;\n"
      "    float l_FragVertDist = abs(vars.v_WorldViewProjVertPos.z / _EyePos.z);\n"
      "    float l_FragDist = clamp(0.03 / (1e-5 + pow(l_FragVertDist, 4.0)), 1e-2, 3e3);\n"
      "    float l_Weight = max(min(1.0, max(max(l_Color.r, l_Color.g), l_Color.b) * LOCALS.Alpha), LOCALS.Alpha) * "
      "l_FragDist;\n"
      "    o_Albedo = vec4(l_Color.rgb * LOCALS.Alpha, LOCALS.Alpha) * l_Weight;\n"
      "    o_Alpha = LOCALS.Alpha;\n"
      "    o_Emissive = LOCALS.Emissive;\n"
      "  } else {\n"
      "    o_Position = vec4(LOCALS.TransfVertPos.xyz, vars.v_WorldViewProjVertPos.z);\n"
      "    o_Normals = LOCALS.Normal.xyz;\n"
      "    o_Emissive = LOCALS.Emissive;\n"
      "    o_Alpha = 1.0;\n"
      "  }\n");
}

}  // namespace vantrel
