/*
 * Parses a restricted XML dialect incrementally and reports each token through callbacks, and also
 * supplies the error type and attribute list the parser uses. Blocks are appended to one buffer.
 * ReadTokens calls ReadTag repeatedly: ReadTag reads from the buffer's front and either consumes a
 * complete token or, when the bytes run out, returns tagUnknown so the token is read again from
 * its start after more data arrives. Open element names sit on a stack for matching end tags, one
 * shared attribute list is refilled for every tag, and an encoding named by a processing
 * instruction decides how later bytes become text. BeginOfParsing, any number of ParseBlock calls
 * and EndOfParsing must come in that order.
 */
#include "TrevixSAX.h"

#include "platform/CodePage.h"
#include "platform/TextDecoding.h"

#include <QLatin1StringView>

#include <algorithm>
#include <limits>

namespace {

// ParseString's large-input path and ParseStream both feed the buffer in pieces of at most this
// many bytes.
constexpr qsizetype kBlockSize = 65536;
// ParseString splits input of this size or more into blocks; smaller input is parsed as one block
// after the blank check.
constexpr qsizetype kStreamThreshold = 131072;
constexpr qsizetype kMaxNameLength = 1024; // a name may still grow to 1025 bytes
// Error messages quote at most this many bytes before the failing position, plus the byte at it.
constexpr qsizetype kContextBytes = 1000;
// Beyond this many lines a hash index beats a linear scan of the names.
constexpr qsizetype kIndexThreshold = 8;

// Every byte from 0 to 0x20 counts as blank, so control characters are skipped like spaces.
inline bool isBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool isAsciiOnly(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool parseHexDigit(QChar c, int &digit)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        digit = u - u'0';
    else if (u >= u'a' && u <= u'f')
        digit = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        digit = u - u'A' + 10;
    else
        return false;
    return true;
}

// Signed decimal text to a 32-bit value; nothing else is accepted.
bool parseDecimal32(QStringView text, qint32 &value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i >= text.size())
        return false;
    qint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9')
            return false;
        magnitude = magnitude * 10 + (u - u'0');
        // Stopping at max + 1 lets "-2147483648" through, while an unsigned 2147483648 is rejected
        // below; the early return also keeps magnitude from overflowing on long digit runs.
        if (magnitude > qint64(std::numeric_limits<qint32>::max()) + 1)
            return false;
    }
    const qint64 v = negative ? -magnitude : magnitude;
    if (v > std::numeric_limits<qint32>::max())
        return false;
    value = qint32(v);
    return true;
}

