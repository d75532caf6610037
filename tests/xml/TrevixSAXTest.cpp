/*
 * Tests the TTrevixSAX event parser, its SAXScanState resume bookkeeping, its attribute list and
 * the TTrevixXMLDocument tree built from its events. Recorder turns the four callbacks (start with
 * attributes, end, text, comment) into one string per event. parseWhole can then compare a whole
 * parse as a string list, and parseError returns the ETrevixSAX message. Whole strings, blocks cut
 * at every byte and streams are checked to give the same events. Error texts, size and depth
 * limits and encoding switches are covered too, as is how the document keeps or clears its tree
 * across loads.
 */
#include "xml/TrevixSAX.h"
#include "xml/TrevixXMLDocument.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Parses into a flat event log: S:name[a=v,...]  E:name  T:text  C:comment.
struct Recorder {
    QStringList events;
    // The start callback joins the attribute lines in parse order with commas inside brackets, so
    // <a x="1" y = "2"> becomes S:a[x=1,y=2].
    TTrevixSAX sax{[this](const QString &n, const TrevixSAX::TAttributes &a) {
                       QStringList lines;
                       for (qsizetype i = 0; i < a.Count(); ++i)
                           lines << a.Strings(i);
                       events << QStringLiteral("S:") + n + u'[' + lines.join(u',') + u']';
                   },
                   [this](const QString &n) { events << QStringLiteral("E:") + n; },
                   [this](const QString &t) { events << QStringLiteral("T:") + t; },
                   [this](const QString &c) { events << QStringLiteral("C:") + c; }};
};

QStringList parseWhole(const QByteArray &doc)
{
    Recorder r;
    // A fresh Recorder per call keeps events from earlier documents out of the result.
    r.sax.ParseString(doc);
    return r.events;
}

