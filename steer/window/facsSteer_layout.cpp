// Loading the steering window's layout: the client area, every component as the
// layout table has it, the scroll bars' settings, the tab order, and the handlers.
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "steer/window/appevents.h"
#include "steer/window/controls.h"
#include "steer/window/facsSteer.h"
#include "steer/window/scrollbar.h"

namespace orvalis {

namespace {

QString FromUtf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Looks for the component by object name anywhere below root. One of the right name but another
// class counts as missing, while a class derived from T is accepted. Callers need no null check,
// as qFatal does not return.
template <class T>
T* Component(const QObject& root, const char* name) {
    T* c = root.findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("The layout has no component %s of the expected kind", name);
    return c;
}

// A component's font and text colour, as the layout names them.
void ApplyFont(QWidget& w, layout::TFontFrom font) {
    using namespace layout;
    switch (font) {
        // client_ has no parent while the components are made, so the window's font does not reach
        // them by inheritance then. The text colour goes with the font: a widget whose font
        // already matches keeps the colour it has.
        case TFontFrom::Window:
            // Inherited, unless the parent carries the strip font.
            if (w.font() != MakeFont(kWindowFont)) {
                w.setFont(MakeFont(kWindowFont));
                SetTextColor(w, kWindowFont.Color);
            }
            break;
        case TFontFrom::Strip:
            w.setFont(MakeFont(kStripFont));
            SetTextColor(w, kStripFont.Color);
            break;
        case TFontFrom::StripCaption:
            w.setFont(MakeFont(kStripFont));
            SetTextColor(w, kStripCaptionColor);
            break;
    }
}

void ApplyColor(QWidget& w, layout::TColorFrom from, TColor color) {
    switch (from) {
        case layout::TColorFrom::Own:
            if (auto* panel = qobject_cast<TPanel*>(&w)) panel->SetColor(color);
            else SetControlColor(w, color);
            break;
        case layout::TColorFrom::Parent: UseParentColor(w); break;
        case layout::TColorFrom::Face: break;
    }
}

}  // namespace

void TMovePlate::LoadLayout() {
    setObjectName(QString::fromLatin1(layout::kForm.Name));
    setWindowTitle(FromUtf8(layout::kForm.Caption));
    setFont(MakeFont(layout::kWindowFont));
    SetTextColor(*this, layout::kWindowFont.Color);
    // The order matters from here on. The lookups by name work once MakeComponents has put the
    // tree under the window, and BindWakers and BindRecord use members such as CB_moveMarkt, which
    // FindComponents sets.
    MakeClientArea();
    MakeComponents();
    FindComponents();
    SetUpScrollBars();
    SetTabOrder();
    // Handlers are bound last, so that loading the layout raises no event.
    BindHandlers();
    // Qt calls slots in the order they were connected, so Wake runs after a component's own
    // handler and sees what that handler changed; the logging from BindRecord comes after both.
    BindWakers();
    BindRecord();
    SetColor(layout::kForm.Color);
    move(layout::kForm.Left, layout::kForm.Top);
    resize(layout::kForm.OuterWidth, layout::kForm.OuterHeight);
}

void TMovePlate::MakeClientArea() {
    // The client area scrolls inside the window when the window is smaller than its
    // contents, and a larger window shows more of the window's colour around it.
    scroller_ = new QScrollArea(this);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setFocusPolicy(Qt::NoFocus);
    // client_ grows with the viewport but not below the minimum size that MakeComponents gives it;
    // under that size the scroll bars appear.
    scroller_->setWidgetResizable(true);
    SetControlColor(*scroller_, clBtnFace);
    scroller_->setAutoFillBackground(false);
    client_ = new QWidget;
    client_->setAutoFillBackground(true);
}

void TMovePlate::MakeComponents() {
    using namespace layout;
    // The widgets made so far, by name, with the form's name standing for client_. A component
    // must follow its parent in the table, or parents.at throws std::out_of_range.
    std::map<std::string, QWidget*> parents{{kForm.Name, client_}};
    QSize extent;
    for (const TComponent& c : Components()) {
        if (c.Kind == TKind::ApplicationEvents) {
            // The events object hangs directly on the window and is not entered in parents, so no
            // component may name it as its parent.
            auto* events = new TApplicationEvents(this);
            events->setObjectName(QString::fromLatin1(c.Name));
            continue;
        }
        QWidget* parent = parents.at(c.Parent);
        QWidget* w = MakeComponent(c, parent);
        // Positions are relative to the parent, so just the components lying directly on client_
        // decide the extent. With one at Left 10, Width 200 and another at Left 150, Width 100,
        // the right edges are 210 and 250, and the extent becomes 250 wide.
        if (parent == client_) extent = extent.expandedTo(QSize(c.Left + c.Width, c.Top + c.Height));
        parents[c.Name] = w;
    }
    client_->setMinimumSize(extent);
    // From here the scroller owns client_, and the components are descendants of the window, which
    // the later lookups by name depend on.
    scroller_->setWidget(client_);
}

QWidget* TMovePlate::MakeComponent(const layout::TComponent& c, QWidget* parent) {
    using layout::TKind;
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
        case TKind::Button: w = new TButton(FromUtf8(c.Text), parent); break;
        case TKind::ApplicationEvents: qFatal("The application's events are no widget");
    }
    w->setObjectName(QString::fromLatin1(c.Name));
    if (auto* image = qobject_cast<TImageControl*>(w))
        image->SetBounds(c.Left, c.Top, c.Width, c.Height);
    else
        w->setGeometry(c.Left, c.Top, c.Width, c.Height);
    ApplyFont(*w, c.Font);
    ApplyColor(*w, c.ColorFrom, c.Color);
    // Labels size themselves to their text once their font is set.
    if (auto* label = qobject_cast<TLabel*>(w)) label->SetCaption(FromUtf8(c.Text));
    return w;
}

