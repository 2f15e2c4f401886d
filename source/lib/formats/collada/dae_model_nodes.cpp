// The scene graph: every "node" becomes a visual node with its local transformation
// and what it instances; joint nodes (and every node below one) also become joints of
// an armature. Once the scenes are read, node references are resolved into children
// and every instanced mesh, light and camera gets its world transformation.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "lib/formats/collada/dae_model.h"
#include "lib/formats/collada/dae_model_internal.h"
#include "lib/formats/collada/schema_bind.h"
#include "lib/formats/collada/schema_instance.h"
#include "lib/formats/collada/schema_libraries.h"
#include "lib/formats/collada/schema_visual.h"
#include "platform/rtl/paths.h"

namespace vantrel {

namespace {

// Node trees deeper than this are refused instead of exhausting the stack.
constexpr int KMaxNodeDepth = 512;
// Node instancing that would place more nodes than this is refused (a document can
// instance a node twice per level and double the scene with every level).
constexpr int64_t KMaxPlacedNodes = int64_t(1) << 20;

// Documents read for node references (one inside the other) deeper than this are
// refused instead of exhausting the stack.
constexpr int KMaxDocumentDepth = 64;

constexpr float KDegrees = float(M_PI / 180.0);

std::vector<float> TransformNumbers(TXMLNode* AElement, size_t ACount) {
  std::vector<float> LValues = ParseFloatArray(dae::NodeText(AElement), 32);
  if (LValues.size() < ACount)
    throw EDAEError(Format("<%s> holds %d numbers, %d are needed", std::string(AElement->LocalName()),
                           int(LValues.size()), int(ACount)));
  return LValues;
}

// The row-vector matrix of one transformation element, or false for other elements.
bool TransformElement(TXMLNode* AElement, TMatrix3D& AMatrix) {
  const std::string_view LName = AElement->LocalName();
  if (LName == "rotate") {
    const auto V = TransformNumbers(AElement, 4);
    AMatrix = TMatrix3D::CreateRotation(TPoint3D(V[0], V[1], V[2]), V[3] * KDegrees);
  } else if (LName == "translate") {
    const auto V = TransformNumbers(AElement, 3);
    AMatrix = TMatrix3D::CreateTranslation(TPoint3D(V[0], V[1], V[2]));
  } else if (LName == "scale") {
    const auto V = TransformNumbers(AElement, 3);
    AMatrix = TMatrix3D::CreateScaling(TPoint3D(V[0], V[1], V[2]));
  } else if (LName == "matrix") {
    // Written row by row for column vectors; read column by column for row vectors.
    const auto V = TransformNumbers(AElement, 16);
    AMatrix = TMatrix3D::Create(std::span<const float, 16>(V.data(), 16));
  } else if (LName == "lookat") {
    // Eye, point of interest, up: the node stands at the eye looking at the point.
    const auto V = TransformNumbers(AElement, 9);
    AMatrix = TMatrix3D::CreateLookAtRH(TPoint3D(V[0], V[1], V[2]), TPoint3D(V[3], V[4], V[5]),
                                        TPoint3D(V[6], V[7], V[8]))
                  .Inverse();
  } else if (LName == "skew") {
    // Angle, rotation axis, translation axis: points move along the translation
    // axis in proportion to their extent along the rotation axis (across the
    // translation axis), turning the rotation axis by the angle.
    const auto V = TransformNumbers(AElement, 7);
    const TPoint3D T = TPoint3D(V[4], V[5], V[6]).Normalize();
    const TPoint3D A(V[1], V[2], V[3]);
    const float LAlong = A.DotProduct(T);
    const TPoint3D LAcross = A - T * LAlong;
    const float LLength = LAcross.Length();
    AMatrix = TMatrix3D::Identity;
    if (LLength > 0) {
      const TPoint3D U = LAcross * (1 / LLength);
      const float LStart = std::atan2(LAlong, LLength);
      const float S = std::tan(LStart + V[0] * KDegrees) - std::tan(LStart);
      const float LU[3] = {U.X, U.Y, U.Z}, LT[3] = {T.X, T.Y, T.Z};
      for (int R = 0; R < 3; ++R)
        for (int C = 0; C < 3; ++C) AMatrix.m[R][C] += S * LU[R] * LT[C];
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// TDAEVisualNode

TMatrix3D TDAEVisualNode::GetTransformation() const {
  return FParent ? FTransformation * FParent->GetTransformation() : FTransformation;
}

const std::string& TDAEVisualNode::GetSID() const {
  if (!FSid.empty()) return FSid;
  return FName.empty() ? FId : FName;
}

namespace {
// A node's id, name or sid is AIdent.
bool NamedBy(const TDAEVisualNode& ANode, std::string_view AIdent) {
  return ANode.FId == AIdent || ANode.FName == AIdent || ANode.FSid == AIdent;
}

template <std::string TDAEVisualNode::*Field>
TDAEVisualNode* FindDescendant(TDAEVisualNode* ANode, std::string_view AText) {
  std::unordered_set<const TDAEVisualNode*> LVisited;
  return ANode->FindNode(false, [&](const TDAEVisualNode& N) { return N.*Field == AText; }, LVisited);
}

// How messages name a node: its id, else its sid or name.
const std::string& NodeLabel(const TDAEVisualNode& ANode) { return ANode.FId.empty() ? ANode.GetSID() : ANode.FId; }
}  // namespace

TDAEVisualNode* TDAEVisualNode::FindChildNode(std::string_view AIdent) {
  std::unordered_set<const TDAEVisualNode*> LVisited;
  return FindNode(true, [&](const TDAEVisualNode& N) { return NamedBy(N, AIdent); }, LVisited);
}

TDAEVisualNode* TDAEVisualNode::FindChildNodeById(std::string_view AId) {
  return FindDescendant<&TDAEVisualNode::FId>(this, AId);
}
TDAEVisualNode* TDAEVisualNode::FindChildNodeByName(std::string_view AName) {
  return FindDescendant<&TDAEVisualNode::FName>(this, AName);
}
TDAEVisualNode* TDAEVisualNode::FindChildNodeBySid(std::string_view ASid) {
  return FindDescendant<&TDAEVisualNode::FSid>(this, ASid);
}

// ---------------------------------------------------------------------------
// TDAEResolvedNode

TDAEResolvedNode::TDAEResolvedNode(TDAEResolvedNode* AParent, TDAEVisualNode* AResolved)
    : TDAEVisualNode(AParent),
      FResolved(AResolved),
      FWorld(AParent ? AResolved->FTransformation * AParent->GetTransformation() : AResolved->FTransformation) {
  FOwner = AResolved->FOwner;
}

// ---------------------------------------------------------------------------
// Reading nodes and scenes

void TDAEModel::ReadLibraryNodes(IXMLLibrary_nodes_type* ALibrary) {
  TDAEElementScope LScope(this, ALibrary);
  auto LNodes = ALibrary->Get_Node();
  for (int I = 0, N = LNodes->Count(); I < N; ++I) ReadNode(LNodes->Items(I).get(), nullptr, nullptr, 0);
}

void TDAEModel::ReadLibraryVisualScenes(IXMLCOLLADA* ARoot, IXMLLibrary_visual_scenes_type* ALibrary) {
  TDAEElementScope LScope(this, ALibrary);
  auto LScenes = ALibrary->Get_Visual_scene();
  for (int I = 0, N = LScenes->Count(); I < N; ++I) FSceneList.push_back(ReadVisualScene(ARoot, LScenes->Items(I).get()));
}

std::unique_ptr<TDAEVisualScene> TDAEModel::ReadVisualScene(IXMLCOLLADA* ARoot, IXMLVisual_scene_type* AScene) {
  TDAEElementScope LScope(this, AScene);
  auto LScene = std::make_unique<TDAEVisualScene>();
  auto LNodes = AScene->Get_Node();
  LScene->FNodes.resize(size_t(LNodes->Count()));
  for (int I = 0, N = LNodes->Count(); I < N; ++I)
    LScene->FNodes[size_t(I)] = ReadNode(LNodes->Items(I).get(), nullptr, nullptr, 0);
  for (int I = 0, N = LNodes->Count(); I < N; ++I) ReadNodeControllers(ARoot, LNodes->Items(I).get(), 0);
  return LScene;
}

TDAEVisualNode* TDAEModel::RegisterNode(std::unique_ptr<TDAEVisualNode> ANode) {
  ANode->FOwner = this;
  FAllNodes.push_back(std::move(ANode));
  return FAllNodes.back().get();
}

void TDAEModel::KeepJoint(TJointDef* AJoint) { FKeptJoints.emplace_back(AJoint); }

TDAEVisualNode* TDAEModel::ReadNode(IXMLNode_type* ANode, TDAEVisualNode* AParent, TDAEJoint* AParentJoint,
                                    int ADepth) {
  TDAEElementScope LScope(this, ANode);
  if (ADepth >= KMaxNodeDepth) throw EDAEError(Format("nodes nested deeper than %d levels", KMaxNodeDepth));
  const bool LIsJoint =
      UpperCase(dae::AttributeText(ANode, "type")) == "JOINT" || dynamic_cast<TDAEJointNode*>(AParent);
  TDAEVisualNode* V = RegisterNode(LIsJoint ? std::make_unique<TDAEJointNode>(AParent)
                                            : std::make_unique<TDAEVisualNode>(AParent));
  V->FId = dae::AttributeText(ANode, "id");
  V->FName = dae::AttributeText(ANode, "name");
  V->FSid = dae::AttributeText(ANode, "sid");
  if (!V->FId.empty()) FNodeIndex.try_emplace(LowerCase(V->FId), FAllNodes.size() - 1);

  TDAEJoint* LJoint = nullptr;
  if (LIsJoint) {
    if (!AParentJoint || !FCurrentArmature) {
      auto* LArmature = new TArmatureDef(this);
      LArmature->SetId(Format("Armature%d", Armatures() ? Armatures()->Count() + 1 : 1));
      AddArmature(LArmature);
      FCurrentArmature = LArmature;
    }
    LJoint = new TDAEJoint(FCurrentArmature);
    LJoint->SetId(!V->FSid.empty() ? V->FSid : !V->FName.empty() ? V->FName : V->FId);
    if (!AParentJoint) {
      if (!FCurrentArmature->Root())
        FCurrentArmature->SetRoot(LJoint);
      else
        KeepJoint(LJoint);
    } else {
      LJoint->SetParent(AParentJoint);
      if (!AParentJoint->AddJoint(LJoint)) KeepJoint(LJoint);
    }
    static_cast<TDAEJointNode*>(V)->FJoint = LJoint;
  }

  // Instances and the transformation, in one walk over the children.
  V->FTransformation = TMatrix3D::Identity;
  std::vector<XMLPtr<TXMLNode>> LChildNodes;
  TXMLNodeList LChildren = ANode->ChildNodes();
  for (int I = 0, N = LChildren.Count(); I < N; ++I) {
    XMLPtr<TXMLNode> LChild = LChildren[I];
    if (LChild->NodeType() != TNodeType::ntElement) continue;
    const std::string_view LName = LChild->LocalName();
    TMatrix3D LMatrix;
    TDAEElementScope LChildScope(this, LChild.get());
    if (TransformElement(LChild.get(), LMatrix)) {
      // In document order: the first element is the outermost.
      V->FTransformation = LMatrix * V->FTransformation;
      if (LName == "matrix" && LChild->HasAttribute("sid")) V->FMatrixSids.push_back(dae::AttributeText(LChild.get(), "sid"));
    } else if (LName == "instance_geometry") {
      auto* LInstance = static_cast<IXMLInstance_geometry_type*>(LChild.get());
      TDAEMesh* LMesh = FindMesh(LInstance->Get_Url(), true);
      V->FMesh.push_back(LMesh);
      if (LMesh) {
        TXMLNode* LBind = dae::FindChildElement(LInstance, "bind_material");
        ChangeMaterialNames(LMesh, LBind && dae::FindChildElement(LBind, "technique_common")
                                       ? LInstance->Get_Bind_material()->Get_Technique_common().get()
                                       : nullptr);
      }
    } else if (LName == "instance_light" || LName == "instance_camera") {
      std::string LUrl = dae::AttributeText(LChild.get(), "url");
      if (LUrl.starts_with("#")) LUrl.erase(0, 1);
      if (LName == "instance_light")
        V->FLights.push_back(FindLightById(LUrl));
      else
        V->FCameras.push_back(FindCameraById(LUrl));
    } else if (LName == "instance_node") {
      V->FNodeUrls.push_back(dae::AttributeText(LChild.get(), "url"));
    } else if (LName == "node") {
      LChildNodes.push_back(LChild);
    }
  }
  if (LJoint) {
    LJoint->SetTransform(V->FTransformation);
  } else {
    for (TDAEMesh* LMesh : V->FMesh)
      if (LMesh) LMesh->SetTransform(V->FTransformation);
    for (TLightDef* LLight : V->FLights)
      if (LLight) LLight->SetTransform(V->FTransformation);
    for (TCameraDef* LCamera : V->FCameras)
      if (LCamera) LCamera->SetTransform(V->FTransformation);
  }
  V->FChildren.reserve(LChildNodes.size());
  for (const XMLPtr<TXMLNode>& LChild : LChildNodes)
    V->FChildren.push_back(ReadNode(static_cast<IXMLNode_type*>(LChild.get()), V, LJoint, ADepth + 1));
  return V;
}

// ---------------------------------------------------------------------------
// References and world transformations

void TDAEModel::ResolveNodes() {
  const size_t LCount = FAllNodes.size();
  for (size_t I = 0; I < LCount; ++I) {
    TDAEVisualNode* V = FAllNodes[I].get();
    for (const std::string& LUrl : V->FNodeUrls) V->FChildren.push_back(ResolveNodeReference(LUrl, true));
  }
  RefuseNodeLoops();
  // Each placement of a node in a scene (a node referenced twice is placed twice) is one
  // mirror node, which gives the node's meshes, lights and cameras the product of the
  // local transformations up to the scene's root; the last placement visited wins. The
  // mirrors of the path from the root to the placement being visited are kept.
  struct TPlacement {
    TDAEVisualNode* Node;
    size_t Depth;
  };
  std::vector<TPlacement> LWork;
  std::vector<std::unique_ptr<TDAEResolvedNode>> LPath;
  int64_t LPlaced = 0;
  for (const auto& LScene : FSceneList) {
    for (auto It = LScene->FNodes.rbegin(); It != LScene->FNodes.rend(); ++It) LWork.push_back({*It, 0});
    while (!LWork.empty()) {
      const TPlacement P = LWork.back();
      LWork.pop_back();
      if (++LPlaced > KMaxPlacedNodes)
        throw EDAEError(Format("node instances place more than %d nodes", KMaxPlacedNodes));
      LPath.resize(P.Depth);
      LPath.push_back(std::make_unique<TDAEResolvedNode>(LPath.empty() ? nullptr : LPath.back().get(), P.Node));
      const TMatrix3D LWorld = LPath.back()->GetTransformation();
      for (TDAEMesh* LMesh : P.Node->FMesh)
        if (LMesh) LMesh->SetTransform(LWorld);
      if (!dynamic_cast<TDAEJointNode*>(P.Node)) {
        for (TLightDef* LLight : P.Node->FLights)
          if (LLight) LLight->SetTransform(LWorld);
        for (TCameraDef* LCamera : P.Node->FCameras)
          if (LCamera) LCamera->SetTransform(LWorld);
      }
      for (auto It = P.Node->FChildren.rbegin(); It != P.Node->FChildren.rend(); ++It)
        LWork.push_back({*It, P.Depth + 1});
    }
  }
}

void TDAEModel::RefuseNodeLoops() const {
  // Depth first from every node: a child still open further up the path closes a loop.
  enum class TState : uint8_t { Open, Done };
  std::unordered_map<const TDAEVisualNode*, TState> LStates;
  struct TFrame {
    const TDAEVisualNode* Node;
    size_t Next;
  };
  std::vector<TFrame> LPath;
  for (const auto& LStart : FAllNodes) {
    if (!LStates.try_emplace(LStart.get(), TState::Open).second) continue;
    LPath.push_back({LStart.get(), 0});
    while (!LPath.empty()) {
      TFrame& F = LPath.back();
      if (F.Next == F.Node->FChildren.size()) {
        LStates[F.Node] = TState::Done;
        LPath.pop_back();
        continue;
      }
      const TDAEVisualNode* LChild = F.Node->FChildren[F.Next++];
      const auto [It, LNew] = LStates.try_emplace(LChild, TState::Open);
      if (LNew) {
        LPath.push_back({LChild, 0});
      } else if (It->second == TState::Open) {
        std::string LThrough;
        auto LFrame = std::find_if(LPath.begin(), LPath.end(), [&](const TFrame& A) { return A.Node == LChild; });
        for (++LFrame; LFrame != LPath.end(); ++LFrame)
          LThrough += (LThrough.empty() ? " through \"" : ", \"") + NodeLabel(*LFrame->Node) + "\"";
        throw EDAEError(Format("node \"%s\" instances itself%s", NodeLabel(*LChild), LThrough));
      }
    }
  }
}

TDAEVisualNode* TDAEModel::ResolveNodeReference(std::string_view AUrl, bool AThrow) {
  // The first node whose "#" + id, or id, is the URL (letter case ignored).
  size_t LBest = FAllNodes.size();
  const std::string LKey = LowerCase(AUrl);
  if (auto It = FNodeIndex.find(LKey); It != FNodeIndex.end()) LBest = It->second;
  if (LKey.starts_with("#"))
    if (auto It = FNodeIndex.find(LKey.substr(1)); It != FNodeIndex.end()) LBest = std::min(LBest, It->second);
  if (AUrl.empty())
    for (size_t I = 0; I < LBest; ++I)
      if (FAllNodes[I]->FId.empty()) {
        LBest = I;
        break;
      }
  if (LBest < FAllNodes.size()) return FAllNodes[LBest].get();

  const size_t LFilePart = AUrl.find(".dae#");
  if (LFilePart != std::string_view::npos)
    if (TDAEModel* LModel = FileModel(std::string(AUrl.substr(0, LFilePart + 4))))
      return LModel->ResolveNodeReference(AUrl.substr(LFilePart + 4), true);
  if (EndsText("skeleton", AUrl)) return ResolveNodeReference(AUrl.substr(0, AUrl.size() - 8), AThrow);
  if (AThrow) throw EDAEError(Format("Mesh-ID %s nicht gefunden. Datei ist beschädigt.", std::string(AUrl)));
  return nullptr;
}

TDAEModel* TDAEModel::FileModel(const std::string& AFileName) {
  // Files are told apart by the path the file system resolves, not by how a document
  // spells it: "./d.dae" and "../xref/d.dae" may be one file.
  std::string LFound = AFileName;
  const bool LExists = FindExistingFile(ExtractFilePath(Filename), LFound);
  const std::string LKey = dae::CanonicalPath(LExists ? LFound : ExtractFilePath(Filename) + LFound);
  // A document naming its own file (even one read from a stream under a path that
  // names no file) means its own nodes.
  if (LKey == FFileKey) return this;
  if (!LExists) return nullptr;
  // A file still being read further up would load the others again, without end.
  for (TTransformDef* LOwner = GetOwner(); LOwner; LOwner = LOwner->GetOwner())
    if (auto* LModel = dynamic_cast<TDAEModel*>(LOwner); LModel && LModel->FFileKey == LKey)
      throw EDAEError(Format("node references form a cycle through the file \"%s\"", AFileName));
  int LDepth = 0;
  TDAEModel* LRoot = ImportRoot(LDepth);
  // One model per file in the whole import, however many references and documents lead
  // into it, and whether the document naming it was read first or for a reference: a
  // file is known from the moment its reading begins.
  if (auto It = LRoot->FImportModels.find(LKey); It != LRoot->FImportModels.end()) return It->second;
  // Each document read for a reference is read inside the one naming it.
  if (LDepth >= KMaxDocumentDepth)
    throw EDAEError(Format("node references lead through more than %d documents", KMaxDocumentDepth));
  LRoot->FFailedDepth = -1;
  FModels.push_back(std::make_unique<TDAEModel>(this, Package()));
  TDAEModel* LModel = FModels.back().get();
  LModel->FFileKey = LKey;
  LRoot->FImportModels.emplace(LKey, LModel);
  try {
    LModel->LoadFromFile(LFound, TVantrelLoadOptions(LFound, nullptr, nullptr));
  } catch (...) {
    // A document that failed is not kept, nor are those read for it.
    LRoot->ForgetImportModels(*LModel);
    std::erase_if(FModels, [&](const std::unique_ptr<TDAEModel>& M) { return M.get() == LModel; });
    throw;
  }
  return LModel;
}

void TDAEModel::ForgetImportModels(const TDAEModel& AModel) {
  FImportModels.erase(AModel.FFileKey);
  for (const auto& LModel : AModel.FModels) ForgetImportModels(*LModel);
}

TDAEModel* TDAEModel::ImportRoot(int& ADepth) {
  TDAEModel* LRoot = this;
  ADepth = 0;
  for (TTransformDef* LOwner = GetOwner(); LOwner; LOwner = LOwner->GetOwner())
    if (auto* LModel = dynamic_cast<TDAEModel*>(LOwner)) {
      LRoot = LModel;
      ++ADepth;
    }
  return LRoot;
}

TDAEVisualNode* TDAEModel::FindVisualNode(std::string_view AIdent) const {
  // A node an earlier search looked at holds no match below it either.
  std::unordered_set<const TDAEVisualNode*> LVisited;
  for (const auto& LNode : FAllNodes)
    if (TDAEVisualNode* LFound = LNode->FindNode(true, [&](const TDAEVisualNode& N) { return NamedBy(N, AIdent); },
                                                 LVisited))
      return LFound;
  return nullptr;
}

}  // namespace vantrel
