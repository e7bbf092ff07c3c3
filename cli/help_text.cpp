/*
 * Supplies two fixed Portuguese texts, which main() encodes as UTF-8 and writes through Output.
 * The full help goes to stdout when the parsed call asks for it, before a port or server is
 * touched; the one-line hint goes to stderr after a UsageError's message, and that call ends with
 * status 2. Neither text depends on the arguments, so --json leaves the help as plain text.
 */
#include "cli/help_text.h"

namespace relay::cli {

// Nothing ties this text to the values it repeats: 9600 and 8N1 are Invocation's defaults in
// arguments.h, and status 2 is kUsageError in main.cpp. A change to one of those, or to the
// options accepted, has to be made here by hand too.
QString helpText() {
    // The adjacent literals join into one string with nothing between them, so each line carries
    // its own \n, the last one included because main() adds none. By the --com rule below, "Com 7"
    // means RELAY_PANEL_COM7, or else /dev/ttyS6.
    return QStringLiteral(
        "Uso: relayctl [--port DISPOSITIVO|ENDEREÇO [--wait MS] | --com N] [--rate TAXA]\n"
        "              [--framing 8N1] [--json] [--trace] AÇÃO...\n"
        "     relayctl --list-ports [--json]\n"
        "\n"
        "Comanda a placa de sete relés pela porta serial, como o painel. As ações são\n"
        "executadas na ordem dada, uma troca depois da outra, na mesma porta aberta.\n"
        "\n"
        "Ações:\n"
        "  on N [--ms T]        liga o relé N (1 a 7) com a temporização T (padrão 0),\n"
        "                       enviada como digitada no painel\n"
        "  on all               liga todos os relés\n"
        "  off N | off all      desliga o relé N ou todos\n"
        "  state [N...]         lê o estado dos relés N (todos os sete, sem N); uma\n"
        "                       resposta sem \"0\" ou \"1\" no terceiro byte (ERRO, vazia)\n"
        "                       deixa o estado indeterminado\n"
        "  power-up last|on|off estado dos relés na energização: último estado, todos\n"
        "                       ligados, todos desligados\n"
        "  send TEXTO           envia TEXTO como uma linha (o CR é acrescentado), para\n"
        "                       manutenção\n"
        "\n"
        "Opções:\n"
        "  --port DISPOSITIVO   caminho da porta (/dev/ttyUSB0, /dev/serial/by-id/...)\n"
        "  --port ENDEREÇO      placa servida pela rede (ser2net): rfc2217://SERVIDOR:PORTA\n"
        "                       leva a taxa e o formato à porta remota; tcp://SERVIDOR:PORTA\n"
        "                       passa só os bytes (valem os do servidor); IPv6 como\n"
        "                       [::1]:PORTA; ?wait=MS no endereço, como --wait\n"
        "  --wait MS            numa porta de rede, quanto esperar pelo primeiro byte da\n"
        "                       resposta antes da regra dos 100 ms (padrão 1000)\n"
        "  --com N              a porta \"Com N\" do painel (RELAY_PANEL_COM<N>, senão\n"
        "                       /dev/ttyS<N-1>); sem --port nem --com, \"Com 7\"\n"
        "  --rate TAXA          bits por segundo (padrão 9600)\n"
        "  --framing QUADRO     bits de dados (5 a 8), paridade (N, E, O, M, S) e bits de\n"
        "                       parada (1, 1.5, 2): 8N1 (padrão), 7E2, 8O1.5...\n"
        "  --json               um documento JSON na saída em vez da tabela\n"
        "  --trace              cada linha do registro de tráfego na saída de erros, com o\n"
        "                       seu instante em ms (relógio monotônico)\n"
        "  --list-ports         lista as portas seriais e para onde vai cada \"Com N\"\n"
        "  --help               mostra esta ajuda\n"
        "\n"
        "Uma resposta termina após 100 ms de silêncio na linha; numa porta de rede, o\n"
        "primeiro byte é esperado por até --wait ms.\n"
        "\n"
        "Cada opção vale uma vez; os argumentos são lidos em UTF-8 (outros bytes são\n"
        "recusados).\n"
        "\n"
        "Saída: 0 todos os comandos tiveram resposta; 1 algum comando ficou sem resposta\n"
        "ou algum estado ficou indeterminado; 2 erro nos argumentos (nada é enviado);\n"
        "3 a porta não abriu ou foi perdida; 4 a saída padrão ou a de erros não pôde ser\n"
        "escrita (disco cheio, saída fechada, leitor encerrado): o resultado não chegou\n"
        "inteiro; 130 interrompido (Ctrl+C): a espera termina e nada mais é enviado.\n"
        "\n"
        "Exemplo: relayctl --port /dev/ttyUSB0 on 1 --ms 500 off 3 state\n");
}

QString helpHint() {
    // Has no line end, unlike the help: main() appends it when printing, and a \n here would leave
    // an empty line after the hint.
    return QStringLiteral("Use \"relayctl --help\" para ver as ações e as opções.");
}

}  // namespace relay::cli