// A component renamed, removed or changed in kind in the layout table ends the program here, at
// the start, instead of leaving a null pointer for a handler to meet.
void TMovePlate::FindComponents() {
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
    GroupBoxAblauf = Component<TGroupBox>(*this, "GroupBoxAblauf");
    LabelTempo = Component<TLabel>(*this, "LabelTempo");
    Lbl_Tempo = Component<TLabel>(*this, "Lbl_Tempo");
    SB_Tempo = Component<TScrollBar>(*this, "SB_Tempo");
    LabelBilder = Component<TLabel>(*this, "LabelBilder");
    Lbl_Bilder = Component<TLabel>(*this, "Lbl_Bilder");
    ButtonSchritt = Component<TButton>(*this, "ButtonSchritt");
    ButtonNeustart = Component<TButton>(*this, "ButtonNeustart");
    ButtonBildSpeichern = Component<TButton>(*this, "ButtonBildSpeichern");
    ButtonAuswertung = Component<TButton>(*this, "ButtonAuswertung");
    ButtonVollbild = Component<TButton>(*this, "ButtonVollbild");
}

void TMovePlate::SetUpScrollBars() {
    using namespace layout;
    auto setUp = [this](const TScrollBarSettings& s, int pageSize) {
        // The start positions are set before the window connects to valueChanged, so they run no
        // handler and are not logged.
        TScrollBar* bar = Component<TScrollBar>(*this, s.Name);
        bar->SetSmallChange(kScrollSmallChange);
        bar->SetLargeChange(s.LargeChange);
        bar->SetPageSize(pageSize);
        bar->SetParams(s.Start, s.Min, s.Max);
    };
    for (const TScrollBarSettings& s : ScrollBars()) setUp(s, kScrollPageSize);
    setUp(TempoBar(), kTempoBarPageSize);
}

void TMovePlate::SetTabOrder() {
    // Depth first through the layout, each parent's components in their tab order;
    // the controls that take the focus, in the order met, form the tab chain.
    using namespace layout;
    std::vector<QWidget*> chain;
    // A lambda cannot name itself, so it gets itself as an argument to recurse. With B (order 0)
    // holding C and D, and A (order 1) beside B, the visit runs B, C, D, A.
    auto visit = [&](auto&& self, const std::string& parent) -> void {
        std::vector<const TComponent*> children;
        // An entry marked kNoTab drops out together with whatever it contains. The others must be
        // widgets, since the lookup below asks for a QWidget.
        for (const TComponent& c : Components())
            if (c.Parent == parent && c.TabOrder != kNoTab) children.push_back(&c);
        std::stable_sort(children.begin(), children.end(),
                         [](const TComponent* a, const TComponent* b) { return a->TabOrder < b->TabOrder; });
        for (const TComponent* c : children) {
            QWidget* w = Component<QWidget>(*this, c->Name);
            // A container that takes no Tab focus is no link of the chain, yet its children are
            // still visited.
            if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
            self(self, c->Name);
        }
    };
    visit(visit, kForm.Name);
    // Qt wants the pairs linked from front to back: a to b, then b to c. A chain of none or one is
    // left alone.
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    // When the window is first activated, the first control in tab order has the focus.
    if (!chain.empty()) chain.front()->setFocus(Qt::OtherFocusReason);
}

// An entry without an event has a null Event. One with an event needs a handler name too, as
// BindHandler makes a std::string of it.
void TMovePlate::BindHandlers() {
    for (const layout::TComponent& c : layout::Components())
        if (c.Event) BindHandler(Component<QObject>(*this, c.Name), c.Event, c.Handler);
}

