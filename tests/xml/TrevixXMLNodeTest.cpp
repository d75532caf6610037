/*
 * Tests for the XML node tree and its writing utilities. They cover loading a document into nodes
 * with kinds, attribute order and weak parent links, and editing attributes and child lists. They
 * check that unsupported methods throw fixed messages and leave the tree unchanged. They check the
 * writer's entity encoding, indented CRLF layout and piecewise output against the whole text. They
 * check file saves that replace a file only when writing succeeds, and how the loaders handle
 * empty input.
 */
#include "xml/TrevixXMLNode.h"
#include "xml/XML_Utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString S(const char *s) { return QString::fromUtf8(s); }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unreadable file yields a marker instead of an empty array, so a comparison with the
    // expected content fails visibly.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns the message of the Exception that f throws, or a marker when f returns normally, so an
// expected message never matches a call that succeeded; other exception types reach gtest.
QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.message();
    }
    return S("<no error>");
}

} // namespace

TEST(TrevixXMLNode, CopiesTheDocumentTreeWithKindsAndParentLinks)
{
    // The comments before and after the root are outside the returned tree: the result is the root
    // element itself, with no parent.
    const IXMLNodePtr root = LoadXMLNodeFromString(
        S("<?xml version=\"1.0\"?><!--before--><r b=\"2\" a=\"1\">text<!--c--><?pi?><e x=\"y\"/></r><!--after-->"));
    EXPECT_EQ(root->NodeType(), ntElement);
    EXPECT_EQ(root->NodeName(), S("r"));
    EXPECT_EQ(root->ParentNode(), nullptr);
    // Attributes keep document order rather than sorted order, so b comes before a.
    EXPECT_EQ(root->AttributeNodes()->Get(0)->NodeName(), S("b")); // document order
    EXPECT_EQ(root->AttributeNodes()->Get(0)->NodeType(), ntAttribute);
    const IXMLNodeListPtr children = root->ChildNodes();
    ASSERT_EQ(children->Count(), 4);
    const TNodeType kinds[] = {ntText, ntComment, ntProcessingInstr, ntElement};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(children->Get(i)->NodeType(), kinds[i]);
        EXPECT_EQ(children->Get(i)->ParentNode(), root);
    }
    EXPECT_EQ(children->Get(0)->Text(), S("text"));
    EXPECT_EQ(children->Get(1)->NodeValue(), S("c"));
    // A text node has no child list at all: null, not an empty list.
    EXPECT_EQ(children->Get(0)->ChildNodes(), nullptr);
    EXPECT_TRUE(root->HasChildNodes());
    EXPECT_FALSE(children->Get(3)->HasChildNodes());
    EXPECT_EQ(root->NodeValue(), QString());
}

TEST(TrevixXMLNode, AttributesAreCaseSensitiveFirstMatchAndWrittenInPlace)
{
    const IXMLNodePtr n = LoadXMLNodeFromString(S("<r a=\"1\" b=\"\"/>"));
    EXPECT_EQ(n->ReadAttribute(S("a")), S("1"));
    // Lookup is case-sensitive, and a missing attribute reads the same as an empty one; only
    // HasAttribute tells b="" apart from absent.
    EXPECT_EQ(n->ReadAttribute(S("A")), QString());
    EXPECT_EQ(n->ReadAttribute(S("absent")), QString());
    EXPECT_TRUE(n->HasAttribute(S("b")));
    EXPECT_FALSE(n->HasAttribute(S("B")));
    // Rewriting an existing attribute keeps its position, and a new one is appended, as the
    // expected XML shows.
    n->WriteAttribute(S("a"), S("3"));
    // The value is beyond 32 bits, so the 64-bit overload must write all its digits.
    n->WriteAttribute(S("size"), qint64(12345678901));
    EXPECT_EQ(n->XML(), S("<r a=\"3\" b=\"\" size=\"12345678901\"/>"));
    EXPECT_EQ(n->GetAttribute(S("size")), S("12345678901"));
}

