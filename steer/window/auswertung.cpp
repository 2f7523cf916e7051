/*
 * Builds and runs the evaluation window beside the steering window: chart, figures, start values,
 * market table and log, with saving, loading and recording. The plate owns the world and its
 * record; Refresh reads both and passes the values to the widgets, starting afresh when the
 * record's generation changes. Input goes the other way, through StartChanged, Restart and
 * LoadState. The constructor hooks this window into the plate's picture, and the destructor must
 * undo that. File work goes through replaceable dialog functions, and a recording takes its
 * pictures from the plate's PictureShown callback for as long as recording_ is set.
 */
#include "steer/window/auswertung.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/arithmetic.h"
#include <algorithm>

#include "steer/readout.h"
#include "steer/window/controls.h"
#include "steer/window/evalchart.h"
#include "steer/window/facsSteer.h"
#include "steer/window/guide.h"
#include "steer/window/layout.h"
#include "steer/window/looks.h"
#include "steer/window/messages.h"
#include "steer/window/scrollbar.h"
#include "steer/window/vollbild.h"
#include "steer/state.h"
#include "steer/tempo.h"
#include "steer/outputs/gif_recording.h"
#include "steer/outputs/record_outputs.h"
#include "steer/outputs/state_input.h"
#include "steer/outputs/svg_chart.h"
#include "files/input_file.h"

