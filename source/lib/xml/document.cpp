// The XML library's document: a hand-written recursive scanner over the positional
// reader, and saving through the node tree's writer.
#include "lib/xml/document.h"

#include "lib/xml/parser.h"
#include "lib/xml/writer.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

constexpr char16_t KEnd = 0xFFFF;  // the reader's end of data
// Elements nest at most this deep: a hostile document cannot exhaust the stack.
constexpr int KMaxDepth = 512;

bool IsWhite(char16_t C) { return C == 8 || C == 9 || C == 10 || C == 13 || C == 32; }

bool IsNameChar(char16_t C) {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') || C == u'_' || C == u'-' ||
         C == u'.';
}

std::string Suffix(const TVx_XmlDocument* ADocument, int64_t APosition) {
  return Format(" [\"%s\" at %d", ADocument ? ADocument->filename() : std::string(), APosition);
}

// The predefined entity or character reference starting at AText[AAt] ("&"), decoded
// into AOut; returns its length, or 0 when it is none (the "&" is then plain text).
size_t DecodeReference(std::u16string_view AText, size_t AAt, std::string& AOut) {
  const size_t LSemicolon = AText.find(u';', AAt + 1);
  if (LSemicolon == std::u16string_view::npos || LSemicolon - AAt > 12) return 0;
  const std::u16string_view LName = AText.substr(AAt + 1, LSemicolon - AAt - 1);
  char32_t LCode = 0;
  if (LName == u"lt") {
    LCode = '<';
  } else if (LName == u"gt") {
    LCode = '>';
  } else if (LName == u"amp") {
    LCode = '&';
  } else if (LName == u"quot") {
    LCode = '"';
  } else if (LName == u"apos") {
    LCode = '\'';
  } else if (LName.size() >= 2 && LName[0] == u'#') {
    const bool LHex = LName[1] == u'x' || LName[1] == u'X';
    const std::u16string_view LDigits = LName.substr(LHex ? 2 : 1);
    if (LDigits.empty()) return 0;
    for (char16_t C : LDigits) {
      uint32_t LDigit;
      if (C >= u'0' && C <= u'9')
        LDigit = C - u'0';
      else if (LHex && C >= u'a' && C <= u'f')
        LDigit = C - u'a' + 10;
      else if (LHex && C >= u'A' && C <= u'F')
        LDigit = C - u'A' + 10;
      else
        return 0;
      LCode = LCode * (LHex ? 16 : 10) + LDigit;
      if (LCode > 0x10FFFF) return 0;
    }
    if (LCode == 0 || (LCode >= 0xD800 && LCode <= 0xDFFF)) return 0;
  } else {
    return 0;
  }
  AppendCodePoint(AOut, LCode);
  return LSemicolon - AAt + 1;
}

