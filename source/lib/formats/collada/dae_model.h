// The COLLADA importer: a model definition that fills itself from a COLLADA document.
// A document is opened through the typed bindings and its libraries are read in a
// fixed order (lights, cameras, images, effects, materials, geometries, nodes, visual
// scenes with the controllers their nodes instance, animations), each step relying on
// the ones before it. Once read, the model is an ordinary model definition; the
// importer's own tables (images, effects, visual nodes, scenes, sub-models of other
// files) live on until it is freed.
//
// Errors keep the reader's message and class, and gain the file and the element being
// read when they leave the import: "<message> [file "a.dae", element
// /COLLADA/library_geometries/geometry[@id='box']/mesh/triangles]".
#pragma once

#include <array>
#include <exception>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/defs/def_types.h"
#include "lib/formats/collada/interfaces.h"

namespace vantrel {

class TStream;
class TDAEModel;
class TDAEController;
class TDAEJoint;

// References the document makes that cannot be resolved.
class EDAEError : public Exception {
 public:
  using Exception::Exception;
};

enum class TDAEExporter : uint8_t { ThreeDStudioMax, Maya, Unknown };
enum class TDAEUpAxisType : uint8_t { X, Y, Z };
enum class TVEPhongMapMode : uint8_t {
  Emission, Ambient, Diffuse, Specular, Shininess, Reflective, Reflectivity, Transparent, Transparency,
  Displacement
};
enum class TSourceMode : uint8_t { Vertex, Normal, BiNormal, Tangent, TexCoord, Color };

const TEnumTypeInfo* GetTypeInfo(const TDAEExporter*);
const TEnumTypeInfo* GetTypeInfo(const TVEPhongMapMode*);
const TEnumTypeInfo* GetTypeInfo(const TSourceMode*);

// One "source" of a geometry: its numbers, the accessor's stride and parameter names.
struct TDAEVertexSource {
  std::string Id;
  std::vector<float> Data;
  int32_t Stride = 0;
  std::vector<std::string> Params;
  // Two parameters named S and T (either order, any letter case).
  bool ConvertToUVCoordinates() const;
};

// Where one kind of vertex value comes from: a source and the position of its index
// within each index group. Texture coordinates and colours hold one entry per set.
struct TSourceSemantic {
  bool FUsed = false;
  const TDAEVertexSource* FSource = nullptr;
  int32_t FOffset = 0;
  int32_t FSetId = -1;
  std::vector<TSourceSemantic> FMultiple;
};
using TSourceSemantics = std::array<TSourceSemantic, 6>;  // by TSourceMode

// A parameter of an effect's profile and what it refers to.
struct TDAESurface {
  std::string FID;
  std::string FSource;
};

// One joint influence of a skin.
struct TDAEVertexWeight {
  int32_t vertex_index = 0;
  int32_t weight_index = 0;
  float weight = 0;
};

class TDAEMesh : public TMeshDef {
  VANTREL_DEF_CLASS(TDAEMesh)
 public:
  using TMeshDef::TMeshDef;
  const char* UnitName() const override { return "Vantrel.DAE.Model"; }
  // The geometry's "name".
  const std::string& Name() const { return FName; }
  void SetName(std::string AValue) { FName = std::move(AValue); }

 private:
  std::string FName;
};

class TDAEVertexGroup : public TVertexGroupDef {
  VANTREL_DEF_CLASS(TDAEVertexGroup)
 public:
  using TVertexGroupDef::TVertexGroupDef;
  const char* UnitName() const override { return "Vantrel.DAE.Model"; }
  const std::string& Name() const { return FName; }
  void SetName(std::string AValue) { FName = std::move(AValue); }
  // Written as the engine's vertex group, which model files read back.
  std::unique_ptr<TJSONObject> ToJSON() const override;

 private:
  std::string FName;
};

// One image of the document. A texture asset the importer made itself (no package)
// belongs to the model, whatever textures use it.
struct TDAETexture {
  std::string FId;
  std::string FName;
  TObject* FAsset = nullptr;
  bool FIsAssetOwner = false;
};

// One effect of the document: its kind and a colour and texture per map.
struct TVEEffect {
  struct TMap {
    TDAETexture* Texture = nullptr;
    TAlphaColorF Color{0, 0, 0, 0};
  };
  std::string FId;  // "#" followed by the effect's id
  TMaterialDefKind FKind = TMaterialDefKind::mkDefault;
  std::array<TMap, 10> FMaps;  // by TVEPhongMapMode
  TMap& Map(TVEPhongMapMode AMode) { return FMaps[size_t(AMode)]; }
};

// ---------------------------------------------------------------------------
// The scene graph as the document has it: one visual node per "node" element.

class TDAEVisualNode {
 public:
  explicit TDAEVisualNode(TDAEVisualNode* AParent) : FParent(AParent) {}
  virtual ~TDAEVisualNode() = default;
  TDAEVisualNode(const TDAEVisualNode&) = delete;
  TDAEVisualNode& operator=(const TDAEVisualNode&) = delete;

