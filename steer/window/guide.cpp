/*
 * Builds the window that explains the model and starts the experiments it offers. F1 leads to
 * ShowModelGuide, which brings an open guide to the front or has MakeGuide build a new one and
 * places it beside the steering window. The page holds the rules as rich text, followed by one box
 * for each scenario, whose button hands its settings to StartScenario. That sets the steering
 * window's controls first and then rebuilds the world through Restart. No pointer to the guide is
 * kept: it is a child of the steering window, found again by its object name.
 */
#include "steer/window/guide.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/rtl.h"
#include "steer/settings.h"
#include "steer/window/facsSteer.h"
#include "steer/window/looks.h"
#include "steer/window/scrollbar.h"

namespace orvalis {

namespace {

constexpr const char* kGuideName = "ModelGuide";
constexpr TLayoutFont kGuideFont = {"Tahoma", 12, clWindowText};

// The rules and the controls; the experiments follow from the table.
constexpr const char* kTitle = "Über das Modell";
// The ranges, counts and the tempo of 10 frames per second are written out here as text, so they
// must be changed by hand when the settings change. Tags that need the wider line spacing must
// stand without attributes, or Spaced does not find them.
constexpr const char* kRulesHtml = R"(
<p>Das Feld ist mit Zellen bedeckt, 8 Bildpunkte voneinander entfernt (96 Spalten, 56 Reihen).
Auf dem Feld stehen zehn Märkte, als farbige Scheiben mit rotem Ring. Jede Zelle ist ein Kunde,
der in jedem Bild bei genau einem Markt kauft, und zeigt dessen Farbe: so sieht man die
Marktgebiete wachsen, schrumpfen und einander schlucken.</p>
<h3>Die Regeln</h3>
<p>In jedem Bild geschieht der Reihe nach:</p>
<ol>
<li><b>Bewegen.</b> Ist „Märkte bewegen“ angekreuzt, ändert jeder Markt seine Geschwindigkeit um
einen kleinen Zufallsbetrag und geht einen Schritt. Wer den Rand verlässt, kommt auf der anderen
Seite wieder herein. Die Geschwindigkeiten werden mit der Zeit größer.</li>
<li><b>Wählen.</b> Jede Zelle kauft beim billigsten Markt. Was ein Markt die Zelle kostet, ist
<i>Preis + Fahrtkosten × Entfernung</i>, die Entfernung in Bildpunkten. Bei Gleichstand gewinnt
der Markt mit der kleineren Nummer.</li>
<li><b>Preise.</b> Jeder Markt zählt seine Kunden und setzt den Preis für das nächste Bild:
<i>Preis = Produktionskosten × Kunden<sup>1 − Skalenertrag</sup></i>. Über 1 werden große Märkte
billiger und ziehen noch mehr Kunden an; unter 1 werden sie teurer und verlieren Kunden an ihre
Nachbarn; genau 1 lässt alle Preise bei den Produktionskosten.</li>
</ol>
<p>Ein Markt ohne Kunden bleibt auf dem Feld, und sein Preis fällt auf die Produktionskosten
zurück. Wandert er an eine Stelle, an der er billiger ist als die anderen, gewinnt er wieder
Kunden. „Anzahl
Märkte“ zählt die Märkte, die das Programm geschaffen hat, nicht die mit Kunden.</p>
<p>Der Zufall ist fest: derselbe Startwert gibt dieselben Märkte an denselben Orten und, mit
denselben Einstellungen, Bild für Bild denselben Lauf. Startwert 0 ist der Start des
Programms.</p>
<h3>Die Regler</h3>
<table cellspacing="0" cellpadding="2">
<tr><td><b>Produktionskosten</b></td><td>der Preis eines Marktes mit einem Kunden; alle Preise
sind ein Vielfaches davon (1 … 1000)</td></tr>
<tr><td><b>Fahrtkosten</b></td><td>was ein Bildpunkt Weg die Zelle kostet; hoch: jede Zelle kauft
nahe, niedrig: der Preis entscheidet (0,001 … 0,1)</td></tr>
<tr><td><b>Skalenertrag</b></td><td>der Exponent der Preisregel; über 1 werden große Märkte
billiger, unter 1 teurer (0,996 … 1,026)</td></tr>
<tr><td><b>Märkte bewegen</b></td><td>die Märkte wandern über das Feld</td></tr>
<tr><td><b>Pause</b></td><td>hält den Lauf an; der Rand des Fensters wird rot</td></tr>
<tr><td><b>Tempo</b></td><td>Bilder pro Sekunde, von 1 bis 1000, oder „unbegrenzt“</td></tr>
<tr><td><b>Bilder</b></td><td>die Bilder seit dem Aufbau; „(stabil)“, wenn kein weiteres Bild
etwas ändern kann</td></tr>
<tr><td><b>Schritt</b></td><td>genau ein Bild, auch in der Pause</td></tr>
<tr><td><b>Neustart</b></td><td>baut die Welt neu auf, mit den Einstellungen, die gerade
gelten, vom zuletzt eingestellten Startwert</td></tr>
<tr><td><b>Bild speichern…</b></td><td>speichert das Bild, wie es gerade steht, als PNG</td></tr>
</table>
<p>Mit den Einstellungen des Programmstarts kommt die Welt nach vier Bildern zur Ruhe: es
geschieht nichts mehr. Die Versuche unten zeigen, was das Modell kann.</p>
<h3>Was man ausprobieren kann</h3>
<p>„Einstellen“ stellt die Regler, „Märkte bewegen“ und den Startwert ein, baut die Welt damit
neu auf und setzt das Tempo auf 10 Bilder pro Sekunde: so kann man die Bilder verfolgen, von
denen der Text spricht. Schneller geht es mit dem Regler „Tempo“ im Steuerfenster, ganz nach
rechts geschoben ohne Grenze („unbegrenzt“). Eine Pause bleibt bestehen: „Pause“ lässt den
Versuch laufen, „Schritt“ zeigt ihn Bild für Bild.</p>
)";

// A real as the value labels show it, with the user's decimal separator.
QString LocalText(long double value) {
    // The text is made with a point and then given the separator of the default locale: 1.01 reads
    // 1,01 under a German one.
    return QString::fromStdString(FloatToStr(value, '.')).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

QString SettingsText(const TScenario& s) {
    // The scenario holds bar positions; the conversion functions turn them into the model's
    // values. The first arg call fills %1 to %4 in one go, and the second puts the seed into the
    // lowest marker left, %5.
    return QStringLiteral("Produktionskosten %1, Fahrtkosten %2, Skalenertrag %3, Märkte bewegen %4, Startwert %5")
        .arg(QString::fromStdString(IntToStr(ProdKostOf(s.ProdKost))), LocalText(FahrtKostOf(s.FahrtKost)),
             LocalText(SkalenertragOf(s.Skalen)), s.Move ? QStringLiteral("an") : QStringLiteral("aus"))
        .arg(s.Seed);
}

// The guide's rich text with room between its lines: each line a quarter higher than
// the font, so that an exponent or an umlaut's dots keep clear of the line above.
QString Spaced(QString html) {
    // The closing bracket is part of the search, so p does not match a longer tag name that begins
    // with p. In 125% the percent sign is followed by a quote, not a digit, so arg does not take
    // it for a marker.
    for (const char* tag : {"p", "li", "h2", "h3", "td"})
        html.replace(QStringLiteral("<%1>").arg(QLatin1String(tag)),
                     QStringLiteral("<%1 style=\"line-height:125%\">").arg(QLatin1String(tag)));
    return html;
}

QLabel* TextLabel(const QString& html) {
    auto* label = new QLabel(Spaced(html));
    label->setWordWrap(true);
    // Set explicitly because MakeGuide later picks out the labels that need margins by this
    // format.
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// One experiment: its title, its text, its settings and the button that sets them.
QWidget* ScenarioBox(TMovePlate& window, const TScenario& s) {
    auto* box = new QFrame;
    box->setObjectName(QString::fromLatin1(s.Name));
    box->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(box);
    // Title, text and settings are plain text and are escaped, so that a less-than sign in them is
    // not read as a tag.
    column->addWidget(TextLabel(QStringLiteral("<p><b>%1</b><br>%2<br><i>%3</i></p>")
                                    .arg(QString::fromUtf8(s.Title).toHtmlEscaped(),
                                         QString::fromUtf8(s.Text).toHtmlEscaped(), SettingsText(s).toHtmlEscaped())));
    auto* set = new QPushButton(QStringLiteral("Einstellen"));
    set->setObjectName(QStringLiteral("Einstellen_%1").arg(QString::fromLatin1(s.Name)));
    // The lambda keeps a reference to the scenario, so the entries of Scenarios() must outlive the
    // guide.
    QObject::connect(set, &QPushButton::clicked, &window, [&window, &s] { StartScenario(window, s); });
    column->addWidget(set, 0, Qt::AlignLeft);
    return box;
}

QDialog* MakeGuide(TMovePlate& window) {
    // A window of its own, closed with the steering window.
    auto* guide = new QDialog(&window, Qt::Window);
    guide->setObjectName(QString::fromLatin1(kGuideName));
    // Closing deletes the dialog, so the next F1 builds a fresh one and places it anew.
    guide->setAttribute(Qt::WA_DeleteOnClose);
    guide->setWindowTitle(QStringLiteral("Orvalis – Über das Modell"));
    // The window's face, a little larger for reading.
    guide->setFont(MakeFont(kGuideFont));
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    // The title as a line of its own, in a larger face.
    auto* title = new QLabel(QString::fromUtf8(kTitle));
    title->setObjectName(QStringLiteral("GuideTitle"));
    QFont large = MakeFont(kGuideFont);
    large.setPixelSize(kGuideFont.PixelHeight * 3 / 2);
    large.setBold(true);
    title->setFont(large);
    title->setContentsMargins(0, TopOvershoot(large), 0, BottomOvershoot(large));
    column->addWidget(title);
    column->addWidget(TextLabel(QString::fromUtf8(kRulesHtml)));
    for (const TScenario& s : Scenarios()) column->addWidget(ScenarioBox(window, s));
    column->addStretch();
    auto* scroller = new QScrollArea;
    scroller->setWidgetResizable(true);
    scroller->setWidget(page);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, guide, &QDialog::close);
    auto* outer = new QVBoxLayout(guide);
    outer->addWidget(scroller);
    outer->addWidget(buttons);
    // A label's first line lies at its top edge: room above it for the tallest letters.
    for (QLabel* label : page->findChildren<QLabel*>()) {
        // The title is not marked as rich text and already has margins for its larger font. The
        // loop must come after the page has joined the guide: before that, label->font() would not
        // yet be the font inherited from the guide.
        if (label->textFormat() != Qt::RichText) continue;
        const QFont font = label->font();
        label->setContentsMargins(0, TopOvershoot(font), 0, BottomOvershoot(font));
    }
    guide->resize(560, 640);
    return guide;
}

}  // namespace

// Gives null while no guide exists.
QDialog* ModelGuide(TMovePlate& window) {
    return window.findChild<QDialog*>(QString::fromLatin1(kGuideName), Qt::FindDirectChildrenOnly);
}

void ShowModelGuide(TMovePlate& window) {
    QDialog* guide = ModelGuide(window);
    if (!guide) {
        guide = MakeGuide(window);
        const QRect frame = window.frameGeometry();
        // QRect::right() is the last column inside: a frame at 100 with width 800 ends at 899, so
        // the guide starts at 900.
        QPoint at(frame.right() + 1, frame.top());
        // Inside the screen, beside the window where there is room, over it otherwise.
        if (const QScreen* screen = window.screen()) {
            const QRect avail = screen->availableGeometry();
            // On a screen from 0 to 1919, a guide 560 wide may start at 1360 at most, so a wish
            // for 1500 becomes 1360. The outer max wins if the guide is wider than the screen,
            // which keeps its left edge visible.
            at.setX(std::max(avail.left(), std::min(at.x(), avail.right() + 1 - guide->width())));
            // With 600 rows available from 0 and a guide 640 high, the limit of -40 is raised to
            // 0, and the next step cuts the height to 600.
            at.setY(std::max(avail.top(), std::min(at.y(), avail.bottom() + 1 - guide->height())));
            guide->resize(guide->width(), std::min(guide->height(), avail.height()));
        }
        guide->move(at);
    }
    guide->show();
    guide->raise();
    guide->activateWindow();
}

// To be called once for a window: a second shortcut on the same key would make F1 ambiguous, and
// activated would no longer be sent.
void InstallModelGuide(TMovePlate& window) {
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), &window);
    QObject::connect(f1, &QShortcut::activated, &window, [&window] { ShowModelGuide(window); });
}

void StartScenario(TMovePlate& window, const TScenario& s) {
    // A tempo at which the moments the text names can be watched.
    const auto* rate = std::find(std::begin(kTempoRates), std::end(kTempoRates), kScenarioTempoRate);
    window.SB_Tempo->SetPosition(int(rate - std::begin(kTempoRates)));
    window.SB_ProdKost->SetPosition(s.ProdKost);
    window.SB_FahrtKost->SetPosition(s.FahrtKost);
    window.SB_Skalen->SetPosition(s.Skalen);
    window.CB_moveMarkt->setChecked(s.Move);
    window.StartMarkets = kDefaultMarketCount;
    // Comes last, as it reads StartMarkets and the changes above still go to the run being left.
    // Restart also stores the seed in StartSeed, so "Neustart" afterwards repeats this
    // experiment's seed, and it keeps a pause as it was.
    window.Restart(s.Seed);
}

}  // namespace orvalis
