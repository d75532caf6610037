// Runs the parser (whole and in two blocks), the document tree, the node copy
// and the writer on any input, and checks that the writer's output parses back
// to the tree the writer's layout promises.
#include "platform/TextDecoding.h"
#include "xml/TrevixXMLNode.h"
#include "xml/XML_Utils.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Printing before abort() leaves the reason beside the crash the fuzzer records.
[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "fuzz_xml: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// Logs each SAX callback as a tagged string (S start, A attribute, E end, T text, C comment) and
// returns any parse error through error. With cut 0 the first block is empty, which gives the
// reference run.
QStringList events(QByteArrayView doc, qsizetype cut, QString &error)
{
    QStringList log;
    TTrevixSAX sax([&](const QString &n, const TrevixSAX::TAttributes &a) {
                       log << QStringLiteral("S") + n;
                       for (qsizetype i = 0; i < a.Count(); ++i)
                           log << QStringLiteral("A") + a.Strings(i);
                   },
                   [&](const QString &n) { log << QStringLiteral("E") + n; },
                   [&](const QString &t) { log << QStringLiteral("T") + t; },
                   [&](const QString &c) { log << QStringLiteral("C") + c; });
    // Only ETrevixSAX is caught; any other exception escapes and counts as a crash.
    try {
        sax.BeginOfParsing();
        sax.ParseBlock(doc.first(cut));
        sax.ParseBlock(doc.sliced(cut));
        sax.EndOfParsing();
    } catch (const ETrevixSAX &e) {
        error = e.message();
    }
    return log;
}

// What a UTF-8 round trip keeps: a lone surrogate becomes U+FFFD, a leading
// U+FEFF stays (the parser decodes it as a character).
QString canon(const QString &s) { return DecodeUnicode(s.toUtf8(), QStringConverter::Utf8); }
// Gives the name's UTF-8 bytes as one Latin-1 character per byte; this is the form in which
// expectedReadBack expects element and attribute names to come back.
QString byteName(const QString &name) { return QString::fromLatin1(name.toUtf8()); }

// Element names over 1025 bytes once written as UTF-8 are rightly refused.
bool writable(const IXMLNodePtr &node)
{
    // Only element names are limited; text, comments and attributes always pass.
    if (node->NodeType() != ntElement)
        return true;
    if (node->NodeName().toUtf8().size() > 1025)
        return false;
    for (int i = 0; i < node->ChildNodes()->Count(); ++i)
        if (!writable(node->ChildNodes()->Get(i)))
            return false;
    return true;
}

// A text run in the written file: its bytes and what they decode to.
struct Run {
    // Whitespace, indents and line breaks are ASCII, so a byte offset into raw over leading
    // whitespace is also a character offset into decoded.
    QByteArray raw;
    QString decoded;
    void add(const QByteArray &r, const QString &d)
    {
        raw += r;
        decoded += d;
    }
};

// Drops leading bytes up to 0x20, adds a text node only if anything is left, then empties the run.
// A run of indentation and line breaks alone therefore adds no node.
void flush(Run &run, const IXMLNodeListPtr &children)
{
    qsizetype k = 0;
    while (k < run.raw.size() && static_cast<unsigned char>(run.raw[k]) <= 0x20)
        ++k;
    if (k < run.raw.size()) {
        const QByteArray trimmed = run.raw.mid(k);
        // When the run holds the CDATA marker, the expected text is the UTF-8 decoding of the
        // bytes after its first eight, not the entity-decoded run.
        const QString text = trimmed.contains("![CDATA[") ? DecodeUnicode(trimmed.mid(8), QStringConverter::Utf8) : run.decoded.mid(k);
        children->Add(std::make_shared<TTrevixXMLNode>(ntText, QString(), text));
    }
    run = Run();
}

// What reading back the writer's text of node (at level) must give.
IXMLNodePtr expectedReadBack(const IXMLNodePtr &node, int level)
{
    auto out = std::make_shared<TTrevixXMLNode>(ntElement, byteName(node->NodeName()), QString());
    for (int i = 0; i < node->AttributeNodes()->Count(); ++i) {
        const IXMLNodePtr a = node->AttributeNodes()->Get(i);
        out->AttributeNodes()->Add(std::make_shared<TTrevixXMLNode>(ntAttribute, byteName(a->NodeName()), canon(a->NodeValue())));
    }
    const IXMLNodeListPtr children = node->ChildNodes();
    // A childless element reads back with no children at all, with no whitespace node inside it.
    if (children->Count() == 0)
        return out;
    // Children sit two spaces deeper than their element; for example, level 0 gives children an
    // indent of 2 spaces.
    const QByteArray indent(2 * (level + 1), ' ');
    Run run;
    for (int i = 0; i < children->Count(); ++i) {
        const IXMLNodePtr c = children->Get(i);
        switch (c->NodeType()) {
        case ntText:
            // Adjacent text children and the line breaks between them gather into one run, which
            // becomes a single text node.
            run.add(indent + EncodeXMLEntities(c->NodeValue()).toUtf8(), QString::fromLatin1(indent) + canon(c->NodeValue()));
            break;
        case ntElement:
            // A child element's indent joins the pending run, which is flushed as text before the
            // child element is added.
            run.add(indent, QString::fromLatin1(indent));
            flush(run, out->ChildNodes());
            out->ChildNodes()->Add(expectedReadBack(c, level + 1));
            break;
        // A comment flushes the pending run first; its expected value is the entity-encoded
        // comment after a UTF-8 round trip.
        default: // comment
            flush(run, out->ChildNodes());
            out->ChildNodes()->Add(std::make_shared<TTrevixXMLNode>(ntComment, QString(), canon(EncodeXMLEntities(c->NodeValue()))));
        }
        // A CRLF after every child starts the next run, so it ends up in the following text node.
        run.add("\r\n", QStringLiteral("\r\n"));
    }
    // The closing tag is indented at the element's own level and ends the last run.
    const QByteArray closing(2 * level, ' ');
    run.add(closing, QString::fromLatin1(closing));
    flush(run, out->ChildNodes());
    return out;
}

void expectEqual(const IXMLNodePtr &a, const IXMLNodePtr &b)
{
    // Compares type, name and value, then attributes and children in order, recursively.
    if (a->NodeType() != b->NodeType() || a->NodeName() != b->NodeName() || a->NodeValue() != b->NodeValue())
        fail("node differs:", a->NodeName() + u'|' + a->NodeValue() + QStringLiteral(" vs ") + b->NodeName() + u'|' + b->NodeValue());
    if (a->NodeType() != ntElement)
        return;
    if (a->AttributeNodes()->Count() != b->AttributeNodes()->Count())
        fail("attribute count differs in", a->NodeName());
    for (int i = 0; i < a->AttributeNodes()->Count(); ++i)
        expectEqual(a->AttributeNodes()->Get(i), b->AttributeNodes()->Get(i));
    if (a->ChildNodes()->Count() != b->ChildNodes()->Count())
        fail("child count differs in", a->NodeName());
    for (int i = 0; i < a->ChildNodes()->Count(); ++i)
        expectEqual(a->ChildNodes()->Get(i), b->ChildNodes()->Get(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // Cutting the input anywhere changes nothing.
    QString wholeError, cutError;
    const QStringList whole = events(bytes, 0, wholeError);
    // The cut comes from the first byte and is always below size; for example, size 100 with
    // data[0] 128 gives cut 50.
    const qsizetype cut = size ? qsizetype(data[0]) * qsizetype(size) / 256 : 0;
    if (events(bytes, cut, cutError) != whole || cutError != wholeError)
        fail("block cut changed the events at", QString::number(cut));

    IXMLNodePtr root;
    try {
        TTrevixXMLDocument document;
        document.LoadFromBuffer(bytes);
        // The node tree is built from the document's root element while the document still exists.
        root = TTrevixXMLNode::Create(document.RootElement());
    } catch (const Exception &) {
        return 0;
    }
    // A root that is not an element, or any element name too long to write, ends the run
    // unchecked.
    if (root->NodeType() != ntElement || !writable(root))
        return 0;
    QString text;
    try {
        text = IXMLNodeToXMLDocument(root, true);
    } catch (const Exception &e) {
        // Any writer error other than the unsupported node type is a failure.
        if (e.message() != QStringLiteral("IXMLNodeToXML: Unsupported NodeType"))
            fail("writer raised", e.message());
        return 0; // a processing instruction inside the tree
    }
    IXMLNodePtr back;
    try {
        // Text from the writer must always parse; a parse error here aborts with the text
        // attached.
        back = LoadXMLNodeFromString(text);
    } catch (const Exception &e) {
        fail("written text does not parse:", e.message() + QStringLiteral("\n") + text);
    }
    // The parsed tree must match the expected tree node for node, including the whitespace text
    // nodes that flush() predicts.
    expectEqual(expectedReadBack(root, 0), back);
    return 0;
}