  // The node's world transformation in the document's node tree.
  virtual TMatrix3D GetTransformation() const;
  // The sid, else the name, else the id.
  const std::string& GetSID() const;
  // This node or the first descendant (depth first) whose id, name or sid is AIdent.
  TDAEVisualNode* FindChildNode(std::string_view AIdent);
  // The first descendant (not this node) whose id, name or sid is the text.
  TDAEVisualNode* FindChildNodeById(std::string_view AId);
  TDAEVisualNode* FindChildNodeByName(std::string_view AName);
  TDAEVisualNode* FindChildNodeBySid(std::string_view ASid);
  // This node (with AWithSelf) or the first of its descendants that AMatch accepts: depth
  // first, a node before its children, children in order. A node that several places
  // instance is looked at once; searches for one thing may share AVisited (the nodes
  // looked at so far) and then skip what an earlier one looked at in vain.
  template <class TMatch>
  TDAEVisualNode* FindNode(bool AWithSelf, TMatch&& AMatch, std::unordered_set<const TDAEVisualNode*>& AVisited);

  TMatrix3D FTransformation = TMatrix3D::Identity;
  std::vector<TDAEMesh*> FMesh;         // per "instance_geometry"; null where unresolved
  std::vector<TLightDef*> FLights;      // per "instance_light"; null where not imported
  std::vector<TCameraDef*> FCameras;    // per "instance_camera"; null where not imported
  std::vector<TDAEVisualNode*> FChildren;  // "node" children, then the nodes "instance_node" names
  std::string FId, FName, FSid;
  std::vector<std::string> FNodeUrls;  // the "url" of each "instance_node", as written
  std::vector<std::string> FMatrixSids;  // the "sid" of each "matrix" element (animation targets)
  TDAEModel* FOwner = nullptr;
  TDAEVisualNode* FParent;
};

// A visual node that stands for a joint.
class TDAEJointNode : public TDAEVisualNode {
 public:
  using TDAEVisualNode::TDAEVisualNode;
  // The joint definition made for the node.
  TDAEJoint* FJoint = nullptr;
};

// One placement of a visual node in a scene: the mirror of FResolved under the placement
// of its parent mirror (a node instanced from two places has two mirrors with different
// parent chains). Mirrors live while their placement is walked: their transformation is
// taken once, when they are made.
class TDAEResolvedNode : public TDAEVisualNode {
 public:
  TDAEResolvedNode(TDAEResolvedNode* AParent, TDAEVisualNode* AResolved);
  // The local transformation of the resolved node under the parent's placement.
  TMatrix3D GetTransformation() const override { return FWorld; }

  TDAEVisualNode* FResolved;

 private:
  TMatrix3D FWorld;
};

template <class TMatch>
TDAEVisualNode* TDAEVisualNode::FindNode(bool AWithSelf, TMatch&& AMatch,
                                         std::unordered_set<const TDAEVisualNode*>& AVisited) {
  std::vector<TDAEVisualNode*> LWork;
  auto PushChildren = [&](const TDAEVisualNode* ANode) {
    LWork.insert(LWork.end(), ANode->FChildren.rbegin(), ANode->FChildren.rend());
  };
  if (AWithSelf)
    LWork.push_back(this);
  else
    PushChildren(this);
  while (!LWork.empty()) {
    TDAEVisualNode* LNode = LWork.back();
    LWork.pop_back();
    if (!AVisited.insert(LNode).second) continue;
    if (AMatch(*LNode)) return LNode;
    PushChildren(LNode);
  }
  return nullptr;
}

struct TDAEVisualScene {
  std::vector<TDAEVisualNode*> FNodes;
};

// ---------------------------------------------------------------------------
// Joints, skins and controllers.

class TDAEJoint : public TJointDef {
  VANTREL_DEF_CLASS(TDAEJoint)
 public:
  using TJointDef::TJointDef;
  const char* UnitName() const override { return "Vantrel.DAE.Model"; }
};

class TDAEJointRef : public TJointRefDef {
  VANTREL_DEF_CLASS(TDAEJointRef)
 public:
  using TJointRefDef::TJointRefDef;
  const char* UnitName() const override { return "Vantrel.DAE.Model"; }
  // The skin's bind pose at this reference's place, and the vertices and weights the
  // joint moves.
  void LinkSubJoints(const TDAEController* ACtrl);
};

class TDAESkin : public TSkinDef {
  VANTREL_DEF_CLASS(TDAESkin)
 public:
  using TSkinDef::TSkinDef;
  const char* UnitName() const override { return "Vantrel.DAE.Model"; }

