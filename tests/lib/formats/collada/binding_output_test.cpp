// What the bindings make of documents, compared with a record kept in the fixtures:
// every node with its type, name, namespace and class, everything the typed accessors
// read, a copy made through them, and the text after list and child edits. Any change
// to how the document layer binds, names, reads or writes shows as a difference.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "binding_walk.h"
#include "lib/formats/collada/schema.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

// A document that changes its namespaces on the way down: a prefixed COLLADA, a default
// namespace of another vocabulary, a prefix declared again below, MathML in its own.
constexpr const char* kNamespaces =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!-- before -->\n"
    "<c:COLLADA xmlns:c=\"http://www.collada.org/2008/03/COLLADASchema\" xmlns=\"urn:other\" version=\"1.5.0\">"
    "<c:asset><c:unit meter=\"2\" name=\"m\"/><c:up_axis>Z_UP</c:up_axis></c:asset>"
    "<asset><unit meter=\"3\"/></asset>"
    "<c:library_visual_scenes><c:visual_scene id=\"s\">"
    "<c:node id=\"a\" xmlns:c=\"urn:changed\"><c:translate>1 2 3</c:translate></c:node>"
    "<c:node id=\"b\"><c:translate sid=\"t\">4 5 6</c:translate><![CDATA[raw]]><!-- note --><c:node id=\"b1\"/></c:node>"
    "</c:visual_scene></c:library_visual_scenes>"
    "<c:library_formulas><c:formula id=\"f\"><c:technique_common>"
    "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><plus/><cn>1</cn><ci>x</ci></apply></math>"
    "</c:technique_common></c:formula></c:library_formulas>"
    "<C:scene xmlns:C=\"HTTP://WWW.COLLADA.ORG/2008/03/COLLADASCHEMA\"><C:instance_visual_scene url=\"#s\"/></C:scene>"
    "</c:COLLADA>";

const char* TypeName(TNodeType AType) {
  switch (AType) {
    case TNodeType::ntElement: return "";
    case TNodeType::ntText: return "#text";
    case TNodeType::ntCData: return "#cdata";
    case TNodeType::ntComment: return "#comment";
    case TNodeType::ntProcessingInstr: return "?";
    case TNodeType::ntDocType: return "!doctype ";
    case TNodeType::ntDocument: return "#document";
    default: return "#other";
  }
}

// Every node below ANode, depth first in document order, one line each: type and name,
// namespace (numbered in the order met), class, and for typed elements what each typed
// attribute and value member reads.
void WriteNodes(TXMLNode& ANode, std::ostream& AOut) {
  std::vector<std::string> LNamespaces;
  std::vector<std::pair<TXMLNode*, int>> LWork{{&ANode, 0}};
  while (!LWork.empty()) {
    auto [N, LDepth] = LWork.back();
    LWork.pop_back();
    AOut << std::string(size_t(LDepth), ' ') << TypeName(N->NodeType());
    if (N->NodeType() == TNodeType::ntElement || N->NodeType() == TNodeType::ntProcessingInstr) AOut << N->NodeName();
    if (N->LocalName() != N->NodeName() && N->NodeType() == TNodeType::ntElement)
      AOut << " (" << N->Prefix() << "|" << N->LocalName() << ")";
    if (!N->NamespaceURI().empty()) {
      auto LFound = std::find(LNamespaces.begin(), LNamespaces.end(), N->NamespaceURI());
      if (LFound == LNamespaces.end()) {
        AOut << " ns" << LNamespaces.size() << "=" << N->NamespaceURI();
        LNamespaces.push_back(N->NamespaceURI());
      } else {
        AOut << " ns" << (LFound - LNamespaces.begin());
      }
    }
    if (const TXMLClassInfo* LInfo = testing::InfoOf(*N)) {
      AOut << " " << LInfo->Name;
      for (const TXMLMemberInfo* M : testing::AllMembers(LInfo)) {
        const bool LPresent = M->Kind == TXMLMemberKind::Attribute ? N->HasAttribute(M->Name)
                              : M->Kind == TXMLMemberKind::Value   ? bool(N->ChildNodes().FindNode(M->Name))
                                                                   : false;
        if (!LPresent) continue;
        AOut << (M->Kind == TXMLMemberKind::Attribute ? " @" : " /") << M->Name << "=";
        try {
          AOut << testing::TypedText(XMLMemberValue(*N, *M));
        } catch (const Exception& E) {
          AOut << "<" << E.Message() << ">";
        }
      }
    }
    if (N->NodeType() != TNodeType::ntElement && N->NodeType() != TNodeType::ntDocument)
      AOut << " " << N->Text().substr(0, 24);
    AOut << "\n";
    TXMLNodeList LChildren = N->ChildNodes();
    for (int I = LChildren.Count() - 1; I >= 0; --I) LWork.emplace_back(LChildren[I].get(), LDepth + 1);
  }
}