bool decodeEntity(QStringView part, QChar &out)
{
    // Named entities match with case, so "&LT;" is rejected.
    if (part == u"apos")
        out = u'\'';
    else if (part == u"quot")
        out = u'"';
    else if (part == u"gt")
        out = u'>';
    else if (part == u"lt")
        out = u'<';
    else if (part == u"amp")
        out = u'&';
    else if (part.startsWith(u"#x")) {
        const QStringView digits = part.mid(2);
        // Only one or two hex digits are accepted, so "&#x41;" gives 'A' and no code above 0xFF
        // can be written this way.
        if (digits.isEmpty() || digits.size() > 2)
            return false;
        int code = 0;
        for (QChar c : digits) {
            int d;
            if (!parseHexDigit(c, d))
                return false;
            code = code * 16 + d;
        }
        out = QChar(char16_t(code));
    } else if (part.startsWith(u'#')) {
        qint32 v;
        if (!parseDecimal32(part.mid(1), v))
            return false;
        // Only the low 16 bits are kept: "&#65601;" gives 65601 & 0xFFFF = 65, that is 'A'.
        out = QChar(char16_t(quint32(v) & 0xFFFF));
    } else {
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

ETrevixSAX::ETrevixSAX(const QString &errorMessage)
    : Exception(QStringLiteral("Bad XML. ") + errorMessage)
{
}

ETrevixSAX::ETrevixSAX(QByteArrayView xml, qsizetype position, const QString &errorMessage)
    : Exception(QString())
{
    // Example: position 1500 in a 2000-byte buffer gives first 500 and last 1500, so the 1001
    // bytes at 0-based offsets 499 through 1499 are quoted; a position past the end is clamped to
    // the last byte.
    const qsizetype last = std::min(position, xml.size()); // 1-based, inclusive
    const qsizetype first = std::max<qsizetype>(1, position - kContextBytes);
    const QByteArrayView context = last >= first ? xml.sliced(first - 1, last - first + 1) : QByteArrayView();
    setMessage(QStringLiteral("Bad XML: ") + errorMessage + QStringLiteral("\r\n")
               + AnsiToString(context.toByteArray()));
}

// ---------------------------------------------------------------------------

namespace TrevixSAX {

bool SameNameIgnoringCase(const QString &a, const QString &b)
{
    // ASCII upper-casing keeps the length, so unequal sizes exit early; other text falls back to
    // full Unicode upper-casing.
    if (isAsciiOnly(a) && isAsciiOnly(b))
        return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
    return a.toUpper() == b.toUpper();
}

void TAttributes::Clear()
{
    m_items.clear();
    m_index.clear();
    m_indexValid = false;
}

void TAttributes::Add(const QString &name, const QString &value)
{
    m_items.append({name, value});
    // A built index stays valid only for a new name; a repeated name leaves the entry on its first
    // line, matching what IndexOfName reports.
    if (m_indexValid && !m_index.contains(name.toUpper()))
        m_index.insert(name.toUpper(), m_items.size() - 1);
}

QString TAttributes::Strings(qsizetype index) const
{
    const auto &item = m_items.at(index);
    return item.first + u'=' + item.second;
}

qsizetype TAttributes::IndexOfName(const QString &name) const
{
    // Up to 8 lines are scanned with SameNameIgnoringCase; longer lists use the upper-cased hash
    // index.
    if (m_items.size() <= kIndexThreshold) {
        for (qsizetype i = 0; i < m_items.size(); ++i)
            if (SameNameIgnoringCase(m_items[i].first, name))
                return i;
        return -1;
    }
    // The index is built lazily on the first long lookup after Clear or a removal invalidated it;
    // the fields are mutable so this const method can build it.
    if (!m_indexValid) {
        m_index.clear();
        for (qsizetype i = 0; i < m_items.size(); ++i)
            m_index.insert(m_items[i].first.toUpper(), i); // later lines overwrite...
        for (qsizetype i = m_items.size() - 1; i >= 0; --i)
            m_index.insert(m_items[i].first.toUpper(), i); // ...so the first one wins
        m_indexValid = true;
    }
    return m_index.value(name.toUpper(), -1);
}

QString TAttributes::Values(const QString &name) const
{
    const qsizetype i = IndexOfName(name);
    return i < 0 ? QString() : m_items[i].second;
}

void TAttributes::SetValues(const QString &name, const QString &value)
{
    const qsizetype i = IndexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0) {
            // Removal shifts the numbers of later lines, so the index must be rebuilt.
            m_items.removeAt(i);
            m_indexValid = false;
        }
    } else if (i >= 0) {
        m_items[i].second = value;
    } else {
        Add(name, value);
    }
}

void TAttributes::AddStrings(const TAttributes &other)
{
    for (const auto &item : other.m_items)
        Add(item.first, item.second);
}

} // namespace TrevixSAX

// ---------------------------------------------------------------------------

TTrevixSAX::TTrevixSAX(TSAXStartElementMethod onStartElement, TSAXEndElementMethod onEndElement,
                       TSAXTextMethod onText, TSAXCommentMethod onComment)
    : m_onStartElement(std::move(onStartElement))
    , m_onEndElement(std::move(onEndElement))
    , m_onText(std::move(onText))
    , m_onComment(std::move(onComment))
{
}

void TTrevixSAX::ParseString(QByteArrayView data)
{
    // Example: 200000 bytes go in as blocks of 65536, 65536, 65536 and 3392.
    if (data.size() >= kStreamThreshold) {
        BeginOfParsing();
        for (qsizetype at = 0; at < data.size(); at += kBlockSize)
            ParseBlock(data.sliced(at, std::min(kBlockSize, data.size() - at)));
        EndOfParsing();
        return;
    }
    if (std::all_of(data.begin(), data.end(), isBlank))
        throw ETrevixSAX(QStringLiteral("Empty document."));
    BeginOfParsing();
    ParseBlock(data);
    EndOfParsing();
}

