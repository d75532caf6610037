/*
 * Unit tests for the registration record types: the JSON string escaper, the mapping from service
 * type names to field types, single fields (TRField) rendered as JSON pairs and following Link
 * chains, the TFields collection of pages (TBundleFields) with lookup, link resolution, parameter
 * text and service marks, and local validation of a page. Each test builds fields with makeField
 * and adds them to a page with Add, keeping the returned pointer. TFields takes ownership of pages
 * through AddBundle. Links resolve on AddBundle or AssignLinks and are cleared when TruncatePages
 * drops the target's page. FakeEditors plays the part of the editors a page reads before its
 * values are used.
 */
#include "registration/RegistrationRec.h"
#include "tests/errors/PrintQString.h"

#include <gtest/gtest.h>

namespace {

// Builds a field with the given id, type and current value; the caller hands it to a page's Add,
// whose returned raw pointer the tests keep.
std::unique_ptr<TRField> makeField(const QString &id, const QString &value = QString(),
                                   TFieltType type = ftText)
{
    auto field = std::make_unique<TRField>();
    field->Id = id;
    field->FieldType = type;
    field->SetCurrentValue(value);
    return field;
}

// Stands in for a page's editors: stores what the "controls" hold.
struct FakeEditors : IVisualFields {
    // Set before SetToVariables runs, which dereferences it without a check.
    TBundleFields *page = nullptr;
    QStringList controlValues;
    // Points at a counter owned by the test, which must outlive the editors.
    int *uiUpdates = nullptr;
    void SetToVariables() override
    {
        // Copies control values onto the page's items by position, so controlValues must not be
        // longer than the page.
        for (qsizetype i = 0; i < controlValues.size(); ++i)
            page->Items(i)->SetCurrentValue(controlValues.at(i));
    }
    void UpdateUI() override { ++*uiUpdates; }
};

TEST(JSONEscapeStringTest, EscapesToPureAscii)
{
    const struct {
        QString text;
        QString escaped;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("plain text 1"), QStringLiteral("plain text 1")},
        {QStringLiteral("q\"s/t\té"), QStringLiteral("q\\\"s\\/t\\t\\u00E9")},
        {QStringLiteral("back\\slash"), QStringLiteral("back\\\\slash")},
        {QStringLiteral("\b\f\n\r"), QStringLiteral("\\b\\f\\n\\r")},
        {QString(QChar(1)) + QChar(0x1F), QStringLiteral("\\u0001\\u001F")},
        {QString(QChar(0x7F)), QString(QChar(0x7F))}, // only units above U+007F are escaped
        {QStringLiteral("\u0080ü€"), QStringLiteral("\\u0080\\u00FC\\u20AC")},
        {QStringLiteral("😀"), QStringLiteral("\\uD83D\\uDE00")},
        {QString(QChar(0xDC00)), QStringLiteral("\\uDC00")}, // a lone surrogate half
    };
    for (const auto &c : cases)
        EXPECT_EQ(JSONEscapeString(c.text), c.escaped) << c.text.toStdString();
}

// Only the exact upper-case names map to their types; lower case, a leading space, an empty string
// or an unlisted name such as SELECT all give ftHidden.
TEST(StrToFieldTypeTest, ExactNamesOnlyOtherwiseHidden)
{
    const struct {
        const char *text;
        TFieltType type;
    } cases[] = {
        {"BOOLEAN", ftBoolean}, {"NUMERIC", ftNumeric}, {"TEXT", ftText},
        {"ALPHA", ftAlpha}, {"ALPHANUMERIC", ftAlphanumeric}, {"PASSWORD", ftPassword},
        {"DATE", ftDate}, {"EMAIL", ftEmail}, {"YES_NO", ftYesNo},
        {"HIDDEN", ftHidden}, {"ARRAY", ftArray}, {"MAP", ftMap},
        {"YES_NO_WITH_LINK", ftYesNoLink}, {"LOCAL_BOOLEAN_WITH_URL", ftLocalYesNoLink},
        {"LOCAL_BOOLEAN", ftLocalYesNo}, {"SELECT", ftHidden}, {"text", ftHidden},
        {" TEXT", ftHidden}, {"", ftHidden},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TRField::StrToFieldType(QString::fromLatin1(c.text)), c.type) << c.text;
}

