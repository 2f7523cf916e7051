/*
 * Translates the program's English error texts into German for display. GermanMessage tries the
 * compiled rules in table order, and the first whose pattern covers the whole text supplies a
 * German template, which Filled completes from the captures. Filled may call GermanMessage again
 * for a capture that is itself a message, so nested errors are translated from the outside in:
 * "corrupted: section DATA missing" becomes "beschädigt: Abschnitt DATA fehlt". A text without a
 * rule comes back unchanged, so a reworded English message silently stays English until its
 * pattern is adapted.
 */
#include "steer/window/messages.h"

#include <QRegularExpression>

#include <vector>

namespace orvalis {

namespace {

// An English line as a pattern, and its German text: %1 … %9 are the pattern's
// captures as they are, %N1 … a capture that names a value (translated by kNames),
// %M1 … a capture that is itself a message.
struct TRule {
    // A regular expression, not plain text: literal brackets and dots need a double backslash in
    // the source, and each capturing bracket shifts the numbers the template uses.
    const char* English;
    // A template in UTF-8. A % not at the very end has to start a marker with exactly one digit,
    // since there is no way to escape it.
    const char* German;
};

// Matching is case-sensitive, which is why "is a directory" and "Is a directory" are separate rows
// with separately capitalised German. A pattern whose capture is used with %M needs fixed text
// around that capture, as "corrupted: " has: the capture is then shorter than the whole, and the
// recursion ends.
constexpr TRule kRules[] = {
    // The state reader.
    {"not an Orvalis state file \\(no ORVSTATE magic word\\)",
     "keine Zustandsdatei von Orvalis (das Kennwort ORVSTATE fehlt)"},
    {"corrupted: (.*)", "beschädigt: %M1"},
    {"truncated: (\\d+) bytes, shorter than the header", "abgeschnitten: %1 Bytes, kürzer als der Dateikopf"},
    {"truncated: (\\d+) bytes of (\\d+)", "abgeschnitten: %1 von %2 Bytes"},
    {"format version (\\d+) is newer than this program reads \\((\\d+)\\)",
     "Formatversion %1 ist neuer, als dieses Programm lesen kann (bis %2)"},
    {"format version 0", "Formatversion 0"},
    {"header field (\\d+) is (\\d+), expected 0", "Feld %1 des Dateikopfs ist %2 statt 0"},
    {"(\\d+) sections, expected (\\d+)", "%1 Abschnitte statt %2"},
    {"(\\d+) bytes after the end of the state", "%1 Bytes nach dem Ende des Zustands"},
    {"(\\d+) bytes after the last section", "%1 Bytes nach dem letzten Abschnitt"},
    {"checksum mismatch", "die Prüfsumme stimmt nicht"},
    {"section (\\w+) missing", "Abschnitt %1 fehlt"},
    {"section (\\w+) expected", "Abschnitt %1 erwartet"},
    {"section (\\w+) of (\\d+) bytes runs past the end", "Abschnitt %1 mit %2 Bytes reicht über das Dateiende"},
    {"section (\\w+) has (\\d+) bytes, expected (\\d+)", "Abschnitt %1 hat %2 Bytes statt %3"},
    {"section (\\w+) has no length", "Abschnitt %1 ohne Länge"},
    {"section (\\w+) is empty", "Abschnitt %1 ist leer"},
    {"section (\\w+) holds (\\d+) bytes, expected (\\d+)", "Abschnitt %1 enthält %2 Bytes statt %3"},
    {"section (\\w+) holds (\\d+) bytes, allowed 1\\.\\.(\\d+)", "Abschnitt %1 enthält %2 Bytes, erlaubt 1 … %3"},
    {"section (\\w+) does not inflate to its (\\d+) bytes", "Abschnitt %1 entpackt sich nicht zu seinen %2 Bytes"},
    {"cannot inflate", "lässt sich nicht entpacken"},
    {"program version of (\\d+) bytes", "Programmversion mit %1 Bytes"},
    {"program version is not plain text", "die Programmversion ist kein reiner Text"},
    {"grid of (\\d+) x (\\d+) does not fit the picture", "ein Raster von %1 × %2 passt nicht zum Bild"},
    {"market (\\d+) has the number (-?\\d+)", "Markt %1 trägt die Nummer %2"},
    {"a cell with (\\d+) distances for (\\d+) markets", "eine Zelle mit %1 Entfernungen bei %2 Märkten"},
    {"(.+) (-?\\d+) is outside (-?\\d+)\\.\\.(-?\\d+)", "%N1 ist %2, erlaubt %3 … %4"},
    {"frame (\\d+) is beyond the last frame number, (\\d+) \\(2\\^62\\)",
     "Bild %1 liegt hinter der letzten Bildnummer %2 (2^62)"},
    {"frame (-?\\d+) is below 0", "Bild %1 liegt unter 0"},
    {"section (\\w+) claims (\\d+) bytes, more than its (\\d+) packed bytes can hold \\(at most (\\d+)\\)",
     "Abschnitt %1 gibt %2 Bytes an, mehr als seine %3 gepackten Bytes fassen können (höchstens %4)"},
    // The share series a state carries.
    {"a share history entry runs past the end", "ein Eintrag des Anteilsverlaufs reicht über das Dateiende"},
    {"a share history that repeats a frame before its first",
     "der Anteilsverlauf wiederholt ein Bild vor seinem ersten"},
    {"a share history of more frames than the state's", "der Anteilsverlauf hat mehr Bilder als der Zustand"},
    {"a market's share history count (-?\\d+) is outside 0\\.\\.(\\d+)",
     "eine Kundenzahl %1 im Anteilsverlauf, erlaubt 0 … %2"},
    {"a share history of (\\d+) frames, expected (\\d+)", "der Anteilsverlauf hat %1 Bilder statt %2"},
    // Reading and writing files.
    {"is a directory", "ist ein Ordner"},
    {"a file name cannot hold a NUL byte", "ein Dateiname kann kein NUL-Byte enthalten"},
    {"larger than (\\d+) bytes", "größer als %1 Bytes"},
    {"no file name", "kein Dateiname"},
    {"cannot write to standard output: (.*)", "die Standardausgabe lässt sich nicht schreiben: %M1"},
    {"cannot write ('.*'): (.*)", "%1 lässt sich nicht schreiben: %M2"},
    {"cannot sync the directory ('.*'): (.*)", "der Ordner %1 lässt sich nicht sichern: %M2"},
    // The GIF encoder.
    {"a GIF picture is 1 to 65535 pixels wide and high", "ein GIF-Bild ist 1 bis 65535 Bildpunkte breit und hoch"},
    {"a frame of another size than the first", "ein Bild anderer Größe als das erste"},
    {"a GIF without frames", "ein GIF ohne Bilder"},
    // The system's error texts.
    {"No such file or directory", "Datei oder Ordner nicht gefunden"},
    {"Permission denied", "Keine Berechtigung"},
    {"No space left on device", "Kein Platz mehr auf dem Datenträger"},
    {"Disk quota exceeded", "Der zugewiesene Speicherplatz ist erschöpft"},
    {"Is a directory", "Ist ein Ordner"},
    {"Not a directory", "Ist kein Ordner"},
    {"Read-only file system", "Das Dateisystem ist nur lesbar"},
    {"Too many levels of symbolic links", "Zu viele Ebenen symbolischer Verknüpfungen"},
    {"Too many open files", "Zu viele offene Dateien"},
    {"Input/output error", "Ein- oder Ausgabefehler"},
    {"File name too long", "Der Dateiname ist zu lang"},
    {"File exists", "Die Datei gibt es schon"},
    {"File too large", "Die Datei ist zu groß"},
    {"Operation not permitted", "Der Vorgang ist nicht erlaubt"},
    {"Cannot allocate memory", "Nicht genug Arbeitsspeicher"},
    {"Invalid cross-device link", "Verknüpfung über Datenträger hinweg"},
    // What the C++ library throws.
    {"std::bad_alloc", "Nicht genug Arbeitsspeicher"},
    {"std::bad_array_new_length", "Nicht genug Arbeitsspeicher"},
};

// The names of the values a state keeps, as the reader names them.
constexpr const char* kNames[][2] = {
    {"frame", "das Bild"},
    {"prod-kost", "die Produktionskosten"},
    {"fahrt-kost", "die Fahrtkosten"},
    {"skalen", "der Skalenertrag"},
    {"move switch", "„Märkte bewegen“"},
    {"pause flag", "die Pause"},
    {"painting", "die Malweise"},
    {"repeat watch", "die Wiederholungswache"},
    {"repeat flag", "die Wiederholungsmarke"},
    {"picture width", "die Bildbreite"},
    {"picture height", "die Bildhöhe"},
    {"market count", "die Anzahl der Märkte"},
    {"market radius", "der Radius eines Marktes"},
    {"cell size", "die Größe einer Zelle"},
    {"chosen market", "der gewählte Markt einer Zelle"},
    {"pen width", "die Stiftbreite"},
    {"pen style", "die Stiftart"},
    {"share history flag", "die Marke des Anteilsverlaufs"},
};

// A rule ready for use, with both texts converted once instead of on every lookup.
struct TCompiled {
    QRegularExpression English;
    QString German;
};

// Built on the first call and kept until the program ends. Initialising a local static is
// thread-safe in C++, and a program that never translates anything never pays for it. The order of
// kRules is preserved, as the lookup depends on it.
const std::vector<TCompiled>& Rules() {
    static const std::vector<TCompiled> rules = [] {
        std::vector<TCompiled> out;
        // Anchoring makes a pattern cover the entire text; otherwise "checksum mismatch" would
        // also match inside a longer message and drop the rest of it. The wrapper adds no capture,
        // so the numbers stay as written.
        for (const TRule& r : kRules)
            out.push_back({QRegularExpression(QRegularExpression::anchoredPattern(QString::fromUtf8(r.English))),
                           QString::fromUtf8(r.German)});
        return out;
    }();
    return rules;
}

// Compares the whole name exactly. The keys are read as Latin-1, so they should stay plain ASCII.
// An unknown name is returned as it is, which leaves one English word in a German sentence rather
// than losing it.
QString Name(const QString& english) {
    for (const auto& n : kNames)
        if (english == QLatin1String(n[0])) return QString::fromUtf8(n[1]);
    return english;
}

// Copies the template and replaces its markers in a single pass. Inserted captures are not scanned
// again, so a % in a file name stays plain text, which chained QString::arg calls would not
// guarantee.
QString Filled(const QString& german, const QRegularExpressionMatch& match) {
    QString out;
    for (qsizetype i = 0; i < german.size(); ++i) {
        const QChar c = german[i];
        // A % as the last character has nothing after it to read and is copied like any other.
        if (c != QLatin1Char('%') || i + 1 >= german.size()) {
            out += c;
            continue;
        }
        QChar kind = german[i + 1];
        qsizetype at = i + 1;
        // Steps over the letter so that at stands on the digit: at i + 2 for "%N1", at i + 1 for
        // "%1".
        if (kind == QLatin1Char('N') || kind == QLatin1Char('M')) ++at;
        else kind = QChar();
        // Only one digit is read, so "%10" would mean capture 1 followed by a 0.
        const QString captured = match.captured(german[at].digitValue());
        out += kind == QLatin1Char('N') ? Name(captured) : kind == QLatin1Char('M') ? GermanMessage(captured) : captured;
        // Leaves i on the digit; the loop's increment then moves past the marker.
        i = at;
    }
    return out;
}

}  // namespace

QString GermanMessage(const QString& english) {
    // The first match wins, so a rule's place in the table matters when two patterns can cover the
    // same text.
    for (const TCompiled& rule : Rules())
        if (const QRegularExpressionMatch m = rule.English.match(english); m.hasMatch()) return Filled(rule.German, m);
    return english;
}

// Passes the length along because a string_view need not end in a NUL byte.
QString GermanMessage(std::string_view english) {
    return GermanMessage(QString::fromUtf8(english.data(), qsizetype(english.size())));
}

}  // namespace orvalis
