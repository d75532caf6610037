#pragma once
// The executable's version block and the comparison of dot-separated version
// texts.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The version block of an executable file. Any file without a readable block
// (not ELF, no block section, a damaged block) raises EOSError, as does a file
// that cannot be read.
class TExeVersion {
public:
    explicit TExeVersion(const QString &fileName);

    // "Major.Minor.Release.Build".
    QString VersionString() const;
    // The string `name` of the block's string table; empty when absent.
    QString Parameter(const QString &name) const;

    quint16 Major() const { return FMajor; }
    quint16 Minor() const { return FMinor; }
    quint16 Release() const { return FRelease; }
    quint16 Build() const { return FBuild; }
    // Language and code page of the string table as 8 upper-case hex digits
    // (for example 040904E4).
    const QString &CharSet() const { return FCharSet; }
    // The whole block as stored in the file.
    const QByteArray &VerInfo() const { return FVerInfo; }

private:
    QByteArray FVerInfo;
    QString FCharSet;
    quint16 FMajor = 0;
    quint16 FMinor = 0;
    quint16 FRelease = 0;
    quint16 FBuild = 0;
};

// The version of the running executable, read once from /proc/self/exe.
const TExeVersion &ExecutableVersion();

// The number that starts at `position` (1-based) and ends before the next "."
// or the end; moves `position` past the ".". Returns -1 and leaves `position`
// alone when it is past the end. A non-number raises EConvertError.
int NextVersionPart(const QString &text, int &position);

// -1, 0 or 1, part by part; a missing part counts as -1, so "4.5" < "4.5.0"
// and "" is lower than any version.
int CompareVersions(const QString &a, const QString &b);
