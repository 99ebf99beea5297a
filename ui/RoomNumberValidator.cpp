#include "RoomNumberValidator.h"

#include <QLocale>

#include <cstdlib>

RoomNumberValidator::RoomNumberValidator(QObject *parent)
    : QIntValidator(parent)
{
    QLocale c(QLocale::C);
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    setLocale(c);
}

namespace {

// A room number copied from a web page or a chat often brings white space along, and a Chinese
// input method in full-width mode types ０-９: both are read as the plain number, and the field
// shows it so. Left in the field, white space would be refused by the check of digits, and
// atoi would stop at the first full-width digit and ask for room 0. The validator may rewrite
// its input; the line edit keeps what it leaves.
void normalise(QString &input, int &pos)
{
    int begin = 0;
    int end = input.size();
    while (begin < end && input.at(begin).isSpace())
        ++begin;
    while (end > begin && input.at(end - 1).isSpace())
        --end;
    if (begin > 0 || end < input.size()) {
        input = input.mid(begin, end - begin);
        pos = qBound(0, pos - begin, input.size());
    }
    for (int i = 0; i < input.size(); ++i) {
        const char16_t ch = input.at(i).unicode();
        if (ch >= u'\uFF10' && ch <= u'\uFF19')
            input[i] = QChar(u'0' + (ch - u'\uFF10'));
    }
}

} // namespace

QValidator::State RoomNumberValidator::validate(QString &input, int &pos) const
{
    normalise(input, pos);
    for (int i = 0; i < input.size(); ++i) {
        const QChar ch = input.at(i);
        if (!(ch >= u'0' && ch <= u'9') && !((ch == u'-' || ch == u'+') && i == 0))
            return Invalid;
    }
    // QIntValidator calls a number beyond the range "intermediate" while it has no more digits
    // than the limit: the field would hold "9999999999", which no room has and atoi would
    // turn into whatever room the overflow makes of it.
    bool ok = false;
    const qlonglong value = input.toLongLong(&ok);
    if (ok && (value < bottom() || value > top()))
        return Invalid;
    return QIntValidator::validate(input, pos);
}

int roomNumberFromText(const QString &text)
{
    return std::atoi(text.toUtf8().constData());
}