// The pair is a leading space, the quoted id, a colon and the escaped value; an empty value gives
// null. A hidden, empty field with one option takes that option's second member ("v/" gives
// "v\/"). Two options, a visible field, or a typed value keep the usual result.
TEST(TRFieldTest, JSONPairTextOfValuesPresetsAndNull)
{
    const struct {
        const char *value;
        bool hidden;
        QList<TFieldOption> options;
        const char *pair;
    } cases[] = {
        {"1", false, {}, " \"f\":\"1\""},
        {"a\"ü", false, {}, " \"f\":\"a\\\"\\u00FC\""},
        {"", false, {}, " \"f\":null"},
        {"", true, {{QStringLiteral("abc"), QStringLiteral("abc")}}, " \"f\":\"abc\""},
        {"", true, {{QStringLiteral("k"), QStringLiteral("v/")}}, " \"f\":\"v\\/\""},
        {"", true, {{QStringLiteral("a"), QStringLiteral("a")}, {QStringLiteral("b"), QStringLiteral("b")}}, " \"f\":null"},
        {"", false, {{QStringLiteral("abc"), QStringLiteral("abc")}}, " \"f\":null"},
        {"typed", true, {{QStringLiteral("abc"), QStringLiteral("abc")}}, " \"f\":\"typed\""},
    };
    for (const auto &c : cases) {
        auto field = makeField(QStringLiteral("f"), QString::fromUtf8(c.value));
        field->Hidden = c.hidden;
        *field->Value = c.options;
        EXPECT_EQ(field->JSONPairText(), QString::fromUtf8(c.pair)) << c.pair;
    }
}

// With b linked to a and c linked to b, an empty b reports a's value, and c reaches it through two
// links, including through GetFieldValueById.
TEST(TRFieldTest, EmptyValueFallsBackAlongLinksAndACycleEndsEmpty)
{
    TFields fields;
    auto page = std::make_unique<TBundleFields>();
    TRField *a = page->Add(makeField(QStringLiteral("a"), QStringLiteral("x")));
    TRField *b = page->Add(makeField(QStringLiteral("b")));
    TRField *c = page->Add(makeField(QStringLiteral("c")));
    b->Link = QStringLiteral("a");
    c->Link = QStringLiteral("b");
    fields.AddBundle(std::move(page));
    EXPECT_EQ(b->JSONPairText(), QStringLiteral(" \"b\":\"x\""));
    EXPECT_EQ(c->CurrentValue(), QStringLiteral("x"));
    EXPECT_EQ(fields.GetFieldValueById(QStringLiteral("c")), QStringLiteral("x"));

    a->SetCurrentValue(QString());
    // Closing the chain into a cycle must end in an empty value instead of looping; AssignLinks is
    // rerun so that a's new Link is resolved.
    a->Link = QStringLiteral("c"); // a -> c -> b -> a
    fields.AssignLinks();
    EXPECT_EQ(c->CurrentValue(), QString());
    EXPECT_EQ(c->JSONPairText(), QStringLiteral(" \"c\":null"));
}

// A Link naming a field on a later page stays null until that page's AddBundle resolves it.
TEST(TFieldsTest, LinksResolveWhenTheTargetArrivesAndGoWithItsPage)
{
    TFields fields;
    auto first = std::make_unique<TBundleFields>();
    TRField *linked = first->Add(makeField(QStringLiteral("copy")));
    linked->Link = QStringLiteral("later");
    fields.AddBundle(std::move(first));
    EXPECT_EQ(linked->LinkField, nullptr);

    auto second = std::make_unique<TBundleFields>();
    TRField *later = second->Add(makeField(QStringLiteral("later"), QStringLiteral("v")));
    fields.AddBundle(std::move(second));
    EXPECT_EQ(linked->LinkField, later);
    EXPECT_EQ(linked->CurrentValue(), QStringLiteral("v"));

    // Keeping one page removes the target, so the link is cleared rather than left dangling and
    // the field falls back to its own empty value.
    fields.TruncatePages(1);
    EXPECT_EQ(linked->LinkField, nullptr);
    EXPECT_EQ(linked->CurrentValue(), QString());
}

