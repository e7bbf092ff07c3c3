/*
 * Picks the operator's sentence for a refusal and fills in its numbers; arguments the sentence has
 * no place for are ignored.
 */
#include "link/refusals.h"

#include "link/command_set.h"

namespace relay::link {

QString refusalMessage(Refusal kind, int relay, int code) {
    switch (kind) {
        case Refusal::Busy:
            return QStringLiteral("Outro comando ainda aguarda a resposta da placa.");
        case Refusal::NoSuchRelay:
            return QStringLiteral("Relé %1 não existe: a placa tem os relés 1 a %2.")
                .arg(relay)
                .arg(kRelayCount);
        case Refusal::ControlInTiming:
            // Each arg() fills the lowest-numbered marker left, so relay must come before code.
            return QStringLiteral(
                       "A temporização do Relé %1 contém um caractere de controle (código %2); "
                       "nada foi enviado.")
                .arg(relay)
                .arg(code);
        case Refusal::ControlInLine:
            return QStringLiteral(
                       "A linha contém um caractere de controle (código %1); nada foi enviado.")
                .arg(code);
    }
    // Reached only when kind holds none of the listed values; the message is then empty.
    return {};
}

}  // namespace relay::link