void WriteDocument(const std::string& AName, XMLPtr<TXMLCOLLADA> ARoot, std::ostream& AOut) {
  const std::string LBefore = ARoot->DocumentHandle()->SaveToXML();
  AOut << "== " << AName << ": nodes\n";
  WriteNodes(*ARoot->DocumentHandle()->Node(), AOut);
  // Reading changed nothing.
  EXPECT_EQ(ARoot->DocumentHandle()->SaveToXML(), LBefore) << AName;
  AOut << "== " << AName << ": copy through the accessors\n";
  auto LCopy = LoadCOLLADAFromText("");
  testing::CopyBinding(*ARoot, *LCopy);
  AOut << LCopy->DocumentHandle()->SaveToXML() << "\n";
}

// List and child edits on the fixture scene, the text after each.
void WriteEdits(std::ostream& AOut) {
  auto LRoot = LoadCOLLADAFromFile(testing::FixturePath("scene.dae"));
  auto LScene = LRoot->Get_Library_visual_scenes()->Items(0)->Get_Visual_scene()->Items(0);
  auto LNodes = LScene->Get_Node();
  auto LShow = [&](const std::string& AStep) {
    AOut << "-- " << AStep << ": " << LNodes->Count() << " nodes\n" << LScene->XML() << "\n";
  };
  LShow("as read");
  LNodes->Insert(0)->Set_Id("first");
  LShow("inserted at 0");
  LNodes->Add()->Set_Name("last");
  LShow("added");
  auto LMiddle = LScene->AddChild("node", 1);
  LMiddle->SetAttribute("id", std::string("middle"));
  LShow("child added at 1");
  LNodes->Delete(1);
  LShow("item 1 deleted");
  AOut << "removed at " << LNodes->Remove(LNodes->Items(0).get()) << "\n";
  LShow("first removed");
  AOut << "not an item " << LNodes->Remove(LScene.get()) << "\n";
  auto LLast = LNodes->Items(LNodes->Count() - 1);
  LLast->Get_Translate()->Add()->SetText("7 8 9");
  LLast->Get_Rotate()->Insert(0)->SetText("0 0 1 90");
  LLast->SetAttribute("name", std::nullopt);
  LShow("transforms added, name removed");
  LScene->ChildNodes().Delete(0);
  LShow("child 0 deleted");
  LNodes->Clear();
  LShow("cleared");
  AOut << "== whole document after the edits\n" << LRoot->DocumentHandle()->SaveToXML() << "\n";
}

