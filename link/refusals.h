#pragma once
// The one place where the link's refusals become messages for the operator, in Portuguese:
// a command the link will not send, and why. The port's failures have their own table
// (port/serial_errors.h); this layer stays below it, on Qt Core alone. Every message is a
// whole sentence, and one refusal gives one message; a refusal is raised before anything
// of the command is sent.

#include <QString>

namespace relay::link {

// What was refused, for each kind of refusal ("<n>" the relay, "<c>" a character's code).
enum class Refusal {
    Busy,             // "Outro comando ainda aguarda a resposta da placa."
    NoSuchRelay,      // "Relé <n> não existe: a placa tem os relés 1 a 7."
    ControlInTiming,  // "A temporização do Relé <n> contém um caractere de controle
                      //  (código <c>); nada foi enviado."
    ControlInLine,    // "A linha contém um caractere de controle (código <c>); nada foi
                      //  enviado."
};

// `relay` fills the rows that name a relay, `code` those that name a character.
QString refusalMessage(Refusal kind, int relay = 0, int code = 0);

}  // namespace relay::link
