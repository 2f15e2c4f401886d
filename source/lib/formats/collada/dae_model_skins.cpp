// Skin controllers, reached through the nodes that instance them: the skin's joints
// are linked to the joint definitions the node reader made, each linked joint learns
// its inverse bind matrix and the vertices it moves with their weights, and the
// controller joins the armature of its skeleton. The joint list, the weights and the
// bind matrices stay paired throughout: a joint name that finds no joint, or names a
// joint again, takes its weights and bind matrix along.
#include <unordered_map>

#include "lib/formats/collada/dae_model.h"
#include "lib/formats/collada/dae_model_internal.h"
#include "lib/formats/collada/schema_bind.h"
#include "lib/formats/collada/schema_controller.h"
#include "lib/formats/collada/schema_input.h"
#include "lib/formats/collada/schema_instance.h"
#include "lib/formats/collada/schema_libraries.h"
#include "lib/formats/collada/schema_list.h"
#include "lib/formats/collada/schema_source.h"
#include "lib/formats/collada/schema_types.h"
#include "lib/formats/collada/schema_visual.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

// Words separated by white space of any length.
std::vector<std::string> SplitWords(std::string_view AText) {
  // Any byte of value 32 or below counts as a separator, so tabs, line breaks and other control
  // bytes split words just as spaces do. For example, "  a\tbc\n" gives "a" and "bc", and text
  // made only of blanks gives an empty list.
  std::vector<std::string> LWords;
  size_t I = 0;
  while (I < AText.size()) {
    while (I < AText.size() && static_cast<unsigned char>(AText[I]) <= 32) ++I;
    const size_t LStart = I;
    while (I < AText.size() && static_cast<unsigned char>(AText[I]) > 32) ++I;
    if (I > LStart) LWords.emplace_back(AText.substr(LStart, I - LStart));
  }
  return LWords;
}

// The first joint node in and below ANode (depth first), or null.
TDAEJointNode* FirstJointNode(TDAEVisualNode* ANode) {
  // The predicate matches only nodes whose dynamic type is TDAEJointNode, which is why the result
  // can be cast back with static_cast.
  std::unordered_set<const TDAEVisualNode*> LVisited;
  return static_cast<TDAEJointNode*>(
      ANode->FindNode(true, [](const TDAEVisualNode& N) { return dynamic_cast<const TDAEJointNode*>(&N); }, LVisited));
}

}  // namespace

// ---------------------------------------------------------------------------
// Joint references, skins and controllers

void TDAEJointRef::LinkSubJoints(const TDAEController* ACtrl) {
  // The bind pose is applied even without a controller, which gets a null skin. Indices and
  // Weights are filled only when a controller is given; that call throws if this joint's id has no
  // place in the skin's weights.
  ApplyBindPose(ACtrl ? ACtrl->Skin() : nullptr);
  if (ACtrl) ACtrl->GetAffectedJointVerticesAndWeights(this, Indices, Weights);
}

void TDAESkin::LinkJoints(TDAEModel* AModel) {
  if (!AModel) return;
  auto* LController = dynamic_cast<TDAEController*>(Controller());
  // The ids are resolved first. A missing joint leaves with its weights and bind
  // matrix; a joint named again joins its influences to its first place. Then every
  // place left stands for one joint, in the order the joints are linked, so the weights
  // and bind poses stay paired with their joints.
  std::vector<TJointDef*> LJoints;
  std::unordered_map<TJointDef*, size_t> LPlaces;
  // The first unresolved id is only logged. A second one throws with that id's message.
  int LMissing = 0;
  size_t I = 0;
  while (I < FJointIds.size()) {
    TJointDef* LJoint = AModel->FindJointById(FJointIds[I]);
    if (!LJoint) {
      const std::string LMessage =
          Format("DAE file import: skin %s failed to find joint with id %s", Id(), FJointIds[I]);
      if (++LMissing >= 2) throw Exception(LMessage);
      Log.d(LMessage);
      ErasePlace(I);
      continue;
    }
    if (auto It = LPlaces.find(LJoint); It != LPlaces.end()) {
      JoinPlace(I, It->second);
      continue;
    }
    LPlaces.emplace(LJoint, I);
    LJoints.push_back(LJoint);
    ++I;
  }
  for (TJointDef* LJoint : LJoints) {
    // Each joint is linked through a factory that makes a non-standalone TDAEJointRef. Only refs
    // that turn out to be TDAEJointRef learn their bind pose, vertices and weights.
    TJointRefDef* LRef = LinkJoint(LJoint, [](TJointDef* AJoint, TControllerDef* ACtrl, bool AStandalone) {
      return new TDAEJointRef(AJoint, ACtrl, AStandalone);
    });
    if (auto* LDAERef = dynamic_cast<TDAEJointRef*>(LRef)) LDAERef->LinkSubJoints(LController);
  }
}

