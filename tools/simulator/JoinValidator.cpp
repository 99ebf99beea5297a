#include "JoinValidator.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

// The room number is a signed 32-bit integer written with "%d": an optional minus sign and
// no leading zeros.
bool roomNumberOf(const QString &name, int *room)
{
    static const QRegularExpression pattern(QStringLiteral("^live(-?[0-9]{1,10})$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    *room = match.captured(1).toInt(&ok);
    return ok && QString::number(*room) == match.captured(1);
}

} // namespace

JoinValidator::JoinValidator(const QByteArray &key)
    : m_key(key)
{
}

QByteArray JoinValidator::key() const
{
    return m_key;
}

QString JoinValidator::checksum(const QString &uid, qint64 timestamp) const
{
    const QByteArray text = uid.toUtf8() + QByteArray::number(timestamp) + m_key;
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

QString JoinValidator::refusalReason(const QString &message, qint64 nowSeconds) const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("not JSON (%1)").arg(error.errorString());
    if (!document.isObject())
        return QStringLiteral("not a JSON object");
    const QJsonObject join = document.object();

    const QJsonValue cmd = join.value(QLatin1String("cmd"));
    if (cmd.toString() != QLatin1String("JOIN"))
        return QStringLiteral("cmd is not \"JOIN\"");

    static const QRegularExpression uidPattern(QStringLiteral(
        "^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
    const QString uid = join.value(QLatin1String("uid")).toString();
    if (!uidPattern.match(uid).hasMatch())
        return QStringLiteral("uid is not a braced lower-case UUID");

    const QString name = join.value(QLatin1String("name")).toString();
    int room = 0;
    if (!roomNumberOf(name, &room))
        return QStringLiteral("name is not \"live<room>\"");
    if (join.value(QLatin1String("group")).toString() != name + QLatin1String("_0"))
        return QStringLiteral("group does not belong to name %1").arg(name);

    const QJsonValue timestampValue = join.value(QLatin1String("timestamp"));
    const double timestampNumber = timestampValue.toDouble();
    // Doubles hold every integer up to 2^53 exactly; beyond that no clock of ours can be.
    if (!timestampValue.isDouble() || std::trunc(timestampNumber) != timestampNumber
        || std::fabs(timestampNumber) > 9007199254740992.0)
        return QStringLiteral("timestamp is not an integer");
    const qint64 timestamp = static_cast<qint64>(timestampNumber);
    if (timestamp < nowSeconds - MaxClockSkewSeconds || timestamp > nowSeconds + MaxClockSkewSeconds)
        return QStringLiteral("timestamp %1 is more than %2 s from our clock (%3)")
            .arg(timestamp)
            .arg(MaxClockSkewSeconds)
            .arg(nowSeconds);

    if (join.value(QLatin1String("checksum")).toString() != checksum(uid, timestamp))
        return QStringLiteral("checksum does not match");
    return QString();
}
