#pragma once
// The incremental XML event parser. Bytes are appended to a buffer; every
// complete token is cut from its front and reported through four callbacks; an
// incomplete token waits for the next block. A small dialect: elements with
// double-quoted attributes, text with the five named entities and numeric
// references, CDATA (ending at the first "<"), comments and processing
// instructions. No DTD, no namespaces, no validation.

#include "platform/Exceptions.h"
#include "xml/SAXScanState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// How byte runs become text.
enum TEncoding { enUnknown = 0, enUTF8 = 1 };

// Raised for every malformed input.
class ETrevixSAX : public Exception {
public:
    // "Bad XML. " + message.
    explicit ETrevixSAX(const QString &errorMessage);
    // "Bad XML: " + message + CR LF + the bytes of xml from max(1, position - 1000)
    // through position (1-based), read in the 8-bit code page.
    ETrevixSAX(QByteArrayView xml, qsizetype position, const QString &errorMessage);
    QString className() const override { return QStringLiteral("ETrevixSAX"); }
};

// Deeper nesting than this raises ETrevixSAX, so no recursion over a parsed tree
// (copy, writer, destruction) can exhaust the stack, whatever the input.
inline constexpr int kMaxXMLNestingDepth = 1024;

namespace TrevixSAX {

// The parser's attribute list: ordered name=value lines, names compared ignoring
// case (upper-cased), with a hash index once the list is long enough to need one.
class TAttributes {
public:
    void Clear();
    // Adds a line at the end (no duplicate check).
    void Add(const QString &name, const QString &value);
    qsizetype Count() const { return m_items.size(); }
    const QString &Names(qsizetype index) const { return m_items.at(index).first; }
    const QString &ValueFromIndex(qsizetype index) const { return m_items.at(index).second; }
    // "name=value" of line index.
    QString Strings(qsizetype index) const;
    // -1 when absent.
    qsizetype IndexOfName(const QString &name) const;
    // Empty when absent.
    QString Values(const QString &name) const;
    // Rewrites the first line with that name or appends one; an empty value
    // removes the line.
    void SetValues(const QString &name, const QString &value);
    // Appends every line of other, in order.
    void AddStrings(const TAttributes &other);

    bool operator==(const TAttributes &other) const { return m_items == other.m_items; }

private:
    QList<std::pair<QString, QString>> m_items;
    mutable QHash<QString, qsizetype> m_index; // upper-cased name -> first line
    mutable bool m_indexValid = false;
};

// Upper-cased comparison of two names (ASCII fast path).
bool SameNameIgnoringCase(const QString &a, const QString &b);

} // namespace TrevixSAX

// The names of the open elements, innermost last. Callers check Count before Pop.
class TStringStack {
public:
    void Push(const QString &s) { m_items.append(s); }
    QString Pop() { return m_items.takeLast(); }
    qsizetype Count() const { return m_items.size(); }
    void Clear() { m_items.clear(); }

private:
    QStringList m_items;
};

enum TTrevixSAXTagType { tagPI, tagStart, tagEnd, tagFull, tagComment, tagText, tagUnknown };

// One token as the tag reader found it.
struct TTrevixSAXTag {
    TTrevixSAXTagType TagType = tagUnknown;
    // Element or PI name ("?" + name for a PI), or the decoded text or comment.
    QString Name;
    const TrevixSAX::TAttributes *Attributes = nullptr;
    // Raw bytes of the token, blanks before it included; valid until the next read.
    QByteArrayView XML;
};

using TSAXStartElementMethod = std::function<void(const QString &name, const TrevixSAX::TAttributes &attributes)>;
using TSAXEndElementMethod = std::function<void(const QString &name)>;
using TSAXTextMethod = std::function<void(const QString &text)>;
using TSAXCommentMethod = std::function<void(const QString &comment)>;

class TTrevixSAX {
public:
    // All four callbacks must be set: they are called without a check.
    TTrevixSAX(TSAXStartElementMethod onStartElement, TSAXEndElementMethod onEndElement,
               TSAXTextMethod onText, TSAXCommentMethod onComment);

    // A whole document. Under 128 KiB a blank document raises "Empty document.";
    // larger input goes through the block path, which has no such check.
    void ParseString(QByteArrayView data);
    // From the device's current position to its end, in blocks of 64 KiB. An
    // empty stream delivers nothing and raises nothing.
    void ParseStream(QIODevice &stream);

    // The incremental interface the two above are built on.
    void BeginOfParsing();
    void ParseBlock(QByteArrayView data);
    void EndOfParsing();

    TEncoding Encoding() const { return m_encoding; }

private:
    using Search = SAXScanState::Search;

    // Reads and reports every complete token at the front of the buffer.
    void ReadTokens();
    TTrevixSAXTag ReadTag();
    TTrevixSAXTagType ReadTagOpening(qsizetype &p);
    QString ReadText(qsizetype &p);
    QString ReadComment(qsizetype &p);
    QString ReadName(qsizetype &p);
    void ReadAttributes(qsizetype &p);
    QString ReadAttributeName(qsizetype &p);
    QString ReadAttributeValue(qsizetype &p);
    TTrevixSAXTagType ReadTagClosing(qsizetype &p);
    void SkipBlanks(qsizetype &p);
    // First position at or after from holding needle, or -1 (resuming where
    // the same search of this token ran out before).
    qsizetype FindFrom(Search kind, qsizetype from, QByteArrayView needle);

    QString BytesToText(QByteArrayView bytes) const;
    QString DecodeEntities(const QString &text, qsizetype position) const;
    QString InternName(QByteArrayView bytes);
    [[noreturn]] void SyntaxError(qsizetype p, const QString &message = QString()) const;

    const char *data() const { return m_xml.constData() + m_scan.front(); }
    qsizetype length() const { return m_xml.size() - m_scan.front(); }

    // Input not yet consumed is m_xml from the scan state's front on; consuming
    // a token only moves the front, the consumed prefix is dropped when the
    // next block arrives.
    QByteArray m_xml;
    SAXScanState m_scan;
    TrevixSAX::TAttributes m_attributes;
    TStringStack m_xmlStack;
    TEncoding m_encoding = enUTF8;
    TSAXStartElementMethod m_onStartElement;
    TSAXEndElementMethod m_onEndElement;
    TSAXTextMethod m_onText;
    TSAXCommentMethod m_onComment;
    QString m_nameCache[256];
};
