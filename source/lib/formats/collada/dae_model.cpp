// The COLLADA import model: the life of a TDAEModel, the order in which a document's
// libraries are read, the asset information, and the helpers every reader shares.
#include "lib/formats/collada/dae_model.h"

#include <filesystem>
#include <new>

#include "lib/formats/collada/dae_model_internal.h"
#include "lib/formats/collada/schema.h"
#include "lib/formats/collada/schema_animation.h"
#include "lib/formats/collada/schema_asset.h"
#include "lib/formats/collada/schema_input.h"
#include "lib/formats/collada/schema_libraries.h"
#include "lib/formats/collada/schema_root.h"
#include "lib/formats/collada/schema_source.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/type_info.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// Shared helpers.

namespace dae {

// A text-only element returns its text whole. Otherwise only the direct text and CDATA children
// are joined, so child elements and comments add nothing: for <p>1<b>2</b>3</p> the result is
// "13". A null or childless node gives an empty string.
std::string NodeText(TXMLNode* ANode) {
  if (!ANode || !ANode->HasChildNodes()) return {};
  if (ANode->IsTextElement()) return ANode->Text();
  std::string LText;
  TXMLNodeList LChildren = ANode->ChildNodes();
  for (int I = 0, N = LChildren.Count(); I < N; ++I) {
    XMLPtr<TXMLNode> LChild = LChildren[I];
    if (LChild->NodeType() == TNodeType::ntText || LChild->NodeType() == TNodeType::ntCData) LText += LChild->Text();
  }
  return LText;
}

// Returns the first direct element child with exactly that local name, or null for a null node or
// no match. The namespace prefix takes no part in the comparison, and text nodes are skipped.
TXMLNode* FindChildElement(TXMLNode* ANode, std::string_view ALocalName) {
  if (!ANode || !ANode->HasChildNodes()) return nullptr;
  TXMLNodeList LChildren = ANode->ChildNodes();
  for (int I = 0, N = LChildren.Count(); I < N; ++I) {
    XMLPtr<TXMLNode> LChild = LChildren[I];
    if (LChild->NodeType() == TNodeType::ntElement && LChild->LocalName() == ALocalName) return LChild.get();
  }
  return nullptr;
}

// Searches from the last child backwards and, unlike FindChildElement, ignores letter case, so of
// two matching children the later one wins.
TXMLNode* FindLastChildElement(TXMLNode* ANode, std::string_view ALocalName) {
  if (!ANode || !ANode->HasChildNodes()) return nullptr;
  TXMLNodeList LChildren = ANode->ChildNodes();
  for (int I = LChildren.Count() - 1; I >= 0; --I) {
    XMLPtr<TXMLNode> LChild = LChildren[I];
    if (LChild->NodeType() == TNodeType::ntElement && SameText(LChild->LocalName(), ALocalName)) return LChild.get();
  }
  return nullptr;
}

// An empty string stands for a missing attribute and for a null node alike, so callers cannot tell
// either from an attribute written empty.
std::string AttributeText(TXMLNode* ANode, std::string_view AName) {
  return ANode && ANode->HasAttribute(AName) ? ANode->AttributeNodeText(AName) : std::string();
}

// Surrounding blanks are trimmed first, so " 1.5\n" reads as 1.5.
bool TryReadSingle(std::string_view AText, float& AValue) {
  // Numbers of the format have a decimal point: "0,5" is no number.
  return TryStrToFloat(Trim(AText), AValue);
}

// The throwing form of TryReadSingle: a text that is no number raises EConvertError quoting it,
// and 0 never stands in for a failure.
float ReadSingle(std::string_view AText) {
  float LValue = 0;
  if (!TryReadSingle(AText, LValue))
    throw EConvertError(Format("'%s' is not a valid floating point value", std::string(AText)));
  return LValue;
}

// Multiplies in 128 bits so any two 64-bit factors fit, then writes the digits by repeated
// division, each one inserted at the front. The do-while turns a zero product into "0". Example:
// -3 and 4 give -12, whose magnitude 12 yields "2", then "12", then the sign: "-12".
std::string ProductText(int64_t A, int64_t B) {
  __int128 LProduct = __int128(A) * B;
  const bool LNegative = LProduct < 0;
  unsigned __int128 LRest = LNegative ? -static_cast<unsigned __int128>(LProduct) : LProduct;
  std::string LDigits;
  do {
    LDigits.insert(LDigits.begin(), char('0' + int(LRest % 10)));
    LRest /= 10;
  } while (LRest > 0);
  return LNegative ? "-" + LDigits : LDigits;
}

// Collects the element and its element ancestors leaf first, then writes them root first, each
// step tagged with the first of id, sid or name it has. Paths over 12 steps keep the outer 4 and
// the inner 4. For 14 steps, depths 4 to 9 are dropped and a single "/... 6 steps ..." stands at
// depth 4.
std::string ElementPath(TXMLNode* ANode) {
  // Steps kept at either end of a long path; the ones between are counted.
  constexpr size_t KEdgeSteps = 4;
  std::vector<XMLPtr<TXMLNode>> LSteps;  // leaf first
  for (XMLPtr<TXMLNode> N = ANode ? ANode->Handle(ANode) : nullptr; N && N->NodeType() == TNodeType::ntElement;
       N = N->ParentNode())
    LSteps.push_back(N);
  // A null node, or one that is no element such as the document node, has no steps and reads as
  // "/".
  if (LSteps.empty()) return "/";
  auto LStep = [](TXMLNode* N) {
    std::string LText = "/" + std::string(N->LocalName());
    for (const char* LKey : {"id", "sid", "name"})
      if (N->HasAttribute(LKey)) return LText + Format("[@%s='%s']", LKey, N->AttributeNodeText(LKey));
    return LText;
  };
  std::string LPath;
  const size_t LCount = LSteps.size();
  for (size_t I = LCount; I-- > 0;) {
    const size_t LDepth = LCount - 1 - I;  // 0 at the root
    if (LCount > 3 * KEdgeSteps && LDepth >= KEdgeSteps && I >= KEdgeSteps) {
      if (LDepth == KEdgeSteps) LPath += Format("/... %d steps ...", int(LCount - 2 * KEdgeSteps));
      continue;
    }
    LPath += LStep(LSteps[I].get());
  }
  return LPath;
}

// A leading "#" is dropped, so a URL "#pos" and a bare id "pos" find the same source. Ids compare
// with letter case, the first match wins, and ASources must not be null.
IXMLSource_type* FindSourceById(IXMLSource_typeList* ASources, std::string_view AId) {
  if (AId.starts_with("#")) AId.remove_prefix(1);
  for (int I = 0, N = ASources->Count(); I < N; ++I) {
    auto LSource = ASources->Items(I);
    if (AttributeText(LSource.get(), "id") == AId) return LSource.get();
  }
  return nullptr;
}

// Each "%" followed by two hex digits, in either letter case, becomes that byte: "a%20b" gives "a
// b". A "%" without two hex digits after it, as in "100%" or "%2", is copied as written.
std::string DecodeURLPath(std::string_view AText) {
  auto LHex = [](char C) -> int {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
  };
  std::string LResult;
  LResult.reserve(AText.size());
  for (size_t I = 0; I < AText.size(); ++I) {
    if (AText[I] == '%' && I + 2 < AText.size() && LHex(AText[I + 1]) >= 0 && LHex(AText[I + 2]) >= 0) {
      LResult += char(LHex(AText[I + 1]) * 16 + LHex(AText[I + 2]));
      I += 2;
    } else {
      LResult += AText[I];
    }
  }
  return LResult;
}

// Backslashes become slashes before the filesystem sees the path, so "a\b.dae" and "a/b.dae" give
// the same key. weakly_canonical resolves the existing part of the path; if it fails, the path is
// made absolute and normalized by its text alone. An empty path stays empty.
std::string CanonicalPath(std::string APath) {
  for (char& C : APath)
    if (C == '\\') C = '/';
  if (APath.empty()) return APath;
  std::error_code LError;
  std::filesystem::path LPath = std::filesystem::weakly_canonical(APath, LError);
  if (LError) LPath = std::filesystem::absolute(APath, LError).lexically_normal();
  return LPath.string();
}

// A missing "offset" raises EDAEError naming the input's semantic and its parent element. Offsets
// below 0 or above 1024 are refused as well, so the int returned always lies in 0..1024.
int InputOffset(IXMLInput_local_offset_type* AInput) {
  const std::string LSemantic = AttributeText(AInput, "semantic");
  if (!AInput->HasAttribute("offset")) {
    const XMLPtr<TXMLNode> LParent = AInput->ParentNode();
    throw EDAEError(Format("input %s of <%s> has no \"offset\" attribute", LSemantic,
                           LParent ? std::string(LParent->LocalName()) : std::string()));
  }
  const int64_t LOffset = AInput->Get_Offset();
  if (LOffset < 0 || LOffset > 1024) throw EDAEError(Format("input %s has the offset %d", LSemantic, LOffset));
  return int(LOffset);
}

}  // namespace dae

