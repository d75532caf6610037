/*
 * Keeps an INI-style file as a list of text lines, FFileBuffer, and works on those lines directly.
 * Sections are found through FIndex, a map from an upper-cased header line to its line number,
 * which rebuildIndex fills whenever FIndexValid is false; every edit calls changed() afterwards.
 * LoadFromFile decodes the file by its byte order mark and splits it into lines. SaveToFile
 * collapses runs of empty lines, keeps only the last copy of each section, and writes UTF-8 with a
 * byte order mark and CR LF line ends.
 */
#include "localization/Ini32SaveLoad.h"

#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/TextDecoding.h"
#include "platform/TextUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>

namespace IniSyntax {

QString trim(QStringView text)
{
    return Trim(text);
}

bool isHeader(QStringView line)
{
    const QStringView t = TrimmedView(line);
    // "[]" counts as a header with an empty name; "[a" does not.
    return t.size() >= 2 && t.front() == u'[' && t.back() == u']';
}

QString sectionName(QStringView line)
{
    const QStringView t = TrimmedView(line);
    // Example: "  [ Main ] " trims to "[ Main ]", its inside is " Main ", and that trims to
    // "Main".
    return trim(t.mid(1, t.size() - 2));
}

QString upperCase(QStringView text)
{
    QString result = text.toString();
    char16_t *data = reinterpret_cast<char16_t *>(result.data());
    const qsizetype n = result.size();
    // Work goes by UTF-16 units: a surrogate pair is upper-cased as one code point, and a result
    // is written back only when it takes as many units as the original, otherwise the character is
    // left as it was.
    for (qsizetype i = 0; i < n; ++i) {
        if (QChar::isHighSurrogate(data[i]) && i + 1 < n && QChar::isLowSurrogate(data[i + 1])) {
            const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(data[i], data[i + 1]));
            if (QChar::requiresSurrogates(upper)) {
                data[i] = QChar::highSurrogate(upper);
                data[i + 1] = QChar::lowSurrogate(upper);
            }
            ++i;
        } else {
            const char32_t upper = QChar::toUpper(char32_t(data[i]));
            if (!QChar::requiresSurrogates(upper))
                data[i] = char16_t(upper);
        }
    }
    return result;
}

bool splitKeyLine(QStringView line, QString &name, QString &value)
{
    // Splitting at the first '=' lets a value contain '='; "a = b=c" gives name "a" and value
    // "b=c".
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    name = trim(line.left(eq));
    value = trim(line.mid(eq + 1));
    return true;
}

// Cheaper than splitKeyLine when only the name is compared.
static bool keyNameIs(QStringView line, const QString &name)
{
    const qsizetype eq = line.indexOf(u'=');
    // The name match is exact and case-sensitive, unlike section lookup.
    return eq >= 0 && TrimmedView(line.left(eq)) == name;
}

} // namespace IniSyntax

using namespace IniSyntax;