void TTrevixSAX::ParseStream(QIODevice &stream)
{
    const qint64 size = stream.size();
    if (size == 0)
        return;
    BeginOfParsing();
    // A device smaller than one block is read with a single request of its own size.
    const qint64 blockSize = size > kBlockSize ? kBlockSize : size;
    QByteArray block;
    for (;;) {
        block.resize(blockSize);
        const qint64 got = stream.read(block.data(), blockSize);
        block.resize(std::max<qint64>(got, 0));
        ParseBlock(block);
        // A short read ends the loop: a 70000-byte file reads 65536 then 4464 bytes, while a file
        // of exactly 65536 bytes needs a second, empty read before it stops. A failed read (-1) is
        // clamped to an empty block.
        if (got != blockSize)
            break;
    }
    EndOfParsing();
}

void TTrevixSAX::BeginOfParsing()
{
    // Resets all per-document state, so one parser can load several documents in turn; the name
    // cache is kept across them.
    m_xml.clear();
    m_scan.reset();
    m_xmlStack.Clear();
    m_encoding = enUTF8;
}

void TTrevixSAX::ParseBlock(QByteArrayView data)
{
    // Dropping the consumed prefix before appending keeps the buffer to the unconsumed bytes plus
    // the new block; rebase shifts the scan state's positions to match.
    if (m_scan.front() > 0) {
        m_xml.remove(0, m_scan.front());
        m_scan.rebase();
    }
    m_xml.append(data);
    // An incomplete token is read again from its start, once the buffer has
    // doubled; the events and errors stay the same, some merely come with a
    // later block.
    if (m_scan.readNow(length()))
        ReadTokens();
}

void TTrevixSAX::ReadTokens()
{
    m_scan.startReading();
    for (;;) {
        const TTrevixSAXTag tag = ReadTag();
        switch (tag.TagType) {
        case tagPI: {
            // A processing instruction is reported as a start and an immediate end, named "?" plus
            // its name, and nothing is pushed on the stack.
            m_onStartElement(tag.Name, m_attributes);
            const QString v = m_attributes.Values(QStringLiteral("encoding"));
            // The encoding pseudo-attribute governs how later text is converted: if it is absent
            // or "utf-8" in any case, UTF-8 stays; anything else switches to the 8-bit code page.
            m_encoding = v.isEmpty() || v.compare(u"utf-8", Qt::CaseInsensitive) == 0 ? enUTF8 : enUnknown;
            m_onEndElement(tag.Name);
            break;
        }
        case tagStart:
            // With 1024 names open, the next start tag raises before anything is pushed or
            // reported.
            if (m_xmlStack.Count() >= kMaxXMLNestingDepth)
                throw ETrevixSAX(QStringLiteral("Elements nested deeper than %1 levels: %2")
                                     .arg(kMaxXMLNestingDepth)
                                     .arg(tag.Name));
            m_xmlStack.Push(tag.Name);
            m_onStartElement(tag.Name, m_attributes);
            break;
        case tagEnd:
            // An end tag's name must match the innermost open name exactly, letter case included.
            if (m_xmlStack.Count() == 0 || m_xmlStack.Pop() != tag.Name)
                throw ETrevixSAX(QStringLiteral("Mismatched tag end: ") + tag.Name);
            m_onEndElement(tag.Name);
            break;
        // An empty-element tag is reported as a start plus an end and never touches the stack.
        case tagFull:
            m_onStartElement(tag.Name, m_attributes);
            m_onEndElement(tag.Name);
            break;
        case tagComment:
            m_onComment(tag.Name);
            break;
        case tagText:
            m_onText(tag.Name);
            break;
        case tagUnknown:
            // tagUnknown means the token at the front is incomplete; the scan state is given the
            // current length, and reading stops until more data arrives.
            m_scan.incomplete(length());
            return;
        }
    }
}

void TTrevixSAX::EndOfParsing()
{
    // Tokens deferred by ParseBlock are read now, since no more data will come.
    if (m_scan.deferred())
        ReadTokens();
    const QByteArrayView rest(data(), length());
    // Whatever is left must be blank; text after the last tag, for example, raises here, because
    // ReadText ends a text run only at a following "<".
    if (!std::all_of(rest.begin(), rest.end(), isBlank))
        throw ETrevixSAX(QStringLiteral("Unexpected end of document: \r\n") + AnsiToString(rest.toByteArray()));
    if (m_xmlStack.Count() > 0)
        throw ETrevixSAX(QStringLiteral("No tag end found: ") + m_xmlStack.Pop());
}

