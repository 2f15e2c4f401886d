// The COLLADA loaders: a document without owner per load, its element bound to the
// root class. A failing load frees the document as the exception leaves.
#include "lib/formats/collada/schema.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "lib/formats/collada/schema_root.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

XMLPtr<IXMLCOLLADA> BindRoot(const XMLPtr<TXMLDocument>& ADocument) {
  auto LRoot = std::dynamic_pointer_cast<TXMLCOLLADA>(
      ADocument->GetDocBinding("COLLADA", &CreateXMLNode<TXMLCOLLADA>));
  if (!LRoot) RaiseIntfCastError();
  return LRoot;
}

// Where encoding="..." stands in an XML declaration in the first 50 characters, with the
// blanks before it, unless it names a 16-bit encoding; an empty range when there is none.
std::pair<size_t, size_t> DeclaredEncodingRange(std::string_view AText) {
  if (!AText.starts_with("<?xml")) return {0, 0};
  size_t LEnd = std::min(AText.find("?>"), size_t(50));
  size_t LPos = AText.substr(0, LEnd).find("encoding");
  if (LPos == std::string_view::npos) return {0, 0};
  size_t LOpen = AText.find_first_of("\"'", LPos);
  if (LOpen == std::string_view::npos || LOpen >= LEnd) return {0, 0};
  size_t LClose = AText.find(AText[LOpen], LOpen + 1);
  if (LClose == std::string_view::npos) return {0, 0};
  std::string LName(AText.substr(LOpen + 1, LClose - LOpen - 1));
  std::transform(LName.begin(), LName.end(), LName.begin(), [](unsigned char C) { return std::toupper(C); });
  if (LName.find("UTF-16") != std::string::npos || LName.find("UCS-2") != std::string::npos ||
      LName.find("UNICODE") != std::string::npos)
    return {0, 0};
  size_t LStart = LPos;
  while (LStart > 0 && std::isspace(static_cast<unsigned char>(AText[LStart - 1]))) --LStart;
  return {LStart, LClose + 1};
}

// The text without that declared encoding, copied once.
std::string WithoutDeclaredEncoding(std::string_view AText) {
  const auto [LStart, LEnd] = DeclaredEncodingRange(AText);
  std::string LText;
  LText.reserve(AText.size() - (LEnd - LStart));
  LText.append(AText.substr(0, LStart)).append(AText.substr(LEnd));
  return LText;
}

}  // namespace

XMLPtr<IXMLCOLLADA> LoadCOLLADAFromFile(const std::string& AFileName) {
  auto LDocument = TXMLDocument::Create();
  LDocument->LoadFromFile(AFileName);
  return BindRoot(LDocument);
}

XMLPtr<IXMLCOLLADA> LoadCOLLADAFromStream(TStream& AStream) {
  if (auto* LText = dynamic_cast<TStringStream*>(&AStream)) return LoadCOLLADAFromText(LText->DataString());
  auto LDocument = TXMLDocument::Create();
  LDocument->LoadFromStream(AStream);
  return BindRoot(LDocument);
}

XMLPtr<IXMLCOLLADA> LoadCOLLADAFromText(std::string_view AText) {
  // A byte-order mark, and a second one, which the document layer has always skipped too.
  for (int I = 0; I < 2 && AText.starts_with("\xEF\xBB\xBF"); ++I) AText.remove_prefix(3);
  auto LDocument = TXMLDocument::Create();
  const auto [LStart, LEnd] = DeclaredEncodingRange(AText);
  LDocument->LoadFromXML({AText.substr(0, LStart), AText.substr(LEnd)}, [&] { return WithoutDeclaredEncoding(AText); });
  return BindRoot(LDocument);
}

}  // namespace vantrel