TEST(TrevixXMLNode, AddChildAppendsOrInsertsAndSetsTheWeakParentLink)
{
    IXMLNodePtr root = CreateXMLElementNode(S("root"));
    const IXMLNodePtr last = root->AddChild(S("last"));
    // Index 0 inserts before the existing child, so the list becomes first, last.
    const IXMLNodePtr first = root->AddChild(S("first"), 0);
    EXPECT_EQ(root->ChildNodes()->First(), first);
    EXPECT_EQ(root->ChildNodes()->Last(), last);
    EXPECT_EQ(first->ParentNode(), root);
    // With two children, 5 is past the end and throws instead of appending.
    EXPECT_THROW(root->AddChild(S("x"), 5), EListError);
    // Dropping the only strong reference destroys the root, and the child's parent link then reads
    // as null.
    root.reset(); // the child does not keep its parent alive
    EXPECT_EQ(first->ParentNode(), nullptr);
}

TEST(TrevixXMLNode, ListOperations)
{
    TTrevixXMLNodeList list;
    const IXMLNodePtr a = CreateXMLElementNode(S("a"));
    const IXMLNodePtr b = CreateXMLElementNode(S("b"));
    const IXMLNodePtr b2 = CreateXMLElementNode(S("b"));
    EXPECT_THROW(list.First(), EListError);
    EXPECT_THROW(list.Last(), EListError);
    EXPECT_EQ(list.Add(a), 0);
    EXPECT_EQ(list.Add(b), 1);
    // Inserting at index 2, equal to Count, appends; index 4 with three nodes throws.
    list.Insert(2, b2);
    EXPECT_THROW(list.Insert(4, a), EListError);
    EXPECT_EQ(list.IndexOf(b2), 2);
    // Lookup by name returns the first match, b at 1, not b2 at 2.
    EXPECT_EQ(list.IndexOf(S("b")), 1);
    EXPECT_EQ(list.FindNode(S("b")), b);
    EXPECT_EQ(list.FindNode(S("B")), nullptr);
    // Both nodes are already in the list, and the call leaves them swapped: [a, b, b2] becomes
    // [b2, b, a], and a is returned.
    EXPECT_EQ(list.ReplaceNode(a, b2), a);
    EXPECT_EQ(list.Get(0), b2);
    EXPECT_EQ(list.Get(2), a);
    EXPECT_THROW(list.ReplaceNode(a, CreateXMLElementNode(S("z"))), EListError);
    EXPECT_EQ(list.Delete(S("b")), 0); // first "b" is b2 now
    // A name with no match gives -1, while a bad index for Delete throws.
    EXPECT_EQ(list.Delete(S("none")), -1);
    // The list is now [b, a], so removing a reports index 1, and a second removal finds nothing.
    EXPECT_EQ(list.Remove(a), 1);
    EXPECT_EQ(list.Remove(a), -1);
    // Deleting by index returns that index and leaves the list empty, so the next Delete(0)
    // throws.
    EXPECT_EQ(list.Delete(0), 0);
    EXPECT_THROW(list.Delete(0), EListError);
    EXPECT_THROW(list.Get(-1), EListError);
    EXPECT_EQ(a->ParentNode(), nullptr); // Add sets no parent link
}

