#pragma once

#include <QByteArray>
#include <QString>

// Checks a JOIN the way a careful chat server does before it lets anyone into a room: the
// kind, a braced lower-case uid, a room name and group that agree, a fresh timestamp and
// a checksum that only a holder of the shared key can make.
class JoinValidator
{
public:
    // How far the client's clock may stray from ours, either way.
    static constexpr qint64 MaxClockSkewSeconds = 300;

    explicit JoinValidator(const QByteArray &key = QByteArray());

    QByteArray key() const;

    // Empty when the JOIN is acceptable, else why it is not, for the server's log.
    QString refusalReason(const QString &message, qint64 nowSeconds) const;

    // The checksum a JOIN must carry: lower-case hex MD5 of uid, decimal timestamp and key.
    QString checksum(const QString &uid, qint64 timestamp) const;

private:
    QByteArray m_key;
};