// Each of the three characters becomes one blank, so the length is kept and runs are not
// collapsed: "a\r\nb" gives "a  b".
std::string NormalizeWhitespace(std::string_view AText) {
  std::string LText(AText);
  for (char& C : LText)
    if (C == '\r' || C == '\n' || C == '\t') C = ' ';
  return LText;
}

// ---------------------------------------------------------------------------
// Enumerations and their alias names.

const TEnumTypeInfo* GetTypeInfo(const TDAEExporter*) {
  // Each GetTypeInfo holds one static descriptor with the element names in declaration order. The
  // null pointer parameter only picks the overload, so the alias calls below all reach that same
  // object.
  static const TEnumTypeInfo LInfo("TDAEExporter", {"ThreeDStudioMax", "Maya", "Unknown"}, 1);
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVEPhongMapMode*) {
  static const TEnumTypeInfo LInfo("TVEPhongMapMode",
                                   {"Emission", "Ambient", "Diffuse", "Specular", "Shininess", "Reflective",
                                    "Reflectivity", "Transparent", "Transparency", "Displacement"},
                                   1);
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TSourceMode*) {
  static const TEnumTypeInfo LInfo("TSourceMode", {"Vertex", "Normal", "BiNormal", "Tangent", "TexCoord", "Color"},
                                   1);
  return &LInfo;
}

