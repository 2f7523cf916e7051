#include "steer/window/looks.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>

#ifndef ORVALIS_TAHOMA_FILE
#define ORVALIS_TAHOMA_FILE "/usr/share/wine/fonts/tahoma.ttf"
#endif

namespace orvalis {

namespace {

bool looksApplied = false;
bool tahomaAvailable = false;

// The classic 3-D colours: a grey face, white light edges, grey and black shadows,
// black text. Everything else (the window background, text fields, tooltips,
// selections) stays as the user's palette has it.
QPalette ClassicPalette(QPalette p) {
    const QColor face(192, 192, 192);
    const QColor light(255, 255, 255);
    const QColor shadow(128, 128, 128);
    const QColor darkShadow(0, 0, 0);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Window, face);
        p.setColor(g, QPalette::Button, face);
        p.setColor(g, QPalette::Light, light);
        p.setColor(g, QPalette::Midlight, face);
        p.setColor(g, QPalette::Mid, shadow);
        p.setColor(g, QPalette::Dark, shadow);
        p.setColor(g, QPalette::Shadow, darkShadow);
        const QColor text = g == QPalette::Disabled ? shadow : QColor(0, 0, 0);
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::ButtonText, text);
    }
    return p;
}

// The "Windows" style with the classic gap between a check box and its text.
class TClassicStyle : public QProxyStyle {
public:
    TClassicStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_CheckBoxLabelSpacing) return 4;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    // A group box's title lies at its top edge: everything moves down by what the
    // title's letters reach above the ascent, so that they stay whole.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        QRect r = QProxyStyle::subControlRect(control, option, sub, widget);
        if (control != CC_GroupBox || !widget) return r;
        const int down = TopOvershoot(widget->font());
        if (sub == SC_GroupBoxLabel || sub == SC_GroupBoxCheckBox) r.translate(0, down);
        if (sub == SC_GroupBoxFrame || sub == SC_GroupBoxContents) r.setTop(r.top() + down);
        return r;
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_GroupBox && widget) s.rheight() += TopOvershoot(widget->font());
        return s;
    }
};

// Letters that reach highest and lowest in a Latin font.
const QString kTallest = QStringLiteral("ÄÖÜÂÉÅ");
const QString kLowest = QStringLiteral("gjpqyÇ");

}  // namespace

QColor ToQColor(TColor c) {
    if (IsSystemColor(c)) {
        const QPalette p = QApplication::palette();
        switch (c) {
            case clWindowText: return p.color(QPalette::Active, QPalette::WindowText);
            case clWindow: return p.color(QPalette::Active, QPalette::Base);
            case clInfoText: return p.color(QPalette::Active, QPalette::ToolTipText);
            case clBtnFace: return p.color(QPalette::Active, QPalette::Button);
            default: return QColor(0, 0, 0);
        }
    }
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor ToTColor(const QColor& c) {
    return RGB(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
}

void UseClassicLooks() {
    if (looksApplied) return;
    looksApplied = true;
    // The user's palette before the style replaces it: its system colours stay.
    const QPalette user = QApplication::palette();
    QApplication::setStyle(new TClassicStyle);
    QApplication::setPalette(ClassicPalette(user));

    tahomaAvailable = QFontDatabase::families().contains(QStringLiteral("Tahoma"));
    if (!tahomaAvailable) {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(ORVALIS_TAHOMA_FILE));
        tahomaAvailable = id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Tahoma"));
    }
}

void UseClassicColors(QWidget& control) {
    const QPalette app = QApplication::palette();
    QPalette own = control.palette();
    // Every role set explicitly: a role the control leaves unset would follow its parent.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (int r = 0; r < QPalette::NColorRoles; ++r)
            if (QPalette::ColorRole(r) != QPalette::NoRole)
                own.setBrush(g, QPalette::ColorRole(r), app.brush(g, QPalette::ColorRole(r)));
    control.setPalette(own);
}

bool TahomaAvailable() { return tahomaAvailable; }

QFont MakeFont(const TLayoutFont& font) {
    QFont f;
    const QString name = QString::fromUtf8(font.Name);
    f.setFamilies(TahomaAvailable() || name != QStringLiteral("Tahoma") ? QStringList{name}
                                                                         : QStringList{QStringLiteral("sans-serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(font.PixelHeight);
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

int Baseline(const QFont& font) {
    const QFontMetrics fm(font);
    return std::max(fm.ascent(), font.pixelSize());
}

int LineHeight(const QFont& font) { return Baseline(font) + QFontMetrics(font).descent(); }

int TopOvershoot(const QFont& font) {
    const QFontMetrics fm(font);
    return std::max(0, -fm.tightBoundingRect(kTallest).top() - fm.ascent());
}

int BottomOvershoot(const QFont& font) {
    const QFontMetrics fm(font);
    return std::max(0, fm.tightBoundingRect(kLowest).bottom() + 1 - fm.descent());
}

}  // namespace orvalis