// ---------------------------------------------------------------------------
// The tag reader. Positions are 0-based here; "out of data" is p >= length().

TTrevixSAXTag TTrevixSAX::ReadTag()
{
    TTrevixSAXTag tag;
    tag.Attributes = &m_attributes;
    const qsizetype L = length();
    qsizetype p = 0;
    // Every sub-reader starts at the front of the unconsumed bytes and signals a lack of data by
    // leaving p at or past L; the token is then returned as tagUnknown with nothing consumed.
    const TTrevixSAXTagType opening = ReadTagOpening(p);
    if (p >= L || opening == tagUnknown)
        return tag;

    TTrevixSAXTagType type = tagUnknown;
    if (opening == tagComment) {
        tag.Name = ReadComment(p);
        if (p >= L)
            return tag;
        type = tagComment;
    } else if (opening == tagText) {
        tag.Name = ReadText(p);
        if (p >= L)
            return tag;
        type = tagText;
    } else {
        tag.Name = ReadName(p);
        if (p >= L)
            return tag;
        if (opening == tagPI)
            tag.Name.prepend(u'?');
        ReadAttributes(p);
        if (p >= L)
            return tag;
        // An end tag with attributes, as in </a x="1">, raises.
        if (opening == tagEnd && m_attributes.Count() > 0)
            SyntaxError(p);
        const TTrevixSAXTagType closing = ReadTagClosing(p);
        if (p >= L || closing == tagUnknown)
            return tag;
        // The accepted pairs are "</name>", "<name>" or "<name/>", and "<?name ?>"; any other
        // combination, such as "</a/>" or "<a?>", raises.
        if (opening == tagEnd && closing == tagStart)
            type = tagEnd;
        else if (opening == tagStart && (closing == tagStart || closing == tagFull))
            type = closing;
        else if (opening == tagPI && closing == tagPI)
            type = tagPI;
        else
            SyntaxError(p);
    }
    tag.TagType = type;
    // p rests on the token's last byte, so the token covers p + 1 bytes from the front, leading
    // blanks included.
    tag.XML = QByteArrayView(data(), p + 1);
    m_scan.consume(p + 1);
    return tag;
}

void TTrevixSAX::SkipBlanks(qsizetype &p)
{
    const qsizetype L = length();
    const qsizetype from = p;
    // Starts where the scan state says this blank search last stopped for the token, and records
    // the stopping point when the bytes run out.
    p = m_scan.resumeFrom(Search::Blank, from, 0);
    const char *b = data();
    while (p < L && isBlank(b[p]))
        ++p;
    if (p >= L)
        m_scan.ranOut(Search::Blank, from, L);
}

qsizetype TTrevixSAX::FindFrom(Search kind, qsizetype from, QByteArrayView needle)
{
    const qsizetype L = length();
    const qsizetype start = m_scan.resumeFrom(kind, from, needle.size() - 1);
    const qsizetype found = QByteArrayView(data(), L).indexOf(needle, start);
    if (found < 0)
        m_scan.ranOut(kind, from, L);
    return found;
}

TTrevixSAXTagType TTrevixSAX::ReadTagOpening(qsizetype &p)
{
    const qsizetype L = length();
    SkipBlanks(p);
    if (p >= L)
        return tagUnknown;
    const char *b = data();
    // Anything but "<" starts a text run. Because blanks were already skipped, leading blanks of
    // text are dropped and trailing ones stay: "<a>  hi </a>" yields "hi ", and a run of only
    // blanks yields no event.
    if (b[p] != '<')
        return tagText;
    ++p;
    if (p >= L)
        return tagUnknown;
    if (b[p] == '?') {
        ++p;
        return tagPI;
    }
    if (b[p] == '/') {
        ++p;
        return tagEnd;
    }
    const QByteArrayView rest(b + p, L - p);
    // CDATA is handed to ReadText with p on the "!", so it ends at the next "<" like ordinary
    // text.
    if (rest.startsWith("![CDATA["))
        return tagText;
    if (rest.startsWith("!--"))
        return tagComment;
    return tagStart;
}

