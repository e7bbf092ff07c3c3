#pragma once
// The one rule by which a message carries the system's own words for a failure (Qt's
// errorString(), or the words of an errno value as Qt's catalogue has them): after what went
// wrong and why, in our own words, they follow in brackets, "<what>: <reason> [<system
// text>]". Our words say what to do; the system's are there for a search or an
// administrator, in the language the catalogue gives. Every front end (the panel's boxes,
// relayctl's and relayd's lines) closes its messages this way.

#include <QString>

namespace relay::link {

// "<text> [<system text>]", or the text alone when the system said nothing. The system
// text loses its blanks at both ends and the full stops that close it ("Acesso negado."
// gives "[Acesso negado]"), so that the full stop a message puts after the bracket is the
// only one.
QString withSystemText(const QString& text, const QString& systemText);
// The same with the words for an errno value (nothing for 0).
QString withSystemError(const QString& text, int systemError);

}  // namespace relay::link
