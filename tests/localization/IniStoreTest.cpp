/*
 * Tests the INI store: each fixture writes raw bytes to a file in a fresh temporary folder and
 * builds a TIni32SaveLoad on it, then checks how sections and keys are looked up, where writes
 * insert lines, what deletes and renames leave, and which bytes a save produces. The fixture's
 * saved() saves and reads the file back, so save tests compare exact bytes: byte order mark, CRLF
 * line ends and collapsed empty lines. Reads go through ReadString with a default, so "the default
 * came back" is how the tests tell a missing or empty key. The IniSyntax helpers the store relies
 * on for trimming and headers are checked on their own at the end.
 */
#include "localization/Ini32SaveLoad.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class IniStore : public ::testing::Test {
protected:
    QString path(const QString &name = QStringLiteral("t.ini")) const { return dir.filePath(name); }

    // Every call overwrites the same t.ini, and the returned store reads it when constructed.
    std::unique_ptr<TIni32SaveLoad> load(const QByteArray &bytes)
    {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        return std::make_unique<TIni32SaveLoad>(path());
    }

    // Saves, then returns the file's raw bytes for exact comparison.
    QByteArray saved(TIni32SaveLoad &store)
    {
        store.SaveToFile();
        QFile f(store.FileName());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    QTemporaryDir dir;
};

const QString S(const char *text)
{
    return QString::fromUtf8(text);
}

TEST_F(IniStore, ReadsSectionsIgnoringCaseAndKeysExactly)
{
    // "a = 1 " is trimmed to 1; "b=" is empty so the default wins; "k=a=b" splits at the first
    // equals sign; "=hidden" has an empty key; ";note" is an ordinary key; ";free text" has no
    // equals sign and is no key.
    auto store = load("[Main]\r\na = 1 \r\nb=\r\nk=a=b\r\n=hidden\r\n;note=x\r\n;free text\r\n[STRASSE]\r\ns=1\r\n");
    struct { const char *section, *key, *expected; } cases[] = {
        {"Main", "a", "1"},
        {"main", "a", "1"},   // sections ignore case
        {"Main", "A", "x"},   // keys do not
        {"Main", "b", "x"},   // empty value yields the default
        {"Main", "k", "a=b"}, // further equals signs belong to the value
        {"Main", ";note", "x"},
        {"Main", "", "x"},
        {"Other", "a", "x"},
        {"strasse", "s", "1"},
        {"straße", "s", "x"}, // letters are upper-cased one by one: ß stays ß
    };
    for (const auto &c : cases)
        EXPECT_EQ(store->ReadString(S(c.section), S(c.key), QStringLiteral("x")), S(c.expected))
            << c.section << "/" << c.key;

    QStringList names, values;
    store->ReadSectionNames(QStringLiteral("Main"), names);
    store->ReadSectionValues(QStringLiteral("Main"), values);
    // Keys come in file order; b's empty value shows as "" here although ReadString gives the
    // default for it.
    EXPECT_EQ(names, (QStringList{S("a"), S("b"), S("k"), S(";note")}));
    EXPECT_EQ(values, (QStringList{S("1"), S(""), S("a=b"), S("x")}));
}

TEST_F(IniStore, FirstKeyWinsAndEmptyValueStopsTheSearch)
{
    // The first a is empty, which ends the search, so "later" is never reached; for b the first
    // value wins.
    auto store = load("[S]\na=\na=later\nb=1\nb=2\n");
    EXPECT_EQ(store->ReadString(S("S"), S("a"), S("d")), S("d"));
    EXPECT_EQ(store->ReadString(S("S"), S("b"), S("d")), S("1"));
}

TEST_F(IniStore, HeaderWithBlanksEndsSectionButCannotBeAddressed)
{
    // " [Main] " is listed as Main yet cannot be found, and b belongs to it rather than A; "[ X ]"
    // is found only under its whole line " X ".
    auto store = load("[A]\na=1\n [Main] \nb=2\n[ X ]\n");
    EXPECT_FALSE(store->SectionExists(S("Main")));
    EXPECT_EQ(store->ReadString(S("A"), S("b"), S("d")), S("d")); // b belongs to the blank header
    QStringList sections;
    store->ReadSections(sections);
    EXPECT_EQ(sections, (QStringList{S("A"), S("Main"), S("X")}));
    EXPECT_EQ(store->SectionCount(), 3);
    EXPECT_FALSE(store->SectionExists(S("X")));
    EXPECT_TRUE(store->SectionExists(S(" X "))); // the whole line, blanks included
}