QString TTrevixSAX::ReadText(qsizetype &p)
{
    const qsizetype L = length();
    const qsizetype lt = FindFrom(Search::Text, p, "<");
    if (lt < 0) {
        p = L;
        return QString();
    }
    QByteArrayView bytes(data() + p, lt - p);
    // p is left on the last text byte; it also serves as the error position for a bad entity.
    p = lt - 1;
    if (bytes.indexOf("![CDATA[") >= 0) {
        // Example: "<![CDATA[a&b]]>" becomes "a&b", with entities left undecoded.
        bytes = bytes.sliced(8);
        if (bytes.endsWith("]]>"))
            bytes.chop(3);
        return BytesToText(bytes);
    }
    return DecodeEntities(BytesToText(bytes), p);
}

QString TTrevixSAX::ReadComment(qsizetype &p)
{
    const qsizetype L = length();
    // Skips "!--": for "<!--x-->", p goes from 1 to 4, "-->" is found at 5, the comment is "x",
    // and p ends at 7 on the final ">".
    p += 3;
    const qsizetype end = p < L ? FindFrom(Search::Comment, p, "-->") : -1;
    if (end < 0) {
        p = L;
        return QString();
    }
    const QString comment = BytesToText(QByteArrayView(data() + p, end - p));
    p = end + 2;
    return comment;
}

QString TTrevixSAX::ReadName(qsizetype &p)
{
    const qsizetype L = length();
    const char *b = data();
    const qsizetype begin = p;
    while (p < L) {
        const char c = b[p];
        // A name ends at a blank, "/", ">" or "?"; a quote, "<" or "=" inside one raises.
        if (isBlank(c) || c == '/' || c == '>' || c == '?')
            break;
        if (c == '"' || c == '<' || c == '=')
            SyntaxError(p);
        if (p - begin > kMaxNameLength)
            SyntaxError(p);
        ++p;
    }
    // An empty name, as in "<>" or "< a>", raises only while bytes remain; at the buffer's end the
    // tag waits for more data.
    if (p < L && p == begin)
        SyntaxError(p);
    // Name bytes are taken as Latin-1, one character per byte.
    return InternName(QByteArrayView(b + begin, p - begin));
}

void TTrevixSAX::ReadAttributes(qsizetype &p)
{
    const qsizetype L = length();
    // The single shared list is cleared for every tag, so callbacks must copy any attributes they
    // keep.
    m_attributes.Clear();
    QString name = ReadAttributeName(p);
    while (p < L && !name.isEmpty()) {
        // The duplicate test ignores case: x="1" X="2" raises.
        if (m_attributes.IndexOfName(name) >= 0)
            SyntaxError(p, QStringLiteral("Duplicate attribute: "));
        QString value = ReadAttributeValue(p);
        if (p >= L)
            return;
        m_attributes.Add(name, value);
        name = ReadAttributeName(p);
    }
}

QString TTrevixSAX::ReadAttributeName(qsizetype &p)
{
    const qsizetype L = length();
    const char *b = data();
    if (p >= L)
        return QString();
    // The byte after the name or the previous value must be a separator: <a x="1"y="2"> raises at
    // y.
    if (!(isBlank(b[p]) || b[p] == '/' || b[p] == '>' || b[p] == '?'))
        SyntaxError(p);
    SkipBlanks(p);
    if (p >= L || b[p] == '/' || b[p] == '>' || b[p] == '?')
        return QString();
    const qsizetype begin = p;
    qsizetype end = p;
    // Blanks may sit between the name and "=", but not inside the name: "x =" is read as x, while
    // "x y=" raises. end marks one past the last non-blank byte.
    bool blankSeen = false;
    while (p < L) {
        const char c = b[p];
        if (c == '=') {
            ++p;
            return InternName(QByteArrayView(b + begin, end - begin));
        }
        if (c == '"' || c == '/' || c == '<' || c == '>' || c == '?')
            SyntaxError(p);
        if (isBlank(c)) {
            blankSeen = true;
        } else {
            if (blankSeen)
                SyntaxError(p);
            end = p + 1;
        }
        ++p;
    }
    // Reached only when the bytes run out mid-name; p is then L, so the caller stops.
    return InternName(QByteArrayView(b + begin, end - begin));
}