// Adds prefixed alias names by ordinal, so both "Maya" and "deMaya" name element 1. Displacement
// and the BiNormal, Tangent and Color modes get no alias, and element 8 takes the name
// "mpTransparency" as written.
void InitializeDAEModel() {
  AddEnumElementAliases(GetTypeInfo(static_cast<const TDAEExporter*>(nullptr)), {{0, "de3DStudioMax"}, {1, "deMaya"}, {2, "deUnknown"}});
  AddEnumElementAliases(GetTypeInfo(static_cast<const TVEPhongMapMode*>(nullptr)),
                        {{0, "pmEmission"}, {1, "pmAmbient"}, {2, "pmDiffuse"}, {3, "pmSpecular"},
                         {4, "pmShininess"}, {5, "pmReflective"}, {6, "pmReflectivity"}, {7, "pmTransparent"},
                         {8, "mpTransparency"}});
  AddEnumElementAliases(GetTypeInfo(static_cast<const TSourceMode*>(nullptr)), {{0, "smVertex"}, {1, "smNormal"}, {4, "smTexCoord"}});
}

// Takes the aliases away again, the enumerations in the reverse order of InitializeDAEModel.
void FinalizeDAEModel() {
  RemoveEnumElementAliases(GetTypeInfo(static_cast<const TSourceMode*>(nullptr)));
  RemoveEnumElementAliases(GetTypeInfo(static_cast<const TVEPhongMapMode*>(nullptr)));
  RemoveEnumElementAliases(GetTypeInfo(static_cast<const TDAEExporter*>(nullptr)));
}

