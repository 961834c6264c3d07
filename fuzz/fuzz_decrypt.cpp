// Decryption followed by decoding, as the viewer does it for an ".xxx" file:
// the first six bytes are the three keys, the rest the encrypted file. The
// block-parallel cipher must agree with the plain byte-by-byte statement of
// the cipher and undo itself; the decrypted picture must load and decode or
// be refused, never crash.

#include "apperror.h"
#include "crypto/cipher.h"
#include "fuzzsupport.h"
#include "pictures/pictureloader.h"

#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quietSink();
    if (size < 6)
        return 0;
    CipherKeys keys;
    keys.multiplier = std::uint16_t(data[0] | (data[1] << 8));
    keys.addend = std::uint16_t(data[2] | (data[3] << 8));
    keys.start = std::uint16_t(data[4] | (data[5] << 8));
    const QByteArray encrypted(reinterpret_cast<const char*>(data + 6), qsizetype(size - 6));

    // The fast whole-buffer run against the block-by-block statement.
    const QByteArray plain = cipherBuffer(encrypted, keys, false);
    QByteArray reference = encrypted;
    for (qsizetype at = 0; at < reference.size(); at += kCipherBlockSize) {
        const int length = int(std::min<qsizetype>(kCipherBlockSize, reference.size() - at));
        cipherBlock(reinterpret_cast<unsigned char*>(reference.data() + at), length, keys, false);
    }
    FUZZ_CHECK(plain == reference);
    FUZZ_CHECK(cipherBuffer(plain, keys, true) == encrypted);

    // The viewer's path: the file on disk, decrypted in memory and loaded.
    const QString path = scratchFolder() + QStringLiteral("/picture.xxx");
    if (!writeWhole(path, encrypted.constData(), size_t(encrypted.size())))
        return 0;
    try {
        LoadedPicture loaded = loadPictureFile(path, keys);
        if (loaded.outcome == LoadOutcome::Encrypted) {
            FUZZ_CHECK(loaded.picture.data() == plain);
            const QSize header = loaded.picture.headerSize();
            if (qint64(header.width()) * header.height() <= (1 << 20)) {
                try {
                    const QImage image = loaded.picture.bitmap();
                    FUZZ_CHECK(image.size() == header);
                } catch (const AppError&) {
                    FUZZ_CHECK(loaded.picture.decodeFailed());
                }
            }
        } else {
            FUZZ_CHECK(loaded.outcome == LoadOutcome::Invalid);
        }
    } catch (const AppError&) {
    }
    return 0;
}