// Two pages each hold "id"; the lookup returns the one on the earlier page. Ids compare
// case-sensitively, a missing id gives an empty value, and a separate field with the same id
// counts as existing.
TEST(TFieldsTest, FieldsAreFoundByExactIdFirstMatchFirst)
{
    TFields fields;
    for (const char *value : {"first", "second"}) {
        auto page = std::make_unique<TBundleFields>();
        page->Add(makeField(QStringLiteral("id"), QString::fromLatin1(value)));
        fields.AddBundle(std::move(page));
    }
    EXPECT_EQ(fields.GetFieldValueById(QStringLiteral("id")), QStringLiteral("first"));
    EXPECT_EQ(fields.GetFieldById(QStringLiteral("ID")), nullptr);
    EXPECT_EQ(fields.GetFieldValueById(QStringLiteral("none")), QString());
    EXPECT_TRUE(fields.IsExistField(*makeField(QStringLiteral("id"))));
    EXPECT_FALSE(fields.IsExistField(*makeField(QStringLiteral("Id"))));
}

TEST(TFieldsTest, GetParamsSkipsEmptyPagesAndTakesEditorValues)
{
    TFields fields;
    // With no pages the parameter text is empty.
    EXPECT_EQ(fields.GetParams(), QString());
    auto add = [&](std::initializer_list<const char *> ids) {
        auto page = std::make_unique<TBundleFields>();
        for (const char *id : ids)
            page->Add(makeField(QString::fromLatin1(id)));
        return fields.AddBundle(std::move(page));
    };
    // Empty pages before, between and after the filled ones add no stray separators; pairs are
    // joined by ", " across pages.
    add({});
    TBundleFields *first = add({"a"});
    first->Items(0)->SetCurrentValue(QStringLiteral("1"));
    add({});
    TBundleFields *shown = add({"b", "c"});
    add({});
    EXPECT_EQ(fields.GetParams(), QStringLiteral(" \"a\":\"1\", \"b\":null, \"c\":null"));

    // Once the page has editors, GetParams pulls their control values in first: b becomes "typed"
    // and the empty control leaves c null.
    int uiUpdates = 0;
    auto editors = std::make_unique<FakeEditors>();
    editors->page = shown;
    editors->controlValues = {QStringLiteral("typed"), QString()};
    editors->uiUpdates = &uiUpdates;
    shown->VisualFields = std::move(editors);
    EXPECT_EQ(fields.GetParams(), QStringLiteral(" \"a\":\"1\", \"b\":\"typed\", \"c\":null"));
    // A single page renders its pairs in the same form as GetParams.
    EXPECT_EQ(shown->JSONArrayText(false), QStringLiteral(" \"b\":\"typed\", \"c\":null"));
}

