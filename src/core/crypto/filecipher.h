#pragma once

#include "crypto/cipher.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// The built-in values of the cipher component's three keys. Every file the
// program enciphers goes through cipherWithKeys with the working keys, which
// stand in for these during the call.
inline constexpr CipherKeys kBuiltInCipherDefaults{40503, 11807, 29371};

// The cipher component: enciphers short strings and, block by block, whole
// files. Every file the program encrypts or decrypts goes through
// cipherWithKeys with the three working keys.
//
// An encrypted file (".xxx") is the plain file enciphered in blocks of 255
// bytes, the key state restarting at the start value for every block; no header,
// no trailer, the same length as the plain file.
//
// Only the low 16 bits of the multiplier, the addend and the start value are used.
class FileCipher {
public:
    FileCipher() : FileCipher(kBuiltInCipherDefaults) {}
    explicit FileCipher(const CipherKeys& defaults) { setKeys(defaults); }

    qint32 multiplier() const { return m_multiplier; } // multiplier of the state update
    qint32 addend() const { return m_addend; }         // addend of the state update
    qint32 startValue() const { return m_startValue; } // start value of the state
    qint32 keyLength() const { return m_keyLength; }   // kept; no operation reads it
    void setMultiplier(qint32 value) { m_multiplier = value; }
    void setAddend(qint32 value) { m_addend = value; }
    void setStartValue(qint32 value) { m_startValue = value; }
    void setKeyLength(qint32 value) { m_keyLength = value; }

    // Sets the multiplier, the addend and the start value at once.
    void setKeys(const CipherKeys& keys);
    // The low 16 bits of the multiplier, the addend and the start value.
    CipherKeys keys() const;

    // The string cipher for 0 to 255 bytes (longer input is cut to its first
    // 255 bytes); the output has the input's length. decryptText is the inverse
    // of encryptText under the same three values.
    QByteArray encryptText(const QByteArray& text) const;
    QByteArray decryptText(const QByteArray& text) const;

    // Transforms the whole source into the target with the current values
    // and returns the number of bytes written (a failed block write counts
    // -1). The target is created or replaced; when that fails, an existing
    // target is written over without being shortened. When the target
    // cannot be written at all (missing folder, no access, the source file
    // itself) shows "ERROR: Cannot write to drive." and returns 0 with
    // nothing written. A source that cannot be opened, or is no regular
    // file (a folder, a FIFO, a device), counts as empty.
    qint32 cipherWithOwnKeys(const QString& source, const QString& target, bool encrypt);

    // As cipherWithOwnKeys with the three given keys; afterwards, on every
    // path, the multiplier, the addend and the start value hold the low 16 bits of their
    // values before the call.
    qint32 cipherWithKeys(const QString& source, const QString& target, bool encrypt,
                          quint16 multiplierKey, quint16 addendKey, quint16 startKey);
    qint32 cipherWithKeys(const QString& source, const QString& target, bool encrypt,
                          const CipherKeys& keys) {
        return cipherWithKeys(source, target, encrypt, keys.multiplier, keys.addend, keys.start);
    }
    // The same run between files the caller has opened: the source is read
    // from its start, the target written at its current offset. The file
    // commands use this form, so a file they create is never reopened by
    // name.
    qint32 cipherWithKeys(int sourceFd, int targetFd, bool encrypt, const CipherKeys& keys);

private:
    qint32 m_multiplier = 0;
    qint32 m_addend = 0;
    qint32 m_startValue = 0;
    qint32 m_keyLength = 16;
};

// The file run of cipherWithOwnKeys with explicit keys: the same bytes, result
// and message.
qint32 cipherFile(const QString& source, const QString& target, bool encrypt,
                  const CipherKeys& keys);

// The part of the run that reads and writes: the whole source, from its
// start, into the target; returns the count as the run does. Shows nothing.
qint32 cipherOpenFiles(int source, int target, bool encrypt, const CipherKeys& keys);

// cipherOpenFiles for many files one after another: the buffers and the
// thread that writes are made once and serve every file, so a run of many
// small files costs no allocation, page faults or thread start per file.
// With keepBuffers false the buffers are no larger than the first file
// needs (one file alone). Used from one thread at a time.
class FileCipherRunner {
public:
    explicit FileCipherRunner(bool keepBuffers = true);
    ~FileCipherRunner();
    FileCipherRunner(const FileCipherRunner&) = delete;
    FileCipherRunner& operator=(const FileCipherRunner&) = delete;

    qint32 run(int source, int target, bool encrypt, const CipherKeys& keys);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_keepBuffers;
};
