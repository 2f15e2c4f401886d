// Animations: every "animation" element becomes a stage of the current animation
// definition, every channel with a sampler a key-frame track of whole node matrices.
// Channel targets always name nodes of the model's own document, so a further file
// needs nothing but its animation library. After reading, each stage is bound to the
// joint (or other definition) its node stands for.
#include <algorithm>
#include <functional>

#include "lib/formats/collada/dae_model.h"
#include "lib/formats/collada/dae_model_internal.h"
#include "lib/formats/collada/schema_animation.h"
#include "lib/formats/collada/schema_input.h"
#include "lib/formats/collada/schema_libraries.h"
#include "lib/formats/collada/schema_sample.h"
#include "lib/formats/collada/schema_source.h"
#include "lib/formats/collada/schema_types.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

constexpr int KMaxAnimationDepth = 64;

TInterpolationType InterpolationOfWord(std::string_view AWord) {
  static const std::pair<const char*, TInterpolationType> KWords[] = {
      {"LINEAR", TInterpolationType::Linear},       {"QUADRATIC", TInterpolationType::Quadratic},
      {"CUBIC", TInterpolationType::Cubic},         {"QUARTIC", TInterpolationType::Quartic},
      {"QUINTIC", TInterpolationType::Quintic},     {"SINUSOIDAL", TInterpolationType::Sinusoidal},
      {"EXPONENTIAL", TInterpolationType::Exponential}, {"CIRCULAR", TInterpolationType::Circular},
      {"ELASTIC", TInterpolationType::Elastic},     {"BACK", TInterpolationType::Back},
      {"BOUNCE", TInterpolationType::Bounce}};
  for (const auto& [LWord, LType] : KWords)
    if (AWord == LWord) return LType;
  return TInterpolationType::Linear;  // BEZIER, STEP, HERMITE and the like
}

int64_t ArrayCount(TXMLNode* AArray) {
  if (!AArray || !AArray->HasAttribute("count")) return 0;
  return StrToInt64(Trim(AArray->AttributeNodeText("count")));
}

// Whether a channel's target ("node/sid") names a whole "matrix" element of its node,
// with no member of it selected (".X", "(0)(1)").
bool TargetsAMatrix(const TDAEVisualNode* ANode, std::string_view ATarget) {
  const size_t LSlash = ATarget.find('/');
  if (!ANode || LSlash == std::string_view::npos) return false;
  const std::string_view LSid = ATarget.substr(LSlash + 1);
  if (LSid.find_first_of("/.(") != std::string_view::npos) return false;
  return std::find(ANode->FMatrixSids.begin(), ANode->FMatrixSids.end(), LSid) != ANode->FMatrixSids.end();
}

// Values per key of an output source: its accessor's stride (the schema's default 1).
// The accessor may be left out. A channel aimed at a matrix then reads its values as
// matrices, whatever their number, when they make whole matrices: the keys beyond the
// last one repeat it. For other targets the number of key times of AInput tells a single
// value or a vector per key (one to four values, or six or nine) from a matrix per key,
// and any other output whose values make whole matrices is read as matrices (32 values
// for four times are two). Other outputs give 0.
int64_t OutputStride(TXMLNode* AOutput, TXMLNode* AInput, bool AMatrixTarget) {
  if (TXMLNode* LAccessor =
          dae::FindChildElement(dae::FindChildElement(AOutput, "technique_common"), "accessor"))
    return LAccessor->HasAttribute("stride") ? StrToInt64(Trim(LAccessor->AttributeNodeText("stride"))) : 1;
  const int64_t LValues = ArrayCount(dae::FindChildElement(AOutput, "float_array"));
  const int64_t LKeys = ArrayCount(dae::FindChildElement(AInput, "float_array"));
  if (!AMatrixTarget && LKeys > 0 && LValues % LKeys == 0) {
    const int64_t LPerKey = LValues / LKeys;
    if ((LPerKey >= 1 && LPerKey <= 4) || LPerKey == 6 || LPerKey == 9 || LPerKey == 16) return LPerKey;
  }
  return LValues >= 16 && LValues % 16 == 0 ? 16 : 0;
}

}  // namespace