// Each row sets a field's type, Required flag, value and earlier Warning, plus a placeholder hint.
// It then checks the validity result, the Warning afterwards, and whether the hint became the
// given text. Required empty text fails and is marked, while filled required text clears an
// earlier mark. An optional text field keeps an earlier mark. Local agreement types pass only on
// exactly "true" and get the given hint either way; ftYesNo is not checked this way.
TEST(TBundleFieldsTest, LocalValidationOfRequiredFieldsAndAgreements)
{
    const QString readAndAccept = QStringLiteral("Please read and accept");
    const struct {
        TFieltType type;
        bool required;
        const char *value;
        bool markedBefore;
        bool valid;
        bool warning;
        bool hintSet;
    } cases[] = {
        {ftText, true, "", false, false, true, false},
        {ftText, true, "x", true, true, false, false},
        {ftText, false, "", false, true, false, false},
        {ftText, false, "x", true, false, true, false}, // a service mark stays
        {ftLocalYesNo, false, "false", false, false, true, true},
        {ftLocalYesNo, true, "true", true, true, false, true},
        {ftLocalYesNo, false, "TRUE", false, false, true, true},
        {ftLocalYesNoLink, false, "", false, false, true, true},
        {ftLocalYesNoLink, false, "true", false, true, false, true},
        {ftYesNo, true, "false", false, true, false, false},
    };
    for (const auto &c : cases) {
        TBundleFields page;
        TRField *field = page.Add(makeField(QStringLiteral("f"), QString::fromLatin1(c.value), c.type));
        field->Required = c.required;
        field->Warning = c.markedBefore;
        field->WarningHint = QStringLiteral("service text");
        const std::string label = std::to_string(c.type) + " " + c.value;
        EXPECT_EQ(page.LocalValidateFields(readAndAccept), c.valid) << label;
        EXPECT_EQ(field->Warning, c.warning) << label;
        EXPECT_EQ(field->WarningHint, c.hintSet ? readAndAccept : QStringLiteral("service text")) << label;
    }
}

// With editors attached, validation first copies the control value, so the empty field passes on
// the control's "true", and then refreshes the editors exactly once.
TEST(TBundleFieldsTest, LocalValidationReadsEditorsFirstAndRefreshesThem)
{
    TBundleFields page;
    TRField *field = page.Add(makeField(QStringLiteral("agree"), QString(), ftLocalYesNo));
    int uiUpdates = 0;
    auto editors = std::make_unique<FakeEditors>();
    editors->page = &page;
    editors->controlValues = {QStringLiteral("true")};
    editors->uiUpdates = &uiUpdates;
    page.VisualFields = std::move(editors);
    EXPECT_TRUE(page.LocalValidateFields(QStringLiteral("r")));
    EXPECT_EQ(field->CurrentValue(), QStringLiteral("true"));
    EXPECT_EQ(uiUpdates, 1);
}

// The agreement is marked by local validation first, so the test can check that service marks and
// clearing leave it alone.
TEST(TFieldsTest, MarkFieldsSetsAndClearsMarksButKeepsAgreements)
{
    TFields fields;
    auto page = std::make_unique<TBundleFields>();
    TRField *email = page->Add(makeField(QStringLiteral("email")));
    TRField *age = page->Add(makeField(QStringLiteral("age")));
    TRField *agree = page->Add(makeField(QStringLiteral("agree"), QString(), ftLocalYesNoLink));
    TBundleFields *added = fields.AddBundle(std::move(page));
    added->LocalValidateFields(QStringLiteral("accept"));
    ASSERT_TRUE(agree->Warning);

    // The object maps ids to messages: a number becomes its text, and an id without a field is
    // ignored.
    fields.MarkFields(QStringLiteral(R"({"email":"Wrong address","age":18,"nobody":"x"})"));
    EXPECT_TRUE(email->Warning);
    EXPECT_EQ(email->WarningHint, QStringLiteral("Wrong address"));
    EXPECT_TRUE(age->Warning);
    EXPECT_EQ(age->WarningHint, QStringLiteral("18"));

    // An empty object, an array, text that is not JSON and an empty string each clear every
    // service mark and hint.
    for (const char *clearing : {"{}", "[\"email\"]", "not json", ""}) {
        // A non-string message is kept as compact JSON text.
        fields.MarkFields(QStringLiteral(R"({"email":{"why":"used"}})"));
        EXPECT_EQ(email->WarningHint, QStringLiteral(R"({"why":"used"})"));
        fields.MarkFields(QString::fromLatin1(clearing));
        EXPECT_FALSE(email->Warning) << clearing;
        EXPECT_EQ(email->WarningHint, QString()) << clearing;
        EXPECT_FALSE(age->Warning) << clearing;
        EXPECT_TRUE(agree->Warning) << clearing;
        EXPECT_EQ(agree->WarningHint, QStringLiteral("accept")) << clearing;
    }
}

} // namespace