TEST(TrevixXMLNode, UnsupportedOperationsRaiseTheirMessagesAndChangeNothing)
{
    const IXMLNodePtr n = LoadXMLNodeFromString(S("<r a=\"1\"><c/></r>"));
    const QString before = n->XML();
    const QString node = S("TTrevixXMLNode method is not implemented");
    const QString list = S("TTrevixXMLNodeList method is not implemented");
    // Each unsupported method throws the generic message of its class before touching the tree,
    // which the final XML comparison confirms.
    EXPECT_EQ(messageOf([&] { n->ChildValues(0); }), node);
    EXPECT_EQ(messageOf([&] { n->SetChildValues(S("c"), S("v")); }), node);
    EXPECT_EQ(messageOf([&] { n->NextSibling(); }), node);
    EXPECT_EQ(messageOf([&] { n->HasAttribute(S("a"), S("ns")); }), node);
    EXPECT_EQ(messageOf([&] { n->SetAttributeNS(S("a"), S("ns"), S("v")); }), node);
    EXPECT_EQ(messageOf([&] { n->Normalize(); }), node);
    EXPECT_EQ(messageOf([&] { n->SetReadOnly(true); }), node);
    // The namespaced AddChild and CloneNode carry their own method names instead of the generic
    // message.
    EXPECT_EQ(messageOf([&] { n->AddChild(S("x"), S("ns"), true); }),
              S("TTrevixXMLNode.AddChild method is not implemented"));
    EXPECT_EQ(messageOf([&] { n->CloneNode(true); }), S("TTrevixXMLNode.CloneNode method is not implemented"));
    EXPECT_EQ(messageOf([&] { n->ChildNodes()->Nodes(0); }), list);
    EXPECT_EQ(messageOf([&] { n->ChildNodes()->FindNode(ntElement); }), list);
    EXPECT_EQ(messageOf([&] { n->ChildNodes()->Delete(S("c"), S("ns")); }), list);
    EXPECT_EQ(messageOf([&] { n->ChildNodes()->BeginUpdate(); }), list);
    EXPECT_EQ(n->XML(), before);
    // operations that need lists name themselves on other kinds
    const IXMLNodePtr text = n->AttributeNodes()->Get(0);
    // Only the method name in the message is checked, not its full text.
    EXPECT_TRUE(messageOf([&] { text->WriteAttribute(S("x"), S("y")); }).contains(S("WriteAttribute")));
}

TEST(XMLUtils, EncodeXMLEntities)
{
    // Markup characters and control characters, including tab, LF, CR and 0x01, become hex
    // references without leading zeros, while the non-ASCII é passes through unchanged.
    EXPECT_EQ(EncodeXMLEntities(S("a&b<c>d\"e'f\tg\nh\ri\x01 \u00E9")),
              S("a&amp;b&lt;c&gt;d&quot;e&apos;f&#x9;g&#xA;h&#xD;i&#x1; \u00E9"));
}

TEST(XMLUtils, WriterLayoutAndReadBack)
{
    const IXMLNodePtr root = LoadXMLNodeFromString(
        S("<root a=\"q&quot;&amp;\t\n\"><empty/><p x=\"1\"><c/></p>  body<!--has <lt>--></root>"));
    // The expected layout uses CRLF breaks and two spaces per level, self-closes empty elements,
    // puts text on its own indented line, and starts the comment at column zero with its < and >
    // encoded.
    const QString expected = S("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                               "<root a=\"q&quot;&amp;&#x9;&#xA;\">\r\n"
                               "  <empty/>\r\n"
                               "  <p x=\"1\">\r\n"
                               "    <c/>\r\n"
                               "  </p>\r\n"
                               "  body\r\n"
                               "<!--has &lt;lt&gt;-->\r\n"
                               "</root>");
    EXPECT_EQ(IXMLNodeToXMLDocument(root, true), expected);
    // Without UTF-8 the declaration carries no encoding attribute.
    EXPECT_TRUE(IXMLNodeToXMLDocument(root, false).startsWith(S("<?xml version=\"1.0\"?>\r\n<root")));

    const IXMLNodePtr back = LoadXMLNodeFromString(expected);
    // Character references are decoded on reading, so the tab and newline in the attribute value
    // come back as they were written.
    EXPECT_EQ(back->ReadAttribute(S("a")), S("q\"&\t\n"));
    const IXMLNodeListPtr c = back->ChildNodes();
    EXPECT_EQ(c->Get(2)->Text(), S("body\r\n")); // trailing blanks of a run stay
    EXPECT_EQ(c->Get(3)->NodeValue(), S("has &lt;lt&gt;")); // comments are not decoded
    // With level 1, indent 4 and "\n" as the break, the element starts with 4 spaces and its child
    // with 8, and no break follows the last line.
    EXPECT_EQ(IXMLNodeToXML(root->ChildNodes()->Get(1), enUTF8, 1, 4, S("\n")),
              S("    <p x=\"1\">\n        <c/>\n    </p>"));
}

