#include "steer/window/facsSteer.h"

#include <QCheckBox>
#include <QEvent>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QResizeEvent>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/rtl.h"
#include "steer/window/appevents.h"
#include "steer/window/controls.h"
#include "steer/window/layout.h"
#include "steer/window/scrollbar.h"

namespace orvalis {

TMovePlate* MovePlate = nullptr;

namespace {

QString FromUtf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// A real in the general format with the user's decimal separator.
QString LocalFloatText(long double value) {
    return QString::fromStdString(FloatToStr(value, '.')).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

template <class T>
T* Component(const QObject& root, const char* name) {
    T* c = root.findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("The layout has no component %s of the expected kind", name);
    return c;
}

}  // namespace

// What the world reads of the window, and the setup steps of its own that the window
// does at their place in the world's setup.
class TMovePlate::TWindowSteering final : public TSteering {
public:
    explicit TWindowSteering(TMovePlate& window) : w_(window) {}

    int ProdKostPosition() const override { return w_.SB_ProdKost->Position(); }
    int FahrtKostPosition() const override { return w_.SB_FahrtKost->Position(); }
    int SkalenPosition() const override { return w_.SB_Skalen->Position(); }
    bool MoveMarktChecked() const override { return w_.CB_moveMarkt->checkState() == Qt::Checked; }
    TImage& ImagePaint() override { return w_.ImagePaint->Picture(); }

