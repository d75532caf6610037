/*
 * Tests the loader-settings module. Each fixture test runs in a temporary current directory where
 * SetUp writes main and client settings files. The test calls LoadSettings with an
 * operating-system language identifier, then reads the globals and accessor functions it fills.
 * The tests cover the identifier/locale mapping, precedence among user, client and system choices,
 * how lists merge, how values are parsed, error messages for broken files, and the owner-only
 * replacement of the user file on save.
 */
#include "loader/LoaderSettings.h"
#include "localization/Unit_Language.h"
#include "tests/support/FileSizeLimit.h"
#include "xml/TrevixSAX.h"
#include "xml/XML_Utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Reads literals as UTF-8 so non-ASCII test text keeps its characters.
QString S(const char *s) { return QString::fromUtf8(s); }

constexpr quint16 kGerman = 0x0407;
// These two identifiers map to no locale code (see WholeTable), which exercises the fallbacks in
// LanguageCodePrecedence.
constexpr quint16 kPolish = 0x0415;
constexpr quint16 kChineseMacau = 0x1404;

// Runs each test in a fresh folder holding the given settings files.
class LoaderSettingsTest : public ::testing::Test {
protected:
    // The files are written and read by bare name, so the current directory must be the temporary
    // folder. TearDown restores the old directory so later tests are unaffected.
    void SetUp() override
    {
        m_previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        // The comment node between the two servers checks that non-element children are skipped
        // when the list is read.
        write(MainSettingsFileName,
              "<main update_url=\"update_url\" application=\"terminal/t\">"
              "<entry_servers><s url=\"http://a/config\"/><!--c--><s url=\"http://b/config\"/></entry_servers>"
              "<languages><l name=\"English\" value=\"en_US\"/><l name=\"Deutsch\" value=\"de_DE\"/></languages></main>");
        // fr_FR here is the client language that LanguageCodePrecedence falls back to.
        write(ClientSettingsFileName,
              "<client title=\"T\" language=\"fr_FR\" main_server=\"http://m/config\">"
              "<entries><entry name=\"Demo\" value=\"demo\"/><other name=\"Real\" value=\"real\"/></entries></client>");
    }
    void TearDown() override { QDir::setCurrent(m_previous); }

