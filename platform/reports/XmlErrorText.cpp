/*
 * Rewords the error of a Qt XML reader in Portuguese, and tells binary data from text by its first
 * bytes. For the first task, each English text of a fixed table becomes a pattern; the first one
 * that fits the whole message supplies the Portuguese sentence, and the parts it quotes are
 * carried over. A message that fits none gets a general sentence chosen by the reader's error
 * code.
 */
#include "reports/XmlErrorText.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace zrep {

namespace {

// One message in both languages. The places in the English text must come in the order %1, %2,
// because patternOf() captures by position and not by number.
struct Known {
    const char* english;   // Qt's text, "%1" "%2" for what it quotes
    const char* portuguese;
};

// The parser's messages a hand-edited layout meets; others fall back to a plain sentence.
const Known kKnown[] = {
    {"Opening and ending tag mismatch.", "a marca de fechamento não corresponde à de abertura"},
    {"Premature end of document.", "o documento termina antes de fechar seus elementos"},
    {"Extra content at end of document.", "há conteúdo depois do fim do elemento raiz"},
    {"Start tag expected.", "era esperada uma marca de abertura (<elemento>)"},
    {"Expected '#' or '[a-zA-Z]', but got '%1'.", "há um \"&\" solto no texto (escreva &amp; para \"&\")"},
    {"Expected '%1', but got '%2'.", "era esperado %1, mas veio %2"},
    {"Unexpected '%1'.", "%1 inesperado"},
    {"Attribute '%1' redefined.", "o atributo %1 aparece duas vezes"},
    {"Invalid XML character.", "caractere inválido no XML"},
    {"Invalid XML name.", "nome inválido no XML"},
    {"Invalid entity value.", "valor de entidade inválido"},
    {"Entity '%1' not declared.", "a entidade %1 não foi declarada (use &amp; para \"&\")"},
    {"Namespace prefix '%1' not declared", "o prefixo %1 não foi declarado"},
    {"Sequence ']]>' not allowed in content.", "a sequência \"]]>\" não é permitida no texto"},
    {"Encountered incorrectly encoded content.", "o arquivo tem caracteres fora da codificação declarada (UTF-8)"},
    {"XML declaration not at start of document.", "a declaração <?xml ...?> não está no início do arquivo"},
    {"Invalid document.", "documento XML inválido"},
    {"Expected character data.", "era esperado texto"},
    {"Unsupported XML version.", "versão de XML não suportada"},
    {"Invalid XML version string.", "versão de XML inválida"},
    {"%1 is an invalid encoding name.", "%1 não é um nome de codificação válido"},
    {"Encoding %1 is unsupported", "a codificação %1 não é suportada"},
    {"Standalone accepts only yes or no.", "standalone aceita apenas yes ou no"},
    {"Invalid attribute in XML declaration.", "atributo inválido na declaração <?xml ...?>"},
    {"Recursive entity detected.", "entidade recursiva"},
    {"Unexpected character '%1' in public id literal.", "caractere %1 inesperado no identificador público"},
    {"Invalid processing instruction name.", "nome de instrução de processamento inválido"},
    {"Reference to unparsed entity '%1'.", "referência à entidade não analisada %1"},
    {"Reference to external entity '%1' in attribute value.", "referência à entidade externa %1 em um atributo"},
};

// Qt's text as a pattern: the quoted parts (%1, %2) captured, the rest literal.
QRegularExpression patternOf(const char* english)
{
    // "Unexpected '%1'." splits into "Unexpected '" and "'.", which are escaped and joined by a
    // capture. The anchors make the pattern fit the whole message and not a part of it.
    static const QRegularExpression argument(QStringLiteral("%[12]"));
    QString p;
    for (const QString& piece : QString::fromLatin1(english).split(argument))
        p += QRegularExpression::escape(piece) + QStringLiteral("(.*?)");
    // The loop adds a capture after each piece; the last one, five characters long, is taken off
    // again.
    p.chop(5);   // no capture after the last piece
    return QRegularExpression(QStringLiteral("^") + p + QStringLiteral("$"));
}

}   // namespace

QString xmlErrorText(const QXmlStreamReader& reader)
{
    const QString english = reader.errorString().trimmed();
    QString why;
    // The first match wins, so the order of the table matters: the message about '#' or '[a-zA-Z]'
    // would also fit "Expected '%1', but got '%2'." and must stay ahead of it.
    for (const Known& k : kKnown) {
        const QRegularExpressionMatch m = patternOf(k.english).match(english);
        if (!m.hasMatch())
            continue;
        why = QString::fromUtf8(k.portuguese);
        // Each arg() fills the lowest place still open: "Expected '>', but got 'a'." gives "era
        // esperado >, mas veio a". Without captures the last index is 0 and the loop does not run.
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            why = why.arg(m.captured(i));
        break;
    }
    // Reached with an unlisted message, where the error code still tells a document cut short from
    // one badly formed.
    if (why.isEmpty())
        why = reader.error() == QXmlStreamReader::PrematureEndOfDocumentError
                  ? QStringLiteral("o documento termina antes de fechar seus elementos")
                  : QStringLiteral("o XML não está bem formado");
    return QStringLiteral("XML inválido: %1 (coluna %2).").arg(why).arg(reader.columnNumber());
}

bool looksBinary(const QByteArray& bytes)
{
    // Only the first 4096 bytes are looked at; a control byte further on goes unnoticed, and empty
    // input counts as text.
    const qsizetype n = std::min<qsizetype>(bytes.size(), 4096);
    for (qsizetype i = 0; i < n; ++i) {
        // Unsigned, since a signed char would make the bytes of accented UTF-8 letters negative,
        // and so below 0x20.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return true;
    }
    return false;
}

}   // namespace zrep
