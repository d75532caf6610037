// The stored password comes from the user settings file, which anyone can
// edit: decoding must end in a value or an exception of ours.

#include "loader/PasswordCipher.h"

#include "platform/Exceptions.h"

#include <cstddef>
#include <cstdint>

namespace {
// The settings' default; the phrase only changes the keystream.
const QString kPhrase = QStringLiteral("8.0275");
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const QString password = DecodePassword(text, kPhrase);
        // Whatever decodes must encode and decode back to itself (unless the
        // cut after the length character split a surrogate pair).
        const bool wellFormed = QString::fromUtf8(password.toUtf8()) == password;
        if (wellFormed && DecodePassword(EncodePassword(password, kPhrase), kPhrase) != password)
            __builtin_trap();
    } catch (const Exception &) {
    }
    try {
        const QByteArray bytes = Base64Decode(text);
        if (Base64Decode(Base64Encode(bytes)) != bytes)
            __builtin_trap();
    } catch (const Exception &) {
    }
    return 0;
}