namespace {

QString headerLine(const QString &section)
{
    return u'[' + section + u']';
}

QString asciiUpper(const QString &text)
{
    QString result = text;
    for (QChar &c : result)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return result;
}

QString decodeFile(const QByteArray &bytes)
{
    QString text = DecodeByByteOrderMark(bytes);
    // Everything from the first NUL character onwards is dropped.
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

// Lines at CR LF, CR or LF; a break after the last line adds no empty line.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    const QChar *data = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        // "a\r\nb\n" gives "a", "b"; "a\n\nb" gives "a", "", "b".
        lines.append(QString(data + start, i - start));
        if (c == u'\r' && i + 1 < n && data[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(QString(data + start, n - start));
    return lines;
}

} // namespace

TIni32SaveLoad::TIni32SaveLoad(const QString &FileName)
    : TCustomSaveLoad(FileName)
{
    // A missing file leaves the buffer empty and the store usable.
    LoadFromFile();
}

TIni32SaveLoad::~TIni32SaveLoad() = default;

void TIni32SaveLoad::rebuildIndex()
{
    FIndex.clear();
    // FHeaderCount counts every header line, copies included, while FIndex keeps one entry per
    // upper-cased header: two "[A]" lines give a count of 2 and one index entry.
    FHeaderCount = 0;
    for (qsizetype i = 0; i < FFileBuffer.size(); ++i) {
        const QString &line = FFileBuffer[i];
        if (!isHeader(line))
            continue;
        ++FHeaderCount;
        if (line.startsWith(u'[') && line.endsWith(u']'))
            FIndex.insert(upperCase(line), i); // later lines overwrite: last one wins
    }
    FIndexValid = true;
}

qsizetype TIni32SaveLoad::findSection(const QString &Section)
{
    if (FFileBuffer.isEmpty())
        return -1;
    if (!FIndexValid)
        rebuildIndex();
    // Upper-casing both sides makes lookup case-insensitive: "main" looks up "[MAIN]", which a
    // stored "[Main]" was indexed under.
    return FIndex.value(upperCase(headerLine(Section)), -1);
}

qsizetype TIni32SaveLoad::nextHeader(qsizetype from) const
{
    qsizetype i = from;
    while (i < FFileBuffer.size() && !isHeader(FFileBuffer[i]))
        ++i;
    return i;
}

QString TIni32SaveLoad::ReadString(const QString &Section, const QString &Name, const QString &DefaultValue)
{
    const qsizetype header = Name.isEmpty() ? -1 : findSection(Section); // an empty name is never read
    if (header < 0)
        return DefaultValue;
    for (qsizetype i = header + 1; i < FFileBuffer.size(); ++i) {
        const QString &line = FFileBuffer[i];
        if (isHeader(line))
            break;
        if (keyNameIs(line, Name)) {
            const QString value = trim(QStringView(line).mid(line.indexOf(u'=') + 1));
            // A key with an empty value reads as DefaultValue, just as a missing key does; the
            // first matching line in the section wins.
            return value.isEmpty() ? DefaultValue : value;
        }
    }
    return DefaultValue;
}

void TIni32SaveLoad::WriteString(const QString &Section, const QString &Name, const QString &Value)
{
    const QString keyLine = Name + u'=' + Value;
    const qsizetype header = findSection(Section);
    // The new section goes at the end, after a blank line unless the buffer is empty. Example:
    // "k", "v" into section S of ["[A]", "x=1"] gives ["[A]", "x=1", "", "[S]", "k=v"].
    if (header < 0) {
        if (!FFileBuffer.isEmpty())
            FFileBuffer.append(QString());
        FFileBuffer.append(headerLine(Section));
        if (!Name.isEmpty())
            FFileBuffer.append(keyLine);
        changed();
        return;
    }
    // For an existing section an empty name changes nothing.
    if (Name.isEmpty())
        return;
    qsizetype i = header + 1;
    for (; i < FFileBuffer.size(); ++i) {
        const QString &line = FFileBuffer[i];
        if (isHeader(line))
            break;
        if (keyNameIs(line, Name)) {
            FFileBuffer[i] = keyLine;
            changed();
            return;
        }
    }
    // Ran to the end: append. Next header straight after this one: insert right after the header.
    // Otherwise insert above the body's last line: ["[A]", "x=1", "", "[B]"] becomes ["[A]",
    // "x=1", "k=v", "", "[B]"]. If that last line is a key, the new key lands above it.
    if (i >= FFileBuffer.size())
        FFileBuffer.append(keyLine);
    else if (i == header + 1)
        FFileBuffer.insert(header + 1, keyLine);
    else
        FFileBuffer.insert(i - 1, keyLine); // above the blank line that usually ends a body
    changed();
}

void TIni32SaveLoad::DeleteKey(const QString &Section, const QString &Name)
{
    const qsizetype header = findSection(Section);
    if (header < 0)
        return;
    // Only the first matching key is removed.
    for (qsizetype i = header + 1; i < FFileBuffer.size(); ++i) {
        const QString &line = FFileBuffer[i];
        if (isHeader(line))
            return;
        if (keyNameIs(line, Name)) {
            FFileBuffer.removeAt(i);
            changed();
            return;
        }
    }
}

void TIni32SaveLoad::DeleteSection(const QString &Section)
{
    const qsizetype header = findSection(Section);
    if (header < 0)
        return;
    // end is the next header line or the buffer size, so the body's trailing blank lines go with
    // the section.
    const qsizetype end = nextHeader(header + 1);
    FFileBuffer.remove(header, end - header);
    // A blank line keeps the neighbouring sections apart; a double blank this leaves is collapsed
    // by SaveToFile.
    if (header > 0)
        FFileBuffer.insert(header, QString());
    changed();
}

void TIni32SaveLoad::RenameSection(const QString &OldSectionName, const QString &NewSectionName)
{
    const qsizetype header = findSection(OldSectionName);
    // If NewSectionName already exists, both headers stay, and SaveToFile later keeps only the
    // later copy.
    if (header < 0)
        throw Exception(QStringLiteral("Section \"%1\" does not exist").arg(OldSectionName));
    FFileBuffer[header] = headerLine(NewSectionName);
    changed();
}

bool TIni32SaveLoad::SectionExists(const QString &Section)
{
    return findSection(Section) >= 0;
}

int TIni32SaveLoad::SectionCount()
{
    if (!FIndexValid)
        rebuildIndex();
    return FHeaderCount;
}

void TIni32SaveLoad::ReadSections(QStringList &Strings)
{
    Strings.clear();
    // Read straight from the buffer, not the index, so every header line is listed in order,
    // copies included.
    for (const QString &line : std::as_const(FFileBuffer))
        if (isHeader(line))
            Strings.append(sectionName(line));
}

void TIni32SaveLoad::collectKeys(const QString &Section, QStringList &Strings, bool values)
{
    Strings.clear();
    const qsizetype header = findSection(Section);
    if (header < 0)
        return;
    for (qsizetype i = header + 1; i < FFileBuffer.size() && !isHeader(FFileBuffer[i]); ++i) {
        QString name, value;
        // Lines without '=' or with an empty name are skipped; a line such as ";a=b" still counts,
        // with name ";a".
        if (splitKeyLine(FFileBuffer[i], name, value) && !name.isEmpty())
            Strings.append(values ? value : name);
    }
}

void TIni32SaveLoad::ReadSectionNames(const QString &Section, QStringList &Strings)
{
    collectKeys(Section, Strings, false);
}

void TIni32SaveLoad::ReadSectionValues(const QString &Section, QStringList &Strings)
{
    collectKeys(Section, Strings, true);
}

void TIni32SaveLoad::LoadFromFile()
{
    QFile file(FFileName);
    // A missing or non-regular file, or one that cannot be opened, returns silently and leaves the
    // current buffer unchanged.
    if (!QFileInfo(FFileName).isFile() || !file.open(QIODevice::ReadOnly))
        return;
    FFileBuffer = splitLines(decodeFile(file.readAll()));
    changed();
}

void TIni32SaveLoad::SaveToFile()
{
    // Runs of empty lines become one; blank-only lines are kept.
    for (qsizetype i = FFileBuffer.size() - 1; i >= 1; --i)
        if (FFileBuffer[i].isEmpty() && FFileBuffer[i - 1].isEmpty())
            FFileBuffer.removeAt(i);

    // Only the last copy of a section survives. Walking upwards, every header
    // already seen below marks an older copy, removed with its body.
    {
        QSet<QString> seen;
        QList<bool> drop(FFileBuffer.size(), false);
        // blockEnd is the first line of the section below the current header, so a dropped copy
        // runs from its header up to the next header; lines above the first header are never
        // dropped.
        qsizetype blockEnd = FFileBuffer.size();
        bool any = false;
        for (qsizetype i = FFileBuffer.size() - 1; i >= 0; --i) {
            if (!isHeader(FFileBuffer[i]))
                continue;
            // The whole untrimmed line is the key, so "[a]" and "[A]" are copies of one section
            // but "[a] " is not.
            const QString key = asciiUpper(FFileBuffer[i]);
            if (seen.contains(key)) {
                for (qsizetype k = i; k < blockEnd; ++k)
                    drop[k] = true;
                any = true;
            } else {
                seen.insert(key);
            }
            blockEnd = i;
        }
        if (any) {
            QStringList kept;
            kept.reserve(FFileBuffer.size());
            for (qsizetype i = 0; i < FFileBuffer.size(); ++i)
                if (!drop[i])
                    kept.append(FFileBuffer[i]);
            FFileBuffer = std::move(kept);
        }
    }
    // The removals shifted line numbers, so changed() is called before writing.
    changed();

    // Every line, the last included, ends in CR LF; splitLines adds no empty line for the final
    // break, so a reload gives the same lines.
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString &line : std::as_const(FFileBuffer)) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    WriteFileAtomically(FFileName, bytes);
}