// FJointIds must hold APlace. Weights and bind poses are erased only where they reach that far, so
// shorter lists are left as they are.
void TDAESkin::ErasePlace(size_t APlace) {
  FJointIds.erase(FJointIds.begin() + std::ptrdiff_t(APlace));
  if (APlace < FWeights.size()) FWeights.erase(FWeights.begin() + std::ptrdiff_t(APlace));
  if (APlace < BindPoses().size()) BindPoses().erase(BindPoses().begin() + std::ptrdiff_t(APlace));
}

void TDAESkin::JoinPlace(size_t APlace, size_t AFirst) {
  Log.d("DAE file import: skin %s names joint %s more than once; its influences are joined, the first bind matrix "
        "is kept",
        Id(), FJointIds[APlace]);
  // Influences are merged only when both places have a weight list; otherwise the duplicate is
  // simply erased. For example, first [(v3, 0.2)] and duplicate [(v3, 0.1), (v7, 0.5)] become
  // [(v3, 0.3), (v7, 0.5)]. A summed entry keeps the weight index of the first.
  if (APlace < FWeights.size() && AFirst < FWeights.size()) {
    // A vertex both places move keeps one influence of the summed weight.
    std::vector<TDAEVertexWeight>& LFirst = FWeights[AFirst];
    std::unordered_map<int32_t, size_t> LByVertex;
    for (size_t K = 0; K < LFirst.size(); ++K) LByVertex.emplace(LFirst[K].vertex_index, K);
    for (const TDAEVertexWeight& W : FWeights[APlace]) {
      if (auto It = LByVertex.find(W.vertex_index); It != LByVertex.end()) {
        LFirst[It->second].weight += W.weight;
      } else {
        LByVertex.emplace(W.vertex_index, LFirst.size());
        LFirst.push_back(W);
      }
    }
  }
  ErasePlace(APlace);
}

// Only the ids and weight lists are cleared; the bind poses and the bind shape matrix stay.
void TDAESkin::Cleanup() {
  FWeights.clear();
  FJointIds.clear();
}

int TDAEController::GetJointIndexById(std::string_view AId) const {
  // An empty id or a controller without a skin gives -1, just as an unknown id may.
  if (AId.empty() || !Skin()) return -1;
  return Skin()->GetJointIndex(AId);
}

void TDAEController::GetAffectedJointVerticesAndWeights(const TJointRefDef* AJoint, std::vector<int32_t>& AVertices,
                                                        std::vector<float>& AWeights) const {
  // The outputs are cleared before any check, so they are left empty whenever this throws.
  AVertices.clear();
  AWeights.clear();
  if (!AJoint) throw Exception("failed to get affected vertices and weights - joint not assigned");
  auto* LSkin = dynamic_cast<const TDAESkin*>(Skin());
  if (!LSkin) throw Exception("failed to get affected vertices and weights - armature not assigned");
  const int LIndex = GetJointIndexById(AJoint->Id());
  if (LIndex < 0) throw Exception(Format("joint index for %s not found", AJoint->Id()));
  if (size_t(LIndex) >= LSkin->FWeights.size()) throw Exception("invalid weights array joint index");
  // The joint's index in the skin selects its list, which ReadSkin filled from the skin's vertex
  // weights and JoinPlace may have merged. The entries are split into two parallel arrays in the
  // same order.
  const auto& LList = LSkin->FWeights[size_t(LIndex)];
  AVertices.reserve(LList.size());
  AWeights.reserve(LList.size());
  for (const TDAEVertexWeight& W : LList) {
    AVertices.push_back(W.vertex_index);
    AWeights.push_back(W.weight);
  }
}