    static void write(const QString &name, const QByteArray &content)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    static QByteArray read(const QString &name)
    {
        QFile f(name);
        // A missing file reads as "<missing>", so it can never match an expected file content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Returns the whole message of the Exception that LoadSettings raises, or "<no error>", so
    // tests can compare exact texts.
    static QString loadError(quint16 language = kGerman)
    {
        try {
            LoadSettings(language);
        } catch (const Exception &e) {
            return e.message();
        }
        return S("<no error>");
    }
    // Always writes the three child elements the loader requires, so a test varies only the root
    // attributes and the entry elements.
    static void writeUser(const char *rootAttributes, const char *extra = "")
    {
        write(UserSettingsFileName, QByteArray("<user_loader_settings ") + rootAttributes
                                        + "><proxy/><alternate_server/><entries>" + extra
                                        + "</entries></user_loader_settings>");
    }

    QTemporaryDir m_dir;
    QString m_previous;
};

// Keeps only the permission bits. A failed stat gives 0, so a missing file never matches 0600.
mode_t modeOf(const QString &name)
{
    struct stat st {};
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Returns the message of an EVariantTypeCastError, or "<accepted>" when the conversion succeeds.
// Any other exception propagates.
template <typename Convert>
QString castError(Convert convert, const char *text)
{
    try {
        convert(S(text));
    } catch (const EVariantTypeCastError &e) {
        return e.message();
    }
    return S("<accepted>");
}

} // namespace

// An empty expected code means the identifier has no locale, including the out-of-table values 0
// and 0xFFFF.
TEST(LocaleOfLanguageId, WholeTable)
{
    const struct {
        quint16 id;
        const char *code;
    } cases[] = {
        {0x0401, "ar_KW"}, {0x0402, "bg_BG"}, {0x0404, "zh_TW"}, {0x0804, "zh_CN"}, {0x0C04, "zh_TW"},
        {0x1004, "zh_CN"}, {0x1404, ""},      {0x0004, ""},      {0x0407, "de_DE"}, {0x0807, "de_DE"},
        {0x0409, "en_US"}, {0x0809, "en_US"}, {0x040A, "es_ES"}, {0x040B, "fi_FI"}, {0x040C, "fr_FR"},
        {0x040D, "he_IL"}, {0x040E, "hu_HU"}, {0x0410, "it_IT"}, {0x0411, "ja_JP"}, {0x0412, "ko_KR"},
        {0x0413, "nl_NL"}, {0x0816, "pt_PT"}, {0x0419, "ru_RU"}, {0x041B, "sk_SK"}, {0x041F, "tr_TR"},
        {0x0421, "in_ID"}, {0x0415, ""},      {0x0405, ""},      {0x0000, ""},      {0xFFFF, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocaleOfLanguageId(c.id), S(c.code)) << std::hex << c.id;
}

// Regional variants collapse to the identifier the table knows; for example, de_AT gives the same
// id as de_DE. The "C" locale gives 0, which maps to no code.
TEST(LocaleOfLanguageId, PosixLocalesMapToTheIdentifierTheTableTakes)
{
    const struct {
        const char *locale;
        quint16 id;
        const char *code;
    } cases[] = {
        {"de_DE", 0x0407, "de_DE"}, {"de_AT", 0x0407, "de_DE"}, {"en_GB", 0x0409, "en_US"},
        {"zh_TW", 0x0404, "zh_TW"}, {"zh_CN", 0x0804, "zh_CN"}, {"zh_HK", 0x0C04, "zh_TW"},
        {"zh_SG", 0x1004, "zh_CN"}, {"zh_MO", 0x1404, ""},      {"pl_PL", 0x0415, ""},
        {"id_ID", 0x0421, "in_ID"}, {"pt_BR", 0x0416, "pt_PT"}, {"C", 0, ""},
    };
    for (const auto &c : cases) {
        const quint16 id = LanguageIdOfLocale(QLocale(S(c.locale)));
        EXPECT_EQ(id, c.id) << c.locale;
        EXPECT_EQ(LocaleOfLanguageId(id), S(c.code)) << c.locale;
    }
}

// With no user file, the default is written with empty attributes, CRLF line ends and two-space
// indentation. Its mode is 0600: read and write for the owner only.
TEST_F(LoaderSettingsTest, FirstStartWritesTheDefaultUserFileOwnerOnly)
{
    ASSERT_FALSE(QFile::exists(UserSettingsFileName));
    LoadSettings(kGerman);
    EXPECT_EQ(read(UserSettingsFileName),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                         "<user_loader_settings client_id=\"\" last_login=\"\" last_entry=\"\" language=\"\">\r\n"
                         "  <proxy enabled=\"false\" server=\"\" port=\"\" login=\"\" password=\"\"/>\r\n"
                         "  <alternate_server server=\"\" port=\"\"/>\r\n"
                         "  <entries/>\r\n"
                         "</user_loader_settings>"));
    EXPECT_EQ(modeOf(UserSettingsFileName), 0600u);
    EXPECT_EQ(UserSettings->NodeName(), S("user_loader_settings"));
    EXPECT_EQ(CurrentLanguageCode, S("de_DE")); // follows the operating system
    EXPECT_EQ(ResourceFolder, S("resource"));
}

// The order checked is the user's language, then the locale of the system identifier, then the
// client file's language, then en_US.
TEST_F(LoaderSettingsTest, LanguageCodePrecedence)
{
    writeUser("language=\"ru_RU\"");
    LoadSettings(kGerman);
    EXPECT_EQ(CurrentLanguageCode, S("ru_RU")); // the user's choice wins
    writeUser("language=\"\"");
    LoadSettings(kGerman);
    EXPECT_EQ(CurrentLanguageCode, S("de_DE"));
    LoadSettings(kPolish);
    EXPECT_EQ(CurrentLanguageCode, S("fr_FR")); // unmapped: the client's language
    LoadSettings(kChineseMacau);
    EXPECT_EQ(CurrentLanguageCode, S("fr_FR"));
    // With an empty client language and an unmapped system identifier, the last resort is en_US.
    write(ClientSettingsFileName, "<client language=\"\"><entries/></client>");
    LoadSettings(kPolish);
    EXPECT_EQ(CurrentLanguageCode, S("en_US"));
}

// Any resource_path attribute, even an empty one, replaces "resource". Only its absence restores
// the default.
TEST_F(LoaderSettingsTest, ResourceFolderIsTheUserPathWhenPresentEvenEmpty)
{
    writeUser("resource_path=\"\"");
    LoadSettings(kGerman);
    EXPECT_EQ(ResourceFolder, QString());
    writeUser("resource_path=\"res2\"");
    LoadSettings(kGerman);
    EXPECT_EQ(ResourceFolder, S("res2"));
    writeUser("");
    LoadSettings(kGerman);
    EXPECT_EQ(ResourceFolder, S("resource"));
}

TEST_F(LoaderSettingsTest, ListsMergeInTheirOrder)
{
    write(ClientSettingsFileName,
          "<client main_server=\"\"><entries><e name=\"Demo\" value=\"demo\"/></entries>"
          "<languages><l name=\"Russian\" value=\"ru_RU\"/><l name=\"ENGLISH\" value=\"en_GB\"/></languages></client>");
    writeUser("", "<entry name=\"Demo\" value=\"typed\"/>");
    LoadSettings(kGerman);
    // A listed name in another letter case replaces the code and keeps the main file's name.
    EXPECT_EQ(LanguageList(), (QList<TNameValue>{{S("English"), S("en_GB")}, {S("Deutsch"), S("de_DE")},
                                                 {S("Russian"), S("ru_RU")}}));
    // Account types are not de-duplicated: the user's "Demo" entry follows the client's entry of
    // the same name.
    EXPECT_EQ(AccountTypes(), (QList<TNameValue>{{S("Demo"), S("demo")}, {S("Demo"), S("typed")}}));
    EXPECT_EQ(ConfigurationServers(), (QStringList{S("http://a/config"), S("http://b/config")}));
    write(ClientSettingsFileName, "<client main_server=\"http://m/config\"><entries/></client>");
    LoadSettings(kGerman);
    // A non-empty client main_server goes in front of the main file's servers. The empty one in
    // the first load was left out.
    EXPECT_EQ(ConfigurationServers(), (QStringList{S("http://m/config"), S("http://a/config"), S("http://b/config")}));
}

// Row by row: a listed user skin wins; an empty user skin gives the list default; an empty list
// ignores the user skin; no default and no user skin gives ""; no skins element gives "Default".
TEST_F(LoaderSettingsTest, SkinPrecedence)
{
    const struct {
        const char *skins;
        const char *user;
        const char *skin;
    } cases[] = {
        {"<skins default=\"Dark\"><s name=\"D\" value=\"Default\"/><s name=\"K\" value=\"Dark\"/></skins>",
         "skin=\"Default\"", "Default"},
        {"<skins default=\"Dark\"><s name=\"K\" value=\"Dark\"/></skins>", "skin=\"\"", "Dark"},
        {"<skins default=\"Dark\"/>", "skin=\"Default\"", "Dark"}, // empty list: the user's skin is ignored
        {"<skins/>", "", ""},
        {"", "skin=\"Dark\"", "Default"},
    };
    for (const auto &c : cases) {
        write(ClientSettingsFileName, QByteArray("<client><entries/>") + c.skins + "</client>");
        writeUser(c.user);
        LoadSettings(kGerman);
        EXPECT_EQ(StartSkin(), S(c.skin)) << c.skins << " / " << c.user;
    }
}

// SetUp's client file lacks the optional attributes, so the defaults apply. MaxEntries throws
// because an absent attribute fails the integer conversion.
TEST_F(LoaderSettingsTest, ClientDefaultsAndReadingRules)
{
    LoadSettings(kGerman);
    EXPECT_EQ(ClientTitle(), S("T"));
    EXPECT_EQ(ApplicationIcon(), S("main_icon.ico"));
    EXPECT_TRUE(RemindPassword());
    EXPECT_FALSE(ShowOfflineMode());
    EXPECT_TRUE(SettingsTabAllowed());
    EXPECT_THROW(MaxEntries(), EVariantTypeCastError);
    EXPECT_EQ(PasswordPhrase(), S("8.0275"));
    EXPECT_EQ(ApplicationPath(), S("terminal/t"));
    EXPECT_EQ(UpdateUrlKey(), S("update_url"));

    write(ClientSettingsFileName,
          "<client application_icon=\"x.ico\" remind_password=\"FALSE\" show_offline_mode=\"false\" "
          "allow_settings=\"no\" max_entries=\"7\" password_phrase=\"p\"><entries/></client>");
    LoadSettings(kGerman);
    EXPECT_EQ(ApplicationIcon(), S("x.ico"));
    EXPECT_FALSE(RemindPassword());
    EXPECT_TRUE(ShowOfflineMode()); // presence is what counts
    EXPECT_FALSE(SettingsTabAllowed());
    EXPECT_EQ(MaxEntries(), 7);
    EXPECT_EQ(PasswordPhrase(), S("p"));
}

// Without the element or attribute the count is 8. Otherwise it must be plain decimal between 1
// and 32: "08" reads as 8, while "0", "33", "-4", "$8", " 8", "" and words are refused. The error
// comes from UpdateMaxConnections itself, since LoadSettings runs outside the try.
TEST_F(LoaderSettingsTest, UpdateConnectionsAreOneToThirtyTwoInDecimal)
{
    const struct {
        const char *update;
        int count; // 0: the conversion error
    } cases[] = {
        {"", 8}, {"<update/>", 8}, {"<update max_connections=\"1\"/>", 1}, {"<update max_connections=\"32\"/>", 32},
        {"<update max_connections=\"08\"/>", 8}, {"<update max_connections=\"0\"/>", 0},
        {"<update max_connections=\"33\"/>", 0}, {"<update max_connections=\"-4\"/>", 0},
        {"<update max_connections=\"$8\"/>", 0}, {"<update max_connections=\" 8\"/>", 0},
        {"<update max_connections=\"\"/>", 0}, {"<update max_connections=\"eight\"/>", 0},
    };
    for (const auto &c : cases) {
        write(ClientSettingsFileName, QByteArray("<client><entries/>") + c.update + "</client>");
        LoadSettings(kGerman);
        if (c.count > 0) {
            EXPECT_EQ(UpdateMaxConnections(), c.count) << c.update;
            continue;
        }
        try {
            UpdateMaxConnections();
            ADD_FAILURE() << "accepted " << c.update;
        } catch (const EVariantTypeCastError &e) {
            EXPECT_TRUE(e.message().startsWith(S("Wrong value for field \"max_connections\" : \""))) << c.update;
        }
    }
}

// No update_keys element gives nullopt. Otherwise each "key" element's value is taken untrimmed, a
// key without a value gives an empty string, and other elements and comments are skipped.
TEST_F(LoaderSettingsTest, UpdateKeysAreTheKeyValuesOrNothingWithoutTheElement)
{
    LoadSettings(kGerman);
    EXPECT_EQ(UpdateKeyTexts(), std::nullopt); // unsigned updates

    write(ClientSettingsFileName, "<client><entries/><update_keys><key value=\"A\"/><!--old--><other value=\"X\"/>"
                                  "<key value=\" B \"/><key/></update_keys></client>");
    LoadSettings(kGerman);
    EXPECT_EQ(UpdateKeyTexts(), QStringList({S("A"), S(" B "), QString()}));

    // The element alone still asks for signatures, which then nothing meets.
    write(ClientSettingsFileName, "<client><entries/><update_keys/></client>");
    LoadSettings(kGerman);
    EXPECT_EQ(UpdateKeyTexts(), QStringList());
}

// The globals may still hold roots from an earlier test, so they are nulled to simulate settings
// that were never loaded. Each accessor then returns its default.
TEST_F(LoaderSettingsTest, RootsNotLoadedGiveEveryDefault)
{
    MainSettings = ClientSettings = UserSettings = nullptr;
    EXPECT_TRUE(LanguageList().isEmpty());
    EXPECT_TRUE(AccountTypes().isEmpty());
    EXPECT_TRUE(SkinList().isEmpty());
    EXPECT_EQ(StartSkin(), S("Default"));
    EXPECT_TRUE(ConfigurationServers().isEmpty());
    EXPECT_EQ(ClientTitle(), QString());
    EXPECT_EQ(ApplicationIcon(), S("main_icon.ico"));
    EXPECT_TRUE(RemindPassword());
    EXPECT_FALSE(ShowOfflineMode());
    EXPECT_TRUE(SettingsTabAllowed());
    EXPECT_THROW(MaxEntries(), EVariantTypeCastError); // as for an absent attribute
    EXPECT_EQ(OfficeId(), QString());
    EXPECT_EQ(PasswordPhrase(), S("8.0275"));
    EXPECT_EQ(ApplicationPath(), QString());
    EXPECT_EQ(UpdateUrlKey(), QString());
    EXPECT_EQ(UpdateKeyTexts(), std::nullopt);
}

// True and false are accepted in any letter case, as are decimal integers, with nonzero meaning
// true, even beyond 32 bits. Spaces, "+", hex, "$", exponents, separators, decimals and values too
// large, as in the last case, all throw the cast error.
TEST(SettingsValues, BooleansAreTrueFalseOrDecimal)
{
    for (const char *text : {"True", "TRUE", "-1", "1", "0010", "99999999999"})
        EXPECT_TRUE(SettingsBoolean(S(text))) << text;
    for (const char *text : {"false", "False", "0", "-0", "000"})
        EXPECT_FALSE(SettingsBoolean(S(text))) << text;
    for (const char *text : {"", "yes", " 1 ", "1e3", "1,000", "1.0", "+1", "$1", "0x1", " true", "99999999999999999999"})
        EXPECT_EQ(castError(SettingsBoolean, text), S("Could not convert variant of type (UnicodeString) into type (Boolean)"))
            << '"' << text << '"';
}

// Only plain decimal within the signed 32-bit range is accepted. -2147483648 passes, while
// 2147483648, "+5" and hex throw.
TEST(SettingsValues, IntegersAreDecimal)
{
    EXPECT_EQ(SettingsInteger(S("7")), 7);
    EXPECT_EQ(SettingsInteger(S("-2147483648")), -2147483647 - 1);
    for (const char *text : {"", " 1 ", "1e3", "1,000", "+5", "$10", "0x10", "2147483648"})
        EXPECT_EQ(castError(SettingsInteger, text), S("Could not convert variant of type (UnicodeString) into type (Integer)"))
            << '"' << text << '"';
}

// Each step repairs the file that failed before breaking the next one, so every message names a
// single problem. An empty file reports no root element, and a missing main file raises
// EFOpenError.
TEST_F(LoaderSettingsTest, MissingFilesElementsAndMalformedFilesNameTheProblem)
{
    writeUser("");
    write(ClientSettingsFileName, "<client/>");
    EXPECT_EQ(loadError(), S("The settings file \"client_loader_settings.xml\" has no element \"entries\""));
    write(ClientSettingsFileName, "<client><entries/></client>");
    write(MainSettingsFileName, "<main><languages/></main>");
    EXPECT_EQ(loadError(), S("The settings file \"main_loader_settings.xml\" has no element \"entry_servers\""));
    write(MainSettingsFileName, "<main><languages/><entry_servers/></main>");
    write(UserSettingsFileName, "<user_loader_settings><proxy/><entries/></user_loader_settings>");
    EXPECT_EQ(loadError(), S("The settings file \"user_loader_settings.xml\" has no element \"alternate_server\""));
    write(UserSettingsFileName, "<user_loader_settings><proxy></user_loader_settings>");
    EXPECT_TRUE(loadError().startsWith(S("Bad XML. Mismatched tag end: user_loader_settings")));
    write(MainSettingsFileName, "");
    EXPECT_EQ(loadError(), S("The settings file \"main_loader_settings.xml\" holds no element"));
    QFile::remove(MainSettingsFileName);
    EXPECT_THROW(LoadSettings(kGerman), EFOpenError);
}

TEST_F(LoaderSettingsTest, SaveReplacesTheFileAtomicallyOwnerOnly)
{
    writeUser("last_login=\"old\"");
    // The file is first made readable by others, to show that the save resets the mode to 0600.
    QFile::setPermissions(UserSettingsFileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    LoadSettings(kGerman);
    UserSettings->WriteAttribute(S("last_login"), S("J\u00FCrgen"));
    UserSettings->ChildNodes()->FindNode(S("entries"))->AddChild(S("entry"))->WriteAttribute(S("name"), S("x"));
    SaveUserSettings();
    EXPECT_EQ(modeOf(UserSettingsFileName), 0600u);
    const QByteArray saved = read(UserSettingsFileName);
    // The attribute is saved as UTF-8 bytes, and the new child is indented under its parent with
    // CRLF line ends.
    EXPECT_TRUE(saved.contains("last_login=\"J\xC3\xBCrgen\">\r\n")) << saved.constData();
    EXPECT_TRUE(saved.contains("\r\n  <entries>\r\n    <entry name=\"x\"/>\r\n  </entries>\r\n")) << saved.constData();

    // A save that fails half-way (the file size limit stops the write) leaves
    // the old file whole and no temporary file behind.
    UserSettings->WriteAttribute(S("client_id"), QString(100000, u'x'));
    {
        const ScopedFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.isSet());
        EXPECT_THROW(SaveUserSettings(), EFCreateError);
    }
    EXPECT_EQ(read(UserSettingsFileName), saved);
    // Only the main, client and user settings files remain.
    EXPECT_EQ(QDir::current().entryList(QDir::Files | QDir::Hidden).size(), 3);
}
