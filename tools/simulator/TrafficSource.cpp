#include "TrafficSource.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>

namespace {

// Viewers as a busy room has them: Chinese and Latin names, emoji, and names that try markup
// on the overlay.
const char *const SampleNames[] = {
    "小鱼儿",
    "星河漫游者",
    "阿飞",
    "Luna",
    "mike_2077",
    "夜猫子🐱",
    "Ann & Bob",
    "<b>大佬</b>",
    "\"路人甲\"",
    "草莓味的风",
    "GG<3",
    "老王",
    "こはる",
    "Kevin O'Neil",
    "🔥火锅🔥",
    "无名氏",
};

const char *const SampleTexts[] = {
    "主播好！",
    "666666",
    "这波操作太秀了",
    "hello from Berlin",
    "lol 😂😂😂",
    "前排围观",
    "<b>bold?</b> no, just text",
    "Tom & Jerry",
    "他说\"稳住，我们能赢\"",
    "<img src=x onerror=alert(1)>",
    "主播什么时候下播？",
    "gg wp",
    "刚来，错过了什么？",
    "1 < 2 && 3 > 2",
    "👍👍👍",
    "这个BGM叫什么名字",
    "First time here, nice stream!",
    "哈哈哈哈哈哈哈哈",
    "&amp; is not an ampersand",
    "冲冲冲！💪",
    "学到了",
    "晚上好 🌙",
    "can you play the next level?",
    "礼物走一波",
};

template <typename T, std::size_t N>
constexpr int countOf(const T (&)[N])
{
    return static_cast<int>(N);
}

} // namespace

TrafficSource::TrafficSource(quint32 seed)
    : m_random(seed)
{
}

bool TrafficSource::fromFile(const QString &path, TrafficSource *source, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QStringList lines;
    while (!file.atEnd())
        lines.append(QString::fromUtf8(file.readLine()));
    *source = fromLines(lines);
    if (source->isSample()) {
        *error = QStringLiteral("%1 holds no message").arg(path);
        return false;
    }
    return true;
}

TrafficSource TrafficSource::fromLines(const QStringList &lines)
{
    TrafficSource source;
    for (QString line : lines) {
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            source.m_lines.append(line);
    }
    return source;
}

bool TrafficSource::isSample() const
{
    return m_lines.isEmpty();
}

void TrafficSource::setGiftEvery(int n)
{
    m_giftEvery = qMax(0, n);
}

void TrafficSource::setNumbered(bool numbered)
{
    m_numbered = numbered;
}

QString TrafficSource::next(qint64 seq, qint64 sentMs, int session)
{
    if (!m_lines.isEmpty()) {
        const QString line = m_lines.at(m_nextLine);
        m_nextLine = (m_nextLine + 1) % m_lines.size();
        return line;
    }

    QJsonObject user;
    user.insert(QStringLiteral("name"),
                QString::fromUtf8(SampleNames[m_random.bounded(countOf(SampleNames))]));
    QJsonObject message;
    message.insert(QStringLiteral("user"), user);
    // About one message in ten is a gift, unless a fixed mix is asked for.
    const bool gift = m_giftEvery > 0 ? seq % m_giftEvery == 0 : m_random.bounded(10) == 0;
    if (gift) {
        message.insert(QStringLiteral("cmd"), QStringLiteral("gift"));
        message.insert(QStringLiteral("amount"), QStringLiteral("1"));
    } else {
        message.insert(QStringLiteral("cmd"), QStringLiteral("cst"));
        QString text = QString::fromUtf8(SampleTexts[m_random.bounded(countOf(SampleTexts))]);
        if (m_numbered)
            text += QStringLiteral(" [%1:%2]").arg(session).arg(seq);
        message.insert(QStringLiteral("data"), text);
    }
    message.insert(QStringLiteral("seq"), seq);
    message.insert(QStringLiteral("sent_ms"), sentMs);
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}