void TDAEModel::ReadLibraryAnimations(IXMLLibrary_animations_type* ALibrary) {
  TDAEElementScope LScope(this, ALibrary);
  // An animation holding animations stands for them (its own channels are not
  // read), at any depth.
  // Animations need no id: one without gets its place, after its parent's id.
  std::function<void(IXMLAnimation_type*, const std::string&, int)> LRead = [&](IXMLAnimation_type* AAnimation,
                                                                                const std::string& AId, int ADepth) {
    auto LNested = AAnimation->Get_Animation();
    if (LNested->Count() == 0 || ADepth >= KMaxAnimationDepth) {
      ReadAnimation(AAnimation, AId);
      return;
    }
    for (int I = 0, N = LNested->Count(); I < N; ++I) {
      auto LChild = LNested->Items(I);
      const std::string LId = dae::AttributeText(LChild.get(), "id");
      LRead(LChild.get(), LId.empty() ? Format("%s_%d", AId, I) : LId, ADepth + 1);
    }
  };
  // Top-level animations are numbered across the document's libraries.
  auto LAnimations = ALibrary->Get_Animation();
  for (int I = 0, N = LAnimations->Count(); I < N; ++I, ++FAnimationsRead) {
    auto LAnimation = LAnimations->Items(I);
    const std::string LId = dae::AttributeText(LAnimation.get(), "id");
    LRead(LAnimation.get(), LId.empty() ? Format("animation_%d", FAnimationsRead) : LId, 0);
  }
}

TAnimationStageDef* TDAEModel::ReadAnimation(IXMLAnimation_type* AAnimation, const std::string& AId) {
  TDAEElementScope LScope(this, AAnimation);
  auto LOwnStage = std::make_unique<TDAEAnimationStage>(CurrentAnimation());
  LOwnStage->SetId(AId);
  CurrentAnimation()->AddStage(LOwnStage.get());
  TDAEAnimationStage* LStage = LOwnStage.release();

  auto LSources = AAnimation->Get_Source();
  auto LSamplers = AAnimation->Get_Sampler();
  auto LChannels = AAnimation->Get_Channel();
  for (int C = 0, NC = LChannels->Count(); C < NC; ++C) {
    auto LChannel = LChannels->Items(C);
    TDAEElementScope LChannelScope(this, LChannel.get());
    LStage->FChannel = dae::AttributeText(LChannel.get(), "target");
    LStage->FTarget = ChannelTargetNode(LChannel.get());
    std::string LSamplerId = dae::AttributeText(LChannel.get(), "source");
    if (LSamplerId.starts_with("#")) LSamplerId.erase(0, 1);
    IXMLSampler_type* LSampler = nullptr;
    for (int S = 0, NS = LSamplers->Count(); S < NS && !LSampler; ++S)
      if (dae::AttributeText(LSamplers->Items(S).get(), "id") == LSamplerId) LSampler = LSamplers->Items(S).get();
    if (!LSampler) continue;

    IXMLSource_type *LInput = nullptr, *LOutput = nullptr, *LInterpolation = nullptr;
    for (int I = 0, NI = LSampler->Count(); I < NI; ++I) {
      auto LSamplerInput = LSampler->Get_Input(I);
      const std::string LSemantic = dae::AttributeText(LSamplerInput.get(), "semantic");
      IXMLSource_type** LTarget = LSemantic == "INPUT"           ? &LInput
                                  : LSemantic == "OUTPUT"        ? &LOutput
                                  : LSemantic == "INTERPOLATION" ? &LInterpolation
                                                                 : nullptr;
      if (LTarget) *LTarget = dae::FindSourceById(LSources.get(), dae::AttributeText(LSamplerInput.get(), "source"));
    }
    // Tracks animate whole matrices: a channel of single values or vectors (a
    // rotation angle, a translation) is left out rather than read as matrices.
    if (LOutput && OutputStride(LOutput, LInput, TargetsAMatrix(LStage->FTarget, LStage->FChannel)) != 16 &&
        ArrayCount(dae::FindChildElement(LOutput, "float_array")) > 0) {
      if (FSkippedChannels++ == 0) FFirstSkippedChannel = LStage->FChannel;
      continue;
    }

    auto* LInterpolator = new TTransformationInterpolatorDef(LStage);
    LInterpolator->SetId(Format("%s_Interpolator_%d", LStage->Id(), C));
    LStage->AddInterpolator(LInterpolator);
    std::vector<float> LTimes;
    std::vector<TMatrix3D> LMatrices;
    TAnimationKeyInterpolationDynArray LTypes;
    float LDuration = 1;
    if (LInput && LOutput) {
      TXMLNode* LOutputArray = dae::FindChildElement(LOutput, "float_array");
      if (ArrayCount(LOutputArray) > 0)
        LMatrices = StrToMatrix3DArray(NormalizeWhitespace(Trim(dae::NodeText(LOutputArray))));
      TXMLNode* LNames = dae::FindChildElement(LInterpolation, "Name_array");
      if (ArrayCount(LNames) > 0) {
        const std::string LText = NormalizeWhitespace(Trim(dae::NodeText(LNames)));
        size_t I = 0;
        while (I < LText.size()) {
          while (I < LText.size() && LText[I] == ' ') ++I;
          const size_t LStart = I;
          while (I < LText.size() && LText[I] != ' ') ++I;
          if (I > LStart) LTypes.push_back(InterpolationOfWord(std::string_view(LText).substr(LStart, I - LStart)));
        }
      }
      TXMLNode* LInputArray = dae::FindChildElement(LInput, "float_array");
      if (ArrayCount(LInputArray) > 0) {
        LTimes = StrToSingleArray(NormalizeWhitespace(Trim(dae::NodeText(LInputArray))));
        if (!LTimes.empty()) {
          LDuration = LTimes.back();
          // Keys run from 0 to 1 over the duration; an animation of no length has
          // every key at 0.
          const float LScale = LDuration != 0 ? 1 / LDuration : 0;
          for (float& T : LTimes) T *= LScale;
        }
      }
    }
    LInterpolator->AddKeys(LTimes, LMatrices, LTypes);
    LInterpolator->Duration = LDuration;
  }
  return LStage;
}

