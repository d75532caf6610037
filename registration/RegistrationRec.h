#pragma once
// The model of the server-driven registration form: one field (TRField), one
// page of fields (TBundleFields) and every page received so far (TFields). It
// turns entered values into the members of the service requests, checks a
// page before it is submitted and marks the fields the service rejected.
// No widgets: the editors of a displayed page are reached through
// IVisualFields, which the form's editor list implements.

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

// The name is spelled so.
enum TFieltType {
    ftBoolean,
    ftNumeric,
    ftText,
    ftAlpha,
    ftAlphanumeric,
    ftPassword,
    ftDate,
    ftEmail,
    ftYesNo,
    ftHidden,
    ftArray,
    ftMap,
    ftYesNoLink,
    ftLocalYesNoLink,
    ftLocalYesNo
};

// JSON string content (no quotes) in pure ASCII: the named escapes for
// backspace, tab, line feed, form feed and carriage return; quote, solidus and
// backslash behind a backslash; every other unit below U+0020 or above U+007F
// as \uXXXX (upper-case hex, surrogate halves one by one).
QString JSONEscapeString(QStringView Text);

// The text of a JSON value as the service's answers are read: a string is
// itself, a number its shortest text (integers without a fraction), true,
// false and null their words, arrays and objects their compact JSON text; an
// absent value is empty.
QString JSONValueText(const QJsonValue &Value);

// One option or preset the service gave: (value sent, text shown) for a
// drop-down list, (web address, link text) for a check box with link.
struct TFieldOption {
    QString Key;
    QString Value;
    bool operator==(const TFieldOption &) const = default;
};
// The compact JSON text of a value (a string with its quotes); empty when absent.
QString JSONText(const QJsonValue &Value);

// Shared between a field and the fields linked to it (see the protocol).
using TFieldOptions = std::shared_ptr<QList<TFieldOption>>;

class TRField {
public:
    TRField();
    TRField(const TRField &) = delete;
    TRField &operator=(const TRField &) = delete;
    virtual ~TRField() = default;

    // Exact and case-sensitive; any other text is ftHidden.
    static TFieltType StrToFieldType(const QString &FieldType);

    // The own value, else the linked field's (followed along the chain of
    // links; a chain that comes back to a field already visited ends empty).
    QString CurrentValue() const;
    void SetCurrentValue(const QString &AValue) { FCurrentValue = AValue; }
    // One object member with a leading blank: ` "id":"value"`, the single
    // preset of a hidden field without a value, else ` "id":null`. The id is
    // the service's own and goes in as it is.
    QString JSONPairText() const;

    QString Id;
    QString Name;
    bool Hidden = false;
    TFieldOptions Value;
    TFieltType FieldType = ftHidden;
    QString Link;
    QString Hint;
    QString WarningHint;
    bool Warning = false;
    TRField *LinkField = nullptr; // not owned
    bool Required = false;

private:
    QString FCurrentValue;
};

// The editors of a displayed page as the model sees them; implemented by the
// form's editor list, owned by the page while it is displayed.
class IVisualFields {
public:
    virtual ~IVisualFields() = default;
    // Every editor copies its control's value into its field.
    virtual void SetToVariables() = 0;
    // Every editor shows its field's warning state.
    virtual void UpdateUI() = 0;
};

// One page: its fields in the service's order.
class TBundleFields {
public:
    TBundleFields() = default;
    TBundleFields(const TBundleFields &) = delete;
    TBundleFields &operator=(const TBundleFields &) = delete;
    virtual ~TBundleFields() = default;

    qsizetype Count() const { return qsizetype(FItems.size()); }
    TRField *Items(qsizetype Index) const { return FItems.at(size_t(Index)).get(); }
    TRField *Add(std::unique_ptr<TRField> Field);

    // The members of the page separated by commas; with NeedUpdate the
    // editors first store their values.
    QString JSONArrayText(bool NeedUpdate) const;
    void UpdateVisualFields() const;
    // Required fields must not be empty, local agreements must be "true"
    // (their hint becomes ReadAndAcceptText); other fields keep a mark the
    // service set. False when any field of the page is in warning.
    bool LocalValidateFields(const QString &ReadAndAcceptText);

    // Owned; present only while the page is displayed.
    std::unique_ptr<IVisualFields> VisualFields;

private:
    std::vector<std::unique_ptr<TRField>> FItems;
};

class TFields {
public:
    TFields() = default;
    TFields(const TFields &) = delete;
    TFields &operator=(const TFields &) = delete;
    virtual ~TFields() = default;

    qsizetype PageCount() const { return qsizetype(Pages.size()); }
    TBundleFields *Page(qsizetype Index) const { return Pages.at(size_t(Index)).get(); }
    // Appends the page, then AssignLinks.
    TBundleFields *AddBundle(std::unique_ptr<TBundleFields> Bundle);
    // Frees every page from Count on (their editors with them).
    void TruncatePages(qsizetype Count);
    void AssignLinks();
    TRField *GetFieldById(const QString &FieldId) const;
    QString GetFieldValueById(const QString &Id) const;
    bool IsExistField(const TRField &Field) const;
    // The members of every page, in order, separated by single commas.
    QString GetParams() const;
    // Clears every mark but those of local agreements, then marks the fields
    // a JSON object names, each with the member's text as hint.
    void MarkFields(const QString &JSONText);

    std::vector<std::unique_ptr<TBundleFields>> Pages;
};
