/*
 * Turns node trees into XML text. TextBuffer collects UTF-16 text in a QString that it grows
 * itself, and escapes markup characters and control characters on the way. XMLTextWriter walks
 * elements recursively, writing indent, tag, attributes and children, each child followed by the
 * line break. Its text is either taken whole (IXMLNodeToXML) or handed to a callback in pieces of
 * about 64 Ki characters (IXMLNodeToXMLPieces). IXMLNodeToXMLDocument puts an XML declaration in
 * front, and SaveXMLNodeToFile converts the result to bytes and writes the file with
 * WriteFileAtomically.
 */
#include "XML_Utils.h"

#include "platform/AtomicFile.h"

#include <algorithm>

namespace {

// Characters written as entities: the markup characters and the controls.
constexpr bool needsEntity(char16_t c)
{
    // Anything below 32 counts, tab, CR and LF included, so a line break inside a value is written
    // as a character reference.
    return c < 32 || c == u'&' || c == u'<' || c == u'>' || c == u'"' || c == u'\'';
}

// Text built in a QString's storage by plain copies: the growth check is the
// only work besides the copy.
class TextBuffer {
public:
    void append(const QChar *text, qsizetype n)
    {
        // The capacity check runs first because it may reallocate and move m_data.
        reserveMore(n);
        std::copy_n(text, n, m_data + m_size);
        m_size += n;
    }
    void append(QStringView text) { append(text.data(), text.size()); }
    template <qsizetype N>
    void append(const char16_t (&literal)[N])
    {
        // N counts the terminating null, which is dropped: u"&amp;" has N = 6 and appends 5
        // characters.
        append(reinterpret_cast<const QChar *>(literal), N - 1);
    }
    void append(char16_t c)
    {
        reserveMore(1);
        m_data[m_size++] = QChar(c);
    }
    void fill(char16_t c, qsizetype n)
    {
        reserveMore(n);
        std::fill_n(m_data + m_size, n, QChar(c));
        m_size += n;
    }
    // Runs of plain characters are copied whole.
    void appendEncoded(QStringView text)
    {
        const QChar *p = text.data();
        const QChar *const end = p + text.size();
        while (p != end) {
            const QChar *run = p;
            while (p != end && !needsEntity(p->unicode()))
                ++p;
            // A run may be empty, for example when two characters needing entities are adjacent;
            // it then copies nothing. For "a<b" the output is "a", "&lt;", "b".
            append(run, p - run);
            if (p != end)
                appendEntity((p++)->unicode());
        }
    }

    qsizetype size() const { return m_size; }
    // The view points into the buffer's storage and is valid only until the next append or take.
    QStringView view() const { return QStringView(m_data, m_size); }
    // Keeps the allocated storage, so a buffer flushed piece by piece reuses one allocation.
    void clear() { m_size = 0; }
    QString take()
    {
        // m_text.size() is the capacity in use, not the text length, so it is trimmed to m_size
        // before being moved out.
        m_text.resize(m_size);
        m_data = nullptr;
        m_size = 0;
        return std::move(m_text);
    }

private:
    void appendEntity(char16_t c)
    {
        switch (c) {
        case u'&': append(u"&amp;"); break;
        case u'<': append(u"&lt;"); break;
        case u'>': append(u"&gt;"); break;
        case u'"': append(u"&quot;"); break;
        case u'\'': append(u"&apos;"); break;
        default: {
            static constexpr char16_t hex[] = u"0123456789ABCDEF";
            append(u"&#x");
            // Only characters below 32 reach here, so c >> 4 is 0 or 1: 9 gives "&#x9;" and 31
            // gives "&#x1F;".
            if (c >= 16)
                append(hex[c >> 4]);
            append(hex[c & 15]);
            append(u';');
        }
        }
    }
    void reserveMore(qsizetype n)
    {
        if (m_size + n > m_text.size()) {
            // Growth at least doubles, with 1024 extra over the need: the first 5-character append
            // resizes an empty buffer to 1029. m_data is then reloaded because the resize may move
            // the storage.
            m_text.resize(std::max(m_text.size() * 2, m_size + n + 1024));
            m_data = m_text.data();
        }
    }

    QString m_text;
    QChar *m_data = nullptr;
    qsizetype m_size = 0;
};

// Writes a tree; when a consumer is given, the text is handed over and the
// buffer emptied whenever it has grown past a piece's size, keeping memory flat.
class XMLTextWriter {
public:
    // The line break is kept by reference, so the caller's QString must outlive the writer. A null
    // consume pointer means the text is collected whole.
    XMLTextWriter(int indentSize, const QString &lineBreak, const std::function<void(QStringView)> *consume)
        : m_indentSize(indentSize)
        , m_lineBreak(lineBreak)
        , m_consume(consume)
    {
    }