void TDAEController::LoadJoints(TDAEModel* AModel, TDAEVisualNode* AArmatureNode) {
  // The armature node is kept even when the call returns early for lack of a skin or model.
  FArmatureNode = AArmatureNode;
  auto* LSkin = dynamic_cast<TDAESkin*>(Skin());
  if (!AArmatureNode || !LSkin || !AModel) return;
  // FJointNodes runs parallel to the joint ids, one node per id.
  FJointNodes.assign(LSkin->FJointIds.size(), nullptr);
  TModelDef* LTargetModel = Target() ? Target()->GetModel() : nullptr;
  if (!LTargetModel) LTargetModel = AModel;
  for (size_t I = 0; I < LSkin->FJointIds.size(); ++I) {
    const std::string& LId = LSkin->FJointIds[I];
    auto* LNode = dynamic_cast<TDAEJointNode*>(AModel->FindVisualNode(LId));
    if (!LNode) {
      // An id that names no visual node is accepted only when it equals the skin's own id and the
      // armature node is a joint node.
      LNode = LSkin->Id() == LId ? dynamic_cast<TDAEJointNode*>(FArmatureNode) : nullptr;
      if (!LNode) throw Exception(Format("joint #%d with id=%s not found", int(I), LId));
    }
    FJointNodes[I] = LNode;
    // A joint found by the skin's id is linked with the default ref. Otherwise the joint is looked
    // up by the node's FId and linked with a TDAEJointRef factory; if neither is found, the call
    // throws.
    if (TJointDef* LJoint = LTargetModel->FindJointById(LId)) {
      LSkin->LinkJoint(LJoint);
      continue;
    }
    TJointDef* LJoint = LTargetModel->FindJointById(LNode->FId);
    if (!LJoint) throw Exception(Format("joint %s|%s not found in model", LId, LNode->FId));
    LSkin->LinkJoint(LJoint, [](TJointDef* AJoint, TControllerDef* ACtrl, bool AStandalone) {
      return new TDAEJointRef(AJoint, ACtrl, AStandalone);
    });
  }
}

// ---------------------------------------------------------------------------
// Reading

