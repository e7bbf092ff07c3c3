#pragma once
// The one place where a setting typed in the window's boxes or given to relayctl becomes a
// message for the operator when it means nothing, in Portuguese: which text, why it is no
// such setting (the reason given by the reading of each text), and what to type instead.
// Every message has the shape "<which> "<text>" não é válid<o|a>: <reason>. <what to type>."

#include <QString>

namespace relay::settings {

// Which kind of text was refused, for each the head and the advice that close its message.
enum class TypedText {
    Rate,            // "A taxa de dados "<text>" não é válida: ... como 9600."
    Framing,         // "O enquadramento "<text>" não é válido: ... como 8N1, 7E2 ou 8O1.5."
    NetworkAddress,  // "O endereço "<text>" não é válido: ... com ?wait=MS ..."
};
QString refusalOf(TypedText kind, const QString& text, const QString& reason);

}  // namespace relay::settings
