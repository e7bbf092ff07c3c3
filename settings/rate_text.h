#pragma once
// A rate text ("Taxa de Dados" in the window, --rate on the command line) as a number of
// bits per second. The window's box is editable and its text is used as typed, so a rate
// that is not an entry works as well. The text
// must be a whole decimal number, optionally signed, with nothing but blanks around it:
// blanks at the ends are forgiven (a trailing space is easy to type and invisible), blanks
// inside are not ("96 00" is a typing error, not 9600). A text that is not such a number,
// does not fit an int, or is not above zero is no rate; nothing is guessed.

#include <QString>

namespace relay::settings {

struct RateReading {
    int rate = 0;    // when `reason` is empty
    QString reason;  // why the text is no rate: "não é um número inteiro"
};
RateReading readRate(const QString& text);

// The window's reading: a text that is no rate raises link::Error with a message for the
// operator, who chose or typed it in the box.
int rateFromText(const QString& text);

}  // namespace relay::settings
