// libFuzzer target for COLLADA documents: loads the input as a document (encoding
// detection included), walks every element through the generated bindings reading
// each typed attribute and value the schema gives it, and saves the document again,
// which must load and save the same again (tools/fuzz/round_trip.h). Parse and
// conversion errors of the first loading are clean refusals; crashes, sanitizer reports
// and hangs are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

#include "lib/formats/collada/schema.h"
#include "lib/formats/collada/schema_all.h"
#include "platform/rtl/streams.h"
#include "round_trip.h"

namespace {

using namespace vantrel;

const TXMLClassInfo* InfoOf(const TXMLNode& ANode) {
  static const std::map<std::type_index, const TXMLClassInfo*> kByType = [] {
    std::map<std::type_index, const TXMLClassInfo*> LMap;
    for (const TXMLClassInfo* LInfo : COLLADASchemaClasses()) {
      std::unique_ptr<TXMLNode> LProbe(LInfo->Create());
      const TXMLNode& LObject = *LProbe;
      LMap.emplace(typeid(LObject), LInfo);
    }
    return LMap;
  }();
  auto LFound = kByType.find(typeid(ANode));
  return LFound == kByType.end() ? nullptr : LFound->second;
}

// Reads every typed attribute and value of every element; creates no element or attribute
// (reading the text of an empty element gives it an empty text node, as the platform's DOM
// does, so the read-back document is walked too before the two are compared).
void Walk(TXMLNode& ARoot) {
  std::vector<TXMLNode*> LWork{&ARoot};
  while (!LWork.empty()) {
    TXMLNode* LNode = LWork.back();
    LWork.pop_back();
    for (const TXMLClassInfo* C = InfoOf(*LNode); C; C = C->Base)
      for (const TXMLMemberInfo& M : C->Members) {
        const bool LPresent = M.Kind == TXMLMemberKind::Attribute   ? LNode->HasAttribute(M.Name)
                              : M.Kind == TXMLMemberKind::Value ? bool(LNode->ChildNodes().FindNode(M.Name))
                                                                : false;
        if (!LPresent) continue;
        try {
          (void)XMLMemberValue(*LNode, M);
        } catch (const vantrel::Exception&) {
        }
      }
    if (LNode->IsTextElement()) (void)LNode->Text();
    TXMLNodeList LChildren = LNode->ChildNodes();
    for (int I = 0; I < LChildren.Count(); ++I) {
      auto LChild = LChildren[I];
      if (LChild->NodeType() == TNodeType::ntElement) LWork.push_back(LChild.get());
    }
  }
}

// The document in AText loaded, walked and saved again (raises for what the loader refuses).
std::string LoadWalkAndSave(std::string_view AText) {
  TPointerStream LInput(AText.data(), int64_t(AText.size()));
  XMLPtr<IXMLCOLLADA> LRoot = LoadCOLLADAFromStream(LInput);
  Walk(*LRoot);
  return LRoot->OwnerDocument()->SaveToXML();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  std::string LSaved;
  try {
    LSaved = LoadWalkAndSave(std::string_view(reinterpret_cast<const char*>(AData), ASize));
  } catch (const Exception&) {
    return 0;
  }
  fuzz::ReadBack("COLLADA document", [&] { fuzz::SameAgain("COLLADA document", LSaved, LoadWalkAndSave(LSaved)); });
  return 0;
}