TEST_F(IniStore, LastOfDuplicateSectionsIsUsedAndSurvivesSave)
{
    // [A] and [a] are the same section; the last one is used, so x from the first is not found,
    // while the count still counts both.
    auto store = load("[A]\r\nx=old\r\n\r\n[B]\r\nb=1\r\n\r\n[a]\r\ny=new\r\n");
    EXPECT_EQ(store->ReadString(S("A"), S("y"), S("d")), S("new"));
    EXPECT_EQ(store->ReadString(S("A"), S("x"), S("d")), S("d"));
    EXPECT_EQ(store->SectionCount(), 3);
    // The save drops the earlier [A] with its lines and starts with the UTF-8 byte order mark.
    EXPECT_EQ(saved(*store), QByteArray("\xEF\xBB\xBF[B]\r\nb=1\r\n\r\n[a]\r\ny=new\r\n"));
}

TEST_F(IniStore, SaveCollapsesEmptyLinesKeepsBlankLinesWritesBomAndCrLf)
{
    // Runs of empty lines collapse to one; a line of blanks is kept as it is.
    auto store = load("[A]\na=1\n\n\n\n  \n\n[B]\n");
    EXPECT_EQ(saved(*store), QByteArray("\xEF\xBB\xBF[A]\r\na=1\r\n\r\n  \r\n\r\n[B]\r\n"));
}

TEST_F(IniStore, WriteRulesPlaceNewLinesWhereTheFileExpectsThem)
{
    struct Case {
        const char *name, *before, *section, *key, *after;
    } cases[] = {
        {"new section in empty file", "", "S", "k", "[S]|k=v"},
        {"new section in non-empty file", "[A]", "S", "k", "[A]||[S]|k=v"},
        {"empty name creates empty section", "[A]", "S", "", "[A]||[S]"},
        {"new key above blank line", "[A]|a=1||[B]", "A", "k", "[A]|a=1|k=v||[B]"},
        {"new key below header", "[A]|[B]", "a", "k", "[A]|k=v|[B]"},
        {"new key at end of file", "[A]|a=1", "A", "k", "[A]|a=1|k=v"},
        {"existing key replaced, duplicate kept", "[A]|k = 1|k=2", "A", "k", "[A]|k=v|k=2"},
        {"empty name in existing section", "[A]|a=1", "A", "", "[A]|a=1"},
        {"key of another section not touched", "[A]|k=1||[B]|k=2", "B", "k", "[A]|k=1||[B]|k=v"},
    };
    for (const Case &c : cases) {
        // '|' stands for CRLF on input; Lines() holds lines without breaks, joined with '|' for
        // comparison.
        auto store = load(QByteArray(c.before).replace('|', "\r\n"));
        store->WriteString(S(c.section), S(c.key), S("v"));
        EXPECT_EQ(store->Lines().join(u'|'), S(c.after)) << c.name;
    }
}

TEST_F(IniStore, WrittenSectionIsFoundAfterwards)
{
    auto store = load("[A]\na=1\n");
    EXPECT_FALSE(store->SectionExists(S("B")));
    // A new section is found at once and still after the section above it is deleted.
    store->WriteString(S("B"), S("b"), S("2"));
    EXPECT_EQ(store->ReadString(S("B"), S("b"), S("d")), S("2"));
    store->DeleteSection(S("A"));
    EXPECT_EQ(store->ReadString(S("B"), S("b"), S("d")), S("2"));
    EXPECT_EQ(store->ReadString(S("A"), S("a"), S("d")), S("d"));
}

TEST_F(IniStore, DeleteKeyAndSection)
{
    auto store = load("[A]\na=1\na=2\n[B]\nb=1\n\n[C]\nc=1\n");
    // Only the first a is removed, so a=2 becomes visible; missing keys or sections change
    // nothing.
    store->DeleteKey(S("A"), S("a"));
    EXPECT_EQ(store->ReadString(S("A"), S("a"), S("d")), S("2"));
    store->DeleteKey(S("A"), S("missing"));
    store->DeleteKey(S("missing"), S("a"));
    // B's header and key go, the empty line after it stays between A and C; deleting the first
    // section A takes no separator with it.
    store->DeleteSection(S("B"));
    EXPECT_EQ(store->Lines().join(u'|'), S("[A]|a=2||[C]|c=1"));
    store->DeleteSection(S("A")); // the first section leaves no empty line
    EXPECT_EQ(store->Lines().join(u'|'), S("[C]|c=1"));
    store->DeleteSection(S("C"));
    EXPECT_TRUE(store->Lines().isEmpty());
}