// ---------------------------------------------------------------------------
// TDAEModel

TDAEModel::TDAEModel(TMeshDef* AOwner, TObject* APackage) : TModelDef(AOwner, APackage) {}

// The tables are emptied in this fixed order, images first and the models of other files last,
// while the TModelDef part is still whole. Member destruction alone would follow reverse
// declaration order.
TDAEModel::~TDAEModel() {
  // Users let go while the document's own parts still exist.
  TellUsersOfFree();
  FImageList.clear();
  FEffects.clear();
  FSceneList.clear();
  FAllNodes.clear();
  FModels.clear();
}

// The typed binding raises EIntfCastError when the root is not <COLLADA>; it becomes EDAEError so
// the caller sees a document error. Other failures, such as malformed XML, pass unchanged.
XMLPtr<IXMLCOLLADA> TDAEModel::OpenDocument(TStream& AStream) {
  try {
    return LoadCOLLADAFromStream(AStream);
  } catch (const EIntfCastError&) {
    throw EDAEError("the document element is not <COLLADA>");
  }
}

// Keeps the file name with its extension: "C:\anims\walk.dae" gives "walk.dae". When nothing is
// left, as for an empty path or one ending in a separator, a model with 2 animations names the new
// one "Animation3". Without an animation list the name stays empty.
std::string TDAEModel::AnimationName(const std::string& APath) const {
  // Documents may carry paths of either system.
  std::string LName = APath;
  const size_t LSlash = LName.find_last_of("/\\");
  if (LSlash != std::string::npos) LName.erase(0, LSlash + 1);
  if (LName.empty() && Animations()) LName = Format("Animation%d", Animations()->Count() + 1);
  return LName;
}

// Clears every pointer into the XML tree just read, on success and failure alike, so none of them
// outlives the document that the caller's XMLPtr releases.
void TDAEModel::FinishDocument() {
  FCurrentElement = nullptr;
  FControllerLibraries.clear();
  FReadControllers.clear();
}

// Must run inside a catch handler, since it rethrows the exception being handled. The failing
// element is taken before FinishDocument clears it.
void TDAEModel::RethrowWithContext(const std::string& APath) {
  TXMLNode* LElement = FCurrentElement;
  FinishDocument();
  // A failure in a document read for a reference passes out through every document
  // that led to it: the innermost and the outermost few name themselves, those
  // between are counted.
  constexpr int KEdgeDocuments = 2;
  int LDepth = 0;
  TDAEModel* LRoot = ImportRoot(LDepth);
  // The root keeps the depth of the deepest failing document; documents nearer the root have
  // smaller depths and leave it as it is.
  if (LRoot->FFailedDepth < LDepth) LRoot->FFailedDepth = LDepth;
  const int LFailed = LRoot->FFailedDepth;
  // When the chain holds more than 6 documents, only depths 0 and 1 and the two innermost name
  // their file. The document at depth 2 adds the count, and the rest add nothing. Example: a
  // failure at depth 7 hides depths 2 to 5, and depth 2 writes " [... 4 documents ...]".
  auto LContext = [&] {
    if (LFailed + 1 > 3 * KEdgeDocuments && LDepth >= KEdgeDocuments && LFailed - LDepth >= KEdgeDocuments)
      return LDepth == KEdgeDocuments ? Format(" [... %d documents ...]", LFailed - 2 * KEdgeDocuments + 1)
                                      : std::string();
    std::string LText = Format(" [file \"%s\"", ExtractFileName(APath));
    if (LElement) LText += ", element " + dae::ElementPath(LElement);
    return LText + "]";
  };
  // Engine exceptions get the context in place and keep their class. bad_alloc passes untouched,
  // since adding text would need memory. Any other standard exception is replaced by an Exception
  // carrying its text and the context.
  try {
    throw;
  } catch (Exception& E) {
    E.SetMessage(E.Message() + LContext());
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& E) {
    // A refusal from the standard library (a length, a range) is still a refusal of
    // this document: it leaves as the engine's error, with the file and element.
    throw Exception(std::string(E.what()) + LContext());
  }
}

