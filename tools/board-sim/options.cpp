/*
 * Turns the argument list into an Options value or a message for the user. parseOptions walks the
 * arguments through a Reader, looks each name up in a table of setters and lets the setter pull
 * its own value from that Reader, so the setter decides whether a further argument is consumed.
 * The first mistake or help request ends the walk, and what was stored until then is dropped.
 */
#include "tools/board-sim/options.h"

#include <cmath>
#include <functional>
#include <map>
#include <utility>

namespace relay::sim {
namespace {

// Longest wait any option may ask for: what a signed 32-bit count of milliseconds holds,
// as for the board's timings.
constexpr int kLongestMs = 2147483647;
constexpr int kMostPieces = 4096;

class Reader {
public:
    explicit Reader(const QStringList& arguments) : arguments_(arguments) {}

    bool atEnd() const { return next_ >= arguments_.size(); }
    // The next option's name; a value written after '=' is kept for value().
    QString nextName();
    std::optional<QString> value();
    bool hasInlineValue() const { return inlineValue_.has_value(); }

private:
    // A reference, not a copy: the list must outlive the Reader.
    const QStringList& arguments_;
    qsizetype next_ = 0;
    std::optional<QString> inlineValue_;
};

// Splits at the first '=' only, so "--link=/tmp/a=b" gives "--link" and "/tmp/a=b". An argument
// without leading "--" stays whole. Must not be called at the end of the list.
QString Reader::nextName() {
    QString argument = arguments_.at(next_++);
    inlineValue_.reset();
    const qsizetype equals = argument.indexOf(u'=');
    if (argument.startsWith(QStringLiteral("--")) && equals > 0) {
        inlineValue_ = argument.mid(equals + 1);
        argument.truncate(equals);
    }
    return argument;
}

// An inline value is handed out once, and an empty one ("--link=") still counts, so the next
// argument is left alone. Without one, the next argument is taken whatever it looks like.
std::optional<QString> Reader::value() {
    if (inlineValue_) {
        return std::exchange(inlineValue_, std::nullopt);
    }
    if (atEnd()) {
        return std::nullopt;
    }
    return arguments_.at(next_++);
}

// Both bounds are inclusive. Missing text leaves ok false, so absent, malformed and out-of-range
// values all end as nullopt.
std::optional<int> wholeNumber(const std::optional<QString>& text, int lowest, int highest) {
    bool ok = false;
    const int number = text ? text->toInt(&ok) : 0;
    if (!ok || number < lowest || number > highest) {
        return std::nullopt;
    }
    return number;
}

// The range is checked on the double, before rounding, so the result stays within kLongestMs:
// "1.5" gives 1500 ms, "0.0004" gives 0. The isfinite test is needed for NaN, which compares false
// with everything and would pass both range tests.
std::optional<milliseconds> seconds(const std::optional<QString>& text) {
    bool ok = false;
    const double value = text ? text->toDouble(&ok) : 0.0;
    if (!ok || !std::isfinite(value) || value < 0.0 || value * 1000.0 > kLongestMs) {
        return std::nullopt;
    }
    return milliseconds(std::llround(value * 1000.0));
}

using Setter = std::function<bool(Reader&, Options&)>;

// The closure holds copies of lowest and store because it lives on in the static table after this
// call returns. store runs only for a number in range.
Setter millisecondsOption(int lowest, std::function<void(Options&, milliseconds)> store) {
    return [lowest, store](Reader& reader, Options& options) {
        const auto number = wholeNumber(reader.value(), lowest, kLongestMs);
        if (number) {
            store(options, milliseconds(*number));
        }
        return number.has_value();
    };
}

Setter flagOption(bool Options::*flag) {
    return [flag](Reader& reader, Options& options) {
        options.*flag = true;
        // A flag takes no value, so "--silent=1" is refused; the flag set just before is lost with
        // the rest of the options.
        return !reader.hasInlineValue();
    };
}

// A missing path and an empty one are both refused, since an empty linkPath stands for no link.
bool readLink(Reader& reader, Options& options) {
    options.linkPath = reader.value().value_or(QString());
    return !options.linkPath.isEmpty();
}

bool readTranscript(Reader& reader, Options& options) {
    options.transcriptPath = reader.value().value_or(QString());
    return !options.transcriptPath.isEmpty();
}

bool readHeard(Reader& reader, Options& options) {
    options.heardPath = reader.value().value_or(QString());
    return !options.heardPath.isEmpty();
}

bool readPieces(Reader& reader, Options& options) {
    const auto number = wholeNumber(reader.value(), 1, kMostPieces);
    options.replyShape.pieces = number.value_or(1);
    return number.has_value();
}

bool readRunTime(Reader& reader, Options& options) {
    options.runFor = seconds(reader.value());
    return options.runFor.has_value();
}

const std::map<QString, Setter>& setters() {
    // Built on the first call and shared afterwards, so the find and end iterators in parseOptions
    // belong to the same map.
    static const std::map<QString, Setter> table = {
        {QStringLiteral("--link"), readLink},
        {QStringLiteral("--transcript"), readTranscript},
        {QStringLiteral("--heard"), readHeard},
        {QStringLiteral("--reply-delay"),
         millisecondsOption(0, [](Options& o, milliseconds ms) { o.replyShape.delay = ms; })},
        {QStringLiteral("--pieces"), readPieces},
        {QStringLiteral("--piece-gap"),
         millisecondsOption(0, [](Options& o, milliseconds ms) { o.replyShape.pieceGap = ms; })},
        // A chatter period of zero would never let the line rest; one millisecond is the least.
        {QStringLiteral("--chatter"),
         millisecondsOption(1, [](Options& o, milliseconds ms) { o.chatterPeriod = ms; })},
        {QStringLiteral("--max-seconds"), readRunTime},
        {QStringLiteral("--silent"), flagOption(&Options::silent)},
        {QStringLiteral("--flood"), flagOption(&Options::flood)},
    };
    return table;
}

}  // namespace

ParsedOptions parseOptions(const QStringList& arguments) {
    Options options;
    Reader reader(arguments);
    while (!reader.atEnd()) {
        const QString name = reader.nextName();
        // Help cuts the walk short, so mistakes after it go unreported, while one before it has
        // already returned.
        if (name == QStringLiteral("--help") || name == QStringLiteral("-h")) {
            return {std::nullopt, {}, true};
        }
        const auto setter = setters().find(name);
        if (setter == setters().end()) {
            return {std::nullopt, QStringLiteral("opção desconhecida: %1").arg(name), false};
        }
        if (!setter->second(reader, options)) {
            return {std::nullopt, QStringLiteral("valor ausente ou inválido para %1").arg(name),
                    false};
        }
    }
    return {options, {}, false};
}

QString usageText() {
    return QStringLiteral(
        "Uso: relay-board-sim [opções]\n"
        "Simula a placa de sete relés num pseudo-terminal. A primeira linha da saída é o\n"
        "caminho do dispositivo; depois, uma linha a cada mudança nos relés.\n"
        "\n"
        "  --link CAMINHO      cria o link simbólico CAMINHO para o dispositivo\n"
        "  --transcript ARQ    grava em ARQ cada byte enviado à porta, na ordem\n"
        "  --heard ARQ         grava em ARQ cada byte recebido da porta, na ordem\n"
        "  --reply-delay MS    espera MS ms antes de cada resposta (padrão 0)\n"
        "  --silent            nunca responde (as mudanças continuam)\n"
        "  --pieces N          envia cada resposta em N partes (padrão 1)\n"
        "  --piece-gap MS      intervalo entre as partes (padrão 20)\n"
        "  --chatter MS        envia \"#\\r\" sem ser pedido a cada MS ms\n"
        "  --flood             após o primeiro comando, envia bytes sem parar\n"
        "  --max-seconds S     termina após S segundos (aceita frações)\n"
        "  --help              mostra esta ajuda");
}

}  // namespace relay::sim
