/*
 * Tests TPropertySaveLoad, the INI store used for language files, together with the list and float
 * text helpers. The fixture writes a.ini with LF line ends and no BOM, and opens it in smIni32
 * mode, so every test starts from the same values in section N. Reads of typed values return the
 * caller's default whenever the text does not parse completely. Writes change the store's lines in
 * memory, which later reads see.
 */
#include "localization/PropertySaveLoad.h"
#include "platform/Conversions.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

class PropertySaveLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile f(dir.filePath(S("a.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each key holds one edge case for the typed readers below.
        f.write("[N]\nhex=0x1F\ndollar=$10\nbad=12abc\nneg=-7\nbig=2147483648\nspace=1 2\nx=0x\n"
                "two=2\nzero=0\nword=true\nlist=a; b;;c;\n");
        f.close();
        store = std::make_unique<TPropertySaveLoad>(dir.filePath(S("a.ini")), smIni32);
    }

    QTemporaryDir dir;
    std::unique_ptr<TPropertySaveLoad> store;
};

TEST_F(PropertySaveLoadTest, ReadIntegerAcceptsDecimalAndBothHexFormsOnly)
{
    struct { const char *key; int expected; } cases[] = {
        {"hex", 31}, {"dollar", 16}, {"bad", -1}, {"neg", -7}, {"big", -1},
        {"space", -1}, {"x", -1}, {"missing", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(store->ReadInteger(S("N"), S(c.key), -1), c.expected) << c.key;
}

TEST_F(PropertySaveLoadTest, ReadBooleanIsAnyNonZeroInteger)
{
    EXPECT_TRUE(store->ReadBoolean(S("N"), S("two"), false));
    EXPECT_FALSE(store->ReadBoolean(S("N"), S("zero"), true));
    // "true" is not an integer, so the default is returned either way.
    EXPECT_TRUE(store->ReadBoolean(S("N"), S("word"), true)); // not an integer: the default
    EXPECT_FALSE(store->ReadBoolean(S("N"), S("word"), false));
    store->WriteBoolean(S("N"), S("b"), true);
    // True is stored as "1".
    EXPECT_EQ(store->ReadString(S("N"), S("b"), QString()), S("1"));
}

TEST_F(PropertySaveLoadTest, StringListsRoundTripTrimmed)
{
    // Items are trimmed, an empty middle item is kept, and a trailing empty item is dropped.
    EXPECT_EQ(store->ReadStrings(S("N"), S("list"), S(";"), {}), (QStringList{S("a"), S("b"), S(""), S("c")}));
    EXPECT_EQ(store->ReadStrings(S("N"), S("none"), S(";"), {S("x"), S("y")}), (QStringList{S("x"), S("y")}));
    store->WriteStrings(S("N"), S("w"), S(" || "), {S(" p "), S("q")});
    // " p " joined with " || " gives " p  || q"; trimming the whole value removes only the leading
    // space, so two spaces remain before the separator.
    EXPECT_EQ(store->ReadString(S("N"), S("w"), QString()), S("p  || q")); // the stored value is trimmed
    EXPECT_EQ(store->ReadStrings(S("N"), S("w"), S(" || "), {}), (QStringList{S("p"), S("q")}));
}

TEST(ListFunctions, SplitAndJoin)
{
    EXPECT_EQ(ListToString({}, S(";")), QString());
    EXPECT_EQ(ListToString({S("a"), S(""), S("b")}, S(", ")), S("a, , b"));
    // " ; " yields one empty item; an empty separator returns the whole text; matching is
    // case-sensitive, so "xx" does not split on "XX".
    struct { const char *text, *sep; QStringList expected; } cases[] = {
        {"a; b;;c;", ";", {S("a"), S("b"), S(""), S("c")}},
        {"", ";", {}},
        {" ; ", ";", {S("")}},
        {"a;b", "", {S("a;b")}},
        {"aXXbxxc", "XX", {S("a"), S("bxxc")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StringToList(S(c.text), S(c.sep)), c.expected) << c.text;
}

TEST_F(PropertySaveLoadTest, FloatsUseTheLocaleSeparatorAndReadBadTextAsDefault)
{
    const QChar sep = LocaleDecimalSeparator();
    // Up to 15 significant digits: 0.1 + 0.2 prints as "0.3", and 1234567890123456 (16 digits)
    // switches to exponent form, while 0.00001 stays plain and 0.000001 becomes "1E-6".
    struct { double value; const char *text; } cases[] = {
        {1.5, "1.5"}, {-0.25, "-0.25"}, {100, "100"}, {0, "0"}, {0.1 + 0.2, "0.3"},
        {1e20, "1E20"}, {0.000001, "1E-6"}, {0.00001, "0.00001"}, {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
    };
    for (const auto &c : cases) {
        QString expected = S(c.text);
        expected.replace(u'.', sep);
        EXPECT_EQ(FloatToIniText(c.value, sep), expected) << c.text;
        store->WriteFloat(S("F"), S("v"), c.value);
        EXPECT_NEAR(store->ReadFloat(S("F"), S("v"), -1), c.value, std::abs(c.value) * 1e-14) << c.text;
    }
    // Two separators, or the separator the locale does not use (e.g. "1,234" where it uses '.'),
    // read as the default.
    for (const QString &bad : {S("1.2.3"), S("1") + QChar(sep == u'.' ? u',' : u'.') + S("234")}) {
        store->WriteString(S("F"), S("bad"), bad);
        EXPECT_EQ(store->ReadFloat(S("F"), S("bad"), 7.5), 7.5) << bad.toStdString();
    }
    EXPECT_EQ(FloatToIniText(2.5, u','), S("2,5"));
}

TEST_F(PropertySaveLoadTest, FileNameChangeReloadsButMissingFileKeepsLines)
{
    // A missing file keeps the lines already loaded, so hex still reads 31.
    store->SetFileName(dir.filePath(S("missing.ini")));
    EXPECT_EQ(store->FileName(), dir.filePath(S("missing.ini")));
    EXPECT_EQ(store->ReadInteger(S("N"), S("hex"), 0), 31);

    QFile f(dir.filePath(S("b.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[N]\nhex=5\n");
    f.close();
    store->SetFileName(dir.filePath(S("b.ini")));
    EXPECT_EQ(store->ReadInteger(S("N"), S("hex"), 0), 5);

    store->WriteInteger(S("N"), S("hex"), 9);
    // Setting the same name does not reread the file, so the unsaved 9 survives.
    store->SetFileName(dir.filePath(S("b.ini"))); // same name: no reload
    EXPECT_EQ(store->ReadInteger(S("N"), S("hex"), 0), 9);
}

} // namespace
