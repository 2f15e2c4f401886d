// The document of the engine's XML library: parses XML text from a stream, a string,
// bytes or a file into a node tree (lib/xml/node.h) and writes a tree back. It reads
// a small fixed dialect: one header ("xml" or "xml-stylesheet") that becomes the root
// and holds the rest of the document, elements with attributes and prefixed names,
// namespace declarations, comments, character data sections and a document type
// declaration. The dialogue, inventory and skill-system files are read and written
// with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/xml/node.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

class TStream;
class TVx_StreamReader;
class TVx_StreamWriter;
class TVx_XmlDocument;

// A malformed document. The message ends with the document's file name, the reader's
// position (UTF-16 units from the start of the text) and its line and column:
//   tag "item" not closed ["dialogues.dlg" at 120, line 5, column 3]
class EVx_XmlParseError : public Exception {
 public:
  EVx_XmlParseError(const TVx_XmlDocument* pDocument, const TVx_StreamReader* pStream, std::string_view pMessage);
  // The same for UTF-8 text read in memory, at the byte index pIndex (which may stand
  // inside a character, or past the end).
  EVx_XmlParseError(const TVx_XmlDocument* pDocument, std::string_view pText, size_t pIndex, std::string_view pMessage);
  template <class... TArgs>
  static EVx_XmlParseError CreateFmt(const TVx_XmlDocument* pDocument, const TVx_StreamReader* pStream,
                                     std::string_view pMessage, const TArgs&... pArgs) {
    return EVx_XmlParseError(pDocument, pStream, Format(pMessage, pArgs...));
  }
  int64_t Position() const { return FPosition; }
  // 1-based; 0 when there was no reader.
  int32_t Line() const { return FLine; }
  int32_t Column() const { return FColumn; }

 private:
  int64_t FPosition = 0;
  int32_t FLine = 0;
  int32_t FColumn = 0;
};

// A tree that cannot be written; the message ends as a parse error's, at position 0.
class EVx_XmlStoringError : public Exception {
 public:
  EVx_XmlStoringError(const TVx_XmlDocument* pDocument, const TVx_StreamWriter* pStream, std::string_view pMessage);
  template <class... TArgs>
  static EVx_XmlStoringError CreateFmt(const TVx_XmlDocument* pDocument, const TVx_StreamWriter* pStream,
                                       std::string_view pMessage, const TArgs&... pArgs) {
    return EVx_XmlStoringError(pDocument, pStream, Format(pMessage, pArgs...));
  }
};

// Asked before the parser makes a node; a node it returns (already placed where it
// belongs) is taken instead of the parser's own. For an attribute the handler reads
// the "=" and the value from pStream itself.
using TVx_OnCreateNode =
    std::function<void(TObject* pSender, TVx_StreamReader* pStream, TVx_XmlNode* pCurrent, const std::string& pNamespace,
                       const std::string& pName, TVx_XmlNodeKind pKind, TVx_XmlNode*& pNode)>;

class TVx_XmlDocument : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVx_XmlDocument();
  ~TVx_XmlDocument() override;

  // Characters the scanner looks ahead per step; at least 1.
  int32_t token_buffer_size() const { return fTokenBufferSize; }
  void setToken_buffer_size(int32_t pValue) { fTokenBufferSize = pValue < 1 ? 1 : pValue; }
  const TFormatSettings& format() const { return fFormat; }
  void setFormat(const TFormatSettings& pValue) { fFormat = pValue; }
  const std::string& filename() const { return fFilename; }
  void setFilename(std::string_view pValue) { fFilename = pValue; }
  // Markup constructs read ("<" taken up); never reset.
  int32_t node_count() const { return fNodeCount; }
  // The header node. The document owns the tree below it: a root that is replaced,
  // or the document going, releases it. A tree set as root moves into this document
  // (its nodes take this document's format).
  TVx_XmlNode* root() const { return fRoot.get(); }
  void setRoot(TVx_XmlNode* pValue);
  // Hands the tree over to the caller; it belongs to no document afterwards, so it
  // outlives this one.
  TVx_XmlNode* releaseRoot();
  TVx_OnCreateNode onCreateNode;

  TValue StringToValue(std::string_view pData) const { return VxStringToValue(pData, fFormat); }

  // Parses a stream from its position 0 (UTF-8 unless a byte-order mark says
  // otherwise). Loading is meant for a fresh document: a second header raises
  // "xml header already exist".
  virtual void loadFromStream(TStream& pStream);
  virtual void loadFromString(std::string_view pData);
  virtual void loadFromBytes(const TBytes& pData);
  virtual void loadFromFile(const std::string& pFilename);
  // Writes the tree from the stream's position 0 as UTF-8 without a byte-order mark;
  // beautified output ends lines with CR LF and indents with tabs. Nothing happens
  // without a root.
  virtual void saveToStream(TStream& pStream, bool pBeautify);
  virtual std::string saveToString(bool pBeautify);
  virtual TBytes saveToBytes(bool pBeautify);
  virtual void saveToFile(const std::string& pFilename, bool pBeautify);

 private:
  template <class>
  friend class TVx_XmlScanner;
  int32_t fTokenBufferSize = 16;
  TFormatSettings fFormat;
  std::string fFilename;
  int32_t fNodeCount = 0;
  // About how long the document's text is (as last read or written): the writer makes
  // room for that much at once.
  size_t fSizeHint = 0;
  std::unique_ptr<TVx_XmlNode> fRoot;
};

// The root a file is written under: the header "xml" with version "1.0", encoding
// "UTF-8" and standalone "yes", made the document's root.
TVx_XmlElement* VxNewDeclaration(TVx_XmlDocument& ADocument);
// The element a file's content hangs below: the root itself when it has that name,
// else the root's first child of that name; null when there is none.
TVx_XmlElement* VxFindTopElement(const TVx_XmlDocument& ADocument, std::string_view AName);

}  // namespace vantrel