    void node(const IXMLNodePtr &node, int level)
    {
        switch (node->NodeType()) {
        case ntElement:
            element(node, level);
            break;
        case ntText:
            // Text nodes are indented like elements, but comments are written at the current
            // position without an indent.
            indent(level);
            m_out.appendEncoded(node->NodeValue());
            break;
        case ntComment:
            m_out.append(u"<!--");
            m_out.appendEncoded(node->NodeValue());
            m_out.append(u"-->");
            break;
        default:
            // Attributes, processing instructions, ntReserved and every other kind stop the whole
            // write with this exception.
            throw Exception(QStringLiteral("IXMLNodeToXML: Unsupported NodeType"));
        }
        // The check runs after each node, nested ones included, so a piece can exceed kPieceSize
        // by the text of the last node written.
        if (m_consume && m_out.size() >= kPieceSize)
            flush();
    }

    void flush()
    {
        // Dereferences m_consume, so it may only be called on a writer created with a consumer.
        // Empty pieces are not handed over.
        if (m_out.size() > 0)
            (*m_consume)(m_out.view());
        m_out.clear();
    }

    QString text() { return m_out.take(); }

private:
    static constexpr qsizetype kPieceSize = 64 * 1024;

    void indent(int level) { m_out.fill(u' ', qsizetype(level) * m_indentSize); }

    void element(const IXMLNodePtr &node, int level)
    {
        // The name is held locally because it is needed again for the closing tag.
        const QString name = node->NodeName();
        indent(level);
        m_out.append(u'<');
        m_out.append(name);
        const IXMLNodeListPtr attributes = node->AttributeNodes();
        for (int i = 0, n = attributes->Count(); i < n; ++i) {
            const IXMLNodePtr a = attributes->Get(i);
            m_out.append(u' ');
            // The attribute name is written as it stands; only the value goes through entity
            // encoding.
            m_out.append(a->NodeName());
            m_out.append(u"=\"");
            m_out.appendEncoded(a->NodeValue());
            m_out.append(u'"');
        }
        const IXMLNodeListPtr children = node->ChildNodes();
        const int count = children->Count();
        // A childless element is closed in place, for example <a x="1"/>, and gets no line break
        // of its own.
        if (count == 0) {
            m_out.append(u"/>");
            return;
        }
        // At level 0 with indent 2, a single text child "hi" gives "<a>", break, "  hi", break,
        // "</a>".
        m_out.append(u'>');
        m_out.append(m_lineBreak);
        // Parsed trees are at most kMaxXMLNestingDepth deep, so this recursion is bounded.
        for (int i = 0; i < count; ++i) {
            this->node(children->Get(i), level + 1);
            m_out.append(m_lineBreak);
        }
        indent(level);
        m_out.append(u"</");
        m_out.append(name);
        m_out.append(u'>');
    }

    TextBuffer m_out;
    const int m_indentSize;
    const QString &m_lineBreak;
    const std::function<void(QStringView)> *const m_consume;
};

} // namespace

QString EncodeXMLEntities(const QString &text)
{
    TextBuffer out;
    out.appendEncoded(text);
    return out.take();
}

QString IXMLNodeToXML(const IXMLNodePtr &node, TEncoding, int level, int indentSize, const QString &lineBreak)
{
    XMLTextWriter writer(indentSize, lineBreak, nullptr);
    writer.node(node, level);
    return writer.text();
}

void IXMLNodeToXMLPieces(const IXMLNodePtr &node, TEncoding, int level,
                         const std::function<void(QStringView)> &consume)
{
    // Declared before the writer because the writer keeps only a reference to it.
    const QString lineBreak = QStringLiteral("\r\n");
    XMLTextWriter writer(2, lineBreak, &consume);
    writer.node(node, level);
    // Hands over the rest, which is shorter than a piece, or the whole text when the tree was
    // small.
    writer.flush();
}

QString IXMLNodeToXMLDocument(const IXMLNodePtr &node, bool utf8)
{
    // With utf8 set, the head is <?xml version="1.0" encoding="utf-8"?> followed by CR LF, then
    // the tree at level 0.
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
        // Each UTF-16 unit of 128 or more becomes '?', so an accented letter gives one '?' and a
        // surrogate pair gives two.
        for (QChar c : text)
            bytes += c.unicode() < 128 ? char(c.unicode()) : '?';
    }
    WriteFileAtomically(fileName, bytes, permissions);
}
