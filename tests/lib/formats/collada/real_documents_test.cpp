// Documents written by other tools, read completely through the bindings: every
// element under a typed parent is either typed as its parent's member says, or a
// known form the current schema leaves untyped (1.4.1 constructs, vendor content).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "binding_walk.h"
#include "lib/formats/collada/schema.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

const std::filesystem::path kRealModels = "/usr/share/assimp/models/Collada";

struct TWalkResult {
  int Elements = 0;
  int Typed = 0;
  std::vector<std::string> MistypedUnder;  // registered tag that did not bind
  std::map<std::string, int> Unknown;      // "parent class/tag" not in the schema
};

TWalkResult Walk(TXMLNode& ARoot) {
  TWalkResult R;
  std::vector<TXMLNode*> LWork{&ARoot};
  while (!LWork.empty()) {
    TXMLNode* N = LWork.back();
    LWork.pop_back();
    ++R.Elements;
    const TXMLClassInfo* LInfo = testing::InfoOf(*N);
    if (LInfo) ++R.Typed;
    // Content of stubs, of techniques (any vendor element, also in a technique class
    // that types some of it) and of MathML annotations (any markup) is open.
    bool LOpen = !LInfo || LInfo->Kind == TXMLClassKind::Stub || LInfo->Name == "TXMLAnnotationxmltype" ||
                 LInfo->Name == "TXMLAnnotationtype";
    for (const TXMLClassInfo* C = LInfo; C && !LOpen; C = C->Base) LOpen = C->Name == "TXMLTechnique_type";
    auto LTags = testing::MemberTags(LInfo);
    std::set<std::string_view> LRegistered;
    for (const TXMLRegistration& Reg : LInfo ? LInfo->Registrations : std::span<const TXMLRegistration>())
      LRegistered.insert(Reg.Tag);
    TXMLNodeList LChildren = N->ChildNodes();
    for (int I = 0; I < LChildren.Count(); ++I) {
      auto C = LChildren[I];
      if (C->NodeType() != TNodeType::ntElement) continue;
      std::string LTag(C->LocalName());
      if (LRegistered.count(LTag) && !testing::InfoOf(*C))
        R.MistypedUnder.push_back(std::string(LInfo->Name) + "/" + LTag);
      else if (!LOpen && !LTags.count(LTag))
        ++R.Unknown[std::string(LInfo->Name) + "/" + LTag];
      LWork.push_back(C.get());
    }
  }
  return R;
}

std::vector<std::filesystem::directory_entry> Documents() {
  std::vector<std::filesystem::directory_entry> LFiles;
  for (const auto& LFolder : {kRealModels, testing::SourceDir() / "tests/lib/formats/collada/fixtures"})
    if (std::filesystem::exists(LFolder))
      for (const auto& LEntry : std::filesystem::directory_iterator(LFolder)) LFiles.push_back(LEntry);
  return LFiles;
}

// The sample documents of the system's model package (when installed) and the
// project's own fixtures.
TEST(COLLADARealDocuments, EveryElementTheSchemaTypesIsTyped) {
  std::map<std::string, int> LUnknown;
  int LFiles = 0;
  for (const auto& LEntry : Documents()) {
    const std::string LExtension = LowerCase(LEntry.path().extension().string());
    if (LExtension != ".dae" && LExtension != ".xml") continue;  // AsXML.xml is a document too
    SCOPED_TRACE(LEntry.path().filename().string());
    XMLPtr<TXMLCOLLADA> LRoot;
    try {
      LRoot = LoadCOLLADAFromFile(LEntry.path().string());
    } catch (const EDOMParseError& E) {
      ADD_FAILURE() << E.what();
      continue;
    }
    ++LFiles;
    TWalkResult R = Walk(*LRoot);
    EXPECT_GT(R.Typed, 1);
    EXPECT_TRUE(R.MistypedUnder.empty()) << R.MistypedUnder.front();
    for (auto& [K, V] : R.Unknown) LUnknown[K] += V;
  }
  EXPECT_GT(LFiles, 0);
  // Forms of the 1.4.1 schema that the bindings of 1.5 do not type (the surface of a
  // parameter and the sampler's source naming it), and an exporter's specular colour
  // on a Lambert model, which has none.
  const std::set<std::string> kOlderForms = {"TXMLFx_common_newparam_type/surface", "TXMLFx_sampler2D_type/source",
                                             "TXMLProfile_common_type_technique_lambert/specular"};
  for (auto& [K, V] : LUnknown)
    if (!kOlderForms.count(K)) ADD_FAILURE() << "untyped: " << K << " x" << V;
}

}  // namespace
}  // namespace vantrel
