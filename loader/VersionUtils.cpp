/*
 * Reads the version block back out of a 64-bit ELF file, answers questions about it, and compares
 * dot-separated version texts. readVersionSection walks the section header table through
 * ElfReader, whose reads are each bounded by the file size, and returns the bytes of the section
 * named VersionBlock::kSectionName. TExeVersion checks that section's magic and string table size,
 * keeps the header plus string table, and copies out the four numbers and the translation entry.
 * Parameter scans the kept string table on each call. CompareVersions drives NextVersionPart,
 * which walks a 1-based position along each text.
 */
#include "loader/VersionUtils.h"

#include "loader/VersionBlock.h"
#include "platform/Conversions.h"
#include "platform/Exceptions.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <elf.h>

namespace {

// Reads bounded pieces of the file; every range is checked against its size,
// so a truncated or hostile file ends in an error, never a huge allocation.
class ElfReader {
public:
    explicit ElfReader(const QString &fileName) : m_file(fileName)
    {
        if (!m_file.open(QIODevice::ReadOnly)) {
            // When the failed open leaves errno at zero, ENOENT is used instead, so the error
            // always carries a non-zero code.
            const int code = errno != 0 ? errno : ENOENT;
            throw EOSError(code);
        }
        m_size = static_cast<quint64>(m_file.size());
    }

    QByteArray read(quint64 offset, quint64 length)
    {
        // The test subtracts rather than adding offset and length, so large values taken from the
        // file cannot wrap around; offset is checked first so the subtraction cannot go below
        // zero. Example: size 100, offset 90, length 20 gives 20 > 10, so ENOEXEC.
        if (offset > m_size || length > m_size - offset)
            throw EOSError(ENOEXEC);
        if (!m_file.seek(static_cast<qint64>(offset)))
            throw EOSError(EIO);
        QByteArray data = m_file.read(static_cast<qint64>(length));
        // A read that returns fewer bytes than asked is EIO, so callers never get a partial
        // struct.
        if (static_cast<quint64>(data.size()) != length)
            throw EOSError(EIO);
        return data;
    }

    // The bytes are copied with memcpy, so T needs no alignment in the buffer but must be
    // trivially copyable.
    template <typename T> T readStruct(quint64 offset)
    {
        const QByteArray data = read(offset, sizeof(T));
        T value;
        std::memcpy(&value, data.constData(), sizeof(T));
        return value;
    }

private:
    QFile m_file;
    quint64 m_size = 0;
};

// The contents of the version block section, or ENODATA when there is none.
QByteArray readVersionSection(const QString &fileName)
{
    ElfReader reader(fileName);
    // A file shorter than Elf64_Ehdr already fails inside read with ENOEXEC; a 32-bit ELF file is
    // rejected the same way.
    const auto ehdr = reader.readStruct<Elf64_Ehdr>(0);
    if (std::memcmp(ehdr.e_ident, ELFMAG, SELFMAG) != 0 || ehdr.e_ident[EI_CLASS] != ELFCLASS64)
        throw EOSError(ENOEXEC);
    // No section table, or entries of another size, means no block (ENODATA) rather than a bad
    // file.
    if (ehdr.e_shoff == 0 || ehdr.e_shentsize != sizeof(Elf64_Shdr))
        throw EOSError(ENODATA);

    // Many sections: the real count and string-table index sit in section 0.
    const auto first = reader.readStruct<Elf64_Shdr>(ehdr.e_shoff);
    const quint64 count = ehdr.e_shnum != 0 ? ehdr.e_shnum : first.sh_size;
    const quint64 namesIndex = ehdr.e_shstrndx != SHN_XINDEX ? ehdr.e_shstrndx : first.sh_link;
    // Capping count at 1 << 24 keeps count * 64 bytes at most 1 GiB, so the product cannot
    // overflow, and namesIndex < count keeps section(namesIndex) inside the table.
    if (count == 0 || namesIndex >= count || count > (quint64(1) << 24))
        throw EOSError(ENODATA);

    // The table comes from a single bounded read; the lambda indexes it unchecked, which holds
    // because every index passed to it is below count.
    const QByteArray table = reader.read(ehdr.e_shoff, count * sizeof(Elf64_Shdr));
    auto section = [&table](quint64 index) {
        Elf64_Shdr shdr;
        std::memcpy(&shdr, table.constData() + index * sizeof(Elf64_Shdr), sizeof shdr);
        return shdr;
    };
    const Elf64_Shdr namesHeader = section(namesIndex);
    const QByteArray names = reader.read(namesHeader.sh_offset, namesHeader.sh_size);

    for (quint64 i = 0; i < count; ++i) {
        const Elf64_Shdr shdr = section(i);
        // SHT_NOBITS sections have no bytes in the file, so their offset and size describe nothing
        // that can be read.
        if (shdr.sh_name >= static_cast<quint64>(names.size()) || shdr.sh_type == SHT_NOBITS)
            continue;
        const char *name = names.constData() + shdr.sh_name;
        const auto room = static_cast<std::size_t>(names.size() - shdr.sh_name);
        // strnlen reaching room means the name has no terminating zero before the table ends; such
        // a name is skipped so strcmp never runs past the buffer.
        if (strnlen(name, room) == room || std::strcmp(name, VersionBlock::kSectionName) != 0)
            continue;
        return reader.read(shdr.sh_offset, shdr.sh_size);
    }
    throw EOSError(ENODATA);
}

} // namespace

