/*
 * Gives each parameter's three widgets the same German tooltip: the texts stand as constants, a
 * local table pairs each with its widgets, and one loop sets them.
 */
#include "steer/window/tooltips.h"

#include <QString>
#include <QWidget>

#include "steer/window/controls.h"
#include "steer/window/facsSteer.h"
#include "steer/window/scrollbar.h"

namespace orvalis {

namespace {

constexpr const char* kProdKostTip =
    "Produktionskosten: der Preis eines Marktes mit einem Kunden.\n"
    "Preis = Produktionskosten × Kunden^(1 − Skalenertrag)";
constexpr const char* kFahrtKostTip =
    "Fahrtkosten je Bildpunkt Entfernung.\n"
    "Jede Zelle kauft beim Markt mit dem kleinsten Preis + Fahrtkosten × Entfernung.";
// With costs of 10 and 100 customers, an exponent of 1.5 gives 10 × 100^(-0.5) = 1, and 0.5 gives
// 10 × 100^0.5 = 100.
constexpr const char* kSkalenTip =
    "Skalenertrag: der Exponent der Preisregel.\n"
    "Über 1 werden große Märkte billiger, unter 1 teurer; bei 1 kostet jeder Markt\n"
    "die Produktionskosten, wie viele Kunden er auch hat.";

}  // namespace

void SetParameterToolTips(TMovePlate& w) {
    const struct {
        const char* tip;
        std::initializer_list<QWidget*> widgets;
    } parameters[] = {
        {kProdKostTip, {w.Label4, w.Lbl_ProdKost, w.SB_ProdKost}},
        {kFahrtKostTip, {w.Label9, w.Lbl_FahrtKost, w.SB_FahrtKost}},
        {kSkalenTip, {w.Label12, w.Lbl_Skalen, w.SB_Skalen}},
    };
    // The texts hold umlauts and signs such as × and −, so they are decoded as UTF-8.
    for (const auto& p : parameters)
        for (QWidget* widget : p.widgets) widget->setToolTip(QString::fromUtf8(p.tip));
}

}  // namespace orvalis
