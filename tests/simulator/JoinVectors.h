#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// JOINs whose checksums were made outside our code, with:
//   printf '%s' '<uid><timestamp><key>' | md5sum
namespace JoinVectors {

inline const QByteArray Key = "TestKey.1234";
inline const QByteArray OtherKey = "OtherKey1234";
constexpr qint64 Now = 1700000000;
inline const QString Uid = QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}");

inline const char ChecksumNow[] = "1ac4a2c7feb4d77173ad25cba4ef6c25";          // Now, Key
inline const char ChecksumPlus300[] = "ee35cb068a8a95723d9f57553e264741";      // Now + 300, Key
inline const char ChecksumMinus300[] = "4f63b26197fabffb8d6d1a927ba96312";     // Now - 300, Key
inline const char ChecksumPlus301[] = "e816dc90d0917c1edbdf118fe26ae10c";      // Now + 301, Key
inline const char ChecksumOtherKey[] = "34b90cfe098b45f22f970d674453804b";     // Now, OtherKey
inline const char ChecksumUpperUid[] = "ace24fd4ed12b268b6d0a12288ed104d";     // Now, Key, Uid upper-cased
inline const char ChecksumBracelessUid[] = "4562d317791072c4e065e413d8cf7bff"; // Now, Key, Uid without braces

inline QJsonObject goodJoin()
{
    return QJsonObject{
        {QStringLiteral("cmd"), QStringLiteral("JOIN")},
        {QStringLiteral("uid"), Uid},
        {QStringLiteral("name"), QStringLiteral("live123456")},
        {QStringLiteral("group"), QStringLiteral("live123456_0")},
        {QStringLiteral("timestamp"), Now},
        {QStringLiteral("checksum"), QString::fromLatin1(ChecksumNow)},
    };
}

// The good JOIN with some members replaced; a null value removes the member.
inline QString joinWith(const QJsonObject &changes)
{
    QJsonObject join = goodJoin();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isNull())
            join.remove(it.key());
        else
            join.insert(it.key(), it.value());
    }
    return QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact));
}

} // namespace JoinVectors
