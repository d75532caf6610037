#include "XML_Utils.h"

#include "platform/AtomicFile.h"

namespace {

// Characters written as entities: the markup characters and the controls.
constexpr bool needsEntity(char16_t c)
{
    return c < 32 || c == u'&' || c == u'<' || c == u'>' || c == u'"' || c == u'\'';
}

void appendEntity(QString &out, char16_t c)
{
    switch (c) {
    case u'&': out += u"&amp;"; break;
    case u'<': out += u"&lt;"; break;
    case u'>': out += u"&gt;"; break;
    case u'"': out += u"&quot;"; break;
    case u'\'': out += u"&apos;"; break;
    default: {
        static constexpr char16_t hex[] = u"0123456789ABCDEF";
        out += u"&#x";
        if (c >= 16)
            out += QChar(hex[c >> 4]);
        out += QChar(hex[c & 15]);
        out += u';';
    }
    }
}

// Runs of plain characters are copied whole.
void appendEncoded(QString &out, QStringView text)
{
    const QChar *p = text.data();
    const QChar *const end = p + text.size();
    while (p != end) {
        const QChar *run = p;
        while (p != end && !needsEntity(p->unicode()))
            ++p;
        out.append(run, p - run);
        if (p != end)
            appendEntity(out, (p++)->unicode());
    }
}

// The text is built in out; when a consumer is given, out is handed over and
// emptied whenever it has grown past a piece's size, keeping memory flat.
class XMLTextWriter {
public:
    XMLTextWriter(QString &out, int indentSize, const QString &lineBreak,
                  const std::function<void(QStringView)> *consume)
        : m_out(out)
        , m_indentSize(indentSize)
        , m_lineBreak(lineBreak)
        , m_consume(consume)
    {
        if (m_consume)
            m_out.reserve(kPieceSize + kPieceSize / 4);
    }

    void node(const IXMLNodePtr &node, int level)
    {
        switch (node->NodeType()) {
        case ntElement:
            element(node, level);
            break;
        case ntText:
            indent(level);
            appendEncoded(m_out, node->NodeValue());
            break;
        case ntComment:
            m_out += u"<!--";
            appendEncoded(m_out, node->NodeValue());
            m_out += u"-->";
            break;
        default:
            throw Exception(QStringLiteral("IXMLNodeToXML: Unsupported NodeType"));
        }
        if (m_consume && m_out.size() >= kPieceSize)
            flush();
    }

    void flush()
    {
        if (m_consume && !m_out.isEmpty()) {
            (*m_consume)(m_out);
            m_out.resize(0); // keeps the capacity
        }
    }

private:
    static constexpr qsizetype kPieceSize = 64 * 1024;

    void indent(int level) { m_out.resize(m_out.size() + qsizetype(level) * m_indentSize, u' '); }

    void element(const IXMLNodePtr &node, int level)
    {
        const QString name = node->NodeName();
        indent(level);
        m_out += u'<';
        m_out += name;
        const IXMLNodeListPtr attributes = node->AttributeNodes();
        for (int i = 0, n = attributes->Count(); i < n; ++i) {
            const IXMLNodePtr a = attributes->Get(i);
            m_out += u' ';
            m_out += a->NodeName();
            m_out += u"=\"";
            appendEncoded(m_out, a->NodeValue());
            m_out += u'"';
        }
        const IXMLNodeListPtr children = node->ChildNodes();
        const int count = children->Count();
        if (count == 0) {
            m_out += u"/>";
            return;
        }
        m_out += u'>';
        m_out += m_lineBreak;
        // Parsed trees are at most kMaxXMLNestingDepth deep, so this recursion is bounded.
        for (int i = 0; i < count; ++i) {
            this->node(children->Get(i), level + 1);
            m_out += m_lineBreak;
        }
        indent(level);
        m_out += u"</";
        m_out += name;
        m_out += u'>';
    }

    QString &m_out;
    const int m_indentSize;
    const QString &m_lineBreak;
    const std::function<void(QStringView)> *const m_consume;
};

} // namespace

QString EncodeXMLEntities(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    appendEncoded(out, text);
    return out;
}

QString IXMLNodeToXML(const IXMLNodePtr &node, TEncoding, int level, int indentSize, const QString &lineBreak)
{
    QString out;
    XMLTextWriter(out, indentSize, lineBreak, nullptr).node(node, level);
    return out;
}

void IXMLNodeToXMLPieces(const IXMLNodePtr &node, TEncoding, int level,
                         const std::function<void(QStringView)> &consume)
{
    QString out;
    const QString lineBreak = QStringLiteral("\r\n");
    XMLTextWriter writer(out, 2, lineBreak, &consume);
    writer.node(node, level);
    writer.flush();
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