void TMovePlate::BindHandler(QObject* component, const char* event, const char* handler) {
    const std::string e = event;
    const std::string h = handler;
    if (e == "OnIdle" && h == "ApplicationEvents1Idle") {
        // The cast checks nothing at run time, so the layout may give this event and handler to a
        // TApplicationEvents entry only. OnException is bound along with it, without being named
        // by the entry.
        auto* events = static_cast<TApplicationEvents*>(component);
        events->OnIdle = [this](QObject* sender, bool& done) { ApplicationEvents1Idle(sender, done); };
        events->OnException = [this](QObject*, const QString& message) { ReportException(message); };
        return;
    }
    using THandler = void (TMovePlate::*)(QObject*);
    // Built once, on the first call; it holds member pointers and no window. A handler newly named
    // in the layout must be added here, or the program ends at the check below.
    static const std::map<std::string, THandler> handlers{
        {"ButtonPauseClick", &TMovePlate::ButtonPauseClick},
        {"SB_ProdKostChange", &TMovePlate::SB_ProdKostChange},
        {"SB_FahrtKostChange", &TMovePlate::SB_FahrtKostChange},
        {"SB_SkalenChange", &TMovePlate::SB_SkalenChange},
        {"SB_TempoChange", &TMovePlate::SB_TempoChange},
        {"ButtonSchrittClick", &TMovePlate::ButtonSchrittClick},
        {"ButtonNeustartClick", &TMovePlate::ButtonNeustartClick},
        {"ButtonBildSpeichernClick", &TMovePlate::ButtonBildSpeichernClick},
        {"ButtonAuswertungClick", &TMovePlate::ButtonAuswertungClick},
        {"ButtonVollbildClick", &TMovePlate::ButtonVollbildClick},
    };
    const auto found = handlers.find(h);
    if (found == handlers.end()) qFatal("The layout names an unknown handler %s", handler);
    const THandler fn = found->second;
    BindEvent(component, event, [this, fn](QObject* sender) { (this->*fn)(sender); });
}

void TMovePlate::BindEvent(QObject* component, const char* event, std::function<void(QObject*)> handler) {
    const std::string e = event;
    // An exception must not leave a slot and travel through Qt's event loop, so it ends here and
    // is reported. With the window as context, the connection goes away when the window does.
    auto guarded = [this, component, handler = std::move(handler)] {
        try {
            handler(component);
        } catch (...) {
            ReportException(CurrentExceptionText());
        }
    };
    // valueChanged comes for a real change of value, not when a bar is set to where it already
    // stands. It comes for the program's changes too, so LoadState runs the same handlers as the
    // user's hand.
    if (auto* bar = qobject_cast<TScrollBar*>(component); bar && e == "OnChange")
        connect(bar, &QAbstractSlider::valueChanged, this, guarded);
    else if (auto* button = qobject_cast<QPushButton*>(component); button && e == "OnClick")
        connect(button, &QPushButton::clicked, this, guarded);
    else
        qFatal("%s has no event %s", qPrintable(component->objectName()), event);
}

// The tempo bar is covered as well. The scroll area's own bars are plain QScrollBars, which
// findChildren passes over, so scrolling the window wakes nothing.
void TMovePlate::BindWakers() {
    // Whatever the user changes ends a rest; the handlers themselves stay as they are.
    for (TScrollBar* bar : findChildren<TScrollBar*>())
        connect(bar, &QAbstractSlider::valueChanged, this, [this] { Wake(); });
    connect(CB_moveMarkt, &QCheckBox::toggled, this, [this] { Wake(); });
    connect(ButtonPause, &QPushButton::clicked, this, [this] { Wake(); });
}

// What is logged is the raw bar position, not the value derived from it. LogChange drops a change
// that comes before run_ exists.
void TMovePlate::BindRecord() {
    // Every change of a control between frames goes into the run's log, for the frame
    // it acts on.
    const std::pair<TScrollBar*, TRunControl> bars[] = {
        {SB_ProdKost, TRunControl::ProdKost}, {SB_FahrtKost, TRunControl::FahrtKost}, {SB_Skalen, TRunControl::Skalen}};
    for (const auto& [bar, control] : bars)
        connect(bar, &QAbstractSlider::valueChanged, this,
                [this, control = control](int value) { LogChange(control, value); });
    // toggled also comes when the program sets the box, as LoadState does; clicked would miss
    // that.
    connect(CB_moveMarkt, &QCheckBox::toggled, this,
            [this](bool ticked) { LogChange(TRunControl::Move, ticked ? 1 : 0); });
}

}  // namespace orvalis
