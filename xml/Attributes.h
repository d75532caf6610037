#pragma once
// A list of name=value lines with case-insensitive names and typed getters: the
// connection settings and the query parameters of a request.

#include <QString>
#include <QStringList>

namespace Attributes {

class TAttributes {
public:
    TAttributes() = default;
    explicit TAttributes(const QString &text) { SetText(text); }
    virtual ~TAttributes() = default;

    // Whole text: split at CR LF, LF or CR; read back with CR LF after each line.
    void SetText(const QString &text);
    QString Text() const;

    qsizetype Count() const { return m_lines.size(); }
    const QString &operator[](qsizetype i) const { return m_lines.at(i); }
    const QStringList &Lines() const { return m_lines; }
    void Add(const QString &line) { m_lines.append(line); }
    void Clear() { m_lines.clear(); }
    // Raises the list's index error outside 0..Count-1.
    void Delete(qsizetype index);

    // Text before the first "=" of line i.
    QString Names(qsizetype index) const;
    QString ValueFromIndex(qsizetype index) const;
    // Value of the first line with that name, empty when absent.
    QString Values(const QString &name) const;
    // Rewrites the first line with that name or appends one; empty value removes it.
    void SetValues(const QString &name, const QString &value);
    qsizetype IndexOfName(const QString &name) const;

    // Trims every character of code 32 or below around names and values.
    void Normalize();
    bool Contains(const QString &name) const;
    // Raises Exception "TAttributes: No such attribute: <name>" when absent.
    QString GetString(const QString &name) const;
    int GetInteger(const QString &name) const;
    // Converted with the user's locale decimal separator.
    double GetFloat(const QString &name) const;
    // YesValue is tested first; neither matching raises EConvertError.
    bool GetBoolean(const QString &name, const QString &yesValue, const QString &noValue) const;

private:
    QStringList m_lines;
};

} // namespace Attributes