// Filename and FFileKey are set before reading, so the readers see this document's path and key
// while it is read. On failure RethrowWithContext clears the document's pointers; on success
// FinishDocument does.
void TDAEModel::LoadFromStream(TStream& AStream, const std::string& APath, const TVantrelLoadOptions& AOpts) {
  Filename = APath;
  FFileKey = dae::CanonicalPath(APath);
  XMLPtr<IXMLCOLLADA> LRoot;  // the document outlives the error handling below
  try {
    LRoot = OpenDocument(AStream);
    ReadDocument(LRoot.get(), APath, AOpts);
  } catch (...) {
    RethrowWithContext(APath);
  }
  FinishDocument();
}

// Works as LoadFromStream, but the binding reads the file itself. Its cast error is translated
// here, inside the outer try, so it too gains the file and element.
void TDAEModel::LoadFromFile(const std::string& AFileName, const TVantrelLoadOptions& AOpts) {
  Filename = AFileName;
  FFileKey = dae::CanonicalPath(AFileName);
  XMLPtr<IXMLCOLLADA> LRoot;
  try {
    try {
      LRoot = LoadCOLLADAFromFile(AFileName);
    } catch (const EIntfCastError&) {
      throw EDAEError("the document element is not <COLLADA>");
    }
    ReadDocument(LRoot.get(), AFileName, AOpts);
  } catch (...) {
    RethrowWithContext(AFileName);
  }
  FinishDocument();
}

namespace {
// Calls ARead for every library element of a list, in document order: a document may
// hold any number of libraries of each kind.
template <class TList, class TRead>
void ForEachLibrary(const TList& ALibraries, TRead&& ARead) {
  for (int I = 0, N = ALibraries->Count(); I < N; ++I) ARead(ALibraries->Items(I).get());
}
}  // namespace

void TDAEModel::ReadDocument(IXMLCOLLADA* ARoot, const std::string& APath, const TVantrelLoadOptions& AOpts) {
  TDAEElementScope LScope(this, ARoot);
  ReadAsset(ARoot->Get_Asset().get());
  auto LAnimations = ARoot->Get_Library_animations();
  // An empty animation named after the file is made current only when animations are imported and
  // the document has at least one animation library. ReadAnimationLibraries later fills it.
  if (AOpts.ImportAnimations && LAnimations->Count() > 0) SetCurrentAnimation(AddEmptyAnimation(AnimationName(APath)));
  if (AOpts.ImportLights)
    ForEachLibrary(ARoot->Get_Library_lights(), [&](IXMLLibrary_lights_type* L) { ReadLibraryLights(L); });
  if (AOpts.ImportCameras)
    ForEachLibrary(ARoot->Get_Library_cameras(), [&](IXMLLibrary_cameras_type* L) { ReadLibraryCameras(L); });
  ForEachLibrary(ARoot->Get_Library_images(), [&](IXMLLibrary_images_type* L) { ReadLibraryImages(L); });
  ForEachLibrary(ARoot->Get_Library_effects(), [&](IXMLLibrary_effects_type* L) { ReadLibraryEffects(L); });
  ForEachLibrary(ARoot->Get_Library_materials(), [&](IXMLLibrary_materials_type* L) { ReadLibraryMaterials(L); });
  ForEachLibrary(ARoot->Get_Library_geometries(), [&](IXMLLibrary_geometries_type* L) { ReadLibraryGeometries(L); });
  // Controller libraries are only collected here. Controllers are read when a visual scene's nodes
  // instance them, and FinishDocument forgets the list.
  ForEachLibrary(ARoot->Get_Library_controllers(),
                 [&](IXMLLibrary_controllers_type* L) { FControllerLibraries.push_back(L); });
  ForEachLibrary(ARoot->Get_Library_nodes(), [&](IXMLLibrary_nodes_type* L) { ReadLibraryNodes(L); });
  ForEachLibrary(ARoot->Get_Library_visual_scenes(),
                 [&](IXMLLibrary_visual_scenes_type* L) { ReadLibraryVisualScenes(ARoot, L); });
  // Runs once every node library and visual scene has been read, so an instance_node may name a
  // node defined further down the document.
  ResolveNodes();
  if (AOpts.ImportAnimations) {
    ReadAnimationLibraries(LAnimations.get());
    // Stage targets are resolved for every animation of the model, after all channels of this
    // document have been read.
    ResolveAllStageReferences();
  }
}