    void SetupColours() override {
        MovePlate->SetColor(clBlack);
        MovePlate->Panel2->SetColor(clInfoText);
    }
    void SetupParameterLabels() override {
        w_.Lbl_ProdKost->SetCaption(w_.ProdKostText());
        w_.Lbl_FahrtKost->SetCaption(w_.FahrtKostText());
        w_.Lbl_Skalen->SetCaption(w_.SkalenText());
    }
    void ShowMarketCount(int count) override { w_.Label2->SetCaption(QString::fromStdString(IntToStr(count))); }

private:
    TMovePlate& w_;
};

TMovePlate::TMovePlate() : steering_(std::make_unique<TWindowSteering>(*this)), world_(*steering_) {
    MovePlate = this;
    UseClassicLooks();
    LoadLayout();
    FormCreate(this);
}

TMovePlate::~TMovePlate() {
    ApplicationEvents1->OnIdle = nullptr;
    FormDestroy(this);
    if (MovePlate == this) MovePlate = nullptr;
}

void TMovePlate::LoadLayout() {
    using namespace layout;
    setObjectName(QString::fromLatin1(kForm.Name));
    setWindowTitle(FromUtf8(kForm.Caption));
    setFont(MakeFont(kWindowFont));
    SetTextColor(*this, kWindowFont.Color);

    // The client area scrolls inside the window when the window is smaller than its
    // contents, and a larger window shows more of the window's colour around it.
    scroller_ = new QScrollArea(this);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setFocusPolicy(Qt::NoFocus);
    scroller_->setWidgetResizable(true);
    SetControlColor(*scroller_, clBtnFace);
    scroller_->setAutoFillBackground(false);
    client_ = new QWidget;
    client_->setAutoFillBackground(true);

    const QFont stripFont = MakeFont(kStripFont);
    std::map<std::string, QWidget*> parents{{kForm.Name, client_}};
    QSize extent;
    for (const TComponent& c : Components()) {
        if (c.Kind == TKind::ApplicationEvents) {
            auto* events = new TApplicationEvents(this);
            events->setObjectName(QString::fromLatin1(c.Name));
            continue;
        }
        QWidget* parent = parents.at(c.Parent);
        QWidget* w = nullptr;
        switch (c.Kind) {
            case TKind::Panel: {
                auto* panel = new TPanel(parent);
                panel->SetCaption(FromUtf8(c.Text));
                w = panel;
                break;
            }
            case TKind::Image: w = new TImageControl(parent); break;
            case TKind::Label: w = new TLabel(parent); break;
            case TKind::GroupBox: {
                auto* box = new TGroupBox(parent);
                box->SetCaption(FromUtf8(c.Text));
                w = box;
                break;
            }
            case TKind::ScrollBar: w = new TScrollBar(parent); break;
            case TKind::CheckBox: w = new QCheckBox(FromUtf8(c.Text), parent); break;
            case TKind::Button: {
                auto* button = new QPushButton(FromUtf8(c.Text), parent);
                button->setAutoDefault(false);
                w = button;
                break;
            }
            case TKind::ApplicationEvents: break;
        }
        w->setObjectName(QString::fromLatin1(c.Name));
        if (auto* image = qobject_cast<TImageControl*>(w))
            image->SetBounds(c.Left, c.Top, c.Width, c.Height);
        else
            w->setGeometry(c.Left, c.Top, c.Width, c.Height);
        switch (c.Font) {
            case TFontFrom::Window: break;
            case TFontFrom::Strip:
                w->setFont(stripFont);
                SetTextColor(*w, kStripFont.Color);
                break;
            case TFontFrom::StripCaption:
                w->setFont(stripFont);
                SetTextColor(*w, kStripCaptionColor);
                break;
        }
        switch (c.ColorFrom) {
            case TColorFrom::Own:
                if (auto* panel = qobject_cast<TPanel*>(w)) panel->SetColor(c.Color);
                else SetControlColor(*w, c.Color);
                break;
            case TColorFrom::Parent: UseParentColor(*w); break;
            case TColorFrom::Face: break;
        }
        // Labels size themselves to their text once their font is set.
        if (auto* label = qobject_cast<TLabel*>(w)) label->SetCaption(FromUtf8(c.Text));
        if (parent == client_) extent = extent.expandedTo(QSize(c.Left + c.Width, c.Top + c.Height));
        parents[c.Name] = w;
    }
    client_->setMinimumSize(extent);
    scroller_->setWidget(client_);

    ApplicationEvents1 = Component<TApplicationEvents>(*this, "ApplicationEvents1");
    Panel1 = Component<TPanel>(*this, "Panel1");
    ImagePaint = Component<TImageControl>(*this, "ImagePaint");
    Panel2 = Component<TPanel>(*this, "Panel2");
    GroupBox3 = Component<TGroupBox>(*this, "GroupBox3");
    Label4 = Component<TLabel>(*this, "Label4");
    Lbl_ProdKost = Component<TLabel>(*this, "Lbl_ProdKost");
    Label9 = Component<TLabel>(*this, "Label9");
    Lbl_FahrtKost = Component<TLabel>(*this, "Lbl_FahrtKost");
    Label12 = Component<TLabel>(*this, "Label12");
    Lbl_Skalen = Component<TLabel>(*this, "Lbl_Skalen");
    SB_ProdKost = Component<TScrollBar>(*this, "SB_ProdKost");
    SB_FahrtKost = Component<TScrollBar>(*this, "SB_FahrtKost");
    SB_Skalen = Component<TScrollBar>(*this, "SB_Skalen");
    Label1 = Component<TLabel>(*this, "Label1");
    Label2 = Component<TLabel>(*this, "Label2");
    CB_moveMarkt = Component<QCheckBox>(*this, "CB_moveMarkt");
    ButtonPause = Component<QPushButton>(*this, "ButtonPause");

    for (const TScrollBarSettings& s : ScrollBars()) {
        TScrollBar* bar = Component<TScrollBar>(*this, s.Name);
        bar->SetSmallChange(kScrollSmallChange);
        bar->SetLargeChange(s.LargeChange);
        bar->SetPageSize(kScrollPageSize);
        bar->SetParams(s.Start, s.Min, s.Max);
    }
    SetTabOrder();
    // Handlers are bound last, so that loading the layout raises no event.
    for (const TComponent& c : Components())
        if (c.Event) BindHandler(Component<QObject>(*this, c.Name), c.Event, c.Handler);

    SetColor(kForm.Color);
    move(kForm.Left, kForm.Top);
    resize(kForm.OuterWidth, kForm.OuterHeight);
}

void TMovePlate::BindHandler(QObject* component, const char* event, const char* handler) {
    const std::string e = event;
    const std::string h = handler;
    if (e == "OnIdle" && h == "ApplicationEvents1Idle") {
        static_cast<TApplicationEvents*>(component)->OnIdle = [this](QObject* sender, bool& done) {
            ApplicationEvents1Idle(sender, done);
        };
        return;
    }
    using THandler = void (TMovePlate::*)(QObject*);
    static const std::map<std::string, THandler> handlers{
        {"ButtonPauseClick", &TMovePlate::ButtonPauseClick},
        {"SB_ProdKostChange", &TMovePlate::SB_ProdKostChange},
        {"SB_FahrtKostChange", &TMovePlate::SB_FahrtKostChange},
        {"SB_SkalenChange", &TMovePlate::SB_SkalenChange},
    };
    const auto found = handlers.find(h);
    if (found == handlers.end()) qFatal("The layout names an unknown handler %s", handler);
    const THandler fn = found->second;
    if (auto* bar = qobject_cast<TScrollBar*>(component); bar && e == "OnChange") {
        connect(bar, &QAbstractSlider::valueChanged, this, [this, fn, bar] { (this->*fn)(bar); });
    } else if (auto* button = qobject_cast<QPushButton*>(component); button && e == "OnClick") {
        connect(button, &QPushButton::clicked, this, [this, fn, button] { (this->*fn)(button); });
    } else {
        qFatal("The layout binds %s to %s, which has no such event", handler, event);
    }
}

void TMovePlate::SetTabOrder() {
    // Depth first through the layout, each parent's components in their tab order;
    // the controls that take the focus, in the order met, form the tab chain.
    using namespace layout;
    std::vector<QWidget*> chain;
    auto visit = [&](auto&& self, const std::string& parent) -> void {
        std::vector<const TComponent*> children;
        for (const TComponent& c : Components())
            if (c.Parent == parent && c.TabOrder != kNoTab) children.push_back(&c);
        std::stable_sort(children.begin(), children.end(),
                         [](const TComponent* a, const TComponent* b) { return a->TabOrder < b->TabOrder; });
        for (const TComponent* c : children) {
            QWidget* w = Component<QWidget>(*this, c->Name);
            if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
            self(self, c->Name);
        }
    };
    visit(visit, kForm.Name);
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    // When the window is first activated, the first control in tab order has the focus.
    if (!chain.empty()) chain.front()->setFocus(Qt::OtherFocusReason);
}

void TMovePlate::SetColor(TColor color) {
    color_ = color;
    // The window's own scroll bars keep the face colour; the area they scroll over
    // and everything in it that has no colour of its own take the window's.
    for (QWidget* w : {static_cast<QWidget*>(this), scroller_->viewport(), client_}) SetControlColor(*w, color);
}

QString TMovePlate::ProdKostText() const {
    return QString::fromStdString(IntToStr(ProdKostOf(SB_ProdKost->Position())));
}

QString TMovePlate::FahrtKostText() const { return LocalFloatText(FahrtKostOf(SB_FahrtKost->Position())); }

QString TMovePlate::SkalenText() const { return LocalFloatText(SkalenertragOf(SB_Skalen->Position())); }

void TMovePlate::FormCreate(QObject*) { world_.FormCreate(); }

void TMovePlate::FormDestroy(QObject*) { world_.FormDestroy(); }

void TMovePlate::ApplicationEvents1Idle(QObject*, bool& Done) {
    world_.ApplicationEvents1Idle(Done);
    if (!Done) ++framesRun_;
}

void TMovePlate::ButtonPauseClick(QObject*) {
    world_.Paused = world_.Paused ^ 1;
    if (MovePlate->Color() == clRed)
        MovePlate->SetColor(clBlack);
    else
        MovePlate->SetColor(clRed);
}

void TMovePlate::SB_ProdKostChange(QObject*) { Lbl_ProdKost->SetCaption(ProdKostText()); }

void TMovePlate::SB_FahrtKostChange(QObject*) { Lbl_FahrtKost->SetCaption(FahrtKostText()); }

void TMovePlate::SB_SkalenChange(QObject*) { Lbl_Skalen->SetCaption(SkalenText()); }

void TMovePlate::resizeEvent(QResizeEvent* event) {
    scroller_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool TMovePlate::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize: FitOuterSize(); break;
        default: break;
    }
    return handled;
}

void TMovePlate::FitOuterSize() {
    // The frame a window manager draws is known only once it has taken the window;
    // then the client area is sized so that the outer size is the layout's.
    if (outerSizeFitted_ || !isWindow() || !isVisible()) return;
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    if (outer.size() == inner.size()) return;
    outerSizeFitted_ = true;
    resize(layout::kForm.OuterWidth - (outer.width() - inner.width()),
           layout::kForm.OuterHeight - (outer.height() - inner.height()));
}

}  // namespace orvalis
