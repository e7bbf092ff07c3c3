/*
 * Builds the operator's message for a refused text from one template per kind, putting in the text
 * and the reason.
 */
#include "settings/text_refusals.h"

namespace relay::settings {

// The two-argument arg() fills both places in one pass, so a "%2" typed by the operator stays as
// typed. The reason goes in without a full stop, which the template adds.
QString refusalOf(TypedText kind, const QString& text, const QString& reason) {
    switch (kind) {
        case TypedText::Rate:
            return QStringLiteral(
                       "A taxa de dados \"%1\" não é válida: %2. Escolha uma taxa da lista ou "
                       "digite um número inteiro de bits por segundo, como 9600.")
                .arg(text, reason);
        case TypedText::Framing:
            return QStringLiteral(
                       "O enquadramento \"%1\" não é válido: %2. Escreva bits de dados, paridade "
                       "e bits de parada, como 8N1, 7E2 ou 8O1.5.")
                .arg(text, reason);
        case TypedText::NetworkAddress:
            return QStringLiteral(
                       "O endereço \"%1\" não é válido: %2. Use rfc2217://SERVIDOR:PORTA ou "
                       "tcp://SERVIDOR:PORTA, como rfc2217://192.168.0.10:4001 ou "
                       "rfc2217://[::1]:4001, com ?wait=MS para a espera da resposta.")
                .arg(text, reason);
    }
    return {};
}

}  // namespace relay::settings