TEST_F(IniStore, RenameSection)
{
    auto store = load("[A]\na=1\n");
    // The old name matches case-insensitively; a missing one throws and leaves the lines as they
    // were.
    store->RenameSection(S("a"), S("B"));
    EXPECT_EQ(store->ReadString(S("B"), S("a"), S("d")), S("1"));
    EXPECT_FALSE(store->SectionExists(S("A")));
    try {
        store->RenameSection(S("Nope"), S("C"));
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), S("Section \"Nope\" does not exist"));
    }
    EXPECT_EQ(store->Lines().join(u'|'), S("[B]|a=1"));
}

TEST_F(IniStore, LoadDetectsByteOrderMarkAndSplitsAllLineBreaks)
{
    // \r\n, \r and \n each end a line, giving four lines; Ä and ä name the same section.
    const QString text = S("[Ä]\r\nk=€ü\rl=2\nm=3");
    struct { const char *name; QByteArray bytes; } cases[] = {
        {"utf-8", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"utf-16le", QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)},
        {"utf-16be", [&] {
             // High byte first for each UTF-16 unit.
             QByteArray b("\xFE\xFF");
             for (QChar c : text) {
                 b += char(c.unicode() >> 8);
                 b += char(c.unicode() & 0xFF);
             }
             return b;
         }()},
    };
    for (const auto &c : cases) {
        auto store = load(c.bytes);
        EXPECT_EQ(store->ReadString(S("ä"), S("k"), S("d")), S("€ü")) << c.name;
        EXPECT_EQ(store->ReadString(S("Ä"), S("l"), S("d")), S("2")) << c.name;
        EXPECT_EQ(store->ReadString(S("Ä"), S("m"), S("d")), S("3")) << c.name;
        EXPECT_EQ(store->Lines().size(), 4) << c.name;
    }
    // Only the first mark is one: a second U+FEFF is part of the first line.
    auto marked = load("\xEF\xBB\xBF\xEF\xBB\xBFk=v\r\n");
    EXPECT_EQ(marked->Lines().value(0), QStringLiteral("\uFEFFk=v"));
    // No mark: the 8-bit code page.
    auto ansi = load("[A]\nk=\xE9\x80\n");
    EXPECT_EQ(ansi->ReadString(S("A"), S("k"), S("d")), S("é€"));
}

TEST_F(IniStore, NulEndsTheText)
{
    // The explicit length keeps the NUL in the array; the text ends there, so b=2 is never read.
    auto store = load(QByteArray("[A]\na=1\0\nb=2\n", 13));
    EXPECT_EQ(store->ReadString(S("A"), S("a"), S("d")), S("1"));
    EXPECT_EQ(store->ReadString(S("A"), S("b"), S("d")), S("d"));
}

TEST_F(IniStore, MissingFileLeavesLinesAndSaveCreatesIt)
{
    // A missing file gives no lines and no error; a later LoadFromFile keeps the written lines,
    // and the save creates the file.
    TIni32SaveLoad store(path(S("missing.ini")));
    EXPECT_EQ(store.SectionCount(), 0);
    EXPECT_EQ(store.ReadString(S("A"), S("a"), S("d")), S("d"));
    store.WriteString(S("A"), S("a"), S("1"));
    store.LoadFromFile(); // still missing: the lines stay
    EXPECT_EQ(store.ReadString(S("A"), S("a"), S("d")), S("1"));
    EXPECT_EQ(saved(store), QByteArray("\xEF\xBB\xBF[A]\r\na=1\r\n"));
    TIni32SaveLoad again(store.FileName());
    EXPECT_EQ(again.ReadString(S("a"), S("a"), S("d")), S("1"));
}

TEST_F(IniStore, SaveFailureRaisesAndKeepsNormalisedLines)
{
    // The folder does not exist, so the save throws EFCreateError while the newest value stays
    // readable in memory.
    TIni32SaveLoad store(dir.filePath(S("no/such/folder/x.ini")));
    store.WriteString(S("A"), S("a"), S("1"));
    store.WriteString(S("A"), S("a"), S("2"));
    EXPECT_THROW(store.SaveToFile(), EFCreateError);
    EXPECT_EQ(store.ReadString(S("A"), S("a"), S("d")), S("2"));
}

TEST(IniSyntaxTest, ControlCharactersAreTrimmed)
{
    // Control characters and spaces go from both ends, inner blanks stay; a header needs both
    // brackets after trimming, and the name inside them is trimmed too.
    EXPECT_EQ(IniSyntax::trim(u"\t\x01 a b \x1f"), S("a b"));
    EXPECT_TRUE(IniSyntax::isHeader(u"\t[x]\r"));
    EXPECT_FALSE(IniSyntax::isHeader(u"   "));
    EXPECT_FALSE(IniSyntax::isHeader(u"[x"));
    EXPECT_EQ(IniSyntax::sectionName(u" [ x y ] "), S("x y"));
}

} // namespace