QString TTrevixSAX::ReadAttributeValue(qsizetype &p)
{
    const qsizetype L = length();
    SkipBlanks(p);
    if (p >= L)
        return QString();
    // Only double-quoted values are accepted.
    if (data()[p] != '"')
        SyntaxError(p);
    const qsizetype quote = p + 1 < L ? FindFrom(Search::Quote, p + 1, "\"") : -1;
    if (quote < 0) {
        p = L;
        return QString();
    }
    // Entity errors in a value are reported at the closing quote.
    const QString value = DecodeEntities(BytesToText(QByteArrayView(data() + p + 1, quote - p - 1)), quote);
    p = quote + 1;
    return value;
}

TTrevixSAXTagType TTrevixSAX::ReadTagClosing(qsizetype &p)
{
    const qsizetype L = length();
    SkipBlanks(p);
    if (p >= L)
        return tagUnknown;
    const char *b = data();
    // A bare ">" is reported as tagStart with p left on it; otherwise p advances, so "?>" or "/>"
    // ends on the ">".
    if (b[p] == '>')
        return tagStart;
    ++p;
    if (p >= L)
        return tagUnknown;
    if (b[p - 1] == '?' && b[p] == '>')
        return tagPI;
    if (b[p - 1] == '/' && b[p] == '>')
        return tagFull;
    SyntaxError(p);
}

// ---------------------------------------------------------------------------

QString TTrevixSAX::BytesToText(QByteArrayView bytes) const
{
    if (!bytes.isEmpty() && m_encoding == enUTF8) {
        QString text = DecodeUnicode(bytes, QStringConverter::Utf8);
        // An empty result from non-empty bytes is taken as undecodable, and the bytes are shown
        // through the 8-bit code page inside a marker.
        if (text.isEmpty())
            return QStringLiteral("<BAD UTF-8: ") + AnsiToString(bytes.toByteArray()) + u'>';
        return text;
    }
    // Empty input and any non-UTF-8 encoding go through the 8-bit code page.
    return AnsiToString(bytes.toByteArray());
}

QString TTrevixSAX::DecodeEntities(const QString &text, qsizetype position) const
{
    // Text without "&" is returned unchanged.
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (amp >= 0) {
        out.append(QStringView(text).sliced(i, amp - i));
        const qsizetype semi = text.indexOf(u';', amp + 1);
        QChar decoded;
        // Each "&" needs a later ";" with a known, non-empty entity between them: "a&lt;b" becomes
        // "a<b", while "&;" or a lone "&" raises.
        if (semi < 0 || semi == amp + 1 || !decodeEntity(QStringView(text).sliced(amp + 1, semi - amp - 1), decoded))
            SyntaxError(position, QStringLiteral("Can not decode HTML:"));
        out.append(decoded);
        i = semi + 1;
        amp = text.indexOf(u'&', i);
    }
    out.append(QStringView(text).sliced(i));
    return out;
}

QString TTrevixSAX::InternName(QByteArrayView bytes)
{
    // Documents repeat a handful of names thousands of times; sharing one
    // QString per name saves an allocation for almost every tag and attribute.
    if (bytes.isEmpty())
        return QString();
    const auto first = static_cast<unsigned char>(bytes.front());
    const auto last = static_cast<unsigned char>(bytes.back());
    // Example: "item" has length 4, first byte 105 and last byte 109, giving 124 + 735 + 109 = 968
    // and slot 968 & 255 = 200. A slot keeps only the latest name for its hash, so a different
    // name with the same hash replaces it.
    QString &slot = m_nameCache[(bytes.size() * 31 + first * 7 + last) & 255];
    if (slot.size() == bytes.size() && QLatin1StringView(bytes.data(), bytes.size()) == slot)
        return slot;
    slot = QString::fromLatin1(bytes.data(), bytes.size());
    return slot;
}

void TTrevixSAX::SyntaxError(qsizetype p, const QString &message) const
{
    // p is 0-based within the unconsumed bytes; the exception takes a 1-based position, and its
    // quoted context comes from those bytes, not from the whole document.
    throw ETrevixSAX(QByteArrayView(data(), length()), p + 1, message);
}