// UTF-16 text of the document to UTF-8, with entity and character references decoded.
void AppendDecoded(std::string& AOut, std::u16string_view AText) {
  size_t LRun = 0;
  for (size_t LAt = AText.find(u'&'); LAt != std::u16string_view::npos; LAt = AText.find(u'&', LAt + 1)) {
    std::string LDecoded;
    const size_t LLength = DecodeReference(AText, LAt, LDecoded);
    if (!LLength) continue;
    AppendUtf16ToUtf8(AOut, AText.substr(LRun, LAt - LRun));
    AOut += LDecoded;
    LRun = LAt + LLength;
    LAt = LRun - 1;
  }
  AppendUtf16ToUtf8(AOut, AText.substr(LRun));
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors

EVx_XmlParseError::EVx_XmlParseError(const TVx_XmlDocument* pDocument, const TVx_StreamReader* pStream,
                                     std::string_view pMessage) {
  FPosition = pStream ? pStream->position() : 0;
  std::string LText(pMessage);
  LText += Suffix(pDocument, FPosition);
  if (pStream) {
    // Line and column of the position: lines end at LF, CR or CR LF.
    const std::u16string& LBuffer = pStream->buffered();
    const size_t LEnd = std::min<size_t>(LBuffer.size(), size_t(std::max<int64_t>(FPosition, 0)));
    size_t LLineStart = 0;
    FLine = 1;
    for (size_t I = 0; I < LEnd; ++I) {
      if (LBuffer[I] == u'\n' || (LBuffer[I] == u'\r' && (I + 1 >= LBuffer.size() || LBuffer[I + 1] != u'\n'))) {
        ++FLine;
        LLineStart = I + 1;
      }
    }
    FColumn = int32_t(std::max<int64_t>(FPosition, 0) - int64_t(LLineStart)) + 1;
    LText += Format(", line %d, column %d", FLine, FColumn);
  }
  LText += "]";
  SetMessage(std::move(LText));
}

EVx_XmlStoringError::EVx_XmlStoringError(const TVx_XmlDocument* pDocument, const TVx_StreamWriter*,
                                         std::string_view pMessage)
    : Exception(std::string(pMessage) + Suffix(pDocument, 0) + "]") {}

// ---------------------------------------------------------------------------
// The scanner. It works on the reader's decoded text and keeps the reader's position
// as the one position there is, so that a node-creation handler that reads from the
// reader leaves the scanner where it stopped.

class TVx_XmlScanner {
 public:
  TVx_XmlScanner(TVx_XmlDocument& ADocument, TVx_StreamReader& AReader)
      : D(ADocument), R(AReader), B(AReader.buffered()) {}

  void parseContent(TVx_XmlNode* ACurrent, int ADepth);

 private:
  bool has(size_t AIndex) { return AIndex < B.size() || R.ensure(AIndex); }
  char16_t at(size_t AIndex) { return has(AIndex) ? B[AIndex] : KEnd; }
  size_t pos() const { return size_t(std::max<int64_t>(R.position(), 0)); }
  void setPos(size_t AIndex) { R.setPosition(int64_t(AIndex)); }
  // The character at the position; the position moves on by one, also at the end.
  char16_t next() {
    const size_t P = pos();
    setPos(P + 1);
    return at(P);
  }
  char16_t look() { return at(pos()); }
  void back() { R.revert(1); }
  bool usedUp() { return !has(pos()); }
  void skipWhite() {
    size_t P = pos();
    while (has(P) && IsWhite(B[P])) ++P;
    setPos(P);
  }

  [[noreturn]] void error(std::string_view AMessage) { throw EVx_XmlParseError(&D, &R, AMessage); }
  template <class... TArgs>
  [[noreturn]] void errorFmt(std::string_view AMessage, const TArgs&... AArgs) {
    throw EVx_XmlParseError::CreateFmt(&D, &R, AMessage, AArgs...);
  }

  std::string readToken();
  void readToken(std::string& AToken);
  // Prefix and local name of a tag or attribute name.
  void readName(std::string& APrefix, std::string& AName);
  // The text up to the terminator, on whose first character the reader stops; empty
  // with the reader at the end when it never comes.
  std::u16string_view readUntil(std::u16string_view ATerminator);
  // The text up to ">" (AGreaterOnly) or up to NUL, "<", ">" or U+FFFF.
  std::u16string_view readUntilChars(bool AGreaterOnly);
  // The value, decoded into FText.
  std::string_view readQuotedValue();
  void readAttributeValue(TVx_XmlNode* ANode, bool ANamespace);
  bool parseAttributes(TVx_XmlNode* ANode);
  bool parseNode(TVx_XmlNode* ACurrent, int ADepth);
  // A comment, data section or document type: from the handler or a new element.
  TVx_XmlNode* makeSpecial(TVx_XmlNode* ACurrent, const char* AName, TVx_XmlNodeKind AKind, bool& AOwned);
  TVx_XmlNode* askHandler(TVx_XmlNode* ACurrent, const std::string& APrefix, const std::string& AName,
                          TVx_XmlNodeKind AKind);
  void expect(char16_t AChar, std::string_view AMessage) {
    if (next() != AChar) error(AMessage);
  }

  TVx_XmlDocument& D;
  TVx_StreamReader& R;
  const std::u16string& B;
  // Room for the text of a value or a run of content on its way into a node, kept from
  // one to the next.
  std::string FText;
};

void TVx_XmlScanner::readToken(std::string& AToken) {
  AToken.clear();
  skipWhite();
  size_t P = pos();
  const char16_t C = at(P);
  if (C == 0 || C == KEnd) return;
  if (!IsNameChar(C)) {
    setPos(P + 1);
    error("invalid character for token");
  }
  const size_t LStart = P;
  while (has(P) && IsNameChar(B[P])) ++P;
  setPos(P);
  // Name characters are ASCII.
  AToken.resize(P - LStart);
  for (size_t I = LStart; I < P; ++I) AToken[I - LStart] = char(B[I]);
}

std::string TVx_XmlScanner::readToken() {
  std::string LToken;
  readToken(LToken);
  return LToken;
}

void TVx_XmlScanner::readName(std::string& APrefix, std::string& AName) {
  APrefix.clear();
  readToken(AName);
  if (look() == u':') {
    std::swap(APrefix, AName);
    next();
    readToken(AName);
  }
}

std::u16string_view TVx_XmlScanner::readUntil(std::u16string_view ATerminator) {
  const size_t LStart = pos();
  size_t LFrom = LStart;
  while (true) {
    const size_t LFound = B.find(ATerminator, LFrom);
    if (LFound != std::u16string::npos) {
      setPos(LFound);
      return std::u16string_view(B).substr(LStart, LFound - LStart);
    }
    const size_t LSearched = B.size() >= ATerminator.size() ? B.size() - ATerminator.size() + 1 : 0;
    if (!R.ensure(B.size())) {
      setPos(B.size());
      return {};
    }
    LFrom = std::max(LFrom, LSearched);
  }
}

std::u16string_view TVx_XmlScanner::readUntilChars(bool AGreaterOnly) {
  const size_t LStart = pos();
  size_t P = LStart;
  while (has(P)) {
    const char16_t C = B[P];
    if (C == u'>' || (!AGreaterOnly && (C == 0 || C == u'<' || C == KEnd))) break;
    ++P;
  }
  setPos(P);
  return std::u16string_view(B).substr(LStart, P - LStart);
}

std::string_view TVx_XmlScanner::readQuotedValue() {
  FText.clear();
  skipWhite();
  const char16_t C = look();
  if (C == 0) return FText;
  next();
  if (C != u'"' && C != u'\'') error("invalid character");
  const char16_t LQuote[1] = {C};
  const std::u16string_view LText = readUntil(std::u16string_view(LQuote, 1));
  if (usedUp()) {
    // No closing quote: the value is empty and the reader stands past the end.
    setPos(B.size() + 1);
    return FText;
  }
  next();
  AppendDecoded(FText, LText);
  return FText;
}

void TVx_XmlScanner::readAttributeValue(TVx_XmlNode* ANode, bool ANamespace) {
  while (!usedUp()) {
    const char16_t C = next();
    if (C == 0) error("unexpected end of data (#0)");
    if (IsWhite(C)) continue;
    if (C == u'/' || C == u'>') {
      back();
      return;
    }
    if (C == u'=') {
      ANode->setRawValue(readQuotedValue());
      return;
    }
    if (C == KEnd) error("unexpected end of data (#$FFFF)");
    errorFmt(ANamespace ? "invalid character while parsing namespace \"%s\""
                        : "invalid character while parsing attribute \"%s\"",
             ANode->getQualifiedName());
  }
}

TVx_XmlNode* TVx_XmlScanner::askHandler(TVx_XmlNode* ACurrent, const std::string& APrefix, const std::string& AName,
                                        TVx_XmlNodeKind AKind) {
  TVx_XmlNode* LNode = nullptr;
  if (D.onCreateNode) D.onCreateNode(&D, &R, ACurrent, APrefix, AName, AKind, LNode);
  return LNode;
}

bool TVx_XmlScanner::parseAttributes(TVx_XmlNode* ANode) {
  std::string LPrefix, LName;
  while (!usedUp()) {
    const char16_t C = next();
    if (C == 0) error("unexpected end of data (#0)");
    if (C == KEnd) error("unexpected end of data (#$FFFF)");
    if (IsWhite(C)) continue;
    if (C == u'/') {
      ANode->setClosed(true);
      expect(u'>', "\">\" expected behind \"/\"");
      return false;
    }
    if (C == u'>') return true;
    if (C == u'?') {
      if (ANode->kind() != vxDocument && ANode->kind() != vxStylesheet)
        error("invalid charater \"?\" - only allowed for xml header tag");
      expect(u'>', "invalid charater - \">\" expected behind \"?\"");
      return true;
    }
    back();
    readName(LPrefix, LName);
    if (LName.empty()) {
      if (LPrefix.empty()) error("missing attribute name - invalid character found");
      errorFmt("incomplete namespace declaration \"%s\" for attribute name", LPrefix);
    }
    TVx_XmlElement* LElement = ANode->asElement();
    if (LPrefix == "xmlns") {
      if (!LElement) errorFmt("namespace declaration not allowed for node \"%s\"", ANode->getQualifiedName());
      auto* LNamespace = new TVx_XmlNamespace(&D, ANode, "", LName);
      try {
        readAttributeValue(LNamespace, true);
      } catch (...) {
        LElement->removeNamespace(LNamespace);
        delete LNamespace;
        throw;
      }
      continue;
    }
    TVx_XmlNode* LAttr = askHandler(ANode, LPrefix, LName, vxAttribute);
    const bool LOwn = LAttr == nullptr;
    try {
      if (LOwn) {
        LAttr = new TVx_XmlAttribute(&D, ANode, LPrefix, LName);
        readAttributeValue(LAttr, false);
      }
      if (!LPrefix.empty() && !LAttr->defined(LPrefix))
        errorFmt("namespace \"%s\" not defined for attribute \"%s\"", LPrefix, LName);
    } catch (...) {
      auto* LAttribute = dynamic_cast<TVx_XmlAttribute*>(LAttr);
      if (LElement && LAttribute) LElement->removeAttribute(LAttribute);
      if (LOwn || (LElement && LAttribute)) delete LAttr;
      throw;
    }
  }
  return false;
}

TVx_XmlNode* TVx_XmlScanner::makeSpecial(TVx_XmlNode* ACurrent, const char* AName, TVx_XmlNodeKind AKind,
                                         bool& AOwned) {
  TVx_XmlNode* LNode = askHandler(ACurrent, "", AName, AKind);
  // A node of ours outside every element (before the header) belongs to no tree.
  AOwned = false;
  if (!LNode) {
    LNode = new TVx_XmlElement(&D, ACurrent, "", AName);
    LNode->setKind(AKind);
    AOwned = (ACurrent ? ACurrent->asElement() : nullptr) == nullptr;
  }
  return LNode;
}

bool TVx_XmlScanner::parseNode(TVx_XmlNode* ACurrent, int ADepth) {
  ++D.fNodeCount;
  const char16_t C = next();
  if (C == u'/') {
    if (!(ACurrent ? ACurrent->asElement() : nullptr)) error("parent node is not a xml element");
    std::string LPrefix, LName;
    readName(LPrefix, LName);
    if (!ACurrent->equals(LPrefix, LName))
      errorFmt("failed to close tag \"%s\" - closing tag \"%s\" found instead", ACurrent->name(), LName);
    if (next() != u'>') errorFmt("invalid character in closing tag %s", LName);
    ACurrent->setClosed(true);
    return true;
  }
  if (C == 0 || C == KEnd) return false;

  if (C == u'!') {
    const char16_t LKind = next();
    bool LOwned = false;
    TVx_XmlNode* LNode = nullptr;
    try {
      if (LKind == u'-') {
        expect(u'-', "\"<!--\" expected for valid comment, but \"<!-\" found");
        LNode = makeSpecial(ACurrent, "COMMENT", vxComment, LOwned);
        LNode->setRawValue(Utf16ToUtf8(readUntil(u"-->")));
        expect(u'-', "invalid character found - \"-\" expected");
        expect(u'-', "invalid character found - \"-\" expected");
        expect(u'>', "invalid character found - \">\" expected");
      } else if (LKind == u'D' || LKind == u'd') {
        if (UpperCase("D" + readToken()) != "DOCTYPE")
          error("\"<!DOCTYPE\" expected for valid doctype-definition, but \"<!D?\" found");
        LNode = makeSpecial(ACurrent, "DOCTYPE", vxDocType, LOwned);
        LNode->setRawValue(Utf16ToUtf8(readUntilChars(true)));
        expect(u'>', "invalid character found - \">\" expected");
      } else if (LKind == u'[') {
        if (readToken() != "CDATA") error("invalid character - \"CDATA[\" expected behind \"<![\"");
        expect(u'[', "invalid character - \"[\" expected behind \"<![CDATA\"");
        LNode = makeSpecial(ACurrent, "CDATA", vxData, LOwned);
        std::string LText;
        while (true) {
          AppendUtf16ToUtf8(LText, readUntil(u"]]>"));
          expect(u']', "invalid character found - \"]\" expected");
          expect(u']', "invalid character found - \"]\" expected");
          expect(u'>', "invalid character found - \">\" expected");
          // A text holding "]]>" is written as a section ending in "]]" directly
          // followed by one starting with ">": read such a pair as one.
          const size_t P = pos();
          if (!EndsStr("]]", LText) || !has(P + 9) || std::u16string_view(B).substr(P, 10) != u"<![CDATA[>") break;
          ++D.fNodeCount;
          setPos(P + 9);
        }
        LNode->setRawValue(LText);
      } else {
        return false;
      }
      LNode->setClosed(true);
    } catch (...) {
      // Nodes inside the tree go with it; only a stray one is ours to release.
      if (LOwned) delete LNode;
      throw;
    }
    if (LOwned) delete LNode;
    return false;
  }

  if (C == u'?') {
    const std::string LTarget = readToken();
    if (look() == u':') error("namespace declaration not allowed for xml core node");
    if (LTarget != "xml" && LTarget != "xml-stylesheet") error("xml header expected");
    if (D.fRoot) error("xml header already exist");
    const TVx_XmlNodeKind LKind = LTarget == "xml-stylesheet" ? vxStylesheet : vxDocument;
    D.fRoot.reset();
    try {
      TVx_XmlNode* LRoot = askHandler(ACurrent, "", LTarget, LKind);
      if (!LRoot) {
        LRoot = new TVx_XmlElement(&D, nullptr, "", LTarget);
        LRoot->setKind(LKind);
      }
      D.fRoot.reset(LRoot);
      if (parseAttributes(LRoot))
        parseContent(LRoot, ADepth + 1);
      else if (LRoot->closed())
        // "/>" would end the document here and drop everything behind the header.
        error("xml header must end with \"?>\"");
    } catch (...) {
      D.fRoot.reset();
      throw;
    }
    return true;
  }

  // An element.
  if (ADepth >= KMaxDepth) errorFmt("elements nested deeper than %d levels", KMaxDepth);
  back();
  std::string LPrefix, LName;
  readName(LPrefix, LName);
  if (LName.empty()) {
    if (LPrefix.empty()) error("invalid char in tag name");
    errorFmt("incomplete namespace declaration \"%s\" for tag name", LPrefix);
  }
  auto* LParent = (ACurrent ? ACurrent->asElement() : nullptr);
  TVx_XmlNode* LNode = askHandler(ACurrent, LPrefix, LName, vxDefault);
  const bool LOwn = LNode == nullptr;
  if (LOwn) LNode = new TVx_XmlElement(&D, ACurrent, LPrefix, LName);
  try {
    if (parseAttributes(LNode)) parseContent(LNode, ADepth + 1);
    if (!LPrefix.empty() && !LNode->defined(LPrefix))
      errorFmt("namespace \"%s\" not defined for tag \"%s\"", LPrefix, LName);
    if (!LNode->closed()) errorFmt("tag \"%s\" not closed", LNode->getQualifiedName());
  } catch (...) {
    TVx_XmlElement* LElement = LNode->asElement();
    if (LParent && LElement && LParent->nodes() && LParent->nodes()->IndexOf(LElement) >= 0)
      LParent->remove(LElement);  // releases it
    else if (LOwn)
      delete LNode;
    throw;
  }
  // Before the header an element is checked but belongs to no tree.
  if (LOwn && !LParent) delete LNode;
  return false;
}

void TVx_XmlScanner::parseContent(TVx_XmlNode* ACurrent, int ADepth) {
  auto* LElement = (ACurrent ? ACurrent->asElement() : nullptr);
  while (true) {
    const char16_t C = next();
    if (C == 0 || C == KEnd) return;
    if (IsWhite(C)) continue;
    if (C == u'<') {
      if (parseNode(ACurrent, ADepth)) return;
      continue;
    }
    if (C == u'>') error("invalid character \">\" found");
    if (ACurrent && ACurrent->closed()) error("invalid character found");
    if (!LElement) error("node values only allowed for element nodes");
    back();
    std::u16string_view LRun = readUntilChars(false);
    // The run without blanks and control characters at either end.
    size_t LFirst = 0, LLast = LRun.size();
    while (LFirst < LLast && LRun[LFirst] <= 32) ++LFirst;
    while (LLast > LFirst && LRun[LLast - 1] <= 32) --LLast;
    FText.clear();
    AppendDecoded(FText, LRun.substr(LFirst, LLast - LFirst));
    LElement->appendRawValue(FText);
  }
}

// ---------------------------------------------------------------------------
// TVx_XmlDocument

TClass TVx_XmlDocument::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVx_XmlDocument>("TVx_XmlDocument", "Vantrel.Xml.Document", TPersistent::ClassInfo()).Build();
  return LInfo;
}