// Both counters start at zero for each document, so unnamed animations are numbered and skipped
// channels counted for that document only. Skipped channels produce one log line naming the first
// of them, not one line each.
void TDAEModel::ReadAnimationLibraries(IXMLLibrary_animations_typeList* ALibraries) {
  FAnimationsRead = 0;
  FSkippedChannels = 0;
  ForEachLibrary(ALibraries, [&](IXMLLibrary_animations_type* L) { ReadLibraryAnimations(L); });
  if (FSkippedChannels > 0)
    Log.d("<WARNING> DAE: %d channels animate single values or vectors, not matrices, and were skipped (the first: "
          "\"%s\")",
          FSkippedChannels, FFirstSkippedChannel);
}

// The element scope lives inside the try, so on failure it leaves the failing element in place for
// RethrowWithContext. ReadAsset also overwrites the model's exporter and up axis with this
// document's when it names a contributor. Only the new animation's stage references are resolved.
TAnimationDef* TDAEModel::AddAnimationFromStream(TStream& AStream, const std::string& AFileName) {
  XMLPtr<IXMLCOLLADA> LRoot;
  TAnimationDef* LAnimation = nullptr;
  try {
    LRoot = OpenDocument(AStream);
    TDAEElementScope LScope(this, LRoot.get());
    ReadAsset(LRoot->Get_Asset().get());
    LAnimation = AddEmptyAnimation(AnimationName(AFileName));
    SetCurrentAnimation(LAnimation);
    ReadAnimationLibraries(LRoot->Get_Library_animations().get());
    ResolveStageReferences(LAnimation);
  } catch (...) {
    RethrowWithContext(AFileName);
  }
  FCurrentElement = nullptr;
  return LAnimation;
}

// Without a contributor, both the exporter and the up axis keep their values; on a new model these
// are ThreeDStudioMax and X.
void TDAEModel::ReadAsset(IXMLAsset_type* AAsset) {
  TDAEElementScope LScope(this, AAsset);
  auto LContributors = AAsset->Get_Contributor();
  if (LContributors->Count() < 1) return;
  const std::string LTool = LContributors->Items(0)->Get_Authoring_tool();
  FExporter = TDAEExporter::Unknown;
  // These are case-sensitive substring tests with Maya tried first: "Maya Exporter" gives Maya,
  // "3ds Max" gives ThreeDStudioMax, and "Blender" gives Unknown.
  if (LTool.find("Maya") != std::string::npos)
    FExporter = TDAEExporter::Maya;
  else if (LTool.find("Max") != std::string::npos)
    FExporter = TDAEExporter::ThreeDStudioMax;
  // Only "Z_UP" and "X_UP" are told apart after trimming; anything else, an empty text included,
  // gives Y.
  const std::string LUpAxis = Trim(AAsset->Get_Up_axis());
  if (LUpAxis == "Z_UP")
    FUpAxis = TDAEUpAxisType::Z;
  else if (LUpAxis == "X_UP")
    FUpAxis = TDAEUpAxisType::X;
  else
    FUpAxis = TDAEUpAxisType::Y;
}

}  // namespace vantrel
