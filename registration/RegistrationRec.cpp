/*
 * Holds the rules of the registration model: how a field finds its value, how pages become request
 * text, how a page is checked locally and how the service's rejections mark fields. TFields owns
 * its pages, and each page owns its fields. Every time pages are added or dropped, AssignLinks
 * looks up each LinkField again, so it points at a field that still exists or is null. GetParams
 * asks each page's editors to store their values before joining the members. MarkFields and
 * LocalValidateFields both write Warning, and local agreements keep the mark the local check gave
 * them.
 */
#include "registration/RegistrationRec.h"

#include "platform/TextUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>
#include <unordered_set>

QString JSONEscapeString(QStringView Text)
{
    return JsonEscape(Text);
}

QString JSONText(const QJsonValue &Value)
{
    if (Value.isUndefined())
        return {};
    // QJsonDocument only writes arrays and objects, so the value is wrapped in a one-element array
    // and the brackets are cut off: the string a gives ["a"], which becomes "a".
    const QByteArray wrapped = QJsonDocument(QJsonArray{Value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString JSONValueText(const QJsonValue &Value)
{
    switch (Value.type()) {
    case QJsonValue::String:
        return Value.toString();
    case QJsonValue::Double: {
        const double d = Value.toDouble();
        // 2^53 is the limit. Below it an integral double converts exactly to qint64: 42.0 gives
        // "42" and 1e20 goes on to 'g'. Fractions take the shortest round-trip text, so 0.1 gives
        // "0.1".
        if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) // exact in a double
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return Value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
    case QJsonValue::Object:
        return JSONText(Value);
    // An undefined value falls out of the switch and gives an empty text.
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// ---- TRField ----

TRField::TRField() : Value(std::make_shared<QList<TFieldOption>>())
{
}

TFieltType TRField::StrToFieldType(const QString &FieldType)
{
    struct Name {
        QLatin1StringView text;
        TFieltType type;
    };
    static const Name names[] = {
        {QLatin1StringView("BOOLEAN"), ftBoolean},
        {QLatin1StringView("NUMERIC"), ftNumeric},
        {QLatin1StringView("TEXT"), ftText},
        {QLatin1StringView("ALPHA"), ftAlpha},
        {QLatin1StringView("ALPHANUMERIC"), ftAlphanumeric},
        {QLatin1StringView("PASSWORD"), ftPassword},
        {QLatin1StringView("DATE"), ftDate},
        {QLatin1StringView("EMAIL"), ftEmail},
        {QLatin1StringView("YES_NO"), ftYesNo},
        {QLatin1StringView("HIDDEN"), ftHidden},
        {QLatin1StringView("ARRAY"), ftArray},
        {QLatin1StringView("MAP"), ftMap},
        {QLatin1StringView("YES_NO_WITH_LINK"), ftYesNoLink},
        {QLatin1StringView("LOCAL_BOOLEAN_WITH_URL"), ftLocalYesNoLink},
        {QLatin1StringView("LOCAL_BOOLEAN"), ftLocalYesNo},
    };
    // A linear search of the table. A case difference does not match, so "boolean" becomes
    // ftHidden.
    for (const Name &name : names) {
        if (FieldType == name.text)
            return name.type;
    }
    return ftHidden;
}

QString TRField::CurrentValue() const
{
    // Links come from the service: a cycle must end, not recurse forever.
    std::unordered_set<const TRField *> visited;
    // insert fails on a field already seen. With A linking to B, B back to A, and both empty, the
    // loop visits A, then B, then stops at A and returns empty. A null LinkField (an unresolved
    // link) also ends the chain.
    for (const TRField *field = this; field && visited.insert(field).second; field = field->LinkField) {
        if (!field->FCurrentValue.isEmpty())
            return field->FCurrentValue;
        if (field->Link.isEmpty())
            break;
    }
    return {};
}

QString TRField::JSONPairText() const
{
    // Id is put in without escaping.
    const QString head = QStringLiteral(" \"") + Id + QStringLiteral("\":");
    const QString current = CurrentValue();
    if (!current.isEmpty())
        return head + u'"' + JSONEscapeString(current) + u'"';
    // An entered or linked value goes before the preset. A hidden field sends its preset's Value
    // member only when there is exactly one preset.
    if (Hidden && Value->size() == 1)
        return head + u'"' + JSONEscapeString(Value->first().Value) + u'"';
    return head + QStringLiteral("null");
}

// ---- TBundleFields ----

TRField *TBundleFields::Add(std::unique_ptr<TRField> Field)
{
    FItems.push_back(std::move(Field));
    return FItems.back().get();
}

void TBundleFields::UpdateVisualFields() const
{
    if (VisualFields)
        VisualFields->SetToVariables();
}

QString TBundleFields::JSONArrayText(bool NeedUpdate) const
{
    if (NeedUpdate)
        UpdateVisualFields();
    QStringList members;
    members.reserve(Count());
    for (const auto &field : FItems)
        members.append(field->JSONPairText());
    // Each member already starts with a blank, so two fields give ` "a":"1", "b":null`.
    return members.join(u',');
}

static bool isLocalAgreement(TFieltType type)
{
    return type == ftLocalYesNoLink || type == ftLocalYesNo;
}

bool TBundleFields::LocalValidateFields(const QString &ReadAndAcceptText)
{
    // The editors' values are stored first so that the checks see what is on screen.
    UpdateVisualFields();
    bool result = true;
    for (const auto &field : FItems) {
        if (field->Required)
            field->Warning = field->CurrentValue().isEmpty();
        // This runs after the Required check and overrides it. A required agreement holding
        // "false" ends in warning with ReadAndAcceptText as its hint.
        if (isLocalAgreement(field->FieldType)) {
            field->Warning = field->CurrentValue() != QStringLiteral("true");
            field->WarningHint = ReadAndAcceptText;
        }
        // A mark the service set on any other field also makes the page fail.
        if (field->Warning)
            result = false;
    }
    if (VisualFields)
        VisualFields->UpdateUI();
    return result;
}

// ---- TFields ----

TBundleFields *TFields::AddBundle(std::unique_ptr<TBundleFields> Bundle)
{
    Pages.push_back(std::move(Bundle));
    // The links are assigned after the push, so a link from an earlier page to a field of this
    // page resolves now.
    AssignLinks();
    return Pages.back().get();
}

void TFields::TruncatePages(qsizetype Count)
{
    // Only shrinking does anything; a Count at or above PageCount keeps every page.
    if (Count < PageCount())
        Pages.resize(size_t(Count));
    // A field of a remaining page may have linked to one that is gone.
    AssignLinks();
}

void TFields::AssignLinks()
{
    for (const auto &page : Pages) {
        for (qsizetype i = 0; i < page->Count(); ++i) {
            TRField *field = page->Items(i);
            // Fields without a Link keep the LinkField they already have. A link whose target is
            // gone becomes null.
            if (!field->Link.isEmpty())
                field->LinkField = GetFieldById(field->Link);
        }
    }
}

TRField *TFields::GetFieldById(const QString &FieldId) const
{
    for (const auto &page : Pages) {
        for (qsizetype i = 0; i < page->Count(); ++i) {
            // With duplicate ids, the first match in page order wins.
            if (page->Items(i)->Id == FieldId)
                return page->Items(i);
        }
    }
    return nullptr;
}

QString TFields::GetFieldValueById(const QString &Id) const
{
    const TRField *field = GetFieldById(Id);
    return field ? field->CurrentValue() : QString();
}

bool TFields::IsExistField(const TRField &Field) const
{
    return GetFieldById(Field.Id) != nullptr;
}

QString TFields::GetParams() const
{
    QStringList parts;
    for (const auto &page : Pages) {
        // Empty pages are skipped, so pages of 2, 0 and 1 fields do not leave a double comma.
        if (page->Count() > 0)
            parts.append(page->JSONArrayText(true));
    }
    return parts.join(u',');
}

void TFields::MarkFields(const QString &JSONText)
{
    for (const auto &page : Pages) {
        for (qsizetype i = 0; i < page->Count(); ++i) {
            TRField *field = page->Items(i);
            // Agreements keep their local mark, and every other mark is dropped before the answer
            // is read.
            if (!isLocalAgreement(field->FieldType)) {
                field->Warning = false;
                field->WarningHint.clear();
            }
        }
    }
    const QJsonDocument document = QJsonDocument::fromJson(JSONText.toUtf8());
    // When the text is not a JSON object, the clearing above still applies and no field stays
    // marked by the service.
    if (!document.isObject())
        return;
    const QJsonObject members = document.object();
    for (auto it = members.begin(); it != members.end(); ++it) {
        // Unknown ids are ignored. An agreement named here is marked as well, and its hint is
        // replaced.
        if (TRField *field = GetFieldById(it.key())) {
            field->Warning = true;
            field->WarningHint = JSONValueText(it.value());
        }
    }
}
