#pragma once

#include "crypto/cipher.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The built-in values of the cipher component's three keys. Every file the
// program enciphers goes through EncryptFile with the working keys, which
// stand in for these during the call.
inline constexpr CipherKeys kBuiltInCipherDefaults{40503, 11807, 29371};

// The cipher component: enciphers short strings and, block by block, whole
// files. Every file the program encrypts or decrypts goes through
// EncryptFile with the three working keys.
//
// An encrypted file (".xxx") is the plain file enciphered in blocks of 255
// bytes, the key state restarting at EncryptKey for every block; no header,
// no trailer, the same length as the plain file.
//
// Only the low 16 bits of Crypt1, Crypt2 and EncryptKey are used.
class TKvEncryptFile {
public:
    TKvEncryptFile() : TKvEncryptFile(kBuiltInCipherDefaults) {}
    explicit TKvEncryptFile(const CipherKeys& defaults) { setKeys(defaults); }

    qint32 Crypt1() const { return m_crypt1; }         // multiplier of the state update
    qint32 Crypt2() const { return m_crypt2; }         // addend of the state update
    qint32 EncryptKey() const { return m_encryptKey; } // start value of the state
    qint32 KeyLength() const { return m_keyLength; }   // kept; no operation reads it
    void setCrypt1(qint32 value) { m_crypt1 = value; }
    void setCrypt2(qint32 value) { m_crypt2 = value; }
    void setEncryptKey(qint32 value) { m_encryptKey = value; }
    void setKeyLength(qint32 value) { m_keyLength = value; }

    // Sets Crypt1, Crypt2 and EncryptKey at once.
    void setKeys(const CipherKeys& keys);
    // The low 16 bits of Crypt1, Crypt2 and EncryptKey.
    CipherKeys keys() const;

    // The string cipher for 0 to 255 bytes (longer input is cut to its first
    // 255 bytes); the output has the input's length. Decrypt is the inverse
    // of Encrypt under the same three values.
    QByteArray Encrypt(const QByteArray& text) const;
    QByteArray Decrypt(const QByteArray& text) const;

    // Transforms the whole source into the target with the current values
    // and returns the number of bytes written (a failed block write counts
    // -1). The target is created or replaced; when that fails, an existing
    // target is written over without being shortened. When the target
    // cannot be written at all (missing folder, no access, the source file
    // itself) shows "ERROR: Cannot write to drive." and returns 0 with
    // nothing written. A source that cannot be opened, or is no regular
    // file (a folder, a FIFO, a device), counts as empty.
    qint32 EncryptFileThis(const QString& source, const QString& target, bool encrypt);

    // As EncryptFileThis with the three given keys; afterwards, on every
    // path, Crypt1, Crypt2 and EncryptKey hold the low 16 bits of their
    // values before the call.
    qint32 EncryptFile(const QString& source, const QString& target, bool encrypt,
                       quint16 multiplierKey, quint16 addendKey, quint16 startKey);
    qint32 EncryptFile(const QString& source, const QString& target, bool encrypt,
                       const CipherKeys& keys) {
        return EncryptFile(source, target, encrypt, keys.multiplier, keys.addend, keys.start);
    }
    // The same run between files the caller has opened: the source is read
    // from its start, the target written at its current offset. The file
    // commands use this form, so a file they create is never reopened by
    // name.
    qint32 EncryptFile(int sourceFd, int targetFd, bool encrypt, const CipherKeys& keys);

private:
    qint32 m_crypt1 = 0;
    qint32 m_crypt2 = 0;
    qint32 m_encryptKey = 0;
    qint32 m_keyLength = 16;
};

// The file run of EncryptFileThis with explicit keys: the same bytes, result
// and message.
qint32 cipherFile(const QString& source, const QString& target, bool encrypt,
                  const CipherKeys& keys);

// The part of the run that reads and writes: the whole source, from its
// start, into the target; returns the count as the run does. Shows nothing.
qint32 cipherOpenFiles(int source, int target, bool encrypt, const CipherKeys& keys);