  // Links every joint id to a joint definition of AModel. An id without joint is
  // dropped (the second one fails); a joint named twice keeps one place, which holds
  // the influences of both and the first bind matrix.
  void LinkJoints(TDAEModel* AModel);
  void Cleanup();

  std::string FSource;  // the skin's "source" (the mesh), as written
  // Per joint of FJointIds: the vertices it moves and with which weights. Both keep
  // the document's joint positions, as the bind poses do.
  std::vector<std::vector<TDAEVertexWeight>> FWeights;
  std::vector<std::string> FJointIds;

 private:
  // Removes a joint place: its id, weights and bind pose.
  void ErasePlace(size_t APlace);
  // Moves the influences of APlace to the earlier place AFirst of the same joint.
  void JoinPlace(size_t APlace, size_t AFirst);
};

class TDAEController : public TControllerDef {
  VANTREL_DEF_CLASS(TDAEController)
 public:
  using TControllerDef::TControllerDef;
  const char* UnitName() const override { return "Vantrel.DAE.Model"; }

  // The position of the linked reference of that id; -1 for none, an empty id or no skin.
  int GetJointIndexById(std::string_view AId) const;
  void GetAffectedJointVerticesAndWeights(const TJointRefDef* AJoint, std::vector<int32_t>& AVertices,
                                          std::vector<float>& AWeights) const;
  // Relinks the skin through the joint nodes of AModel below AArmatureNode.
  void LoadJoints(TDAEModel* AModel, TDAEVisualNode* AArmatureNode);

  std::string FArmature;  // the controller's name, else its id
  TDAEVisualNode* FArmatureNode = nullptr;
  std::vector<TDAEJointNode*> FJointNodes;
};

class TDAEAnimationStage : public TAnimationStageDef {
  VANTREL_DEF_CLASS(TDAEAnimationStage)
 public:
  using TAnimationStageDef::TAnimationStageDef;
  const char* UnitName() const override { return "Vantrel.DAE.Model"; }
  std::string FChannel;              // the target of the stage's last channel
  TDAEVisualNode* FTarget = nullptr;  // the node it names; not owned
};

// ---------------------------------------------------------------------------

class TDAEModel : public TModelDef {
  VANTREL_DEF_CLASS(TDAEModel)
 public:
  explicit TDAEModel(TMeshDef* AOwner = nullptr, TObject* APackage = nullptr);
  ~TDAEModel() override;
  const char* UnitName() const override { return "Vantrel.DAE.Model"; }

  TDAEExporter Exporter() const { return FExporter; }
  TDAEUpAxisType UpAxis() const { return FUpAxis; }
  const std::vector<std::unique_ptr<TDAETexture>>& ImageList() const { return FImageList; }
  const std::vector<std::unique_ptr<TVEEffect>>& Effects() const { return FEffects; }
  const std::vector<std::unique_ptr<TDAEVisualNode>>& AllNodes() const { return FAllNodes; }
  const std::vector<std::unique_ptr<TDAEVisualScene>>& SceneList() const { return FSceneList; }
  const std::vector<std::unique_ptr<TDAEModel>>& Models() const { return FModels; }
  TMaterialDef* DefaultMaterial() const { return FDefaultMaterial; }