namespace orvalis {

namespace {

// Where the window goes, beside the steering window, and its first size.
constexpr int kLeft = 800, kTop = 0, kWidth = 620, kHeight = 860;

QColor QtColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The market table's columns: swatch, number, place, step, customers, share, price.
constexpr int kTableColumns = 9;
// The rows the table shows at least, and at most without a scroll bar of its own.
constexpr int kTableRowsMin = 5, kTableRowsMax = 12;

// The market table takes the height of its rows, up to kTableRowsMax of them, and
// keeps at least kTableRowsMin.
class TMarketTable : public QTableWidget {
public:
    explicit TMarketTable(QWidget* parent) : QTableWidget(parent) {}
    // The row count is clamped, so 3 markets still get the height of 5 rows, 8 get 8, and 20 get
    // 12 and scroll. The hint changes with the row count, so RefreshTable must call updateGeometry
    // after changing it.
    QSize sizeHint() const override {
        return {QTableWidget::sizeHint().width(), HeightFor(std::clamp(rowCount(), kTableRowsMin, kTableRowsMax))};
    }
    QSize minimumSizeHint() const override {
        return {QTableWidget::minimumSizeHint().width(), HeightFor(kTableRowsMin)};
    }

private:
    // Adds the header, the rows at their default height and the frame at top and bottom.
    // MakeTableGroup sets the row height to the font's height plus 4, so with a 16 pixel font 5
    // rows take 100 pixels besides header and frame.
    int HeightFor(int rows) const {
        return horizontalHeader()->sizeHint().height() + rows * verticalHeader()->defaultSectionSize() + 2 * frameWidth();
    }
};

// Why a market stands off the field.
QString OffFieldTip(const TWorld& w, const TMarketRow& row) {
    return QStringLiteral("Markt %1 steht außerhalb des Feldes (%2 … %3 × %4 … %5): er ist mit seinem letzten "
                          "Schritt über den Rand gegangen und kommt mit dem nächsten auf der anderen Seite "
                          "herein. Bis dahin kaufen bei ihm die Zellen, denen er trotz des weiten Wegs am "
                          "billigsten ist.")
        .arg(row.Number)
        .arg(w.BoundLeft)
        .arg(w.BoundRight)
        .arg(w.BoundTop)
        .arg(w.BoundBottom);
}

// The dash stands until the first refresh puts a value in its place. The text can be selected with
// the mouse, so that a figure can be copied.
QLabel* Value(QWidget* parent) {
    auto* l = new QLabel(QStringLiteral("–"), parent);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

}  // namespace

// The decimal sign of the user's locale, a comma on a German system. It goes into the figures and
// the market table; the CSV and SVG files are made without it.
std::string TAuswertung::Separator() { return QLocale().decimalPoint().toStdString(); }

QString TAuswertung::Text(const std::string& s) { return QString::fromStdString(s); }

// Qt::Window makes this a window of its own although the plate is its parent. The five groups must
// exist before Arrange places them, and the row of buttons and the status line are added after it,
// below the groups.
TAuswertung::TAuswertung(TMovePlate& plate) : QWidget(&plate, Qt::Window), plate_(plate) {
    setObjectName(QStringLiteral("Auswertung"));
    setWindowTitle(QStringLiteral("Orvalis – Auswertung"));
    setFont(MakeFont(layout::kWindowFont));
    auto* column = new QVBoxLayout(this);
    column_ = column;
    column->setContentsMargins(6, 6, 6, 4);
    chartGroup_ = MakeChartGroup();
    monitorGroup_ = MakeMonitorGroup();
    startGroup_ = MakeStartGroup();
    tableGroup_ = MakeTableGroup();
    logGroup_ = MakeLogGroup();
    Arrange(false);
    MakeButtonRow();
    column->addLayout(ButtonRow);
    StatusLine = new QLabel(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setFrameShape(QFrame::Panel);
    StatusLine->setFrameShadow(QFrame::Sunken);
    StatusLine->setMinimumHeight(StatusLine->fontMetrics().height() + 6);
    StatusLine->setWordWrap(true);
    column->addWidget(StatusLine);

    // The dialogs and the message box are held as functions, so that whoever drives the window can
    // put others in their place. An empty path means the user cancelled; a function left empty
    // counts as cancelled too, and an empty ShowMessage drops the report.
    AskPath = [this](const QString& title, const QString& filter, const QString& proposed) {
        return QFileDialog::getSaveFileName(this, title, proposed, filter);
    };
    AskOpenPath = [this](const QString& title, const QString& filter, const QString& folder) {
        return QFileDialog::getOpenFileName(this, title, folder, filter);
    };
    ShowMessage = [this](const QString& title, const QString& text) { QMessageBox::critical(this, title, text); };

    // Beside the steering window, where the screen has room.
    QRect where(kLeft, kTop, kWidth, kHeight);
    if (const QScreen* screen = plate.screen()) {
        const QRect avail = screen->availableGeometry();
        // Moves the window left where it would pass the screen's right edge, but not beyond the
        // left one. On a screen from 0 to 1279 the first place would end at 1419, so the left edge
        // moves from 800 to 659. On a screen 500 pixels wide it stays at the screen's left edge.
        if (avail.right() < where.right()) where.moveLeft(std::max(avail.left(), avail.right() - kWidth));
        where.setHeight(std::min(kHeight, avail.height()));
    }
    setGeometry(where);

    // With mouse tracking on, the picture gets move events without a button held down, and the
    // event filter passes them to this window first. The two callbacks after it capture this
    // window, which is why the destructor has to clear them.
    plate_.ImagePaint->setMouseTracking(true);
    plate_.ImagePaint->installEventFilter(this);
    plate_.ImagePaint->PaintOver = [this](QPainter& p) { PaintOverPicture(p); };
    plate_.PictureShown = [this] { RecordPicture(); };
    // The window is not shown yet, so this call stops before the figures, the table and the chart;
    // those are filled by a Refresh while it is visible.
    Refresh();
}

TAuswertung::~TAuswertung() {
    // A recording not ended leaves no file behind.
    plate_.PictureShown = nullptr;
    // PaintOver, like PictureShown, captures this window's address. The picture belongs to the
    // plate and can go on painting afterwards, so a callback left in place would run on a
    // destroyed window.
    plate_.ImagePaint->PaintOver = nullptr;
    plate_.ImagePaint->removeEventFilter(this);
}

QWidget* TAuswertung::MakeChartGroup() {
    auto* box = new QGroupBox(QStringLiteral("Marktanteile"), this);
    auto* col = new QVBoxLayout(box);
    auto* choice = new QHBoxLayout;
    RB_Anteile = new QRadioButton(QStringLiteral("Anteile"), box);
    RB_Preise = new QRadioButton(QStringLiteral("Preise"), box);
    RB_Anteile->setChecked(true);
    // Radio buttons under one parent exclude each other, so without the two button groups choosing
    // "Preise" would also clear "alles". Each group keeps one choice of its own: what is drawn,
    // and over which span.
    auto* group = new QButtonGroup(box);
    group->addButton(RB_Anteile);
    group->addButton(RB_Preise);
    // One connection is enough for the pair, because this button toggles whichever of the two is
    // chosen. It is made after setChecked above, since RefreshChart writes to Chart, which is
    // created further down.
    connect(RB_Anteile, &QRadioButton::toggled, this, [this] { RefreshChart(); });
    choice->addWidget(RB_Anteile);
    choice->addWidget(RB_Preise);
    choice->addSpacing(24);
    RB_Alles = new QRadioButton(QStringLiteral("alles"), box);
    RB_Letzte = new QRadioButton(QStringLiteral("letzte %1").arg(TEvalChart::kRecentFrames), box);
    RB_Alles->setChecked(true);
    auto* span = new QButtonGroup(box);
    span->addButton(RB_Alles);
    span->addButton(RB_Letzte);
    choice->addWidget(RB_Alles);
    choice->addWidget(RB_Letzte);
    choice->addStretch();
    col->addLayout(choice);
    Chart = new TEvalChart(box);
    // Toggled comes with true when the recent span is chosen and with false when the other button
    // takes over, so this one connection sets both states.
    connect(RB_Letzte, &QRadioButton::toggled, this, [this](bool recent) { Chart->SetRecent(recent); });
    col->addWidget(Chart, 1);
    return box;
}

QWidget* TAuswertung::MakeMonitorGroup() {
    auto* box = new QGroupBox(QStringLiteral("Kennzahlen"), this);
    auto* form = new QFormLayout(box);
    form->setVerticalSpacing(2);
    form->addRow(QStringLiteral("Bild:"), Lbl_Bild = Value(box));
    form->addRow(QStringLiteral("aktive Märkte:"), Lbl_Aktiv = Value(box));
    form->addRow(QStringLiteral("größter Markt:"), Lbl_Groesster = Value(box));
    form->addRow(QStringLiteral("HHI:"), Lbl_Hhi = Value(box));
    form->addRow(QStringLiteral("mittlerer Preis:"), Lbl_Preis = Value(box));
    form->addRow(QStringLiteral("Zustand:"), Lbl_Zustand = Value(box));
    return box;
}

QWidget* TAuswertung::MakeStartGroup() {
    auto* box = new QGroupBox(QStringLiteral("Start"), this);
    auto* form = new QFormLayout(box);
    Ed_Startwert = new QLineEdit(QString::number(plate_.StartSeed), box);
    // Lets through one to ten digits, enough for the largest 32-bit seed, 4294967295, but also for
    // larger numbers such as 9999999999. StartChanged refuses those.
    Ed_Startwert->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{1,10}")), box));
    Ed_Startwert->setMaxLength(10);
    Sp_Maerkte = new QSpinBox(box);
    Sp_Maerkte->setRange(kMarketsMin, kMarketsMax);
    Sp_Maerkte->setValue(plate_.StartMarkets);
    ButtonNeustart = new TButton(QStringLiteral("Neustart"), box);
    Lbl_Lauf = Value(box);
    Lbl_Lauf->setObjectName(QStringLiteral("Lbl_Lauf"));
    Lbl_Lauf->setWordWrap(true);
    Lbl_Lauf->setToolTip(QStringLiteral("Woher die Welt kommt, die gerade läuft"));
    form->addRow(QStringLiteral("Startwert:"), Ed_Startwert);
    form->addRow(QStringLiteral("Märkte:"), Sp_Maerkte);
    form->addRow(QString(), ButtonNeustart);
    form->addRow(QStringLiteral("Lauf:"), Lbl_Lauf);
    // Each change of the text goes to the plate at once, so its start values are current even when
    // its own restart button is used.
    connect(Ed_Startwert, &QLineEdit::textChanged, this, [this] { StartChanged(); });
    // Puts the last accepted seed back into the field. Typing 5000000000 digit by digit sets the
    // seed to 5, 50 and so on up to 500000000; the tenth digit makes it too large, so the field
    // returns to 500000000. Leading zeros go the same way: 0007 becomes 7.
    connect(Ed_Startwert, &QLineEdit::editingFinished, this,
            [this] { Ed_Startwert->setText(QString::number(plate_.StartSeed)); });
    connect(Sp_Maerkte, &QSpinBox::valueChanged, this, [this] { StartChanged(); });
    connect(ButtonNeustart, &QPushButton::clicked, this, [this] { Restart(); });
    return box;
}

QWidget* TAuswertung::MakeTableGroup() {
    auto* box = new QGroupBox(QStringLiteral("Märkte"), this);
    auto* col = new QVBoxLayout(box);
    CB_Nummern = new QCheckBox(QStringLiteral("Nummern zeigen"), box);
    connect(CB_Nummern, &QCheckBox::toggled, this, [this] { plate_.ImagePaint->update(); });
    col->addWidget(CB_Nummern);
    Table = new TMarketTable(box);
    Table->setColumnCount(kTableColumns);
    Table->setHorizontalHeaderLabels({QString(), QStringLiteral("Markt"), QStringLiteral("x"), QStringLiteral("y"),
                                      QStringLiteral("Schritt x"), QStringLiteral("Schritt y"),
                                      QStringLiteral("Kunden"), QStringLiteral("Anteil"), QStringLiteral("Preis")});
    Table->horizontalHeaderItem(4)->setToolTip(QStringLiteral("Wie weit der Markt in jedem Bild nach rechts geht"));
    Table->horizontalHeaderItem(5)->setToolTip(QStringLiteral("Wie weit der Markt in jedem Bild nach unten geht"));
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 4);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    Table->setColumnWidth(0, 22);
    connect(Table, &QTableWidget::cellClicked, this, [this](int row, int) { Select(row); });
    // The arrow keys move the selection as a click does.
    connect(Table, &QTableWidget::currentCellChanged, this, [this](int row, int) {
        // Row -1 arrives when the table is emptied for another world. The comparison with
        // selected_ stops a second Select when RefreshTable marks the row that is already
        // selected.
        if (row >= 0 && row != selected_) Select(row);
    });
    // With the Maximum policy the size hint is the greatest height the table takes, so spare
    // height in the window goes to the chart and the log.
    Table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    col->addWidget(Table);
    return box;
}

QWidget* TAuswertung::MakeLogGroup() {
    auto* box = new QGroupBox(QStringLiteral("Änderungen seit dem Start"), this);
    auto* col = new QVBoxLayout(box);
    LogView = new QPlainTextEdit(box);
    LogView->setReadOnly(true);
    LogView->setMinimumHeight(3 * LogView->fontMetrics().height());
    col->addWidget(LogView, 1);
    auto* row = new QHBoxLayout;
    Ed_Befehl = new QLineEdit(box);
    Ed_Befehl->setReadOnly(true);
    ButtonBefehl = new TButton(QStringLiteral("Als Befehl kopieren"), box);
    connect(ButtonBefehl, &QPushButton::clicked, this, [this] { CopyCommand(); });
    row->addWidget(Ed_Befehl, 1);
    row->addWidget(ButtonBefehl);
    col->addLayout(row);
    auto* copy = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    connect(copy, &QShortcut::activated, this, [this] { CopyCommand(); });
    return box;
}

void TAuswertung::MakeButtonRow() {
    ButtonRow = new QHBoxLayout;
    ButtonVerlauf = new TButton(QStringLiteral("Verlauf speichern…"), this);
    ButtonDiagramm = new TButton(QStringLiteral("Diagramm speichern…"), this);
    connect(ButtonVerlauf, &QPushButton::clicked, this, [this] { SaveMetrics(); });
    connect(ButtonDiagramm, &QPushButton::clicked, this, [this] { SaveChart(); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this), &QShortcut::activated, this,
            [this] { SaveMetrics(); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this), &QShortcut::activated, this,
            [this] { SaveChart(); });
    ButtonModell = new TButton(QStringLiteral("Über das Modell"), this);
    connect(ButtonModell, &QPushButton::clicked, this, [this] { ShowModelGuide(plate_); });
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            [this] { ShowModelGuide(plate_); });
    ButtonZustandSpeichern = new TButton(QStringLiteral("Zustand speichern…"), this);
    ButtonZustandLaden = new TButton(QStringLiteral("Zustand laden…"), this);
    ButtonAufnahme = new TButton(QStringLiteral("Aufnahme…"), this);
    connect(ButtonZustandSpeichern, &QPushButton::clicked, this, [this] { SaveState(); });
    connect(ButtonZustandLaden, &QPushButton::clicked, this, [this] { LoadState(); });
    // The same button starts and ends a recording; ShowRecording changes its text to fit.
    connect(ButtonAufnahme, &QPushButton::clicked, this,
            [this] { Recording() ? StopRecording() : StartRecording(); });
    ButtonRow->addWidget(ButtonVerlauf);
    ButtonRow->addWidget(ButtonDiagramm);
    ButtonRow->addWidget(ButtonZustandSpeichern);
    ButtonRow->addWidget(ButtonZustandLaden);
    ButtonRow->addWidget(ButtonAufnahme);
    Lbl_Aufnahme = new QLabel(this);
    Lbl_Aufnahme->setObjectName(QStringLiteral("Lbl_Aufnahme"));
    QFont bold = Lbl_Aufnahme->font();
    bold.setBold(true);
    Lbl_Aufnahme->setFont(bold);
    Lbl_Aufnahme->setStyleSheet(QStringLiteral("color: #d00000"));
    Lbl_Aufnahme->hide();
    ButtonRow->addWidget(Lbl_Aufnahme);
    ButtonVollbild = new TButton(QStringLiteral("Vollbild"), this);
    ButtonVollbild->setToolTip(QStringLiteral("Das Fenster füllt den Bildschirm (F11); Esc kehrt zurück"));
    connect(ButtonVollbild, &QPushButton::clicked, this, [this] { ToggleVollbild(); });
    connect(new QShortcut(QKeySequence(Qt::Key_F11), this), &QShortcut::activated, this, [this] { ToggleVollbild(); });
    ButtonRow->addStretch();
    ButtonRow->addWidget(ButtonVollbild);
    ButtonRow->addWidget(ButtonModell);
}

// Places the five groups in one column or, when wide, in two. It runs from the constructor and
// again on each change to or from full screen. The constructor does not set body_ before the first
// call, so it must start out null.
void TAuswertung::Arrange(bool wide) {
    // The groups stay; only the layout that places them is made anew.
    delete body_;
    QBoxLayout* body = nullptr;
    if (!wide) {
        // One column: the chart above, the numbers, the table and the log below it.
        auto* col = new QVBoxLayout;
        col->addWidget(chartGroup_, 3);
        auto* middle = new QHBoxLayout;
        middle->addWidget(monitorGroup_, 1);
        middle->addWidget(startGroup_, 0);
        col->addLayout(middle);
        col->addWidget(tableGroup_, 0);
        col->addWidget(logGroup_, 1);
        body = col;
    } else {
        // The whole screen: chart and table at the left, the numbers, the start and
        // the log at the right, so that everything fits in the screen's height.
        auto* row = new QHBoxLayout;
        auto* left = new QVBoxLayout;
        left->addWidget(chartGroup_, 3);
        left->addWidget(tableGroup_, 0);
        auto* right = new QVBoxLayout;
        right->addWidget(monitorGroup_, 0);
        right->addWidget(startGroup_, 0);
        right->addWidget(logGroup_, 1);
        // The stretch factors give the left column about three fifths of the width and the right
        // one two fifths. Within the columns the chart and the log take the spare height.
        row->addLayout(left, 3);
        row->addLayout(right, 2);
        body = row;
    }
    body_ = body;
    // Index 0 keeps the groups above the buttons and the status line, also when a later call puts
    // a new layout in. Stretch 1 gives them the height that those two rows do not need.
    column_->insertLayout(0, body, 1);
    // The window's smallest size follows at once, before it is placed.
    column_->activate();
}

// Escape leaves the full screen, and outside it the key is handled as in any other widget. The
// event gets here only where the widget with the focus has not used it up.
void TAuswertung::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        ToggleVollbild();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TAuswertung::ToggleVollbild() {
    // Two columns before the screen's size is taken, one after it is left.
    const bool leaving = isFullScreen();
    if (!leaving) Arrange(true);
    ToggleFullScreen(*this);
    if (leaving) Arrange(false);
}

void TAuswertung::ShowStart() {
    // Without the blockers a changed seed text would run StartChanged, which also copies the spin
    // box into plate_.StartMarkets. After loading a state of 8 markets with 5 in the box, the 8
    // would be overwritten by 5 before the next line could show it.
    const QSignalBlocker seedBlocker(Ed_Startwert), marketsBlocker(Sp_Maerkte);
    Ed_Startwert->setText(QString::number(plate_.StartSeed));
    Sp_Maerkte->setValue(plate_.StartMarkets);
    const TRunLog& log = plate_.Record().Log();
    // A run with a state file is named by that file and the frame it was saved after, with the
    // full path in the tooltip; any other run by its seed. The values come from the log of the
    // running world, not from the fields, which may already hold the next start's.
    Lbl_Lauf->setText(log.StateFile().empty()
                          ? QStringLiteral("Startwert %1, %2 Märkte").arg(log.Seed()).arg(log.Markets())
                          : QStringLiteral("Zustand %1 nach Bild %2, %3 Märkte")
                                .arg(QFileInfo(Text(log.StateFile())).fileName())
                                .arg(log.StateFrame())
                                .arg(log.Markets()));
    Lbl_Lauf->setToolTip(log.StateFile().empty() ? QStringLiteral("Woher die Welt kommt, die gerade läuft")
                                                 : Text(log.StateFile()));
}

void TAuswertung::ShowCommand() {
    const QString command = Text(plate_.Record().Log().BatchCommand(plate_.Record().FramesRun()));
    Ed_Befehl->setText(command);
    // Shows the start of a command longer than the field; setText leaves the cursor at the end.
    Ed_Befehl->setCursorPosition(0);
}

void TAuswertung::Refresh() {
    const TRunRecord& record = plate_.Record();
    // The generation tells one world's record from another's, so a restart or a load is noticed
    // here whoever caused it. This part runs for a hidden window too, so that it does not come up
    // later with the last world's log and start values.
    if (record.Generation() != generation_) {
        // Another world: every text of the last one goes.
        generation_ = record.Generation();
        selected_ = -1;
        Table->setRowCount(0);
        RefreshLog();
        ShowStart();
        ShowCommand();
    }
    // A hidden window spares the work of measuring and drawing; the figures wait for the next
    // Refresh while it is visible.
    if (!isVisible()) return;
    // The command follows the frames, except while someone is selecting in it.
    if (!Ed_Befehl->hasFocus()) ShowCommand();
    RefreshMonitors();
    RefreshTable();
    RefreshChart();
    RefreshHover();
}

void TAuswertung::RefreshMonitors() {
    const TRunRecord& record = plate_.Record();
    // Before the record holds a first entry, the figures are measured from the world itself, so
    // the labels have values from the start.
    const TMetrics m = record.Metrics().Empty() ? Measure(plate_.World()) : record.Metrics().Latest().Metrics;
    const TMonitorTexts t =
        MonitorTexts(record.FramesRun(), m, plate_.World().MarketCount(), record.State(), Separator());
    Lbl_Bild->setText(Text(t.Frame));
    Lbl_Aktiv->setText(Text(t.Active));
    Lbl_Groesster->setText(Text(t.Top));
    Lbl_Hhi->setText(Text(t.Hhi));
    Lbl_Preis->setText(Text(t.MeanPrice));
    Lbl_Zustand->setText(Text(t.State));
}

void TAuswertung::RefreshTable() {
    const std::vector<TMarketRow> rows = MarketRows(plate_.World(), Separator());
    const bool fresh = Table->rowCount() != int(rows.size());
    if (fresh) Table->setRowCount(int(rows.size()));
    // The table's height hint depends on its row count, and the layout does not ask for it again
    // by itself.
    if (fresh) Table->updateGeometry();
    const QBrush grey(QColor(0x80, 0x80, 0x80)), black(Qt::black);
    for (int r = 0; r < int(rows.size()); ++r) {
        const TMarketRow& row = rows[std::size_t(r)];
        const QString number = row.OffField ? QStringLiteral("%1 außerhalb").arg(row.Number) : QString::number(row.Number);
        // The order must match the header labels set in MakeTableGroup, and the number of texts
        // kTableColumns. The first stays empty because that column shows the colour swatch.
        const QString texts[kTableColumns] = {QString(),         number,           Text(row.X),
                                              Text(row.Y),       Text(row.StepX),  Text(row.StepY),
                                              Text(row.Cells),   Text(row.Share),  Text(row.Price)};
        const QString tip = row.OffField ? OffFieldTip(plate_.World(), row) : QString();
        for (int c = 0; c < kTableColumns; ++c) {
            // A cell has no item until one is set, so items are made on the first pass and used
            // again after it. Text and tooltip are written only where they differ, since each
            // write makes the table repaint and this runs again and again while frames run.
            QTableWidgetItem* item = Table->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(c == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
                Table->setItem(r, c, item);
            }
            if (item->text() != texts[c]) item->setText(texts[c]);
            if (item->toolTip() != tip) item->setToolTip(tip);
            item->setForeground(row.Serving ? black : grey);
        }
        // The swatch as the item's decoration stays visible when the row is selected.
        Table->item(r, 0)->setData(Qt::DecorationRole, QtColor(row.Color));
    }
    // Marks the selected row again after the rows were rebuilt or the current row moved. The
    // resulting currentCellChanged carries selected_ itself and is ignored by its handler.
    if (selected_ >= 0 && selected_ < Table->rowCount() && Table->currentRow() != selected_)
        Table->selectRow(selected_);
}

void TAuswertung::RefreshChart() {
    const TRunRecord& record = plate_.Record();
    const bool shares = RB_Anteile->isChecked();
    std::vector<TColor> colors;
    // The colours follow the order of MarktList, so that a market's place in the list finds its
    // colour.
    for (const auto& m : plate_.World().MarktList) colors.push_back(m->FillColor());
    const TWorld& w = plate_.World();
    // Chart gets the addresses of the record's series. The number of cells is the whole that
    // shares are measured against: 100 rows of 120 columns give 12000, so 3000 cells are a
    // quarter. The product is formed in 64 bits before it becomes a double. The cell series goes
    // along as the last argument even when prices are drawn.
    Chart->SetSeries(shares ? &record.Cells() : &record.Prices(), std::move(colors),
                     double(std::int64_t(w.RowCount) * w.ColCount),
                     shares ? TEvalChart::TShows::Shares : TEvalChart::TShows::Prices, &record.Cells());
    Chart->SetSelected(selected_);
}

void TAuswertung::RefreshLog() {
    const TRunLog& log = plate_.Record().Log();
    QStringList lines;
    for (const std::string& l : log.Lines()) lines << Text(l);
    const QString text = lines.join(QLatin1Char('\n'));
    // Setting the text would throw away the reader's selection and scroll position, so it happens
    // only when the lines have changed. The view then jumps to the newest line.
    if (LogView->toPlainText() != text) {
        LogView->setPlainText(text);
        LogView->moveCursor(QTextCursor::End);
    }
}

void TAuswertung::StartChanged() {
    bool ok = false;
    // Read in 64 bits, so that ten digits fit before the comparison with the largest 32-bit value.
    // An empty field fails to convert and a larger number is refused; both leave the last good
    // seed in place, while the market count is taken in either case.
    const qulonglong seed = Ed_Startwert->text().toULongLong(&ok);
    if (ok && seed <= 4294967295ull) plate_.StartSeed = std::uint32_t(seed);
    plate_.StartMarkets = Sp_Maerkte->value();
}

// Takes the fields over, shows the seed that really counts and then clicks the plate's own button,
// so that a restart from here runs the same code as one from the steering window.
void TAuswertung::Restart() {
    StartChanged();
    Ed_Startwert->setText(QString::number(plate_.StartSeed));
    plate_.ButtonNeustart->click();
}

QString TAuswertung::CopyCommand() {
    // Brought up to date first, because Refresh leaves the command alone while its field has the
    // focus and it may lag behind the frames.
    ShowCommand();
    const QString command = Ed_Befehl->text();
    QApplication::clipboard()->setText(command);
    return command;
}

QString TAuswertung::ProposedPath(const QString& stem, const QString& suffix) const {
    // Joins the save folder, the stem, the number of frames run and the suffix: after 250 frames
    // the stem orvalis-verlauf with .csv gives orvalis-verlauf-250.csv.
    return QDir(plate_.SaveFolder()).filePath(QStringLiteral("%1-%2%3").arg(stem).arg(plate_.FramesRun()).arg(suffix));
}

// The caller hands over finished bytes, and the proposed name is formed before the dialog opens.
// Frames that run while the user chooses therefore change neither, and the number in the proposed
// name fits the content.
void TAuswertung::SaveFile(const QString& title, const QString& filter, const QString& stem, const QString& suffix,
                           const std::string& bytes) {
    const QString chosen = AskPath ? AskPath(title, filter, ProposedPath(stem, suffix)) : QString();
    if (chosen.isEmpty()) return;
    // Adds the suffix unless the name has it in upper or lower case: lauf becomes lauf.csv,
    // lauf.CSV stays, and lauf.txt becomes lauf.txt.csv.
    const QString path = chosen.endsWith(suffix, Qt::CaseInsensitive) ? chosen : chosen + suffix;
    // The folder is remembered before the write, so the next dialog opens there even if this save
    // fails.
    plate_.UseFolderOf(path);
    std::string error;
    if (!WriteOutputFile(QFile::encodeName(path).toStdString(), bytes, error) && ShowMessage)
        ShowMessage(title, QStringLiteral("%1 konnte nicht gespeichert werden:\n%2")
                               .arg(QDir::toNativeSeparators(path), GermanMessage(error)));
}

void TAuswertung::SaveMetrics() {
    SaveFile(QStringLiteral("Verlauf speichern"), QStringLiteral("CSV-Datei (*.csv)"), QStringLiteral("orvalis-verlauf"),
             QStringLiteral(".csv"), MetricsCsv(plate_.Record().Metrics()));
}

namespace {

// The saved chart's words.
TChartWords ChartWords() {
    return {"Anteil der Zellen je Markt", "Bild", "Anteil der Zellen", "Markt"};
}

}  // namespace

void TAuswertung::SaveChart() {
    SaveFile(QStringLiteral("Diagramm speichern"), QStringLiteral("SVG-Bild (*.svg)"), QStringLiteral("orvalis-diagramm"),
             QStringLiteral(".svg"), RecordedShareChartSvg(plate_.Record(), plate_.World(), ChartWords()));
}

namespace {

const QString kStateFilter = QStringLiteral("Orvalis-Zustand (*.state)");

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

}  // namespace

void TAuswertung::SaveState() {
    // The world as it stands at the click: frames may run while the dialog is open.
    const std::string bytes = plate_.SaveStateBytes();
    SaveFile(QStringLiteral("Zustand speichern"), kStateFilter, QStringLiteral("orvalis-zustand"),
             QStringLiteral(".state"), bytes);
}

void TAuswertung::LoadState() {
    const QString title = QStringLiteral("Zustand laden");
    const QString path = AskOpenPath ? AskOpenPath(title, kStateFilter, plate_.SaveFolder()) : QString();
    if (path.isEmpty()) return;
    plate_.UseFolderOf(path);
    std::string bytes, error;
    TSavedState state;
    QString why;
    // Three steps, each tried only if the one before it succeeded: read the file up to a size
    // limit, check its bytes into state, hand the state to the plate. An empty why at the end
    // means success. A file that fails one of the first two steps has not touched the running
    // world.
    if (!files::ReadInputFile(QFile::encodeName(path).toStdString(), kMaxStateFileBytes, bytes, error))
        why = GermanMessage(error);
    else if (error = ReadState(bytes, state); !error.empty())
        why = GermanMessage(error);
    else
        why = plate_.LoadState(state, path);
    if (why.isEmpty()) {
        // "Neustart" then builds a world of as many markets as the loaded one.
        plate_.StartMarkets = state.MarketCount;
        // Must follow the line above, because ShowStart copies the plate's start values into the
        // fields. The notice built next reads state.Arithmetic only where ArithmeticNotice
        // returned a text, which it does not for a state without a fingerprint.
        ShowStart();
        // A state of another arithmetic goes on here all the same; the status line says so.
        loadNotice_ = ArithmeticNotice(state).empty()
                          ? QString()
                          : QStringLiteral("%1 wurde auf einem Rechner mit anderer Arithmetik gespeichert (Fingerabdruck "
                                           "%2, dieser Rechner %3): der Lauf geht hier weiter, kann aber von nun an "
                                           "von dem dort abweichen.")
                                .arg(Native(path), Text(ArithmeticHex(*state.Arithmetic)),
                                     Text(ArithmeticHex(ArithmeticFingerprint())));
        // Read after the load, so that the notice is tied to the record of the loaded world.
        loadNoticeGeneration_ = plate_.Record().Generation();
        RefreshHover();
    }
    if (!why.isEmpty() && ShowMessage)
        ShowMessage(title, QStringLiteral("%1 konnte nicht geladen werden: %2").arg(Native(path), why));
}

// The pointer itself is the switch: it is set from a successful Open until the recording is ended
// or fails.
bool TAuswertung::Recording() const { return recording_ != nullptr; }

void TAuswertung::StartRecording() {
    if (Recording()) return;
    const QString title = QStringLiteral("Aufnahme");
    const QString chosen =
        AskPath ? AskPath(title, QStringLiteral("GIF-Animation (*.gif)"),
                          ProposedPath(QStringLiteral("orvalis-aufnahme"), QStringLiteral(".gif")))
                : QString();
    if (chosen.isEmpty()) return;
    const QString path = chosen.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive) ? chosen : chosen + ".gif";
    plate_.UseFolderOf(path);
    // Held locally until Open has succeeded, so a failure leaves recording_ empty and the window
    // in its resting state.
    auto recording = std::make_unique<TGifRecording>();
    if (!recording->Open(QFile::encodeName(path).toStdString())) {
        if (ShowMessage)
            ShowMessage(title, QStringLiteral("%1 konnte nicht angelegt werden: %2")
                                   .arg(Native(path), GermanMessage(recording->Error())));
        return;
    }
    recording_ = std::move(recording);
    recordingPath_ = path;
    // Set back before ShowRecording, whose label shows the count.
    recorded_ = 0;
    ShowRecording();
    // The picture as it stands is the recording's first frame.
    RecordPicture();
}

