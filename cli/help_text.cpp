/*
 * Builds the help as one string from a fixed Portuguese text and a few pieces that depend on the
 * system. Two helpers write the entries for --port and --com from a DeviceSpelling, and helpText()
 * puts them, with the example device, into the long text. Nothing here is stored or printed:
 * main() writes the help to stdout when it is asked for, and sends the hint to stderr after a
 * usage error.
 */
#include "cli/help_text.h"

namespace relay::cli {
namespace {

using platform::DeviceSpelling;

// The option --port for a device, in the system's spelling.
QString portOptionLines(const DeviceSpelling& spelling) {
    // The spelling decides both the noun and the samples: with paths set and /dev/ttyUSB0 as the
    // example, the line reads "caminho da porta (/dev/ttyUSB0, ...)"; with COM3 and paths unset,
    // "nome da porta (COM3, ...)". The entry brings its own newline, so the place where it is
    // inserted must not add another. Descriptions start after 23 characters here and in the main
    // text, which keeps the columns aligned.
    return QStringLiteral("  --port DISPOSITIVO   %1 da porta (%2, %3)\n")
        .arg(spelling.paths ? QStringLiteral("caminho") : QStringLiteral("nome"), spelling.example,
             spelling.otherExample);
}

// The option --com, with the device each "Com N" opens here.
QString comOptionLines(const DeviceSpelling& spelling) {
    // Where the environment can choose the device, the entry names the variable first and gives
    // forPortNumber as the fallback after "senão". That takes more room, so the device moves to
    // the continuation line, indented by the same 23 spaces as the other descriptions.
    if (spelling.environmentChooses) {
        return QStringLiteral(
                   "  --com N              a porta \"Com N\" do painel (RELAY_PANEL_COM<N>, senão\n"
                   "                       %1); sem --port nem --com, \"Com 7\"\n")
            .arg(spelling.forPortNumber);
    }
    // Without that choice, forPortNumber is the whole answer and fits on the first line. Both
    // variants state the "Com 7" default, so a change to it has to be made in each.
    return QStringLiteral(
               "  --com N              a porta \"Com N\" do painel (%1); sem --port nem\n"
               "                       --com, \"Com 7\"\n")
        .arg(spelling.forPortNumber);
}

}  // namespace

QString helpText() {
    // The running system's spelling goes through the other overload, so both give the same text
    // apart from the device names.
    return helpText(platform::deviceSpelling());
}

QString helpText(const DeviceSpelling& spelling) {
    // The text repeats by hand values that the code holds elsewhere, and nothing ties them
    // together: the defaults 9600 and 8N1 are set in Invocation, status 2 is kUsageError in
    // main.cpp and status 4 is kOutputLost in output.h. Change them together. 130 and 143 follow
    // the shell's convention of 128 plus the signal number (SIGINT 2, SIGTERM 15). %1 and %2 stand
    // without a newline because each helper's entry ends in one. All three values go in through a
    // single arg() call, which replaces them in one pass, so a percent sign and digit inside a
    // device name is not taken for another placeholder.
    return QStringLiteral(
               "Uso: relayctl [--port DISPOSITIVO|ENDEREÇO [--wait MS] | --com N] [--rate TAXA]\n"
               "              [--framing 8N1] [--json] [--trace] AÇÃO...\n"
               "     relayctl --server http://SERVIDOR:PORTA --board NOME [--token-file ARQUIVO]\n"
               "              [--json] AÇÃO...\n"
               "     relayctl --list-ports [--json]\n"
               "\n"
               "Comanda a placa de sete relés pela porta serial, como o painel. As ações são\n"
               "executadas na ordem dada, uma troca depois da outra, na mesma porta aberta.\n"
               "Com --server, as ações vão a uma placa servida pelo relayd e entram na fila\n"
               "dessa placa junto com as dos outros clientes (página, MQTT, outros scripts).\n"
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
               "%1"
               "  --port ENDEREÇO      placa servida pela rede (ser2net): "
               "rfc2217://SERVIDOR:PORTA\n"
               "                       leva a taxa e o formato à porta remota; "
               "tcp://SERVIDOR:PORTA\n"
               "                       passa só os bytes (valem os do servidor); IPv6 como\n"
               "                       [::1]:PORTA; ?wait=MS no endereço, como --wait\n"
               "  --wait MS            numa porta de rede, quanto esperar pelo primeiro byte da\n"
               "                       resposta antes da regra dos 100 ms (padrão 1000)\n"
               "%2"
               "  --rate TAXA          bits por segundo (padrão 9600)\n"
               "  --framing QUADRO     bits de dados (5 a 8), paridade (N, E, O, M, S) e bits de\n"
               "                       parada (1, 1.5, 2): 8N1 (padrão), 7E2, 8O1.5...\n"
               "  --json               um documento JSON na saída em vez da tabela\n"
               "  --trace              cada linha do registro de tráfego na saída de erros, com o\n"
               "                       seu instante em ms (relógio monotônico)\n"
               "  --list-ports         lista as portas seriais e para onde vai cada \"Com N\"\n"
               "  --server ENDEREÇO    o relayd que serve a placa: http://SERVIDOR[:PORTA]\n"
               "                       (padrão 8640); a porta, a taxa e o formato são os do\n"
               "                       relayd; não se combina com --port, --com, --rate,\n"
               "                       --framing, --wait nem --trace; send é recusado e --ms\n"
               "                       deve ser um número inteiro de 0 a 3600000\n"
               "  --board NOME         o nome da placa no relayd (com --server)\n"
               "  --token-file ARQUIVO o arquivo com o token do relayd (Authorization: Bearer)\n"
               "  --help               mostra esta ajuda\n"
               "\n"
               "Uma resposta termina após 100 ms de silêncio na linha; numa porta de rede, o\n"
               "primeiro byte é esperado por até --wait ms.\n"
               "\n"
               "Cada opção vale uma vez; os argumentos são lidos em UTF-8 (outros bytes são\n"
               "recusados).\n"
               "\n"
               "Saída: 0 todos os comandos tiveram resposta; 1 algum comando ficou sem resposta\n"
               "ou algum estado ficou indeterminado; 2 erro nos argumentos ou, com --server, o\n"
               "relayd não tem a placa (nada é enviado); 3 a porta não abriu ou foi perdida (com\n"
               "--server: o relayd não respondeu, recusou o token ou a placa não está aberta);\n"
               "4 a saída padrão ou a de erros não pôde ser escrita (disco cheio, saída fechada,\n"
               "leitor encerrado): o resultado não chegou inteiro; 130 interrompido (Ctrl+C) e "
               "143\n"
               "encerrado por SIGTERM (kill, um gerenciador de serviços): a espera termina e nada\n"
               "mais é enviado.\n"
               "\n"
               "Exemplo: relayctl --port %3 on 1 --ms 500 off 3 state\n"
               "         relayctl --server http://127.0.0.1:8640 --board bancada on 2 state 2\n")
        .arg(portOptionLines(spelling), comOptionLines(spelling), spelling.example);
}

QString helpHint() {
    // No newline at the end, unlike the help text: main() appends it when it writes the hint below
    // the error message.
    return QStringLiteral("Use \"relayctl --help\" para ver as ações e as opções.");
}

}  // namespace relay::cli