TEST(XMLUtils, TextInPiecesIsTheWholeText)
{
    // Large enough for several pieces, with entities and text along the way.
    const IXMLNodePtr root = CreateXMLElementNode(S("index"));
    // 40 folders of 100 files make 4000 elements, each attribute needing entities, so the output
    // spans more than one piece.
    for (int d = 0; d < 40; ++d) {
        const IXMLNodePtr dir = root->AddChild(S("directory"));
        dir->WriteAttribute(S("name"), S("d&%1").arg(d));
        for (int f = 0; f < 100; ++f)
            dir->AddChild(S("file"))->WriteAttribute(S("name"), S("<f%1>\t\u00E9").arg(f));
    }
    const QString whole = root->XML();
    QString joined;
    int pieces = 0;
    // Joining the pieces in the order they arrive must reproduce XML() exactly.
    IXMLNodeToXMLPieces(root, enUTF8, 0, [&](QStringView piece) {
        joined += piece;
        ++pieces;
    });
    EXPECT_EQ(joined, whole);
    EXPECT_GT(pieces, 1);
    EXPECT_TRUE(whole.contains(S("<file name=\"&lt;f7&gt;&#x9;\u00E9\"/>")));
}

TEST(XMLUtils, SaveWritesUtf8OrAsciiAtomicallyAndUnsupportedKindsWriteNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(S("out.xml"));
    const IXMLNodePtr root = CreateXMLElementNode(S("r"));
    root->WriteAttribute(S("v"), S("\u00E9\u20AC"));
    // The owner-only read and write permissions should come out as mode 0600, which stat checks
    // below.
    SaveXMLNodeToFile(path, root, true, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // é and € are written as their UTF-8 bytes, and no line break follows the root.
    EXPECT_EQ(readAll(path), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r v=\"\xC3\xA9\xE2\x82\xAC\"/>"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(LoadXMLNodeFromFile(path)->ReadAttribute(S("v")), S("\u00E9\u20AC"));

    SaveXMLNodeToFile(path, root, false);
    // Without UTF-8 each non-ASCII character becomes one '?', and the declaration loses its
    // encoding.
    EXPECT_EQ(readAll(path), QByteArray("<?xml version=\"1.0\"?>\r\n<r v=\"??\"/>"));

    // A tree the writer cannot express leaves the old file whole.
    const IXMLNodePtr withPI = LoadXMLNodeFromString(S("<r><?pi?></r>"));
    // The processing instruction makes the writer throw before the file is replaced, so the
    // earlier content stays.
    EXPECT_EQ(messageOf([&] { SaveXMLNodeToFile(path, withPI, true); }), S("IXMLNodeToXML: Unsupported NodeType"));
    EXPECT_EQ(readAll(path), QByteArray("<?xml version=\"1.0\"?>\r\n<r v=\"??\"/>"));
    // A folder that cannot be written: the platform's file error, nothing left behind.
    EXPECT_THROW(SaveXMLNodeToFile(dir.filePath(S("no/such/dir/x.xml")), root, true), EFCreateError);
    // Only out.xml is listed, so no temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{S("out.xml")});
}

TEST(TrevixXMLNode, LoadFunctionsOnEmptyInput)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(S("empty.xml"));
    QFile f(empty);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file holds nothing but blanks and a comment.
    f.write("  <!-- only a comment -->  ");
    f.close();
    const IXMLNodePtr reserved = LoadXMLNodeFromFile(empty);
    // The file loader returns a node of reserved kind for such input, while the string loader
    // throws on blanks alone; the writer refuses the reserved node.
    EXPECT_EQ(reserved->NodeType(), ntReserved);
    EXPECT_EQ(reserved->ChildNodes(), nullptr);
    EXPECT_EQ(messageOf([&] { IXMLNodeToXMLDocument(reserved, true); }), S("IXMLNodeToXML: Unsupported NodeType"));
    EXPECT_EQ(messageOf([&] { LoadXMLNodeFromString(S(" \r\n ")); }), S("Bad XML. Empty document."));
    EXPECT_THROW(LoadXMLNodeFromFile(dir.filePath(S("missing.xml"))), EFOpenError);
}