TVx_XmlDocument::TVx_XmlDocument() = default;

TVx_XmlDocument::~TVx_XmlDocument() = default;

void TVx_XmlDocument::setRoot(TVx_XmlNode* pValue) {
  if (fRoot.get() == pValue) return;
  if (pValue) pValue->moveToDocument(this);
  fRoot.reset(pValue);
}

TVx_XmlNode* TVx_XmlDocument::releaseRoot() {
  if (fRoot) fRoot->moveToDocument(nullptr);
  return fRoot.release();
}

void TVx_XmlDocument::loadFromStream(TStream& pStream) {
  TVx_StreamReader LReader(&pStream, true);
  pStream.SetPosition(0);
  TVx_XmlScanner(*this, LReader).parseContent(nullptr, 0);
}

void TVx_XmlDocument::loadFromString(std::string_view pData) {
  TPointerStream LStream(pData.data(), int64_t(pData.size()));
  loadFromStream(LStream);
}

void TVx_XmlDocument::loadFromBytes(const TBytes& pData) {
  TPointerStream LStream(pData.data(), int64_t(pData.size()));
  loadFromStream(LStream);
}

void TVx_XmlDocument::loadFromFile(const std::string& pFilename) {
  TFileStream LStream(pFilename, fmOpenRead | fmShareDenyNone);
  fFilename = pFilename;
  loadFromStream(LStream);
}

