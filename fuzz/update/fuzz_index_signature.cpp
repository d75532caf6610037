// What a server or a client file can put where a signed update is checked:
// the "index.xml.sig" file and an update key's "value". The first byte picks
// the reader; the rest is its input. Whatever is accepted must be exactly the
// canonical Base64 of the right size, and verifying with it must answer, not
// crash: nothing here is signed, so no signature may match.
#include "update/IndexSignature.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QByteArray fixedKey = QByteArray::fromBase64("1Pk2M7nVa5TrbGhsW/BwMD1EZVCCMLR2HriGgrnuKVE=");
    if (data[0] % 2 == 0) {
        QByteArray signature;
        try {
            signature = ParseSignatureFile(input);
        } catch (const Exception &) {
            return 0;
        }
        if (signature.size() != 64 || !input.contains(signature.toBase64()))
            std::abort();
        if (VerifyEd25519(fixedKey, input, signature))
            std::abort();
        try {
            VerifyIndexSignature({fixedKey}, input, input, QStringLiteral("u"));
            std::abort();
        } catch (const EIndexRefused &) {
        }
    } else {
        const QString text = QString::fromUtf8(input);
        QByteArray key;
        try {
            key = ParseUpdateKey(text);
        } catch (const EInvalidUpdateKey &) {
            return 0;
        }
        if (key.size() != 32 || text.trimmed() != QString::fromLatin1(key.toBase64()))
            std::abort();
        if (VerifyEd25519(key, input, QByteArray(64, '\0')))
            std::abort();
    }
    return 0;
}
