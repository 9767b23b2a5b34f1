#include "ui/FocusHighlightClass.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace qav::ui {

namespace {

// Process-wide touch flag (SetEnableOSK); every window sets it to 0.
bool touchFlag = false;

constexpr const char* kRequiredProperty = "qavRequired";

// The filled box drawn around the focused control, below it.
class HighlightBox : public QWidget {
public:
    explicit HighlightBox(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("qavFocusBox"));
    }
    QColor fill;
    QColor border;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), fill);
        p.setPen(border);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

bool isReadOnly(const QWidget* w)
{
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->isReadOnly();
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(w))
        return s->isReadOnly();
    if (auto* t = qobject_cast<const QTextEdit*>(w))
        return t->isReadOnly();
    if (auto* t = qobject_cast<const QPlainTextEdit*>(w))
        return t->isReadOnly();
    return false;
}

// Lists and drop lists keep their colours.
bool neverColoured(const QWidget* w)
{
    if (qobject_cast<const QAbstractItemView*>(w))
        return true;
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return !c->isEditable();
    return false;
}

} // namespace

FocusHighlightClass::FocusHighlightClass(QWidget* window) : QObject(window), window_(window)
{
    enableOsk_ = touchFlag;
    connect(qApp, &QApplication::focusChanged, this, &FocusHighlightClass::focusChanged);
}

FocusHighlightClass::~FocusHighlightClass()
{
    reset();
    delete box_;
    delete indicator_;
}

void FocusHighlightClass::init(const Options& options)
{
    options_ = options;
    options_.indicatorCharacter = options.indicatorCharacter.trimmed().left(2);
    excluded_.clear();
    // Kinds that take no keyboard or selection input: texts, pictures, frames, buttons,
    // groups, radio buttons, menus, toolbars and other display-only widgets.
    for (const char* kind : {"QLabel", "QPushButton", "QToolButton", "QRadioButton", "QGroupBox",
                             "QProgressBar", "QTabBar", "QMenu", "QMenuBar", "QToolBar", "QStatusBar",
                             "QSplitterHandle", "QScrollBar", "QDialogButtonBox", "QMdiSubWindow"})
        addExcludedType(kind);
    initialised_ = true;
    // The current focus may already be inside the window: marked now by these rules.
    reset();
    setControl(nullptr);
    if (QWidget* f = QApplication::focusWidget())
        focusChanged(nullptr, f);
}

void FocusHighlightClass::setEnableOSK(std::optional<int> value)
{
    if (value)
        touchFlag = *value != 0;
    // No touch keyboard on this platform: record the flag, never open anything.
    enableOsk_ = false;
}

void FocusHighlightClass::addExcludedType(const char* className) { excluded_.push_back(QString::fromLatin1(className)); }

void FocusHighlightClass::setRequired(QWidget* control, bool required) { control->setProperty(kRequiredProperty, required); }

bool FocusHighlightClass::isRequired(const QWidget* control)
{
    return control && control->property(kRequiredProperty).toBool();
}

QWidget* FocusHighlightClass::boxWidget() const { return box_; }
QWidget* FocusHighlightClass::indicatorWidget() const { return indicator_; }

bool FocusHighlightClass::isEligible(QWidget* control) const
{
    if (!control || !control->isVisible() || isReadOnly(control))
        return false;
    // A bare frame (a line or a box) takes no input either.
    if (control->metaObject()->className() == QByteArray("QFrame") || control->metaObject()->className() == QByteArray("QWidget"))
        return false;
    for (const QString& kind : excluded_)
        if (control->inherits(kind.toLatin1().constData()))
            return false;
    return true;
}

bool FocusHighlightClass::isKeyboardControl(QWidget* control) const
{
    return qobject_cast<QLineEdit*>(control) || qobject_cast<QAbstractSpinBox*>(control)
           || qobject_cast<QComboBox*>(control) || qobject_cast<QTextEdit*>(control)
           || qobject_cast<QPlainTextEdit*>(control);
}

QWidget* FocusHighlightClass::focusTarget(QWidget* w)
{
    // The inner entry of a spin box or combo box stands for its owner.
    if (w && w->parentWidget()
        && (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) || qobject_cast<QComboBox*>(w->parentWidget())))
        return w->parentWidget();
    // The viewport of a list stands for the list.
    if (w && w->parentWidget() && qobject_cast<QAbstractItemView*>(w->parentWidget()))
        return w->parentWidget();
    return w;
}

bool FocusHighlightClass::serves(const QWidget* control) const
{
    // A window inside this one (a window in the frame's area) marks its controls itself.
    for (QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
        if (p == window_)
            return true;
        if (auto* other = p->findChild<FocusHighlightClass*>(QString(), Qt::FindDirectChildrenOnly);
            other && other != this)
            return false;
        if (p->isWindow())
            return false; // another window (a dialog over this one)
    }
    return false;
}