  // Builds the vertex cache of one primitive element from its inputs and the mesh's
  // vertex inputs.
  virtual std::unique_ptr<TVertexCache> CreateVertexCache(const TSourceSemantics& AVertexInputs,
                                                          const TSourceSemantics& APrimitiveInputs);
  // The mesh of an instance URL ("#id" or "id", letter case ignored).
  virtual TDAEMesh* FindMesh(std::string_view AId, bool AThrowException) const;
  // Reads one document into this (empty) model. APath names it: the animation it
  // holds, relative image paths and references into other files go by it.
  virtual void LoadFromStream(TStream& AStream, const std::string& APath, const TVantrelLoadOptions& AOpts);
  virtual void LoadFromFile(const std::string& AFileName, const TVantrelLoadOptions& AOpts);
  // Reads the animations of a further document into a new animation named after
  // AFileName (its file name with extension).
  virtual TAnimationDef* AddAnimationFromStream(TStream& AStream, const std::string& AFileName);

  // Lookups shared by the readers.
  TDAETexture* FindTexture(std::string_view AName) const;
  TVEEffect* FindEffect(std::string_view AUrl) const;
  TDAEVisualNode* ResolveNodeReference(std::string_view AUrl, bool AThrow);
  TDAEVisualNode* FindVisualNode(std::string_view AIdent) const;
  // Binds the material references of AMesh (and its descendants) as a node's
  // "bind_material" technique says; null ABindings means no binding at all.
  void ChangeMaterialNames(TDAEMesh* AMesh, IXMLBind_material_type_technique_common* ABindings);

  // The element being read, for error messages (kept by the readers).
  TXMLNode* CurrentElement() const { return FCurrentElement; }

 private:
  friend class TDAEElementScope;
  friend class TDAESkin;
  friend class TDAEController;

  void ReadDocument(IXMLCOLLADA* ARoot, const std::string& APath, const TVantrelLoadOptions& AOpts);
  void ReadAsset(IXMLAsset_type* AAsset);
  std::string AnimationName(const std::string& APath) const;
  // Gives a failure the file and element it happened in, then lets it go on.
  [[noreturn]] void RethrowWithContext(const std::string& APath);
  // Forgets what pointed into the document just read.
  void FinishDocument();
  // Parses a stream as a COLLADA document (XML text with or without byte-order mark).
  static XMLPtr<IXMLCOLLADA> OpenDocument(TStream& AStream);

  // Geometry.
  void ReadLibraryGeometries(IXMLLibrary_geometries_type* ALibrary);
  TDAEMesh* ReadGeometry(IXMLGeometry_type* AGeometry);

  // Images, effects and materials.
  void ReadLibraryImages(IXMLLibrary_images_type* ALibrary);
  std::unique_ptr<TDAETexture> ReadImage(IXMLImage_type* AImage);
  // The image entry for a picture file; null (with a log line) when it cannot be found.
  std::unique_ptr<TDAETexture> MakeTexture(const std::string& AId, const std::string& AName,
                                           const std::string& AInitFrom);
  void ReadLibraryEffects(IXMLLibrary_effects_type* ALibrary);
  std::unique_ptr<TVEEffect> ReadEffect(IXMLEffect_type* AEffect);
  void ReadColorOrTexture(TVEEffect::TMap& AMap, TXMLNode* AElement, const std::vector<TDAESurface>& ASamplers);
  void ReadLibraryMaterials(IXMLLibrary_materials_type* ALibrary);
  TMaterialDef* ReadMaterial(IXMLMaterial_type* AMaterial);

  // Lights and cameras.
  void ReadLibraryLights(IXMLLibrary_lights_type* ALibrary);
  std::unique_ptr<TLightDef> ReadLight(IXMLLight_type* ALight);
  void ReadLibraryCameras(IXMLLibrary_cameras_type* ALibrary);
  std::unique_ptr<TCameraDef> ReadCamera(IXMLCamera_type* ACamera);

  // Nodes and visual scenes.
  void ReadLibraryNodes(IXMLLibrary_nodes_type* ALibrary);
  void ReadLibraryVisualScenes(IXMLCOLLADA* ARoot, IXMLLibrary_visual_scenes_type* ALibrary);
  std::unique_ptr<TDAEVisualScene> ReadVisualScene(IXMLCOLLADA* ARoot, IXMLVisual_scene_type* AScene);
  TDAEVisualNode* ReadNode(IXMLNode_type* ANode, TDAEVisualNode* AParent, TDAEJoint* AParentJoint, int ADepth);
  TDAEVisualNode* RegisterNode(std::unique_ptr<TDAEVisualNode> ANode);
  void ResolveNodes();
  // Refuses a node that instances itself, directly or through others: the error names it.
  void RefuseNodeLoops() const;
  // The model of the file a node URL names: this one for the document itself, the one
  // already read in this import, or a new one; null when no such file exists.
  TDAEModel* FileModel(const std::string& AFileName);
  // Drops AModel and the models read for it from FImportModels.
  void ForgetImportModels(const TDAEModel& AModel);
  // The model whose document the import began with; ADepth: how many documents were
  // read for references on the way from it to this one (0 for that model itself).
  TDAEModel* ImportRoot(int& ADepth);