void TAuswertung::StopRecording() {
    if (!Recording()) return;
    // Taken out of recording_ first, so Recording is already false when the label is updated and
    // while a message box is open. Pictures shown in the meantime are then no longer added.
    const std::unique_ptr<TGifRecording> recording = std::move(recording_);
    ShowRecording();
    if (!recording->Finish() && ShowMessage)
        ShowMessage(QStringLiteral("Aufnahme"), QStringLiteral("%1 konnte nicht gespeichert werden: %2")
                                                    .arg(Native(recordingPath_),
                                                         GermanMessage(recording->Error())));
}

void TAuswertung::RecordPicture() {
    // The plate calls this for the pictures it shows whether or not a recording runs, so without
    // one it returns at once.
    if (!Recording()) return;
    TImage& picture = plate_.ImagePaint->Picture();
    if (!picture.HasPicture()) return;
    // Each picture is added with the frame interval of the tempo at that moment: 1000 ms at 1
    // frame a second, 20 ms at 50, and 0 where frames run back to back. A tempo changed in
    // mid-recording thus affects the pictures from then on.
    if (recording_->Add(picture.Picture(), TempoIntervalMs(plate_.SB_Tempo->Position()))) {
        ++recorded_;
        ShowRecording();
        return;
    }
    // A recording that cannot go on is ended, and nothing is written.
    const QString why = GermanMessage(recording_->Error());
    recording_.reset();
    ShowRecording();
    if (ShowMessage)
        ShowMessage(QStringLiteral("Aufnahme"),
                    QStringLiteral("%1 konnte nicht gespeichert werden: %2").arg(Native(recordingPath_), why));
}

QString TAuswertung::RecordingText() const {
    // One picture needs the singular "Bild"; 0 and 2 both take "Bilder".
    return recorded_ == 1 ? QStringLiteral("Aufnahme: 1 Bild") : QStringLiteral("Aufnahme: %1 Bilder").arg(recorded_);
}

// Brings the button, the red label and the picture in line with recording_ and recorded_. It has
// to be called after each change of either.
void TAuswertung::ShowRecording() {
    ButtonAufnahme->setText(Recording() ? QStringLiteral("Aufnahme beenden") : QStringLiteral("Aufnahme…"));
    Lbl_Aufnahme->setText(QStringLiteral("● ") + RecordingText());
    Lbl_Aufnahme->setVisible(Recording());
    plate_.ImagePaint->update();
}

}  // namespace orvalis