void FocusHighlightClass::focusChanged(QWidget*, QWidget* now)
{
    // Until Init the window has not said what is marked and what is excluded.
    if (!initialised_)
        return;
    now = focusTarget(now);
    if (now && !serves(now))
        return; // focus went to another window: this one keeps its state
    if (now == current_)
        return;
    reset();
    setControl(now);
}

void FocusHighlightClass::setControl(QWidget* control)
{
    if (current_)
        current_->removeEventFilter(this);
    if (!isEligible(control)) {
        current_ = nullptr;
        return;
    }
    current_ = control;
    current_->installEventFilter(this);
    // Keep what setColor changes, to restore it.
    hadOwnPalette_ = control->testAttribute(Qt::WA_SetPalette);
    savedPalette_ = control->palette();
    savedAutoFill_ = control->autoFillBackground();
    savedWeight_ = control->font().weight();
    // ENABLEOSK is always 0 here: the keyboard is never shown.
    setColor(true);
    setBox(true);
}

void FocusHighlightClass::setColor(bool on)
{
    if (!current_ || neverColoured(current_) || !options_.changeColor)
        return;
    QWidget* w = current_;
    if (on) {
        // The background with its text colour: the palette's text could be as light as the
        // fixed background (a dark desktop).
        const bool required = isRequired(w);
        setPair(w, ColourPair(required ? options_.textColorRequired : options_.textColor,
                              required ? options_.backgroundColorRequired : options_.backgroundColor));
        // A combo box's drop-down list keeps its own colours.
        if (auto* combo = qobject_cast<QComboBox*>(w))
            combo->view()->setPalette(hadOwnPalette_ ? savedPalette_ : QApplication::palette(combo->view()));
        if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QAbstractSpinBox*>(w))
            w->setAutoFillBackground(true);
        if (options_.useBoldText) {
            QFont f = w->font();
            f.setWeight(QFont::Weight(700));
            w->setFont(f);
        }
        colourApplied_ = true;
    } else if (colourApplied_) {
        if (hadOwnPalette_)
            w->setPalette(savedPalette_);
        else
            w->setPalette(QPalette());
        w->setAutoFillBackground(savedAutoFill_);
        if (options_.useBoldText) {
            QFont f = w->font();
            f.setWeight(QFont::Weight(savedWeight_));
            w->setFont(f);
        }
        colourApplied_ = false;
    }
}

void FocusHighlightClass::setBox(bool on)
{
    if (!current_ && on)
        return;
    if (!on) {
        // Hiding the widgets repaints (blanks) the area they covered, the wider indicator
        // area included.
        if (box_)
            box_->hide();
        if (indicator_)
            indicator_->hide();
        return;
    }
    QWidget* parent = current_->parentWidget();
    if (!parent)
        return;
    bool required = isRequired(current_);
    if (options_.displayBox) {
        if (!box_ || box_->parentWidget() != parent) {
            delete box_;
            box_ = new HighlightBox(parent);
        }
        auto* box = static_cast<HighlightBox*>(box_.data());
        box->fill = required ? options_.boxFillColorRequired : options_.boxFillColor;
        box->border = required ? options_.boxBorderColorRequired : options_.boxBorderColor;
    }
    if (options_.displayIndicator) {
        if (!indicator_ || indicator_->parentWidget() != parent) {
            delete indicator_;
            indicator_ = new QLabel(parent);
            indicator_->setObjectName(QStringLiteral("qavFocusIndicator"));
            indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
            indicator_->setFocusPolicy(Qt::NoFocus);
            indicator_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
        indicator_->setText(options_.indicatorCharacter);
        setPair(indicator_.data(), ColourPair(options_.indicatorColor, options_.indicatorBackground));
        indicator_->setAutoFillBackground(true);
    }
    placeDecorations();
}

void FocusHighlightClass::placeDecorations()
{
    if (!current_)
        return;
    QRect r = current_->geometry();
    bool visible = current_->isVisible();
    if (box_ && options_.displayBox) {
        int m = options_.boxSize;
        box_->setGeometry(r.adjusted(-m, -m, m, m));
        box_->stackUnder(current_);
        box_->setVisible(visible);
        box_->update();
    }
    if (indicator_ && options_.displayIndicator) {
        QSize hint = indicator_->sizeHint();
        indicator_->setGeometry(r.x() - options_.indicatorOffset, r.y(), hint.width(), hint.height());
        indicator_->raise();
        indicator_->setVisible(visible);
    }
}

bool FocusHighlightClass::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == current_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: placeDecorations(); break;
        case QEvent::ReadOnlyChange:
            if (!isEligible(current_)) {
                reset();
                setControl(nullptr);
            }
            break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void FocusHighlightClass::reset()
{
    setColor(false);
    setBox(false);
}

} // namespace qav::ui