TExeVersion::TExeVersion(const QString &fileName)
{
    const QByteArray section = readVersionSection(fileName);
    VersionBlock::Header header;
    // A section shorter than the 24-byte header is treated as having no block.
    if (static_cast<std::size_t>(section.size()) < sizeof header)
        throw EOSError(ENODATA);
    std::memcpy(&header, section.constData(), sizeof header);
    if (std::memcmp(header.magic, VersionBlock::kMagic, sizeof header.magic) != 0
        || header.stringsSize > section.size() - sizeof header)
        throw EOSError(ENODATA);

    // Any bytes the section holds past stringsSize are dropped here.
    FVerInfo = section.left(static_cast<qsizetype>(sizeof header + header.stringsSize));
    FMajor = header.major;
    FMinor = header.minor;
    FRelease = header.release;
    FBuild = header.build;
    // Each 16-bit field becomes four hex digits with leading zeros, language first; toUpper then
    // turns the lower-case digits that arg produces into capitals.
    FCharSet = QStringLiteral("%1%2")
                   .arg(header.language, 4, 16, QLatin1Char('0'))
                   .arg(header.codePage, 4, 16, QLatin1Char('0'))
                   .toUpper();
}

QString TExeVersion::VersionString() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(FMajor).arg(FMinor).arg(FRelease).arg(FBuild);
}

QString TExeVersion::Parameter(const QString &name) const
{
    // "name\0value\0" pairs; a pair cut off by the end of the table is ignored.
    const QByteArray strings = FVerInfo.mid(sizeof(VersionBlock::Header));
    qsizetype pos = 0;
    while (pos < strings.size()) {
        const qsizetype nameEnd = strings.indexOf('\0', pos);
        if (nameEnd < 0)
            break;
        const qsizetype valueEnd = strings.indexOf('\0', nameEnd + 1);
        if (valueEnd < 0)
            break;
        // Names and values are decoded as UTF-8 whatever code page FCharSet names; with duplicate
        // names the first pair wins.
        const QString key = QString::fromUtf8(strings.mid(pos, nameEnd - pos));
        // Looked up case-insensitively, as version resources are.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(strings.mid(nameEnd + 1, valueEnd - nameEnd - 1));
        pos = valueEnd + 1;
    }
    return QString();
}

const TExeVersion &ExecutableVersion()
{
    // A function-local static is built on the first call; if that construction throws, the next
    // call tries again.
    static const TExeVersion version(QStringLiteral("/proc/self/exe"));
    return version;
}

int NextVersionPart(const QString &text, int &position)
{
    // Position size + 1 means the text is used up; for "" the first call already returns -1, and a
    // trailing "." adds no part.
    if (position > text.size())
        return -1;
    qsizetype dot = text.indexOf(QLatin1Char('.'), position - 1);
    if (dot < 0)
        dot = text.size();
    const int number = StrToInt(text.mid(position - 1, dot - (position - 1)));
    // dot is 0-based; + 1 makes it 1-based and + 1 more steps past the dot. For "4.5", position 1
    // reads "4" and moves to 3.
    position = static_cast<int>(dot) + 2;
    return number;
}

int CompareVersions(const QString &a, const QString &b)
{
    int pa = 1;
    int pb = 1;
    for (;;) {
        const int x = NextVersionPart(a, pa);
        const int y = NextVersionPart(b, pb);
        if (x < y)
            return -1;
        if (x > y)
            return 1;
        // Equal parts loop on until both texts are used up. "4.5" vs "4.5.0": 4 = 4, 5 = 5, then
        // -1 < 0 gives -1; "" vs "" gives -1 = -1 with both ended, so 0.
        if (pa > a.size() && pb > b.size())
            return 0;
    }
}