  // Controllers.
  void ReadNodeControllers(IXMLCOLLADA* ARoot, IXMLNode_type* ANode, int ADepth);
  TDAEController* ReadController(IXMLController_type* AController);
  TDAESkin* ReadSkin(TDAEController* AController, IXMLSkin_type* ASkin);
  // Joints whose parent already had a child of the same id: kept alive here.
  void KeepJoint(TJointDef* AJoint);

  // Animations.
  // Every animation library of a document, with one summary of the channels left out.
  void ReadAnimationLibraries(IXMLLibrary_animations_typeList* ALibraries);
  void ReadLibraryAnimations(IXMLLibrary_animations_type* ALibrary);
  // One stage; AId is the element's id, or the one made for an element without.
  TAnimationStageDef* ReadAnimation(IXMLAnimation_type* AAnimation, const std::string& AId);
  TDAEVisualNode* ChannelTargetNode(IXMLChannel_type* AChannel);
  void ResolveStageReferences(TAnimationDef* AAnimation);
  void ResolveAllStageReferences();

  TDAEExporter FExporter = TDAEExporter::ThreeDStudioMax;
  TDAEUpAxisType FUpAxis = TDAEUpAxisType::X;
  std::vector<std::unique_ptr<TDAETexture>> FImageList;
  std::vector<std::unique_ptr<TVEEffect>> FEffects;
  std::vector<std::unique_ptr<TDAEModel>> FModels;
  // The canonical path of the document read (dae::CanonicalPath of Filename).
  std::string FFileKey;
  // On the import's first model: the depth of the document whose failure is passing
  // out through the documents that referenced it (-1: none yet).
  int FFailedDepth = -1;
  // On the import's first model: every model read for a reference in the import, by its
  // canonical path, from the moment its reading begins.
  std::unordered_map<std::string, TDAEModel*> FImportModels;
  std::vector<std::unique_ptr<TDAEVisualNode>> FAllNodes;
  std::vector<std::unique_ptr<TDAEVisualScene>> FSceneList;
  std::vector<std::unique_ptr<TJointDef>> FKeptJoints;
  // Lower-case node id -> position of its first node in FAllNodes.
  std::unordered_map<std::string, size_t> FNodeIndex;
  // Controllers read in this document, by their element: each is read once.
  std::unordered_map<const IXMLController_type*, TDAEController*> FReadControllers;
  // Top-level animations of the document read so far (those without an id are named
  // by their number).
  int FAnimationsRead = 0;
  // Channels of the document's animation libraries left out (they animate no matrices).
  int FSkippedChannels = 0;
  std::string FFirstSkippedChannel;
  TArmatureDef* FCurrentArmature = nullptr;
  TMaterialDef* FDefaultMaterial = nullptr;
  TXMLNode* FCurrentElement = nullptr;
  // The controller libraries of the document being read, in document order
  // (controllers are read from the nodes that instance them).
  std::vector<IXMLLibrary_controllers_type*> FControllerLibraries;
};

// Keeps the element being read on the model for error messages, and restores the
// previous one when the scope ends.
class TDAEElementScope {
 public:
  TDAEElementScope(TDAEModel* AModel, TXMLNode* AElement) : FModel(AModel), FPrevious(AModel->FCurrentElement) {
    AModel->FCurrentElement = AElement;
  }
  ~TDAEElementScope() {
    // An error leaves the failing element behind for the message.
    if (std::uncaught_exceptions() == FExceptions) FModel->FCurrentElement = FPrevious;
  }
  TDAEElementScope(const TDAEElementScope&) = delete;
  TDAEElementScope& operator=(const TDAEElementScope&) = delete;

 private:
  TDAEModel* FModel;
  TXMLNode* FPrevious;
  int FExceptions = std::uncaught_exceptions();
};

// Replaces carriage returns, line feeds and tabs by blanks.
std::string NormalizeWhitespace(std::string_view AText);

// Unit start and exit: the alias names of the enumerations.
void InitializeDAEModel();
void FinalizeDAEModel();

}  // namespace vantrel