// The message of the ETrevixSAX that parsing raises, or "<no error>".
QString parseError(const QByteArray &doc)
{
    // Only ETrevixSAX is caught, so any other exception type fails the calling test instead of
    // turning into a message.
    try {
        parseWhole(doc);
    } catch (const ETrevixSAX &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

QString S(const char *s) { return QString::fromUtf8(s); }

} // namespace

TEST(TrevixSAX, EventsOfEachTokenKind)
{
    // Each case pairs a document with its exact events. A processing instruction comes as a start
    // and end pair named with its question mark. References decode in both text and attribute
    // values. A run of blanks and line breaks between tags gives no text event. CDATA follows the
    // text before it as a separate text event.
    struct Case {
        const char *doc;
        QStringList events;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a x=\"1\" y = \"2\">hi</a>",
         {S("S:?xml[version=1.0,encoding=utf-8]"), S("E:?xml"), S("S:a[x=1,y=2]"), S("T:hi"), S("E:a")}},
        // blanks before a text run are dropped, blanks after it kept
        {"<a>  hello  </a>", {S("S:a[]"), S("T:hello  "), S("E:a")}},
        {"<a>\r\n  <b/>\r\n</a>", {S("S:a[]"), S("S:b[]"), S("E:b"), S("E:a")}},
        {"<a><!-- c &amp; <d> --></a>", {S("S:a[]"), S("C: c &amp; <d> "), S("E:a")}},
        {"<a>x &amp; y&#65;&#x42;</a>", {S("S:a[]"), S("T:x & yAB"), S("E:a")}},
        {"<a v=\"&lt;&gt;&quot;&apos;&#x9;&#-65471;\"/>", {S("S:a[v=<>\"'\tA]"), S("E:a")}},
        {"<a>&#x4a;&#x4A;</a>", {S("S:a[]"), S("T:JJ"), S("E:a")}},
        {"<a>x<![CDATA[1 & 2]]></a>", {S("S:a[]"), S("T:x"), S("T:1 & 2"), S("E:a")}},
        // CDATA ends at the first "<"; a line break before the closing tag keeps "]]>"
        {"<a><![CDATA[p<q]]></q]]></a>", {S("S:a[]"), S("T:p"), S("S:q]][]"), S("E:q]]"), S("E:a")}},
        {"<a><![CDATA[x]]>\r\n</a>", {S("S:a[]"), S("T:x]]>\r\n"), S("E:a")}},
        // a text run that merely contains the CDATA opening loses its first 8 bytes
        {"<a>abcdefgh![CDATA[z</a>", {S("S:a[]"), S("T:![CDATA[z"), S("E:a")}},
        {"<a v=\"a<b>=c\"/>", {S("S:a[v=a<b>=c]"), S("E:a")}},
        {"<a><?pi x=\"1\"?><b/></a>", {S("S:a[]"), S("S:?pi[x=1]"), S("E:?pi"), S("S:b[]"), S("E:b"), S("E:a")}},
        {"<a/> <b/>\r\n", {S("S:a[]"), S("E:a"), S("S:b[]"), S("E:b")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseWhole(c.doc), c.events) << c.doc;
}

TEST(TrevixSAX, ErrorMessages)
{
    // A syntax error message is this prefix followed by the unconsumed input up to the offending
    // byte. Other failures use their own fixed texts.
    const QString syntax = S("Bad XML: \r\n");
    struct Case {
        const char *doc;
        // Only the start is compared, since the context after a fixed text depends on where
        // parsing stopped.
        QString messageStart;
    } cases[] = {
        {"   ", S("Bad XML. Empty document.")},
        {"<a></A>", S("Bad XML. Mismatched tag end: A")},
        {"</a>", S("Bad XML. Mismatched tag end: a")},
        {"<a><b></a>", S("Bad XML. Mismatched tag end: a")},
        {"<a>", S("Bad XML. No tag end found: a")},
        {"<a><b>", S("Bad XML. No tag end found: b")},
        {"<a/> x", S("Bad XML. Unexpected end of document: \r\n x")},
        {"<a/><!-- open", S("Bad XML. Unexpected end of document: \r\n<!-- open")},
        {"<a x=\"1\" X=\"2\"/>", S("Bad XML: Duplicate attribute: \r\n<a x=\"1\" X=")},
        {"<a>&</a>", S("Bad XML: Can not decode HTML:\r\n&")},
        {"<a>&;</a>", S("Bad XML: Can not decode HTML:")},
        {"<a>&#x0041;</a>", S("Bad XML: Can not decode HTML:")},
        {"<a>&#x;</a>", S("Bad XML: Can not decode HTML:")},
        {"<a>&#X41;</a>", S("Bad XML: Can not decode HTML:")},
        {"<a>&nbsp;</a>", S("Bad XML: Can not decode HTML:")},
        {"<a>&#99999999999;</a>", S("Bad XML: Can not decode HTML:")},
        {"<a v=\"&bad;\"/>", S("Bad XML: Can not decode HTML:")},
        {"<a v='1'/>", syntax},
        {"<a v=1/>", syntax},
        {"<a v=\"1\"w=\"2\"/>", syntax},
        {"<a v/>", syntax},
        {"<a v w=\"1\"/>", syntax},
        {"<a b c=\"1\"/>", syntax},
        {"< a/>", syntax},
        {"<>", syntax},
        {"</>", syntax},
        {"<a\"b/>", syntax},
        {"<a=b/>", syntax},
        {"<a></a x=\"1\">", syntax},
        {"<a?>", syntax},
        {"<?pi>", syntax},
        {"<?pi/>", syntax},
        {"<a x=\"1\" ?>", syntax},
        {"</a/>", syntax},
    };
    // The message is printed on failure so a wrong error text is visible without a debugger.
    for (const Case &c : cases)
        EXPECT_TRUE(parseError(c.doc).startsWith(c.messageStart)) << c.doc << " -> " << parseError(c.doc).toStdString();
}

TEST(TrevixSAX, SyntaxErrorContextEndsAtTheOffendingByteAndKeepsAtMost1001Bytes)
{
    // The <a> token and its line break were consumed before the error, so the context starts at
    // the line break before <b. It ends at the single quote that is not accepted.
    EXPECT_EQ(parseError("<a>\r\n<b v='1'/></a>"), S("Bad XML: \r\n\r\n<b v='")); // consumed tokens are gone
    const QByteArray filler(3000, 'x');
    const QString message = parseError("<a v=\"" + filler + "\"w=\"1\"/>");
    // Of the 3000 filler bytes only the last 999 remain. With the closing quote and the w that
    // follows it with no blank, that makes 1001 bytes.
    EXPECT_EQ(message, S("Bad XML: \r\n") + QString(999, u'x') + S("\"w"));
}

TEST(TrevixSAX, NameLengthLimitIs1025Bytes)
{
    const QByteArray ok(1025, 'n');
    const QByteArray tooLong(1026, 'n');
    // A 1025-byte name still yields a start event whose name is the full 1025 bytes.
    EXPECT_EQ(parseWhole("<" + ok + "/>").first(), S("S:") + QString::fromLatin1(ok) + S("[]"));
    EXPECT_TRUE(parseError("<" + tooLong + "/>").startsWith(S("Bad XML: \r\n")));
}

TEST(TrevixSAX, NestingBeyondTheLimitRaisesInsteadOfGrowingWithoutBound)
{
    auto nested = [](int depth) {
        return QByteArray("<e>").repeated(depth) + QByteArray("</e>").repeated(depth);
    };
    // Exactly kMaxXMLNestingDepth levels parse. One more raises, naming the element that went too
    // deep.
    EXPECT_EQ(parseError(nested(kMaxXMLNestingDepth)), S("<no error>"));
    EXPECT_EQ(parseError(nested(kMaxXMLNestingDepth + 1)),
              S("Bad XML. Elements nested deeper than 1024 levels: e"));
    // a deep document never reaches the tree builder
    TTrevixXMLDocument document;
    // The document loader lets the parser's exception through rather than catching it.
    EXPECT_THROW(document.LoadFromBuffer(nested(100000)), ETrevixSAX);
}

TEST(TrevixSAX, EncodingDeclarationSwitchesTextButNamesStayBytewise)
{
    // "\xE9" is é in the 8-bit code page; in UTF-8 mode it is malformed.
    const QByteArray doc = "<?xml encoding=\"windows-1252\"?><r\xE9 a\xE9=\"\xE9\x80\">\xE9</r\xE9>";
    // After the windows-1252 declaration, text and attribute values decode in that code page, so
    // \x80 is the euro sign. Element and attribute names map each byte to one character.
    EXPECT_EQ(parseWhole(doc), (QStringList{S("S:?xml[encoding=windows-1252]"), S("E:?xml"),
                                            S("S:r\u00E9[a\u00E9=\u00E9\u20AC]"), S("T:\u00E9"), S("E:r\u00E9")}));
    const QByteArray utf8 = "<r\xC3\xA9>\xC3\xA9\xFF</r\xC3\xA9>";
    // With no declaration, text is UTF-8 and the stray \xFF becomes U+FFFD, while the UTF-8 name
    // stays two characters, one per byte.
    EXPECT_EQ(parseWhole(utf8), (QStringList{S("S:r\u00C3\u00A9[]"), S("T:\u00E9\uFFFD"), S("E:r\u00C3\u00A9")}));
    // any later PI without encoding switches back to UTF-8
    EXPECT_EQ(parseWhole("<?a encoding=\"x\"?><?b?><r>\xC3\xA9</r>").at(5), S("T:\u00E9"));
}

TEST(SAXScanState, HintServesOnlyTheSameSearchOfTheFrontToken)
{
    using Search = SAXScanState::Search;
    SAXScanState scan;
    // With no hint stored, resumeFrom returns the token start it was given.
    EXPECT_EQ(scan.resumeFrom(Search::Text, 3, 0), 3);
    // Records that a Text search from token start 3 scanned up to 100 without a match.
    scan.ranOut(Search::Text, 3, 100);
    EXPECT_EQ(scan.resumeFrom(Search::Text, 3, 0), 100);
    // The third argument backs off from the stored end, 100 minus 2 giving 98.
    EXPECT_EQ(scan.resumeFrom(Search::Text, 3, 2), 98); // a needle may straddle the old end
    EXPECT_EQ(scan.resumeFrom(Search::Text, 4, 0), 4);
    // A different token start or a different search kind ignores the stored hint.
    EXPECT_EQ(scan.resumeFrom(Search::Comment, 3, 0), 3);
    scan.rebase(); // positions are relative to the front
    EXPECT_EQ(scan.resumeFrom(Search::Text, 3, 0), 100);
    // After consume, the front is 10 and the old hint no longer applies, so the given start 3
    // comes back.
    scan.consume(10);
    EXPECT_EQ(scan.front(), 10);
    EXPECT_EQ(scan.resumeFrom(Search::Text, 3, 0), 3);
}

TEST(SAXScanState, IncompleteTokenIsReadAgainOnceTheBufferHasDoubled)
{
    SAXScanState scan;
    EXPECT_TRUE(scan.readNow(10));
    // Marks a token as cut off when the buffer held 100 bytes; reading then waits until 200 bytes,
    // twice that, are available.
    scan.incomplete(100);
    EXPECT_FALSE(scan.readNow(199));
    EXPECT_TRUE(scan.deferred());
    EXPECT_TRUE(scan.readNow(200));
    EXPECT_FALSE(scan.deferred());
    scan.incomplete(100);
    // startReading drops the pending wait, so 101 bytes are enough again.
    scan.startReading();
    EXPECT_TRUE(scan.readNow(101));
}

TEST(TrevixSAX, LeadingZeroWidthNoBreakSpaceIsACharacter)
{
    // U+FEFF at the start of a decoded run is text, not a byte-order mark.
    EXPECT_EQ(parseWhole("<r a=\"\xEF\xBB\xBFv\"><!--\xEF\xBB\xBF-->\xEF\xBB\xBFt</r>"),
              (QStringList{S("S:r[a=\uFEFFv]"), S("C:\uFEFF"), S("T:\uFEFFt"), S("E:r")}));
}

TEST(TrevixSAX, BlocksCutAtEveryByteGiveTheSameEventsAsTheWholeDocument)
{
    // The document mixes every token kind, entities, a multibyte UTF-8 character and CRLF line
    // ends, so cuts land inside every kind of token.
    const QByteArray doc =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- head -- comment -->\r\n"
        "<root a=\"1\" b = \"x &amp; &#65;&#x42;\"  c=\"&lt;q&gt;\">\r\n"
        "  text &quot;here&quot; \xC3\xA9\r\n  <![CDATA[raw & ]]>\r\n"
        "  <child n=\"v\"/><?pi  k=\"v\" ?>\r\n"
        "  <deep><deeper x=\"\">t</deeper></deep><!---->\r\n"
        "</root>\r\n<!-- tail -->  ";
    const QStringList whole = parseWhole(doc);
    // More than 15 events guards against an empty or truncated whole parse making every comparison
    // pass trivially.
    ASSERT_GT(whole.size(), 15);
    // Cuts run from 0 to the full size, so an empty first or last block is covered too. Partial
    // tokens must carry over between ParseBlock calls.
    for (qsizetype cut = 0; cut <= doc.size(); ++cut) {
        Recorder r;
        r.sax.BeginOfParsing();
        r.sax.ParseBlock(QByteArrayView(doc).first(cut));
        r.sax.ParseBlock(QByteArrayView(doc).sliced(cut));
        r.sax.EndOfParsing();
        ASSERT_EQ(r.events, whole) << "cut at " << cut;
    }
    Recorder bytewise;
    bytewise.sax.BeginOfParsing();
    // One byte per block splits every token at every position within one parse.
    for (char c : doc)
        bytewise.sax.ParseBlock(QByteArrayView(&c, 1));
    bytewise.sax.EndOfParsing();
    EXPECT_EQ(bytewise.events, whole);
}

TEST(TrevixSAX, StreamAndLargeStringPathsHaveNoEmptyDocumentCheck)
{
    Recorder r;
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    EXPECT_NO_THROW(r.sax.ParseStream(empty));
    QByteArray blanks(10, ' ');
    QBuffer blank(&blanks);
    blank.open(QIODevice::ReadOnly);
    EXPECT_NO_THROW(r.sax.ParseStream(blank));
    // Neither the stream path nor a string of 131072 blanks raises, while 131071 blanks raise the
    // empty-document error.
    EXPECT_NO_THROW(r.sax.ParseString(QByteArray(131072, ' ')));
    EXPECT_TRUE(r.events.isEmpty());
    EXPECT_THROW(r.sax.ParseString(QByteArray(131071, ' ')), ETrevixSAX);
}

TEST(TrevixSAX, HugeTokensSpanningManyBlocksParse)
{
    // A 2 MB comment, text and attribute value, each crossing dozens of 64 KiB blocks.
    const QByteArray big(2 << 20, 'z');
    // 2 << 20 is 2 MiB of z, used once as a value, once as a comment and once as text.
    const QByteArray doc = "<a v=\"" + big + "\"><!--" + big + "-->" + big + "</a>";
    const QStringList events = parseWhole(doc);
    ASSERT_EQ(events.size(), 4);
    // Each event is a two-character prefix plus the payload, so the length shows the token arrived
    // whole across blocks.
    EXPECT_EQ(events[1].size(), 2 + big.size());
    EXPECT_EQ(events[2].size(), 2 + big.size());

    // A 2 MB start tag of 200,000 attributes: the tag reader starts over at the
    // tag for each block, which must not make the whole parse quadratic.
    QByteArray tag = "<m";
    // Values cycle through 0 to 6, giving 200000 distinct names in one start tag.
    for (int i = 0; i < 200000; ++i)
        tag += " n" + QByteArray::number(i) + "=\"" + QByteArray::number(i % 7) + '"';
    qsizetype attributes = 0;
    QStringList ends;
    TTrevixSAX sax([&](const QString &, const TrevixSAX::TAttributes &a) { attributes += a.Count(); },
                   [&](const QString &n) { ends << n; }, [](const QString &) {}, [](const QString &) {});
    sax.ParseString(tag + "/><z/>");
    // The count and both end events show the whole tag and the element after it were parsed.
    EXPECT_EQ(attributes, 200000);
    EXPECT_EQ(ends, (QStringList{S("m"), S("z")}));
}

TEST(TrevixSAX, ParserAttributeListLooksUpNamesIgnoringCaseAndKeepsOrder)
{
    TrevixSAX::TAttributes a;
    for (int i = 0; i < 20; ++i) // beyond the linear-scan size, so the hash index is used
        a.Add(QStringLiteral("Name%1").arg(i), QString::number(i));
    EXPECT_EQ(a.IndexOfName(QStringLiteral("NAME7")), 7);
    EXPECT_EQ(a.Values(QStringLiteral("name19")), QStringLiteral("19"));
    a.SetValues(QStringLiteral("name3"), QString()); // empty value removes the line
    EXPECT_EQ(a.Count(), 19);
    // Removing a line moves the later ones up, so Name4 drops from index 4 to 3.
    EXPECT_EQ(a.IndexOfName(QStringLiteral("Name4")), 3);
    a.SetValues(QStringLiteral("NAME4"), QStringLiteral("x"));
    // Setting a value through a differently cased name keeps the stored spelling Name4.
    EXPECT_EQ(a.Strings(3), QStringLiteral("Name4=x"));
    a.SetValues(QStringLiteral("new"), QStringLiteral("y"));
    // An unknown name is appended as the last line.
    EXPECT_EQ(a.Strings(a.Count() - 1), QStringLiteral("new=y"));
    EXPECT_EQ(a.IndexOfName(QStringLiteral("absent")), -1);
}

// --- document tree ---

TEST(TrevixXMLDocument, BuildsTheTreeWithPIsCommentsAndSeveralTopLevelItems)
{
    TTrevixXMLDocument d;
    d.LoadFromString(S("<!--c--><?xml version=\"1.0\" Encoding=\"UTF-8\"?><r a=\"1\"><?p?>t<b/><!--x--></r><s/>"));
    // The comment, the declaration, r and s make four top-level items.
    EXPECT_EQ(d.Elements.Count(), 4);
    // The declaration spells the attribute Encoding, and the lookup still finds it.
    EXPECT_EQ(d.Encoding(), S("UTF-8"));
    // RootElement gives r, not the comment or declaration before it.
    TXMLTagElement *root = d.RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Name, S("r"));
    EXPECT_EQ(root->Attributes.Values(S("A")), S("1"));
    ASSERT_EQ(root->Children.Count(), 4);
    EXPECT_NE(dynamic_cast<TXMLTagPI *>(root->Children.Item(0)), nullptr);
    EXPECT_EQ(dynamic_cast<TXMLTagText *>(root->Children.Item(1))->Text, S("t"));
    EXPECT_EQ(root->Children.FindElement(S("b"))->ParentElementList, &root->Children);
    // Element lookup by name is case-sensitive, unlike attribute lookup.
    EXPECT_EQ(root->Children.FindElement(S("B")), nullptr);
    EXPECT_EQ(dynamic_cast<TXMLTagComment *>(root->Children.Item(3))->Comment, S("x"));
    EXPECT_EQ(d.Elements.FindElement(S("s"))->ParentElementList, &d.Elements);
    EXPECT_THROW(root->Children.Item(4), EListError);
    // Remove takes an index; index 0 is the PI.
    root->Children.Remove(0);
    EXPECT_EQ(root->Children.Count(), 3);

    // With IgnoreComments set, comments are dropped at every level, and the new load also clears
    // the previous tree.
    d.IgnoreComments = true;
    d.LoadFromString(S("<r><!--x--><a><!--y-->t</a></r>"));
    EXPECT_EQ(d.Elements.Count(), 1);
    EXPECT_EQ(d.RootElement()->Children.Count(), 1);
    EXPECT_EQ(d.RootElement()->Children.FindElement(S("a"))->Children.Count(), 1);
}

TEST(TrevixXMLDocument, FilesEmptyAndMissing)
{
    QTemporaryDir dir;
    TTrevixXMLDocument d;
    d.LoadFromString(S("<keep/>"));
    // The open fails before anything is cleared, so the earlier tree stays.
    EXPECT_THROW(d.LoadFromFile(dir.filePath(S("missing.xml"))), EFOpenError);
    EXPECT_EQ(d.RootElement()->Name, S("keep")); // untouched by the failed load

    QFile empty(dir.filePath(S("empty.xml")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // An empty file loads without raising and leaves no items and no encoding.
    d.LoadFromFile(empty.fileName());
    EXPECT_EQ(d.Elements.Count(), 0);
    EXPECT_EQ(d.RootElement(), nullptr);
    EXPECT_EQ(d.Encoding(), QString());
}

TEST(TrevixXMLDocument, AFailedParseKeepsWhatWasBuiltAndTheNextLoadStartsClean)
{
    TTrevixXMLDocument d;
    // Parsing stops at the mismatched </c>, but a and its child b stay in the document.
    EXPECT_THROW(d.LoadFromString(S("<a><b/></c>")), ETrevixSAX);
    ASSERT_NE(d.RootElement(), nullptr);
    EXPECT_EQ(d.RootElement()->Children.Count(), 1);
    // The next load discards the partial tree before building the new one.
    d.LoadFromString(S("<z/>"));
    EXPECT_EQ(d.Elements.Count(), 1);
    EXPECT_EQ(d.RootElement()->Name, S("z"));
}
