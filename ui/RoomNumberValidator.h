#pragma once

#include <QIntValidator>
#include <QString>

// Room numbers are signed 32-bit decimals. Whatever the presenter's locale, the field takes
// only an optional leading sign and digits: a group separator ("1,234") would otherwise be
// accepted here and cut short by the conversion, requesting a different room. White space
// around the number is dropped and full-width digits become plain ones.
class RoomNumberValidator : public QIntValidator
{
    Q_OBJECT
public:
    explicit RoomNumberValidator(QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
};

// The C library's atoi rule on the UTF-8 text: leading white space, an optional sign, then
// digits up to the first non-digit; no digits give 0.
int roomNumberFromText(const QString &text);
