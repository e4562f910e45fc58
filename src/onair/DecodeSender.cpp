#include "onair/DecodeSender.h"

#include "roster/BaseCall.h"

#include <QList>

namespace {

bool bracketed(QStringView word)
{
    return word.size() >= 2 && word.front() == u'<' && word.back() == u'>';
}

// A word that stands for a station: a callsign (portable forms included)
// or a hashed call in brackets, resolved or not.
bool stationWord(QStringView word)
{
    if (bracketed(word))
        return true;
    const QString base = BaseCall(word);
    return IsCallsignShaped(base);
}

// The call a station word names; empty for a hash the decoder did not resolve.
QString callOf(QStringView word)
{
    if (bracketed(word)) {
        word = word.mid(1, word.size() - 2).trimmed();
        if (word.isEmpty() || word == u"...")
            return {};
    }
    const QString call = word.toString().toUpper();
    // Letters, digits and the portable strokes only: the call is shown and
    // sent back to the decoding program as it stands.
    for (QChar c : call)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'/'))
            return {};
    return IsCallsignShaped(BaseCall(call)) ? call : QString();
}

// The word after CQ that directs the call: DX, POTA, NA, or a number of up
// to three digits.
bool cqModifier(QStringView word)
{
    if (word.isEmpty() || word.size() > 4)
        return false;
    bool letters = true, digits = true;
    for (QChar c : word) {
        letters = letters && ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
        digits = digits && c >= u'0' && c <= u'9';
    }
    return letters || (digits && word.size() <= 3);
}

} // namespace

QString DecodeSender(QStringView message)
{
    message = message.trimmed();
    // RTTY Roundup thanks the last station first: "TU; TO FROM R 569 MA"
    // reads as the message after it.
    if (message.startsWith(u"TU;", Qt::CaseInsensitive))
        message = message.mid(3).trimmed();
    // A fox's combined message: the station in brackets after the semicolon.
    if (const qsizetype semicolon = message.lastIndexOf(u';'); semicolon >= 0) {
        const QList<QStringView> words = message.mid(semicolon + 1).split(u' ', Qt::SkipEmptyParts);
        for (QStringView word : words)
            if (bracketed(word))
                return callOf(word);
        return {};
    }
    const QList<QStringView> words = message.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return {};
    const QStringView first = words[0];
    if (first.compare(u"CQ", Qt::CaseInsensitive) == 0) {
        if (words.size() >= 3 && cqModifier(words[1]) && stationWord(words[2]))
            return callOf(words[2]);
        return callOf(words[1]);
    }
    if (first.compare(u"QRZ", Qt::CaseInsensitive) == 0 || first.compare(u"DE", Qt::CaseInsensitive) == 0)
        return callOf(words[1]);
    // "TO FROM ...": only when the first word is a station too, so that free
    // text such as "TNX 73 GL" names nobody.
    if (!stationWord(first))
        return {};
    return callOf(words[1]);
}