TDAEVisualNode* TDAEModel::ChannelTargetNode(IXMLChannel_type* AChannel) {
  const std::string LTarget = dae::AttributeText(AChannel, "target");
  if (LTarget.empty()) return nullptr;
  return ResolveNodeReference(LTarget.substr(0, LTarget.find('/')), true);
}

void TDAEModel::ResolveStageReferences(TAnimationDef* AAnimation) {
  if (!AAnimation || !AAnimation->Stages()) return;
  std::vector<TAnimationStageDef*> LUnbound;
  for (TAnimationStageDef* LBase : *AAnimation->Stages()) {
    auto* LStage = dynamic_cast<TDAEAnimationStage*>(LBase);
    if (!LStage || !LStage->FTarget) continue;
    TDAEVisualNode* LNode = LStage->FTarget;
    const bool LJoint = dynamic_cast<TDAEJointNode*>(LNode) != nullptr;
    TCustomDef* LReference = nullptr;
    for (const std::string* LKey : {&LNode->FSid, &LNode->FName, &LNode->FId}) {
      if (LKey->empty()) continue;  // an empty key would find the model itself
      LReference = LJoint ? static_cast<TCustomDef*>(FindJointById(*LKey)) : FindDefById(*LKey);
      if (LReference) break;
    }
    // A plain node stands for what it instances.
    if (!LReference && !LJoint) {
      for (TDAEMesh* LMesh : LNode->FMesh)
        if (!LReference) LReference = LMesh;
      for (TLightDef* LLight : LNode->FLights)
        if (!LReference) LReference = LLight;
      for (TCameraDef* LCamera : LNode->FCameras)
        if (!LReference) LReference = LCamera;
    }
    if (!LReference) {
      if (LJoint) throw Exception(Format("failed to resolve animation stage target reference for #%s", LNode->FId));
      // A node that stands for nothing in the model (a group above the meshes) has
      // nothing to move here.
      Log.d("<WARNING> DAE: animation stage \"%s\" moves node \"%s\", which stands for no definition: dropped",
            LStage->Id(), LNode->FId);
      LUnbound.push_back(LStage);
      continue;
    }
    LStage->SetReference(LReference);
  }
  for (TAnimationStageDef* LStage : LUnbound) AAnimation->Stages()->Remove(LStage);
}

void TDAEModel::ResolveAllStageReferences() {
  if (!Animations()) return;
  for (TAnimationDef* LAnimation : *Animations()) ResolveStageReferences(LAnimation);
}

}  // namespace vantrel
