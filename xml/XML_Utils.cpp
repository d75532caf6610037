#include "XML_Utils.h"

#include "platform/AtomicFile.h"

QString EncodeXMLEntities(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&apos;"; break;
        default:
            if (c < 32)
                {
                out += u"&#x";
                out += QString::number(c, 16).toUpper();
                out += u';';
            }
            else
                out += ch;
        }
    }
    return out;
}

namespace {

void appendNode(QString &out, const IXMLNodePtr &node, TEncoding encoding, int level, int indentSize,
                const QString &lineBreak)
{
    const QString indent(level * indentSize, u' ');
    switch (node->NodeType()) {
    case ntElement: {
        out += indent;
        out += u'<';
        out += node->NodeName();
        const IXMLNodeListPtr attributes = node->AttributeNodes();
        for (int i = 0; i < attributes->Count(); ++i) {
            const IXMLNodePtr a = attributes->Get(i);
            out += u' ';
            out += a->NodeName();
            out += u"=\"";
            out += EncodeXMLEntities(a->NodeValue());
            out += u'"';
        }
        const IXMLNodeListPtr children = node->ChildNodes();
        if (children->Count() == 0) {
            out += u"/>";
            return;
        }
        out += u'>';
        out += lineBreak;
        // Parsed trees are at most kMaxXMLNestingDepth deep, so this recursion is bounded.
        for (int i = 0; i < children->Count(); ++i) {
            appendNode(out, children->Get(i), encoding, level + 1, indentSize, lineBreak);
            out += lineBreak;
        }
        out += indent;
        out += u"</";
        out += node->NodeName();
        out += u'>';
        return;
    }
    case ntText:
        out += indent;
        out += EncodeXMLEntities(node->NodeValue());
        return;
    case ntComment:
        out += u"<!--";
        out += EncodeXMLEntities(node->NodeValue());
        out += u"-->";
        return;
    default:
        throw Exception(QStringLiteral("IXMLNodeToXML: Unsupported NodeType"));
    }
}

} // namespace

QString IXMLNodeToXML(const IXMLNodePtr &node, TEncoding encoding, int level, int indentSize,
                      const QString &lineBreak)
{
    QString out;
    appendNode(out, node, encoding, level, indentSize, lineBreak);
    return out;
}

QString IXMLNodeToXMLDocument(const IXMLNodePtr &node, bool utf8)
{
    QString out = QStringLiteral("<?xml version=\"1.0\"");
    if (utf8)
        out += QStringLiteral(" encoding=\"utf-8\"");
    out += QStringLiteral("?>\r\n");
    out += IXMLNodeToXML(node, utf8 ? enUTF8 : enUnknown, 0);
    return out;
}

void SaveXMLNodeToFile(const QString &fileName, const IXMLNodePtr &node, bool utf8,
                       QFileDevice::Permissions permissions)
{
    const QString text = IXMLNodeToXMLDocument(node, utf8);
    QByteArray bytes;
    if (utf8) {
        bytes = text.toUtf8();
    } else {
        bytes.reserve(text.size());
        for (QChar c : text)
            bytes += c.unicode() < 128 ? char(c.unicode()) : '?';
    }
    WriteFileAtomically(fileName, bytes, permissions);
}
