/*
 * Holds one key per form content: keyFor compares SHA-256 digests to choose between the held key
 * and a new one, and settle clears the state after a success.
 */
#include "services/write_key.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace api {

WriteKey::WriteKey() : m_state(std::make_shared<State>()) {}

QByteArray WriteKey::keyFor(const QByteArray &content) {
    const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    // The empty key covers both the first use and a state cleared by settle.
    if (m_state->key.isEmpty() || m_state->digest != digest) {
        m_state->digest = digest;
        m_state->key = fresh();
    }
    return m_state->key;
}

void WriteKey::settle(const QByteArray &key) {
    // Only the key that succeeded: a form changed meanwhile already has its own.
    if (m_state->key == key) *m_state = State();
}

QByteArray WriteKey::fresh() {
    // Four 32-bit words are 16 bytes, hence 32 hexadecimal characters.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

} // namespace api
