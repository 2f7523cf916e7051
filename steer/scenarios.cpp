/*
 * A fixed table of experiments, each row filled by position in the order of TScenario's fields:
 * three texts, the production, transport and scale positions, the move switch, the seed and the
 * picture's frame. The German texts quote values that follow from those positions: transport cost
 * is the position divided by 1000 (2 gives 0,002), and scale is 0,996 plus 0,0002 per step (60
 * gives 1,008). Whoever changes a position or a seed must therefore check the row's text and
 * picture frame as well.
 */
#include "steer/scenarios.h"

namespace orvalis {

namespace {

// clang-format off
constexpr TScenario kScenarios[] = {
    {"ein-markt", "Ein Markt für alle",
     "Starke Skalenerträge (1,026): wer ein paar Kunden mehr hat, wird billiger und gewinnt "
     "noch mehr. Nach fünf Bildern beliefert ein einziger Markt das ganze Feld; die anderen "
     "neun stehen ohne Kunden in seiner Fläche.",
     100, 10, 150, false, 0, 20},
    {"wenige-riesen", "Wenige Riesen",
     "Wachsende Skalenerträge (1,002) und billige Wege (Fahrtkosten 0,002): drei große Märkte "
     "teilen das Feld unter sich auf, die übrigen sieben verlieren alle Kunden. Danach bleibt "
     "das Bild stehen.",
     100, 2, 30, false, 1, 100},
    {"viele-kleine", "Viele kleine Märkte",
     "Fallende Skalenerträge (0,996) und teure Wege (Fahrtkosten 0,05): ein großer Markt wird "
     "teurer und verliert Kunden an die Nachbarn. Die Märkte wandern, aber keiner stirbt; "
     "die Flächen bleiben ähnlich groß.",
     100, 50, 0, true, 0, 500},
    {"zweitakt", "Zweitakt",
     "Fallende Skalenerträge (0,996), die Märkte stehen still: die Fläche, die in einem Bild "
     "gewinnt, ist im nächsten zu teuer geworden und fällt zurück. Ab etwa Bild 20 wechseln "
     "über 3000 Zellen in jedem Bild den Markt, und jedes Bild gleicht dem vorletzten.",
     100, 10, 0, false, 0, 40},
    {"wandern", "Wandernde Märkte",
     "Die Einstellungen des Programmstarts, aber die Märkte bewegen sich. Die Flächen folgen "
     "ihren Märkten über das Feld, wachsen und schrumpfen; bei fast konstanten Skalenerträgen "
     "(1,0002) behalten alle zehn Märkte Kunden.",
     100, 10, 21, true, 0, 500},
    {"wettlauf", "Riesen im Wettlauf",
     "Wachsende Skalenerträge (1,008) bei wandernden Märkten: bald teilen sich wenige Riesen "
     "das Feld und lösen einander an der Spitze ab. Ein Markt ohne Kunden kann wieder "
     "zum Zug kommen, wenn er in eine Lücke wandert.",
     100, 10, 60, true, 0, 300},
};
// clang-format on

}  // namespace

// The span views a constant array with static lifetime, so it stays valid for the whole program,
// and its length follows the table when a row is added or removed.
std::span<const TScenario> Scenarios() { return kScenarios; }

}  // namespace orvalis