void TDAEModel::ReadNodeControllers(IXMLCOLLADA* ARoot, IXMLNode_type* ANode, int ADepth) {
  TDAEElementScope LScope(this, ANode);
  TDAEVisualNode* LVisual = ResolveNodeReference(dae::AttributeText(ANode, "id"), true);
  if (!LVisual) throw Exception(Format("node %s not found - dae file corrupted", dae::AttributeText(ANode, "id")));
  auto LChildren = ANode->Get_Node();
  // Child nodes are read before this node's own instances, so controllers below are linked first.
  // ADepth is only passed down.
  for (int I = 0, N = LChildren->Count(); I < N; ++I) ReadNodeControllers(ARoot, LChildren->Items(I).get(), ADepth + 1);

  auto LInstances = ANode->Get_Instance_controller();
  for (int I = 0, N = LInstances->Count(); I < N; ++I) {
    auto LInstance = LInstances->Items(I);
    TDAEElementScope LInstanceScope(this, LInstance.get());
    const std::string LUrl = LInstance->Get_Url();
    // The first controller of the document's libraries that the URL names by its id
    // or its name.
    IXMLController_type* LElement = nullptr;
    // Both loops stop at the first match, so an earlier library wins when ids or names repeat.
    for (size_t L = 0; L < FControllerLibraries.size() && !LElement; ++L) {
      auto LList = FControllerLibraries[L]->Get_Controller();
      for (int C = 0, NC = LList->Count(); C < NC && !LElement; ++C) {
        auto LCandidate = LList->Items(C);
        if (SameText("#" + dae::AttributeText(LCandidate.get(), "id"), LUrl) ||
            SameText("#" + dae::AttributeText(LCandidate.get(), "name"), LUrl))
          LElement = LCandidate.get();
      }
    }
    if (!LElement)
      throw Exception(Format("failed to load controller instance - controller template %s not found", LUrl));
    // The typed bind_material getters are used only after the raw child lookups confirm both
    // elements exist. Without them, the bindings stay null.
    TXMLNode* LBind = dae::FindChildElement(LInstance.get(), "bind_material");
    IXMLBind_material_type_technique_common* LBindings =
        LBind && dae::FindChildElement(LBind, "technique_common")
            ? LInstance->Get_Bind_material()->Get_Technique_common().get()
            : nullptr;

    // A morph controller: its base mesh is shown as it stands (targets are not read).
    if (!dae::FindChildElement(LElement, "skin") && dae::FindChildElement(LElement, "morph")) {
      // The base mesh is appended to the node for each instance, and its material names are
      // changed by this instance's bindings.
      TDAEElementScope LMorphScope(this, LElement);
      TDAEMesh* LBase = FindMesh(LElement->Get_Morph()->Get_Source(), true);
      Log.d("<WARNING> DAE: morph controller \"%s\" shows its base mesh \"%s\"", LElement->Get_Id(), LBase->Id());
      ChangeMaterialNames(LBase, LBindings);
      LVisual->FMesh.push_back(LBase);
      continue;
    }

    // One definition per controller, however many nodes instance it: the bind shape
    // is applied to its mesh once.
    TDAEController* LController = nullptr;
    bool LNew = false;
    // The cache is keyed by the controller element, so later instances reuse the definition that
    // ReadController made and linked.
    if (auto It = FReadControllers.find(LElement); It != FReadControllers.end()) {
      LController = It->second;
    } else {
      LController = ReadController(LElement);
      FReadControllers.emplace(LElement, LController);
      LNew = true;
    }
    auto* LTarget = dynamic_cast<TDAEMesh*>(LController->Target());
    if (!LTarget) throw EDAEError(Format("the skin of controller \"%s\" names no mesh", LController->Id()));
    ChangeMaterialNames(LTarget, LBindings);
    // Every cached controller got its skin from ReadSkin, which always creates a TDAESkin.
    auto* LSkin = static_cast<TDAESkin*>(LController->Skin());
    if (LNew) LTarget->SetTransform(LTarget->Transform() * LSkin->BindShapeMatrix);
    LSkin->LinkJoints(this);

    // Skeleton roots. Without any, the root of the armature the skin's joints belong to.
    std::vector<TJointDef*> LRoots;
    auto LSkeletons = LInstance->Get_Skeleton();
    for (int S = 0, NS = LSkeletons->Count(); S < NS; ++S) {
      const std::string LSkeletonUrl = Trim(LSkeletons->Items(S));
      TDAEVisualNode* LNode = ResolveNodeReference(LSkeletonUrl, true);
      if (!LNode) throw Exception(Format("failed to find skeleton joint node: %s", LSkeletonUrl));
      // A skeleton may name the armature's node above its joints.
      if (!dynamic_cast<TDAEJointNode*>(LNode))
        if (TDAEJointNode* LJointNode = FirstJointNode(LNode)) LNode = LJointNode;
      // Skeleton joints are matched by the node's sid, not its id.
      const std::string& LJointId = LNode->FSid;
      TJointDef* LJoint = nullptr;
      // A joint the skin already links reuses its ref. Any other joint gets a new standalone ref
      // owned by the skeleton list.
      if (TJointRefDef* LRef = LSkin->GetJointRef(LJointId)) {
        LJoint = LRef->Joint();
        LSkin->AddSkeleton(LRef);
      } else {
        LJoint = dynamic_cast<TDAEJoint*>(FindJointById(LJointId));
        if (!LJoint) throw Exception(Format("failed to find skeleton joint: %s", LJointId));
        LSkin->AddSkeleton(new TDAEJointRef(LJoint, LController, true));
      }
      LRoots.push_back(LJoint);
    }
    // The fallback applies only when the instance names no skeleton at all; it uses the armature
    // of the first linked joint.
    if (LSkeletons->Count() == 0 && LSkin->LinkedJoints().Count() > 0) {
      TJointDef* LJoint = LSkin->LinkedJoints().Items(0)->Joint();
      TArmatureDef* LArmature = LJoint ? GetArmatureBySkeleton(LJoint) : nullptr;
      if (LArmature && LArmature->Root()) LRoots.push_back(LArmature->Root());
    }
    for (TJointDef* LJoint : LRoots) {
      TArmatureDef* LArmature = GetArmatureBySkeleton(LJoint);
      if (!LArmature) throw Exception("failed to link controller instance with armature - armature not found");
      // Each root's armature receives the controller, so two roots in different armatures register
      // it twice.
      LArmature->AddController(LController);
    }
  }
}