void TVx_XmlDocument::saveToStream(TStream& pStream, bool pBeautify) {
  if (!fRoot) return;
  TVx_StreamWriter LWriter(&pStream, pBeautify);
  fRoot->toStream(LWriter);
  LWriter.flush();
}

std::string TVx_XmlDocument::saveToString(bool pBeautify) {
  TStringStream LStream;
  saveToStream(LStream, pBeautify);
  return LStream.DataString();
}

TBytes TVx_XmlDocument::saveToBytes(bool pBeautify) {
  TBytesStream LStream;
  saveToStream(LStream, pBeautify);
  return LStream.Bytes();
}

void TVx_XmlDocument::saveToFile(const std::string& pFilename, bool pBeautify) {
  TFileStream LStream(pFilename, fmCreate);
  fFilename = pFilename;
  saveToStream(LStream, pBeautify);
}

TVx_XmlElement* VxNewDeclaration(TVx_XmlDocument& ADocument) {
  auto* LRoot = new TVx_XmlElement(&ADocument, nullptr, "", "xml");
  LRoot->setKind(vxDocument);
  ADocument.setRoot(LRoot);
  LRoot->addAttribute("version", "1.0");
  LRoot->addAttribute("encoding", "UTF-8");
  LRoot->addAttribute("standalone", "yes");
  return LRoot;
}

TVx_XmlElement* VxFindTopElement(const TVx_XmlDocument& ADocument, std::string_view AName) {
  TVx_XmlElement* LRoot = ADocument.root() ? ADocument.root()->asElement() : nullptr;
  if (!LRoot || LRoot->name() == AName) return LRoot;
  return LRoot->find(AName);
}

}  // namespace vantrel
