#pragma once
// Node trees to XML text and files.

#include "xml/TrevixXMLNode.h"

#include <QFileDevice>

#include <functional>

// "&" "<" ">" '"' "'" to their named entities; code units below 32 to "&#x" +
// upper-case hex digits + ";" (tab "&#x9;", LF "&#xA;", CR "&#xD;").
QString EncodeXMLEntities(const QString &text);

// XML text of a node tree, Level * IndentSize spaces before each element and
// text line; no line break after the node's own closing tag. Elements, text and
// comments only: any other kind raises "IXMLNodeToXML: Unsupported NodeType".
QString IXMLNodeToXML(const IXMLNodePtr &node, TEncoding encoding, int level, int indentSize,
                      const QString &lineBreak);
inline QString IXMLNodeToXML(const IXMLNodePtr &node, TEncoding encoding, int level)
{
    return IXMLNodeToXML(node, encoding, level, 2, QStringLiteral("\r\n"));
}
// The text of IXMLNodeToXML(node, encoding, level) handed to consume piece by
// piece, in order, so that a large tree can be hashed or written without
// holding its whole text.
void IXMLNodeToXMLPieces(const IXMLNodePtr &node, TEncoding encoding, int level,
                         const std::function<void(QStringView)> &consume);

// The XML declaration (naming utf-8 when utf8), CR LF, then the node's text.
QString IXMLNodeToXMLDocument(const IXMLNodePtr &node, bool utf8);

// Writes IXMLNodeToXMLDocument as UTF-8 (utf8) or 7-bit ASCII ("?" for other
// characters), no byte-order mark, with WriteFileAtomically
// (platform/AtomicFile.h): a failure leaves any old file whole. permissions,
// when given, are set on the new file (0600 for secrets). Failures raise
// EFCreateError.
void SaveXMLNodeToFile(const QString &fileName, const IXMLNodePtr &node, bool utf8,
                       QFileDevice::Permissions permissions = {});