TDAEController* TDAEModel::ReadController(IXMLController_type* AController) {
  TDAEElementScope LScope(this, AController);
  const std::string LId = AController->Get_Id();
  // Only skin controllers are read here; a morph never reaches this point.
  if (!dae::FindChildElement(AController, "skin"))
    throw EDAEError(Format("controller \"%s\" holds no skin", LId));
  auto LSkinElement = AController->Get_Skin();
  TTransformDef* LTarget = FindChildById(LSkinElement->Get_Source(), true);
  auto* LController = new TDAEController(LTarget);
  LController->SetId(LId);
  // The controller is registered with the model before its skin is read, so it stays registered
  // even if reading the skin throws.
  AddController(LController);
  const std::string LName = AController->Get_Name();
  // The armature label falls back to the controller id when the name is empty.
  LController->FArmature = LName.empty() ? LId : LName;
  ReadSkin(LController, LSkinElement.get());
  static_cast<TDAESkin*>(LController->Skin())->LinkJoints(this);
  return LController;
}

TDAESkin* TDAEModel::ReadSkin(TDAEController* AController, IXMLSkin_type* ASkin) {
  TDAEElementScope LScope(this, ASkin);
  auto* LSkin = new TDAESkin(AController);
  AController->SetSkin(LSkin);
  LSkin->FSource = ASkin->Get_Source();
  // For example, a skin of source "#body" gets the id "#body_skin".
  LSkin->SetId(LSkin->FSource + "_skin");

  TMatrix3D LBindShape;  // zeros: numbers missing from the text stay 0
  StrToMatrix3D(NormalizeWhitespace(dae::NodeText(dae::FindChildElement(ASkin, "bind_shape_matrix"))), LBindShape);
  // The parsed matrix is stored transposed, and it is later multiplied onto the target mesh's
  // transform.
  LSkin->BindShapeMatrix = LBindShape.Transpose();

  auto LSources = ASkin->Get_SourceList();
  auto LJointInputs = ASkin->Get_Joints()->Get_Input();
  for (int I = 0, N = LJointInputs->Count(); I < N; ++I) {
    auto LInput = LJointInputs->Items(I);
    TDAEElementScope LInputScope(this, LInput.get());
    const std::string LSemantic = UpperCase(LInput->Get_Semantic());
    // Semantics are compared upper-cased here, while the vertex_weights inputs below must match
    // exactly. Inputs with other semantics are ignored.
    if (LSemantic != "JOINT" && LSemantic != "INV_BIND_MATRIX") continue;
    IXMLSource_type* LSource = dae::FindSourceById(LSources.get(), LInput->Get_Source());
    if (!LSource) throw EDAEError(Format("source \"%s\" of input %s not found", LInput->Get_Source(), LSemantic));
    TDAEElementScope LSourceScope(this, LSource);
    if (LSemantic == "JOINT") {
      // Names are separated by any white space (pretty-printed lists included).
      for (const char* LArray : {"Name_array", "IDREF_array", "SIDREF_array", "token_array"}) {
        // The first array type present with a count attribute supplies the names. If none
        // qualifies, the ids stay empty and the check after the loop throws.
        TXMLNode* LNames = dae::FindChildElement(LSource, LArray);
        if (!LNames || !LNames->HasAttribute("count")) continue;
        LSkin->FJointIds = SplitWords(dae::NodeText(LNames));
        break;
      }
      // One weight list per joint id, so the places of ids and weights line up.
      LSkin->FWeights.assign(LSkin->FJointIds.size(), {});
    } else {
      // The matrices are not checked against the joint count; ErasePlace tolerates a shorter list.
      LSkin->BindPoses() = StrToMatrix3DArray(NormalizeWhitespace(Trim(dae::NodeText(
          dae::FindChildElement(LSource, "float_array")))));
    }
  }

  if (LSkin->FWeights.empty()) throw Exception("failed to read joint-vertex-weight list - joints not defined");
  auto LVertexWeights = ASkin->Get_Vertex_weights();
  TDAEElementScope LWeightsScope(this, LVertexWeights.get());
  // Each influence is one index group; JOINT and WEIGHT find theirs by offset.
  int LJointOffset = -1, LWeightOffset = -1, LStride = 0;
  // The stride is the largest offset plus one. For example, JOINT at offset 0 and WEIGHT at offset
  // 1 give a stride of 2. Then vcount "2" with v "0 3 1 4" gives vertex 0 joint 0 with weight
  // index 3 and joint 1 with weight index 4.
  std::vector<float> LWeightList;
  auto LInputs = LVertexWeights->Get_Input();
  for (int I = 0, N = LInputs->Count(); I < N; ++I) {
    auto LInput = LInputs->Items(I);
    TDAEElementScope LInputScope(this, LInput.get());
    const std::string LSemantic = LInput->Get_Semantic();
    const int LOffset = dae::InputOffset(LInput.get());
    LStride = std::max(LStride, LOffset + 1);
    if (LSemantic == "JOINT") {
      LJointOffset = LOffset;
    } else if (LSemantic == "WEIGHT") {
      LWeightOffset = LOffset;
      IXMLSource_type* LSource = dae::FindSourceById(LSources.get(), LInput->Get_Source());
      if (!LSource) throw EDAEError(Format("source \"%s\" of input WEIGHT not found", LInput->Get_Source()));
      auto LArray = LSource->Get_Float_array();
      LWeightList = StrToSingleArray(NormalizeWhitespace(Trim(dae::NodeText(LArray.get()))));
      // Without a count attribute the parsed length is taken as the count, so only a declared
      // count can fail this check.
      const int64_t LCount = LArray->HasAttribute("count") ? LArray->Get_Count() : int64_t(LWeightList.size());
      if (int64_t(LWeightList.size()) != LCount)
        throw Exception(Format("float_array value of \"%s\" contains not the correct number of elements (%d found, "
                               "but %d expected)",
                               LInput->Get_Source(), int(LWeightList.size()), LCount));
    }
  }
  if (LJointOffset < 0) throw EDAEError("<vertex_weights> has no JOINT input");
  const std::vector<int32_t> LVCount = StrToIntegerArray(NormalizeWhitespace(LVertexWeights->Get_Vcount()));
  const std::vector<int32_t> LV = StrToIntegerArray(NormalizeWhitespace(LVertexWeights->Get_V()));
  size_t P = 0;
  for (size_t LVertex = 0; LVertex < LVCount.size(); ++LVertex) {
    if (LVCount[LVertex] < 0) throw EDAEError(Format("<vcount> holds the influence count %d", LVCount[LVertex]));
    // P runs through v across all vertices, advancing one stride per influence. The skip at -1
    // still advances it through the loop increment.
    for (int32_t K = 0; K < LVCount[LVertex]; ++K, P += size_t(LStride)) {
      if (P + size_t(LStride) > LV.size())
        throw EDAEError(Format("<v> holds %d indices, fewer than <vcount> needs", int(LV.size())));
      const int32_t J = LV[P + size_t(LJointOffset)];
      // Without a WEIGHT input, every influence gets index 0 and weight 0.
      const int32_t W = LWeightOffset >= 0 ? LV[P + size_t(LWeightOffset)] : 0;
      if (J == -1) continue;  // an influence of the bind shape itself
      if (J < 0 || size_t(J) >= LSkin->FWeights.size())
        throw EDAEError(Format("joint index %d out of range: the skin has %d joints", J,
                               int(LSkin->FWeights.size())));
      if (!LWeightList.empty() && (W < 0 || size_t(W) >= LWeightList.size()))
        throw EDAEError(Format("weight index %d out of range: the skin has %d weights", W, int(LWeightList.size())));
      // Each entry records the vertex number taken from its position in vcount, the weight index
      // and the weight value.
      LSkin->FWeights[size_t(J)].push_back(
          {int32_t(LVertex), W, LWeightList.empty() ? 0.0f : LWeightList[size_t(W)]});
    }
  }
  return LSkin;
}

}  // namespace vantrel