// The messages of documents that do not load, given as text and as files.
void WriteErrors(std::ostream& AOut) {
  AOut << "== errors\n";
  const char* kDocuments[] = {
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<COLLADA a='1\r\n2'>&amp;\r\n<asset></COLLADA>",
      "<?xml version=\"1.0\"   encoding='ISO-8859-1' ?>\n<COLLADA>\n<b>\xE9</c></COLLADA>",
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><COLLADA><p:a/></COLLADA>",
      "<COLLADA/><COLLADA/>",
      "<asset/>",
      "<?xml version=\"1.0\"?>",
  };
  const auto LFile = std::filesystem::temp_directory_path() / "vantrel-binding-output-error.dae";
  for (const char* LText : kDocuments) {
    for (int LAsFile = 0; LAsFile < 2; ++LAsFile) {
      try {
        if (LAsFile) {
          std::ofstream(LFile, std::ios::binary) << LText;
          LoadCOLLADAFromFile(LFile.string());
        } else {
          LoadCOLLADAFromText(LText);
        }
        AOut << "loaded\n";
      } catch (const Exception& E) {
        const char* LKind = dynamic_cast<const EDOMParseError*>(&E)    ? "EDOMParseError"
                            : dynamic_cast<const EIntfCastError*>(&E) ? "EIntfCastError"
                            : dynamic_cast<const EXMLDocError*>(&E)   ? "EXMLDocError"
                                                                      : "Exception";
        AOut << LKind << ": " << E.Message() << "\n";
      }
    }
  }
  std::filesystem::remove(LFile);
}

// The record of the larger fixtures is kept as its length and a 64-bit FNV-1a digest.
std::string Digest(const std::string& AText) {
  uint64_t LHash = 0xcbf29ce484222325ull;
  for (unsigned char C : AText) LHash = (LHash ^ C) * 0x100000001b3ull;
  char LLine[64];
  std::snprintf(LLine, sizeof LLine, "%zu bytes, digest %016llx\n", AText.size(), (unsigned long long)LHash);
  return LLine;
}

// The record, and the same with every section written out in full.
std::pair<std::string, std::string> Record() {
  std::ostringstream LOut, LFull;
  for (const char* LName : {"core.dae", "scene.dae", "effects.dae", "formulas.dae", "presentation.dae"}) {
    const std::string LPath = testing::FixturePath(LName);
    std::ostringstream LSection;
    WriteDocument(LName, LoadCOLLADAFromFile(LPath), LSection);
    LFull << LSection.str();
    if (std::string_view(LName) == "core.dae" || std::string_view(LName) == "scene.dae")
      LOut << LSection.str();
    else
      LOut << "== " << LName << ": " << Digest(LSection.str());
    // The same text given as text reads the same.
    std::ifstream LFile(LPath, std::ios::binary);
    const std::string LText((std::istreambuf_iterator<char>(LFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(testing::DumpBinding(*LoadCOLLADAFromText(LText)).Lines,
              testing::DumpBinding(*LoadCOLLADAFromFile(LPath)).Lines)
        << LName;
  }
  std::ostringstream LRest;
  WriteDocument("namespaces", LoadCOLLADAFromText(kNamespaces), LRest);
  WriteEdits(LRest);
  WriteErrors(LRest);
  LOut << LRest.str();
  LFull << LRest.str();
  return {LOut.str(), LFull.str()};
}

TEST(COLLADABindingOutput, SameAsRecorded) {
  const auto [LActual, LFull] = Record();
  const std::string LPath = testing::FixturePath("binding_output.txt");
  std::ifstream LFile(LPath, std::ios::binary);
  const std::string LExpected((std::istreambuf_iterator<char>(LFile)), std::istreambuf_iterator<char>());
  if (LActual != LExpected) {
    const auto LFolder = std::filesystem::temp_directory_path();
    std::ofstream(LFolder / "binding_output.actual.txt", std::ios::binary) << LActual;
    const auto LWritten = LFolder / "binding_output.full.txt";
    std::ofstream(LWritten, std::ios::binary) << LFull;
    size_t LAt = 0;
    while (LAt < LActual.size() && LAt < LExpected.size() && LActual[LAt] == LExpected[LAt]) ++LAt;
    FAIL() << "differs from " << LPath << " at byte " << LAt << " (the whole record is written to "
           << LWritten.string() << "): "
           << LActual.substr(LAt > 80 ? LAt - 80 : 0, 200);
  }
}

}  // namespace
}  // namespace vantrel
