#pragma once

#include <QByteArray>

#include <memory>

namespace api {

// The "Idempotency-Key" of one form's saves. The key follows what the form sends: a save
// pressed again with the same content (after a failure or a time-out) carries the same
// key, so a save that already reached the server is answered with its first reply
// instead of being stored twice; other content, or the save after a success, gets a
// fresh key. Copies share one state, so a call in flight may outlive the form.
class WriteKey {
public:
    WriteKey();

    // The key for a write of this content (method, path and body).
    QByteArray keyFor(const QByteArray &content);
    // A write of this key succeeded: the next write gets a fresh key.
    void settle(const QByteArray &key);

    // 32 random lowercase hexadecimal characters.
    static QByteArray fresh();

private:
    struct State {
        QByteArray digest; // of the content last sent: the content itself may be a password
        QByteArray key;
    };
    std::shared_ptr<State> m_state;
};

} // namespace api
